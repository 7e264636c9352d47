// The export of a busy 16-channel XM and IT of 128 orders that play through (8,192 rows) as a cartridge (the model's cells,
// libopenmpt's flow, the instruments, the encoding and the packing), of a module read before,
// and read with it as the command line does, file to cartridge; and the same two exported
// folded, every channel's notes competing for TIC-80's four (the command line's default).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/cart/module_file.h"
#include "core/cart/song_export.h"
#include "support/busy_modules.h"

namespace {

void Export(benchmark::State& state, const std::vector<std::uint8_t>& file, bool withReading, bool fold = false) {
    core::ModuleFileReading read = core::ReadModuleFile(file);
    if (!read.module) return state.SkipWithError("the module was not read");
    for (auto _ : state) {
        if (withReading) read = core::ReadModuleFile(file);
        const core::ExportResult result = core::ExportSong(*read.module, {.fold = fold});
        if (result.failure) state.SkipWithError("the module was not exported");
        benchmark::DoNotOptimize(result.cart.banks.data());
        if (result.failure) continue;
        int rows = 0;
        for (const auto& run : result.songs[0].player.runs) rows += run.rowCount;
        state.counters["rows played"] = rows;
        state.counters["orders"] = result.songs[0].summary.OrdersExported();
    }
}

void ExportASixteenChannelXmOf128Orders(benchmark::State& state) { Export(state, test_support::BusyXm(true), false); }
void ExportASixteenChannelItOf128Orders(benchmark::State& state) { Export(state, test_support::BusyIt(true), false); }
void ReadAndExportASixteenChannelXmOf128Orders(benchmark::State& state) { Export(state, test_support::BusyXm(true), true); }
void ReadAndExportASixteenChannelItOf128Orders(benchmark::State& state) { Export(state, test_support::BusyIt(true), true); }
void ExportASixteenChannelXmOf128OrdersFolded(benchmark::State& state) { Export(state, test_support::BusyXm(true), false, true); }
void ExportASixteenChannelItOf128OrdersFolded(benchmark::State& state) { Export(state, test_support::BusyIt(true), false, true); }

}  // namespace

BENCHMARK(ExportASixteenChannelXmOf128Orders)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportASixteenChannelItOf128Orders)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndExportASixteenChannelXmOf128Orders)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndExportASixteenChannelItOf128Orders)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportASixteenChannelXmOf128OrdersFolded)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportASixteenChannelItOf128OrdersFolded)->Unit(benchmark::kMillisecond);
