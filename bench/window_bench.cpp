// The window under load, headless: "Get Datas" on a fully lit 1920 x 1080 picture until the
// table is painted, and the share of one core the process takes with only the banner moving and
// with the waveform generator running as well.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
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

// Runs the event loop for three seconds and reports the process's CPU time over the wall time.
void CpuShare(benchmark::State& state, bool generatorRunning) {
    TForm1 form;
    form.show();
    if (generatorRunning) form.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    double share = 0;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        share = double(std::clock() - cpuStart) / CLOCKS_PER_SEC / seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_share_percent"] = share * 100;
}
BENCHMARK_CAPTURE(CpuShare, BannerOnly, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(CpuShare, GeneratorRunning, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
