// The window under load, headless: "Get Datas" on a fully lit 1920 x 1080 picture until the
// table is painted, one Convert of a full pattern until the tracks are painted, the share of
// one core the process takes with only the banner moving and with the waveform generator running
// as well, and for each module beside the repository, how soon Play Cartridge sounds and how
// long the window's thread is kept from its events while a song plays.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QThread>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/file_kinds.h"
#include "ui/main_window.h"
#include "ui/picture_text_view.h"
#include "ui/song_player.h"

namespace {

void GetDatas_FullHd(benchmark::State& state) {
    QTemporaryDir folder;
    QImage lit(1920, 1080, QImage::Format_RGB32);
    lit.fill(Qt::white);
    const QString path = folder.filePath(QStringLiteral("lit.png"));
    lit.save(path, "PNG");

    TForm1 form;
    form.show();
    form.LoadPictureFile(path);
    auto* button = form.findChild<QPushButton*>(QStringLiteral("get_data_btn"));
    auto* table = form.findChild<PictureTextView*>(QStringLiteral("picture_Memo"));
    for (auto _ : state) {
        button->click();
        table->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    state.counters["pixels"] = benchmark::Counter(1920.0 * 1080.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(GetDatas_FullHd)->Unit(benchmark::kMillisecond);

// Convert on the converter page with four full channels of 64 rows, until the tracks are painted.
void Convert_FullPattern(benchmark::State& state) {
    TForm1 form;
    form.show();
    QString channel;
    for (int row = 0; row < 64; ++row) channel += QStringLiteral("C-3%1...C%2\r\n").arg(row % 31 + 1, 2, 10, QLatin1Char('0')).arg(row % 100, 2, 10, QLatin1Char('0'));
    for (int i = 1; i <= 4; ++i) form.findChild<QPlainTextEdit*>(QStringLiteral("Memo%1").arg(i))->setPlainText(channel);
    auto* button = form.findChild<QPushButton*>(QStringLiteral("Convert_btn"));
    QCoreApplication::processEvents();
    for (auto _ : state) {
        button->click();
        QCoreApplication::processEvents();  // paints what the click changed
    }
}
BENCHMARK(Convert_FullPattern)->Unit(benchmark::kMillisecond);

// One step of the banner and the painting it causes: what the window does 40 times a second at rest.
void BannerStep(benchmark::State& state) {
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        form.Timer2Timer();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BannerStep)->Unit(benchmark::kMicrosecond);

// One tick of the waveform generator with its page shown, and the painting it causes.
void GeneratorTick(benchmark::State& state) {
    TForm1 form;
    form.show();
    form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(0);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        form.Timer1Timer();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(GeneratorTick)->Unit(benchmark::kMicrosecond);

// Runs the event loop for `milliseconds`.
void RunEventLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Shows the window, lets it paint itself once, then runs the event loop for five seconds and
// reports the process's CPU time over the wall time, in percent of one core.
void CpuShare(benchmark::State& state, bool generatorRunning) {
    TForm1 form;
    form.show();
    if (generatorRunning) {
        // On its own page, where the waveform edits are shown.
        form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(0);
        form.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    }
    RunEventLoop(1000);
    double share = 0;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        QElapsedTimer wall;
        wall.start();
        RunEventLoop(5000);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        share = double(std::clock() - cpuStart) / CLOCKS_PER_SEC / seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_share_percent"] = share * 100;
}
// Five runs each, reported as their mean, median, spread and the ratio of spread to mean: on a
// shared machine one run can be far off.
BENCHMARK_CAPTURE(CpuShare, BannerOnly, false)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(CpuShare, GeneratorRunning, true)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kSecond);

// ---- Playing a module's song ------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// When the sound card (below) first pulled frames, and first pulled a frame that is not silent.
struct Heard {
    std::atomic<Clock::rep> firstFrames{0};
    std::atomic<Clock::rep> firstSound{0};
    std::atomic<long> frames{0};
};

// Pulls frames at the sound card's pace, 44,100 a second, every 5 ms on the player's thread, as
// a QAudioSink with a tenth of a second of buffer would after filling it.
class BufferOutput : public AudioOutput {
public:
    explicit BufferOutput(std::shared_ptr<Heard> heard) : m_heard(std::move(heard)) {}

    std::optional<QString> Start(QIODevice* feed, LostHandler) override {
        m_timer = std::make_unique<QTimer>();
        m_clock.start();
        QObject::connect(m_timer.get(), &QTimer::timeout, [this, feed] { Pull(feed); });
        m_timer->start(5);
        Pull(feed);
        return std::nullopt;
    }

private:
    void Pull(QIODevice* feed) {
        const long due = 4410 + m_clock.nsecsElapsed() * 441 / 10'000'000;  // the buffer, then the pace
        while (m_pulled < due) {
            const QByteArray bytes = feed->read(std::min<long>(due - m_pulled, 2048) * 4);
            if (bytes.isEmpty()) return;
            const auto now = Clock::now().time_since_epoch().count();
            if (m_pulled == 0) m_heard->firstFrames = now;
            const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
            if (m_heard->firstSound == 0 && std::any_of(samples, samples + bytes.size() / 2, [](std::int16_t v) { return v != 0; }))
                m_heard->firstSound = now;
            m_pulled += bytes.size() / 4;
            m_heard->frames = m_pulled;
        }
    }

    std::shared_ptr<Heard> m_heard;
    std::unique_ptr<QTimer> m_timer;
    QElapsedTimer m_clock;
    long m_pulled = 0;
};

// Closes every message box as it comes (the module's first-pattern message), noting them.
class MessageCloser {
public:
    MessageCloser() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++m_closed;
                modal->close();
            }
        });
        m_timer.start(1);
    }
    int Closed() const { return m_closed; }

private:
    QTimer m_timer;
    int m_closed = 0;
};

// The window with `module` opened and the buffer output in place of the sound card; null when
// the window does not open the module.
std::unique_ptr<TForm1> WindowWith(const QString& module, std::shared_ptr<Heard>* heard) {
    auto form = std::make_unique<TForm1>();
    form->show();
    {
        MessageCloser closer;
        form->LoadModuleFile(module);
    }
    if (!form->findChild<QPushButton*>(QStringLiteral("play_cart_btn"))->isEnabled()) return nullptr;
    form->findChild<SongPlayer*>(QStringLiteral("song_player"))->SetOutputMaker([heard] {
        return ChosenOutput{std::make_unique<BufferOutput>(*heard), {}};
    });
    QCoreApplication::processEvents();
    return form;
}

// From the click on Play Cartridge (the cartridge exported on the pool's thread) to the sound
// card's first frames of it, and to its first frame that is not silent.
void PlayCartridge_FirstSound(benchmark::State& state, const QString& module) {
    auto heard = std::make_shared<Heard>();
    const auto form = WindowWith(module, &heard);
    if (!form) return state.SkipWithError("the window does not open the module");
    auto* play = form->findChild<QPushButton*>(QStringLiteral("play_cart_btn"));
    auto* stop = form->findChild<QPushButton*>(QStringLiteral("stop_play_btn"));
    std::vector<double> framesMs, soundMs;
    for (auto _ : state) {
        heard = std::make_shared<Heard>();
        const auto clicked = Clock::now();
        play->click();
        QElapsedTimer waited;
        waited.start();
        while (heard->firstSound == 0 && waited.elapsed() < 5'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const auto since = [&](Clock::rep at) {
            return at == 0 ? -1.0 : std::chrono::duration<double, std::milli>(Clock::duration(at) - clicked.time_since_epoch()).count();
        };
        framesMs.push_back(since(heard->firstFrames));
        soundMs.push_back(since(heard->firstSound));
        state.SetIterationTime(framesMs.back() / 1000);
        stop->click();
    }
    std::sort(framesMs.begin(), framesMs.end());
    std::sort(soundMs.begin(), soundMs.end());
    state.counters["first_frames_ms_median"] = framesMs[framesMs.size() / 2];
    state.counters["first_frames_ms_max"] = framesMs.back();
    state.counters["first_sound_ms_median"] = soundMs[soundMs.size() / 2];
    state.counters["first_sound_ms_max"] = soundMs.back();
}

// The longest time between two turns of the window's event loop, seen by a 1 ms timer, from just
// before the click on Play (Module or Cartridge) to 5 seconds into the song.
void Playing_LongestStall(benchmark::State& state, const QString& module, const char* button) {
    auto heard = std::make_shared<Heard>();
    const auto form = WindowWith(module, &heard);
    if (!form) return state.SkipWithError("the window does not open the module");
    auto* play = form->findChild<QPushButton*>(QString::fromLatin1(button));
    auto* stop = form->findChild<QPushButton*>(QStringLiteral("stop_play_btn"));
    double longest = 0;
    for (auto _ : state) {
        heard = std::make_shared<Heard>();
        QElapsedTimer gap;
        qint64 worst = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worst = std::max(worst, gap.nsecsElapsed());
            gap.restart();
        });
        gap.start();
        tick.start(1);
        QTimer::singleShot(100, play, &QPushButton::click);
        RunEventLoop(5100);
        tick.stop();
        stop->click();
        longest = std::max(longest, double(worst) / 1e6);
        state.SetIterationTime(double(worst) / 1e9);
        if (heard->frames < 44100 * 4) state.SkipWithError("the song did not play");
    }
    state.counters["longest_stall_ms"] = longest;
}

// The modules of ../shared/mods beside the repository, or of the folder VANTREL_MODS names: the
// files the window takes as modules.
void RegisterModuleBenchmarks() {
    const char* chosen = std::getenv("VANTREL_MODS");
    const std::filesystem::path folder = chosen ? chosen : VANTREL_SHARED_MODS;
    std::error_code missing;
    std::vector<std::filesystem::path> modules;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        if (entry.is_regular_file() && core::KindOfFile(entry.path()) == core::FileKind::Module) modules.push_back(entry.path());
    std::sort(modules.begin(), modules.end());
    for (const auto& path : modules) {
        const QString file = QString::fromStdString(path.string());
        const std::string name = path.filename().string();
        benchmark::RegisterBenchmark(("PlayCartridge_FirstSound/" + name).c_str(), PlayCartridge_FirstSound, file)
            ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PlayCartridge_LongestStall/" + name).c_str(), Playing_LongestStall, file, "play_cart_btn")
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PlayModule_LongestStall/" + name).c_str(), Playing_LongestStall, file, "play_mod_btn")
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterModuleBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
