// ExtractPictureData on a fully lit 1920 x 1080 picture (2,073,600 pairs, about 17 MB of text), beside
// the plainest way to produce as many bytes: filling a std::string of the same size.
// Read "vs_fill" on the extraction line as "the extraction takes this many times as long as the fill":
// the extraction's mean wall time divided by that of fills timed right after its measured loop. It
// should agree with the ratio of the Time columns of the two benchmarks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/tools/picture_data.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const std::vector<std::uint32_t>& LitPixels() {
    static const std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight, 0xffffffff);
    return pixels;
}

core::PictureView LitPicture() { return {kWidth, kHeight, kWidth, LitPixels().data()}; }

std::size_t OutputSize() {
    static const std::size_t size = core::ExtractPictureData(LitPicture(), 1).size();
    return size;
}

std::string FillOutputSize() { return std::string(OutputSize(), 'x'); }

// Mean seconds per fill over `rounds` fills, after one that is not counted.
double FillSeconds(benchmark::IterationCount rounds) {
    benchmark::DoNotOptimize(FillOutputSize());
    const auto start = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < rounds; ++i) benchmark::DoNotOptimize(FillOutputSize());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(rounds);
}

benchmark::Counter BytesRate(const benchmark::State& state) {
    return benchmark::Counter(double(OutputSize()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void ExtractPictureData_FullHd(benchmark::State& state) {
    const core::PictureView picture = LitPicture();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(core::ExtractPictureData(picture, 1));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double extractSeconds = elapsed.count() / double(state.iterations());

    const double pixels = double(kWidth) * kHeight * double(state.iterations());
    state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
    state.counters["bytes"] = BytesRate(state);
    const auto fillRounds = std::max<benchmark::IterationCount>(state.iterations(), 50);
    state.counters["vs_fill"] = extractSeconds / FillSeconds(fillRounds);
}
BENCHMARK(ExtractPictureData_FullHd)->Unit(benchmark::kMillisecond);

void FillSameSize_FullHd(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FillOutputSize());
    state.counters["bytes"] = BytesRate(state);
}
BENCHMARK(FillSameSize_FullHd)->Unit(benchmark::kMillisecond);

}  // namespace
