// The module reader's speed: a busy 16-channel XM and IT of 128 patterns and orders, read into
// the module model (libxmp's loading and the model's conversion); and their export as a
// cartridge, read first and then as the command line does it, file to cartridge.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/cart/module_file.h"
#include "core/cart/song_export.h"
#include "core/module/module_reader.h"
#include "support/it_builder.h"
#include "support/xm_builder.h"

namespace {

constexpr int kChannels = 16;
constexpr int kPatterns = 128;

std::vector<int> AllOrders() {
    std::vector<int> orders;
    for (int order = 0; order < kPatterns; ++order) orders.push_back(order);
    return orders;
}

// Three cells in four hold a note, an instrument, a volume and an effect.
std::vector<std::uint8_t> BusyXm() {
    test_support::XmRecipe recipe{.channels = kChannels, .orders = AllOrders(), .patterns = {}};
    for (int p = 0; p < kPatterns; ++p) {
        test_support::XmPattern pattern;
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < kChannels; ++channel)
                if ((row + channel + p) % 4 != 0)
                    pattern.cells.push_back({.row = row, .channel = channel, .note = 1 + (row * 7 + channel) % 96,
                                             .instrument = 1 + channel % 8, .volume = 0x10 + row % 64,
                                             .effect = (row + p) % 16, .parameter = (row * 13) % 256});
        recipe.patterns.push_back(pattern);
    }
    for (int i = 0; i < 8; ++i) {
        test_support::XmInstrument instrument{.name = "busy"};
        test_support::XmSample sample{.loopType = 1, .loopStart = 0, .loopLength = 2000};
        for (int frame = 0; frame < 2000; ++frame) sample.data.push_back(static_cast<std::int16_t>((frame * (i + 1)) % 200 - 100));
        instrument.samples = {sample};
        recipe.instruments.push_back(instrument);
    }
    return test_support::BuildXm(recipe);
}

std::vector<std::uint8_t> BusyIt() {
    test_support::ItRecipe recipe{.orders = AllOrders(), .channels = kChannels, .patterns = {}};
    for (int p = 0; p < kPatterns; ++p) {
        test_support::ItPattern pattern;
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < kChannels; ++channel)
                if ((row + channel + p) % 4 != 0)
                    pattern.cells.push_back({.row = row, .channel = channel, .note = (row * 7 + channel) % 120,
                                             .instrument = 1 + channel % 8, .volume = row % 65,
                                             .command = 1 + (row + p) % 26, .parameter = (row * 13) % 256});
        recipe.patterns.push_back(pattern);
    }
    for (int i = 0; i < 8; ++i) {
        test_support::ItSample sample{.flags = 0x10, .loopStart = 0, .loopEnd = 2000};
        for (int frame = 0; frame < 2000; ++frame) sample.data.push_back(static_cast<std::int16_t>((frame * (i + 1)) % 200 - 100));
        recipe.samples.push_back(sample);
    }
    return test_support::BuildIt(recipe);
}

void Read(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    for (auto _ : state) {
        const core::ModuleReading reading = core::ReadModuleModel(file);
        if (!reading.model) state.SkipWithError("the module was not read");
        benchmark::DoNotOptimize(reading.model->patterns.data());
    }
}

void ReadASixteenChannelXmOf128Patterns(benchmark::State& state) { Read(state, BusyXm()); }
void ReadASixteenChannelItOf128Patterns(benchmark::State& state) { Read(state, BusyIt()); }

void Export(benchmark::State& state, const std::vector<std::uint8_t>& file, bool withReading) {
    core::ModuleFileReading read = core::ReadModuleFile(file);
    if (!read.module) return state.SkipWithError("the module was not read");
    for (auto _ : state) {
        if (withReading) read = core::ReadModuleFile(file);
        const core::ExportResult result = core::ExportSong(*read.module);
        if (result.failure) state.SkipWithError("the module was not exported");
        benchmark::DoNotOptimize(result.cart.banks.data());
    }
}

void ExportASixteenChannelXmOf128Orders(benchmark::State& state) { Export(state, BusyXm(), false); }
void ExportASixteenChannelItOf128Orders(benchmark::State& state) { Export(state, BusyIt(), false); }
void ReadAndExportASixteenChannelXmOf128Orders(benchmark::State& state) { Export(state, BusyXm(), true); }
void ReadAndExportASixteenChannelItOf128Orders(benchmark::State& state) { Export(state, BusyIt(), true); }

}  // namespace

BENCHMARK(ExportASixteenChannelXmOf128Orders)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportASixteenChannelItOf128Orders)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndExportASixteenChannelXmOf128Orders)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndExportASixteenChannelItOf128Orders)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadASixteenChannelXmOf128Patterns)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadASixteenChannelItOf128Patterns)->Unit(benchmark::kMillisecond);
