// The window under load, headless: "Get Datas" on a fully lit 1920 x 1080 picture until the
// table is painted, one Convert of a full pattern until the tracks are painted, and the share of
// one core the process takes with only the banner moving and with the waveform generator running
// as well.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <ctime>

#include "ui/main_window.h"
#include "ui/picture_text_view.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
