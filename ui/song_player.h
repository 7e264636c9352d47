// song_player.h: the song heard from the window: the module or its cartridge rendered on a thread
// of its own and pulled by an audio output, with the position that plays for the window to show.
#pragma once
#include <QObject>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "core/cart/instrument_choices.h"
#include "core/cart/cartridge.h"
#include "core/cart/module_file.h"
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
    // at the song's end, or once the song has failed, the rest is silence.
    virtual std::size_t Render(std::span<std::int16_t> interleaved) = 0;
    // The position playing at the end of the last block rendered.
    virtual PlayPosition Position() const = 0;
    // Why the song stopped before its end, as the user reads it; none when it plays or ended.
    virtual std::optional<QString> Failure() const { return std::nullopt; }
    // With the loop, the song goes on at its loop at its end; without, it ends there. Called
    // before each Render().
    virtual void SetLooping(bool) {}
    // Makes a Render() that runs now return soon (a cart's code stuck in a long call); from the
    // window's thread, before the source is destroyed.
    virtual void Interrupt() {}
};

enum class PlayKind { Module, Cartridge };

// What a source is made from: the loaded module, the channels the cartridge takes, where to start.
// Sources are made on a thread of their own, from the request's own copy of the module.
struct SourceRequest {
    PlayKind kind = PlayKind::Module;
    std::shared_ptr<const core::ModuleImage> image;
    std::shared_ptr<const core::ModuleFile> module;  // an XM, S3M or IT, played instead of `image`
    core::CartChannels channels = core::kFirstFourChannels;  // core::kEveryChannel: folded, the module heard whole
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
// A cartridge played through the TIC-80 model from `start`, as Play Cartridge plays its export.
std::unique_ptr<PlaybackSource> CartridgeSource(const core::Cartridge& cart, PlayPosition start);

// A sound device that pulls 44,100 Hz 16-bit stereo frames from a QIODevice. Made on the window's
// thread; started, run and destroyed on the player's thread. Destroying it stops it.
class AudioOutput {
public:
    using LostHandler = std::function<void(const QString& why)>;
    virtual ~AudioOutput() = default;
    // Starts pulling from `feed`; the reason, as the user reads it, when it cannot. `lost` is
    // called on the player's thread, once, if the device stops working while it plays.
    virtual std::optional<QString> Start(QIODevice* feed, LostHandler lost) = 0;
};

struct ChosenOutput {
    std::unique_ptr<AudioOutput> output;  // null when there is none
    QString failure;                      // why there is none, as the user reads it
};

using OutputMaker = std::function<ChosenOutput()>;

// The computer's default audio output through QAudioSink, or the reason there is none.
ChosenOutput DefaultAudioOutput();

// Plays one source at a time. A song starts in two steps: Play() takes the output and returns,
// a thread of the pool makes the source (a cartridge's export takes a while), and the player's
// thread, which runs only while something plays, then feeds it to the output. Every public
// function is for the window's thread.
class SongPlayer : public QObject {
    Q_OBJECT

public:
    explicit SongPlayer(QObject* parent = nullptr);
    ~SongPlayer() override;

    // Stops what plays and starts the song of `request.kind`, from where the song played (the
    // request's start when nothing played). The reason, as the user reads it, when there is no
    // output; a source that cannot be made or an output that does not start is told by Finished.
    std::optional<QString> Play(SourceRequest request);
    void Stop();  // at once; nothing is rendered after it returns, and Finished does not come

    bool Playing() const { return m_state != State::Idle; }    // or starting
    bool Starting() const { return m_state == State::Starting; }  // its source is being made
    std::optional<PlayKind> PlayingKind() const { return Playing() ? std::optional(m_kind) : std::nullopt; }
    PlayPosition Position() const;
    void SetLooping(bool loop) { m_loop.store(loop, std::memory_order_relaxed); }  // takes effect at once

    // Other outputs and sources, for tests.
    void SetOutputMaker(OutputMaker maker) { m_makeOutput = std::move(maker); }
    void SetSourceOpener(SourceOpener opener) { m_openSource = std::move(opener); }

Q_SIGNALS:
    // The song stopped by itself: `why` is empty at its end (once it has been heard), else the
    // reason as the user reads it (a source that could not be made, a cart's code that failed,
    // an output that did not start or was lost). Nothing plays any more when it comes.
    void Finished(const QString& why);

private:
    enum class State { Idle, Starting, Playing };

    void Opened(int generation, std::shared_ptr<OpenedSource> opened);
    std::optional<QString> Start(std::unique_ptr<PlaybackSource> source, std::unique_ptr<AudioOutput> output);
    void Finish(int generation, const QString& why);  // from the player's thread, queued

    OutputMaker m_makeOutput = DefaultAudioOutput;
    SourceOpener m_openSource = OpenSongSource;
    QThreadPool m_openers;                      // make the sources
    QThread m_thread;
    QObject* m_inThread = nullptr;              // runs the calls made on the thread
    std::unique_ptr<AudioOutput> m_waiting;     // the output of the song whose source is being made
    std::unique_ptr<AudioOutput> m_output;      // the thread's own; null when nothing plays
    std::unique_ptr<QIODevice> m_feed;          // the thread's own
    PlaybackSource* m_source = nullptr;         // the feed's, while it plays
    State m_state = State::Idle;
    int m_generation = 0;                       // of the song started last; news of others is old
    PlayKind m_kind = PlayKind::Module;
    std::atomic<PlayPosition> m_position;       // written by the feed
    std::atomic<bool> m_loop{false};            // read by the feed
};
