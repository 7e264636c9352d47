// The module reader's speed: a busy 16-channel XM and IT of 128 patterns and orders, read into
// the module model (libxmp's loading and the model's conversion).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/module/module_reader.h"
#include "support/busy_modules.h"

namespace {

void Read(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    for (auto _ : state) {
        const core::ModuleReading reading = core::ReadModuleModel(file);
        if (!reading.model) state.SkipWithError("the module was not read");
        benchmark::DoNotOptimize(reading.model->patterns.data());
    }
}

void ReadASixteenChannelXmOf128Patterns(benchmark::State& state) { Read(state, test_support::BusyXm()); }
void ReadASixteenChannelItOf128Patterns(benchmark::State& state) { Read(state, test_support::BusyIt()); }

}  // namespace

BENCHMARK(ReadASixteenChannelXmOf128Patterns)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadASixteenChannelItOf128Patterns)->Unit(benchmark::kMillisecond);
