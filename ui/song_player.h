// song_player.h: the song heard from the window: the module or its cartridge rendered on a thread
// of its own and pulled by an audio output, with the position that plays for the window to show.
#pragma once
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "core/cart/instrument_choices.h"
#include "core/module/module_image.h"
#include "core/sound/module_audio.h"

class QIODevice;

// A song position: order (song position, from 0) and row (0..63).
struct PlayPosition {
    int order = 0;
    int row = 0;

    bool operator==(const PlayPosition&) const = default;
};

// Something that renders a song a block at a time. Used by one thread at a time.
class PlaybackSource {
public:
    virtual ~PlaybackSource() = default;
    // Fills `interleaved` (left, right, ... at core::kSampleRate) and returns the frames written;
    // at the song's end the rest is silence.
    virtual std::size_t Render(std::span<std::int16_t> interleaved) = 0;
    // The position playing at the end of the last block rendered.
    virtual PlayPosition Position() const = 0;
};

enum class PlayKind { Module, Cartridge };

// What a source is made from: the loaded module, the channels the cartridge takes, where to start.
struct SourceRequest {
    PlayKind kind = PlayKind::Module;
    const core::ModuleImage& image;
    core::CartChannels channels = core::kFirstFourChannels;
    PlayPosition start;
    core::InstrumentChoices instruments = {};  // the cartridge's, over what the export finds
};

struct OpenedSource {
    std::unique_ptr<PlaybackSource> source;  // null when it could not be made
    QString failure;                         // why, as the user reads it
};

using SourceOpener = std::function<OpenedSource(const SourceRequest&)>;

// The module through libopenmpt, or the cartridge exported in memory through the TIC-80 model
// (playback_sources.cpp).
OpenedSource OpenSongSource(const SourceRequest& request);

// A sound device that pulls 44,100 Hz 16-bit stereo frames from a QIODevice. Made on the window's
// thread; started, run and destroyed on the player's thread. Destroying it stops it.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Starts pulling from `feed`; the reason, as the user reads it, when it cannot.
    virtual std::optional<QString> Start(QIODevice* feed) = 0;
};

struct ChosenOutput {
    std::unique_ptr<AudioOutput> output;  // null when there is none
    QString failure;                      // why there is none, as the user reads it
};

using OutputMaker = std::function<ChosenOutput()>;

// The computer's default audio output through QAudioSink, or the reason there is none.
ChosenOutput DefaultAudioOutput();

// Plays one source at a time. Its thread runs only while something plays.
class SongPlayer : public QObject {
    Q_OBJECT

public:
    explicit SongPlayer(QObject* parent = nullptr);
    ~SongPlayer() override;

    // Starts the song of `request.kind`, from where the song plays now when something plays
    // (the request's start otherwise). The reason, as the user reads it, when nothing could be
    // started: when there is no output or no source, what played before goes on.
    std::optional<QString> Play(SourceRequest request);
    void Stop();  // at once; nothing is rendered after it returns

    bool Playing() const { return m_output != nullptr; }
    std::optional<PlayKind> PlayingKind() const { return Playing() ? std::optional(m_kind) : std::nullopt; }
    PlayPosition Position() const;

    // Other outputs and sources, for tests.
    void SetOutputMaker(OutputMaker maker) { m_makeOutput = std::move(maker); }
    void SetSourceOpener(SourceOpener opener) { m_openSource = std::move(opener); }

private:
    std::optional<QString> Start(std::unique_ptr<PlaybackSource> source, std::unique_ptr<AudioOutput> output);

    OutputMaker m_makeOutput = DefaultAudioOutput;
    SourceOpener m_openSource = OpenSongSource;
    QThread m_thread;
    QObject* m_inThread = nullptr;              // runs the calls made on the thread
    std::unique_ptr<AudioOutput> m_output;      // the thread's own; null when nothing plays
    std::unique_ptr<QIODevice> m_feed;          // the thread's own
    PlayKind m_kind = PlayKind::Module;
    std::atomic<PlayPosition> m_position;       // written by the feed
};
