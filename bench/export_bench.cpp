// Export speed: a whole 128-order song of 64 busy patterns, built and written in both forms; the
// same with 16 channels, folded into TIC-80's four.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cart/song_export.h"
#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "core/module/load_module.h"
#include "support/cells.h"
#include "support/mod_builder.h"

namespace {

// BusySong builds the bytes of a MOD in memory, ReadModule parses them once before the clock runs,
// and each benchmark loop then times only the export and the two writers. These sizes shape the
// module: 128 order entries drawn from 64 patterns, and 15 samples, which the cells number from 1.
constexpr int kOrders = 128;
constexpr int kPatterns = 64;
constexpr int kSamples = 15;

// A fixed linear congruential sequence, so every run exports the same module.
class Draws {
public:
    // Returns 0 to n - 1, so n must be positive. The shift drops the low bits, which repeat after
    // a short cycle in a generator modulo 2^32, and leaves 24 bits, so the cast cannot turn
    // negative. The first state is 87628868, which shifted gives 342300, and Next(64) makes that
    // 28.
    int Next(int n) {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<int>((m_state >> 8) % static_cast<std::uint32_t>(n));
    }

private:
    // The sequence depends on this start value and on the order of the calls: one draw added or
    // removed in BusySong changes everything drawn after it.
    std::uint32_t m_state = 12345;
};

// Notes on most rows, every effect the export maps, looped and one-shot samples.
std::vector<std::uint8_t> BusySong(int channels = 4) {
    // Two octaves of Amiga periods, rising in pitch: twelve entries on, 856 has halved to 428. The
    // literal 24 in the draw below must match this table's length.
    static constexpr int kPeriods[] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                       428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226};
    // Pairs of effect number and parameter. The sample offset 0x9 0x04 skips 4 x 256 = 1024 bytes,
    // which still lands inside the shortest sample of 2048 bytes.
    static constexpr int kEffects[][2] = {{0x0, 0x00}, {0xC, 0x20}, {0x0, 0x37}, {0x3, 0x10}, {0x4, 0x44},
                                          {0xA, 0x01}, {0x1, 0x02}, {0xE, 0xC3}, {0xE, 0xD2}, {0x6, 0x01},
                                          {0x2, 0x03}, {0xE, 0x12}, {0x7, 0x44}, {0x9, 0x04}, {0xE, 0x93}};
    Draws draws;
    test_support::ModRecipe recipe{.mark = channels == 4 ? "M.K." : std::to_string(channels) + "CH",
                                   .songLength = kOrders,
                                   .restartByte = 127,
                                   .channels = channels,
                                   .patterns = kPatterns};
    recipe.order.resize(kOrders);
    for (int k = 0; k < kOrders; ++k) recipe.order[k] = static_cast<std::uint8_t>(draws.Next(kPatterns));
    for (int p = 0; p < kPatterns; ++p)
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < channels; ++channel) {
                // Leaves about a quarter of the cells empty: of the 64 x 64 x 4 = 16,384 cells of
                // a four-channel song, some 12,300 are filled.
                if (draws.Next(4) == 0) continue;
                const auto& effect = kEffects[draws.Next(static_cast<int>(std::size(kEffects)))];
                recipe.cells.push_back({.pattern = p, .row = row, .channel = channel,
                                        .bytes = test_support::CellOf(kPeriods[draws.Next(24)], 1 + draws.Next(kSamples),
                                                                      effect[0], effect[1])});
            }
    // A cell without note or sample that sets the tempo on the first row played. The 125 is
    // decimal (0x7D); an F parameter from 0x20 up is a tempo, below that a speed.
    recipe.cells.push_back({.pattern = recipe.order[0], .row = 0, .channel = 3, .bytes = test_support::CellOf(0, 0, 0xF, 125)});
    for (int s = 0; s < kSamples; ++s) {
        std::vector<std::int8_t> data(2048 + 512 * s);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::int8_t>(100 * std::sin(i * 6.2831853 / (16 + 4 * s)) * (s % 2 ? 1.0 : 1.0 - double(i) / data.size()));
        // Odd samples loop from byte 512 over exactly one sine cycle, so the loop joins smoothly:
        // for s = 1, 10 words are 20 bytes, and the cycle is 16 + 4 = 20. Even samples fade to
        // nothing and have a loop length of one word, the MOD format's way of saying no loop.
        recipe.samples.push_back({.volume = 40 + s, .loopStartWords = s % 2 ? 256 : 0,
                                  .loopLengthWords = s % 2 ? 8 + 2 * s : 1, .data = data});
    }
    return test_support::BuildMod(recipe);
}

void ExportAndWriteBothForms(benchmark::State& state) {
    const auto bytes = BusySong();
    auto image = std::make_unique<core::ModuleImage>();
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    core::ReadModule(in, bytes.size(), *image);
    std::size_t written = 0;
    for (auto _ : state) {
        const core::ExportResult result = core::ExportSong(*image);
        written = core::WriteTicFile(result.cart).size() + core::WriteTextCart(result.cart).size();
        // Keeps the compiler from dropping the writers' work as unused.
        benchmark::DoNotOptimize(written);
    }
    // The sizes of both forms added together, not of one file.
    state.counters["file bytes"] = static_cast<double>(written);
}
BENCHMARK(ExportAndWriteBothForms)->Unit(benchmark::kMillisecond);

// Every note of 16 busy channels competes for TIC-80's four: about 90,000 notes over the song.
void FoldSixteenChannelsAndWriteBothForms(benchmark::State& state) {
    const auto bytes = BusySong(16);
    auto image = std::make_unique<core::ModuleImage>();
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    core::ReadModule(in, bytes.size(), *image);
    std::size_t written = 0;
    for (auto _ : state) {
        const core::ExportResult result = core::ExportSong(*image, {.fold = true});
        // The failure is tested first, so songs[0] is read only after a successful export. A song
        // that was not folded would time a different, smaller job, so it is reported as an error
        // instead of a figure.
        if (result.failure || !result.songs[0].summary.folded) state.SkipWithError("the song was not folded");
        written = core::WriteTicFile(result.cart).size() + core::WriteTextCart(result.cart).size();
        benchmark::DoNotOptimize(written);
    }
    state.counters["file bytes"] = static_cast<double>(written);
}
BENCHMARK(FoldSixteenChannelsAndWriteBothForms)->Unit(benchmark::kMillisecond);

}  // namespace
