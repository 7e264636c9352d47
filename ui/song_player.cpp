/*
 * Plays one song at a time across three kinds of thread. Play runs on the player's own thread and
 * hands the opening of the source to a pool worker, whose result is posted back to Opened. Start
 * then moves a FrameFeed to the audio thread, where the sink is made, pulls sound and is
 * destroyed. Position and looping cross between threads as atomics, and endings come back as
 * queued calls. Each of those calls carries the generation of its Play, so that one arriving late
 * is dropped.
 */
#include "ui/song_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/sound/audio.h"

namespace {

constexpr qint64 kFrameBytes = 2 * sizeof(std::int16_t);
// A quarter of a second: at 44,100 Hz, 11,025 frames or 44,100 bytes.
constexpr qint64 kMostFramesAtOnce = core::kSampleRate / 4;
// About a tenth of a second between rendering and hearing: short enough that the window's view
// follows the sound, long enough that a busy machine does not break it up.
constexpr qint64 kSinkBufferFrames = core::kSampleRate / 10;

QAudioFormat SongFormat() {
    QAudioFormat format;
    format.setSampleRate(core::kSampleRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

QString ErrorText(QAudio::Error error) {
    switch (error) {
    case QAudio::NoError: return QStringLiteral("it stopped at once");
    case QAudio::OpenError: return QStringLiteral("it could not be opened");
    case QAudio::IOError: return QStringLiteral("it could not be written to");
    case QAudio::UnderrunError: return QStringLiteral("it ran out of sound");
    case QAudio::FatalError: return QStringLiteral("it is not usable");
    }
    return QStringLiteral("it failed");
}

// The audio output pulls from this on the player's thread: each read renders from the source.
// Once the song has ended or failed, it gives silence, and tells `finished` when a sound card's
// buffer of that silence has been pulled, so that the song's last notes have been heard.
class FrameFeed : public QIODevice {
public:
    using FinishedHandler = std::function<void(const QString& why)>;

    FrameFeed(std::unique_ptr<PlaybackSource> source, std::atomic<PlayPosition>& position, const std::atomic<bool>& loop,
              FinishedHandler finished)
        : m_source(std::move(source)), m_position(position), m_loop(loop), m_finished(std::move(finished)) {}

    bool isSequential() const override { return true; }
    // The feed never looks dry to the sink, even after the song's end, when it gives silence.
    qint64 bytesAvailable() const override { return kMostFramesAtOnce * kFrameBytes + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Only whole frames are given: a request for 4,099 bytes yields 1,024 frames, and 4,096 is
        // returned.
        const qint64 frames = std::min(maxSize / kFrameBytes, kMostFramesAtOnce);
        if (frames <= 0) return 0;  // Qt asks for nothing at times, with no buffer
        m_block.assign(static_cast<std::size_t>(frames) * 2, 0);  // silence after the song's end
        qint64 sounding = 0;
        if (!m_ended) {
            // Read before each block, so a change of looping reaches a playing song at its next
            // block; once m_ended is set it has no effect.
            m_source->SetLooping(m_loop.load(std::memory_order_relaxed));
            sounding = static_cast<qint64>(m_source->Render(m_block));
            m_position.store(m_source->Position(), std::memory_order_relaxed);
            // A short block is the only sign of the end, whether the song finished or its source
            // failed; Failure() tells the two apart below.
            m_ended = sounding < frames;
        }
        // If the last block of 1,024 frames holds 300 of song, 724 count as silence; with 4,410
        // needed, the fourth read after it reaches 4,820 and reports the end.
        if (m_ended) m_silentFrames += frames - sounding;
        if (m_ended && m_finished && m_silentFrames >= kSinkBufferFrames) {
            m_finished(m_source->Failure().value_or(QString()));
            // Cleared so that the end is told once, though the sink goes on pulling silence until
            // it is stopped.
            m_finished = nullptr;
        }
        std::memcpy(data, m_block.data(), static_cast<std::size_t>(frames * kFrameBytes));
        return frames * kFrameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<PlaybackSource> m_source;
    std::vector<std::int16_t> m_block;
    std::atomic<PlayPosition>& m_position;
    const std::atomic<bool>& m_loop;
    FinishedHandler m_finished;
    bool m_ended = false;
    qint64 m_silentFrames = 0;  // given since the song's end
};

class SinkOutput : public AudioOutput {
public:
    explicit SinkOutput(QAudioDevice device) : m_device(std::move(device)) {}

    // Runs on the audio thread, so the sink belongs to that thread. A failure to start is only
    // returned, as the signal is connected afterwards; later losses go to the lost handler, once
    // at most.
    std::optional<QString> Start(QIODevice* feed, LostHandler lost) override {
        m_sink = std::make_unique<QAudioSink>(m_device, SongFormat());
        m_sink->setBufferSize(kSinkBufferFrames * kFrameBytes);
        m_sink->start(feed);
        if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState)
            return QStringLiteral("The song cannot be played: the audio output \"%1\" did not start (%2).")
                .arg(m_device.description(), ErrorText(m_sink->error()));
        // An unplugged device, or a sound server that went away, stops the sink with an error.
        QObject::connect(m_sink.get(), &QAudioSink::stateChanged, m_sink.get(), [this, lost](QAudio::State state) {
            // A stop without an error is a deliberate one and is not reported.
            if (state != QAudio::StoppedState || m_sink->error() == QAudio::NoError || m_lost) return;
            m_lost = true;
            lost(QStringLiteral("The song stopped: the audio output \"%1\" was lost (%2).")
                     .arg(m_device.description(), ErrorText(m_sink->error())));
        });
        return std::nullopt;
    }

private:
    QAudioDevice m_device;
    std::unique_ptr<QAudioSink> m_sink;
    bool m_lost = false;
};

}  // namespace

ChosenOutput DefaultAudioOutput() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return {nullptr, QStringLiteral("No audio output was found: this computer offers no sound device to play "
                                        "through (or no sound server is running), so the song cannot be heard here. "
                                        "Export the cartridge to hear it in TIC-80.")};
    if (!device.isFormatSupported(SongFormat()))
        return {nullptr, QStringLiteral("The song cannot be played: the audio output \"%1\" does not take "
                                        "44,100 Hz 16-bit stereo sound.").arg(device.description())};
    return {std::make_unique<SinkOutput>(device), {}};
}

SongPlayer::SongPlayer(QObject* parent) : QObject(parent), m_inThread(new QObject) {
    m_thread.setObjectName(QStringLiteral("song_player_thread"));
    // The object has no parent, since Qt does not move an object that has one. It serves as the
    // context that makes lambdas run on the audio thread.
    m_inThread->moveToThread(&m_thread);
}

// The wait is needed because a worker still uses the player to post its result. The context object
// goes last, when its thread has stopped.
SongPlayer::~SongPlayer() {
    Stop();
    m_openers.waitForDone();  // a source being made refers to nothing of the player's
    delete m_inThread;
}

// Success means only that opening has begun; later failures arrive through Finished. A song
// already playing hands its position to the new one, which is how a switch between module and
// cartridge goes on at the same place.
std::optional<QString> SongPlayer::Play(SourceRequest request) {
    if (Playing()) request.start = Position();
    // Asked for before Stop, so that a missing device leaves the present song playing.
    ChosenOutput chosen = m_makeOutput();
    if (!chosen.output) return chosen.failure;
    Stop();
    m_state = State::Starting;
    m_kind = request.kind;
    m_position.store(request.start, std::memory_order_relaxed);
    m_waiting = std::move(chosen.output);
    const int generation = ++m_generation;
    // The opener is copied into the closure, so the worker reads no member that may change
    // meanwhile.
    m_openers.start([this, generation, open = m_openSource, request = std::move(request)] {
        auto opened = std::make_shared<OpenedSource>(open(request));
        QMetaObject::invokeMethod(this, [this, generation, opened] { Opened(generation, opened); }, Qt::QueuedConnection);
    });
    return std::nullopt;
}

void SongPlayer::Opened(int generation, std::shared_ptr<OpenedSource> opened) {
    // After two quick Plays with generations 5 and 6, the result of 5 is dropped here. Stop leaves
    // the generation alone, so the state is tested too.
    if (generation != m_generation || m_state != State::Starting) return;  // stopped or started again meanwhile
    std::optional<QString> failure = opened->failure;
    if (opened->source) failure = Start(std::move(opened->source), std::move(m_waiting));
    if (!failure) return;
    m_state = State::Idle;
    m_waiting.reset();
    Q_EMIT Finished(*failure);
}

std::optional<QString> SongPlayer::Start(std::unique_ptr<PlaybackSource> source, std::unique_ptr<AudioOutput> output) {
    m_position.store(source->Position(), std::memory_order_relaxed);
    // The feed takes ownership; this plain pointer is kept for Stop to interrupt, and is valid
    // only as long as the feed.
    PlaybackSource* const playing = source.get();
    const int generation = m_generation;
    // Called on the audio thread, so it only posts: stopping directly would destroy the feed
    // inside its own read.
    const auto finish = [this, generation](const QString& why) {
        QMetaObject::invokeMethod(this, [this, generation, why] { Finish(generation, why); }, Qt::QueuedConnection);
    };
    auto feed = std::make_unique<FrameFeed>(std::move(source), m_position, m_loop, finish);
    feed->moveToThread(&m_thread);
    m_thread.start();

    std::optional<QString> failure;
    // The blocking call makes it sound to capture locals by reference. It must not be made from
    // the audio thread, which would wait for itself.
    QMetaObject::invokeMethod(
        m_inThread,
        [&] {
            feed->open(QIODevice::ReadOnly);
            failure = output->Start(feed.get(), finish);
            if (!failure) return;
            // The output goes before the feed it pulls from.
            output.reset();
            feed.reset();
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        m_thread.quit();
        m_thread.wait();
        return failure;
    }
    m_output = std::move(output);
    m_feed = std::move(feed);
    m_source = playing;
    // A Finish posted already waits in the event loop until this returns, so it finds the state
    // Playing.
    m_state = State::Playing;
    return std::nullopt;
}

void SongPlayer::Finish(int generation, const QString& why) {
    if (generation != m_generation || m_state != State::Playing) return;
    Stop();
    Q_EMIT Finished(why);
}

// Can be called in any state. The blocking call waits for a read in progress, which is why the
// source is interrupted first.
void SongPlayer::Stop() {
    m_state = State::Idle;
    m_waiting.reset();
    if (!m_thread.isRunning()) return;
    if (m_source) m_source->Interrupt();  // the feed may be rendering
    m_source = nullptr;
    QMetaObject::invokeMethod(
        m_inThread,
        [this] {
            m_output.reset();
            m_feed.reset();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

PlayPosition SongPlayer::Position() const { return m_position.load(std::memory_order_relaxed); }
