/*
 * Renders a song on demand on a separate thread: the audio sink there reads from a QIODevice, and
 * a read makes the source render the frames it returns. Play() opens output and source on the
 * caller's thread, ends the old song, then Start() hands the new pair over. Both are started and
 * destroyed by calls queued to the player's thread while the caller waits, so its event loop must
 * be running for them. The position comes back through one atomic, written by the feed after a
 * block.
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
// A quarter of a second, 11,025 frames or 44,100 bytes: the most that one read renders.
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
    // A sink can be found stopped without reporting an error, and SinkOutput::Start() counts that
    // as a failure too.
    case QAudio::NoError: return QStringLiteral("it stopped at once");
    case QAudio::OpenError: return QStringLiteral("it could not be opened");
    case QAudio::IOError: return QStringLiteral("it could not be written to");
    case QAudio::UnderrunError: return QStringLiteral("it ran out of sound");
    case QAudio::FatalError: return QStringLiteral("it is not usable");
    }
    return QStringLiteral("it failed");
}

// The audio output pulls from this on the player's thread: each read renders from the source.
class FrameFeed : public QIODevice {
public:
    FrameFeed(std::unique_ptr<PlaybackSource> source, std::atomic<PlayPosition>& position)
        : m_source(std::move(source)), m_position(position) {}

    bool isSequential() const override { return true; }
    // Reports a full read as ready at all times, since the feed has no end of its own.
    qint64 bytesAvailable() const override { return kMostFramesAtOnce * kFrameBytes + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Whole frames only: a request for 10 bytes gives 2 frames and returns 8. What exceeds the
        // cap is left to later reads.
        const qint64 frames = std::min(maxSize / kFrameBytes, kMostFramesAtOnce);
        if (frames <= 0) return 0;  // Qt asks for nothing at times, with no buffer
        m_block.assign(static_cast<std::size_t>(frames) * 2, 0);  // silence after the song's end
        m_source->Render(m_block);
        // Rendered into m_block first because a char buffer need not be aligned for 16-bit
        // samples.
        std::memcpy(data, m_block.data(), static_cast<std::size_t>(frames * kFrameBytes));
        // The position rendered, ahead of the one heard by what the sink still holds. Relaxed
        // order is enough, as no other data is read on the strength of it.
        m_position.store(m_source->Position(), std::memory_order_relaxed);
        return frames * kFrameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<PlaybackSource> m_source;
    std::vector<std::int16_t> m_block;
    std::atomic<PlayPosition>& m_position;
};

class SinkOutput : public AudioOutput {
public:
    explicit SinkOutput(QAudioDevice device) : m_device(std::move(device)) {}

    std::optional<QString> Start(QIODevice* feed) override {
        // Created here and not in the constructor, so that the sink belongs to the thread that
        // runs it.
        m_sink = std::make_unique<QAudioSink>(m_device, SongFormat());
        // Has to come before start() to take effect: 4,410 frames of 4 bytes make 17,640 bytes.
        m_sink->setBufferSize(kSinkBufferFrames * kFrameBytes);
        m_sink->start(feed);
        // start() returns nothing, so success is read from the error and the state.
        if (m_sink->error() == QAudio::NoError && m_sink->state() != QAudio::StoppedState) return std::nullopt;
        return QStringLiteral("The song cannot be played: the audio output \"%1\" did not start (%2).")
            .arg(m_device.description(), ErrorText(m_sink->error()));
    }

private:
    QAudioDevice m_device;
    std::unique_ptr<QAudioSink> m_sink;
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
    // Calls queued to this object run on m_thread; Qt moves it only because it has no parent.
    m_inThread->moveToThread(&m_thread);
}

SongPlayer::~SongPlayer() {
    // The thread has to be over before its QThread and the object living in it are destroyed.
    Stop();
    delete m_inThread;
}

std::optional<QString> SongPlayer::Play(SourceRequest request) {
    // Taken before Stop(), which makes Playing() false. Switching between module and cartridge
    // thus goes on from the same place.
    if (Playing()) request.start = Position();
    ChosenOutput chosen = m_makeOutput();
    if (!chosen.output) return chosen.failure;
    OpenedSource opened = m_openSource(request);
    if (!opened.source) return opened.failure;
    // From here the old song is gone: if Start() fails, nothing plays.
    Stop();
    m_kind = request.kind;
    return Start(std::move(opened.source), std::move(chosen.output));
}

std::optional<QString> SongPlayer::Start(std::unique_ptr<PlaybackSource> source, std::unique_ptr<AudioOutput> output) {
    // Shows the new start until the first block is rendered, instead of the last song's position.
    m_position.store(source->Position(), std::memory_order_relaxed);
    auto feed = std::make_unique<FrameFeed>(std::move(source), m_position);
    feed->moveToThread(&m_thread);
    m_thread.start();

    std::optional<QString> failure;
    // The wait is required, as the lambda uses this function's locals by reference. Called from
    // the player's own thread, it would deadlock.
    QMetaObject::invokeMethod(
        m_inThread,
        [&] {
            feed->open(QIODevice::ReadOnly);
            failure = output->Start(feed.get());
            if (!failure) return;
            // Output first, since the sink reads from the feed; both are destroyed on the thread
            // they run on.
            output.reset();
            feed.reset();
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        m_thread.quit();
        m_thread.wait();
        return failure;
    }
    // Playing() looks at m_output, so it turns true only once the output has started.
    m_output = std::move(output);
    m_feed = std::move(feed);
    return std::nullopt;
}

void SongPlayer::Stop() {
    // Without a running event loop the blocking call below would never return. A second Stop()
    // ends here.
    if (!m_thread.isRunning()) return;
    QMetaObject::invokeMethod(
        m_inThread,
        [this] {
            m_output.reset();
            m_feed.reset();
        },
        Qt::BlockingQueuedConnection);
    // quit() only asks the event loop to end; after wait() the thread can be started afresh.
    m_thread.quit();
    m_thread.wait();
}

// Order and row are loaded as one value, so they belong to the same block. The last position stays
// after Stop().
PlayPosition SongPlayer::Position() const { return m_position.load(std::memory_order_relaxed); }
