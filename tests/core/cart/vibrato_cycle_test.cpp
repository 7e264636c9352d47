// A vibrato held over many rows stays in time with the module's: TIC-80's cycle (2X whole ticks)
// is rarely the module's, so V is written again where the module's vibrato starts rising.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/cart/song_export.h"
#include "core/sound/cart_machine.h"
#include "support/cells.h"
#include "support/mod_builder.h"
#include "support/mod_export.h"

namespace {

using test_support::BuildMod;
using test_support::CellBytes;
using test_support::CellOf;
using test_support::ModRecipe;
using test_support::SampleRecipe;

constexpr int kRows = 24;
constexpr double kTicTicksPerModuleTick = 1.2;  // 60 Hz ticks in a module tick at 125 BPM

SampleRecipe Square() {
    std::vector<std::int8_t> data(32, 100);
    std::fill(data.begin() + 16, data.end(), -100);
    return {.volume = 64, .loopStartWords = 0, .loopLengthWords = 16, .data = data};
}

CellBytes At(int row, int channel, std::array<std::uint8_t, 4> bytes) {
    return {.pattern = 0, .row = row, .channel = channel, .bytes = bytes};
}

// One note on row 0, then the vibrato `parameter` on every row up to kRows, at `speed`.
core::Cartridge ExportVibrato(int speed, int parameter) {
    ModRecipe recipe{.restartByte = 127, .samples = {Square()}};
    recipe.cells.push_back(At(0, 3, CellOf(0, 0, 0xF, speed)));
    recipe.cells.push_back(At(0, 0, CellOf(428, 1, 0x4, parameter)));
    for (int row = 1; row < kRows; ++row) recipe.cells.push_back(At(row, 0, CellOf(0, 0, 0x4, parameter)));
    recipe.cells.push_back(At(kRows, 0, CellOf(0, 0, 0xC, 0x00)));
    const auto bytes = BuildMod(recipe);
    const core::ExportResult result = test_support::ExportModFile(bytes);
    EXPECT_FALSE(result.failure);
    return result.cart;
}

// Where the module's vibrato starts rising, in 60 Hz ticks from the song's start: ProTracker's
// position starts at 0 with the note and moves on by the speed after every tick but a row's first
// (the tick after it plays the new position); its first half adds to the period (the pitch
// falls), its second half rises.
std::vector<double> ModuleCycleStarts(int speed, int vibratoSpeed) {
    std::vector<double> starts;
    int position = 0;
    for (int row = 0; row < kRows; ++row)
        for (int tick = 1; tick < speed; ++tick) {
            const bool falling = position < 32;
            position = (position + vibratoSpeed) % 64;
            if (falling && position >= 32) starts.push_back((row * speed + tick + 1) * kTicTicksPerModuleTick);
        }
    return starts;
}

// Where the cart's vibrato starts a cycle, in the same ticks: the frames where channel 0 comes
// to its note's own frequency and goes on above it (TIC-80's vibrato rises first). Frame f + 1
// shows the song's tick f.
std::vector<double> CartCycleStarts(const core::Cartridge& cart, int speed) {
    core::CartMachine machine(cart);
    std::vector<int> frequencies;
    const int frames = static_cast<int>(kRows * speed * kTicTicksPerModuleTick) + 2;
    for (int frame = 0; frame < frames && machine.Frame(); ++frame) frequencies.push_back(machine.Registers().Frequency(0));
    EXPECT_GT(frequencies.size(), 2u);
    const int base = frequencies.size() > 1 ? frequencies[1] : 0;  // tick 0: the note, the vibrato at 0
    std::vector<double> starts;
    for (std::size_t f = 2; f + 1 < frequencies.size(); ++f) {
        if (frequencies[f] != base || frequencies[f - 1] == base) continue;
        std::size_t next = f + 1;
        while (next + 1 < frequencies.size() && frequencies[next] == base) ++next;
        if (frequencies[next] > base) starts.push_back(double(f) - 1);
    }
    return starts;
}

// The largest distance from a module cycle start to the nearest cart cycle start, over the
// module's starts from `from` up to the cart's last.
double LargestDrift(const std::vector<double>& module, const std::vector<double>& cart, double from) {
    double largest = 0;
    for (const double start : module) {
        if (start < from) continue;
        if (cart.empty() || start > cart.back()) break;
        double nearest = 1e9;
        for (const double other : cart) nearest = std::min(nearest, std::abs(other - start));
        largest = std::max(largest, nearest);
    }
    return largest;
}

TEST(VibratoCycle, StaysWithinTwoAndAHalfTicksOfTheModulesOverManyCycles) {
    // 484 at speed 7 is a cycle of 9.33 module ticks, 11.2 TIC-80 ticks, which V 6 plays in 12:
    // held as it is, it drifts by 0.8 ticks a cycle, half a cycle within these rows; the module's
    // vibrato starts rising with a row every 4 rows. 484 at speed 5 is 12 ticks, V 6 exactly.
    const struct {
        const char* name;
        int speed;
        int parameter;
    } cases[] = {
        {"484 at speed 7: TIC-80's cycle a little longer", 7, 0x84},
        {"484 at speed 5: the two cycles the same", 5, 0x84},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> module = ModuleCycleStarts(c.speed, c.parameter >> 4);
        const std::vector<double> cart = CartCycleStarts(ExportVibrato(c.speed, c.parameter), c.speed);
        ASSERT_GE(module.size(), 8u);
        ASSERT_GE(cart.size(), module.size() / 2);
        // The note's own V rises while the module falls; from the fourth row on, the two agree.
        EXPECT_LE(LargestDrift(module, cart, 3 * c.speed * kTicTicksPerModuleTick), 2.5);
    }
}

TEST(VibratoCycle, IsNotWrittenAgainWhenTheCyclesAgree) {
    // 484 at speed 5: TIC-80's 12 ticks are the module's. V on the note rises while the module
    // falls: V again on row 1, where the module starts rising, and never after.
    const core::Cartridge cart = ExportVibrato(5, 0x84);
    const int id = core::FramePatternId(
        [&] {
            core::TrackBytes track{};
            std::copy(cart.banks[0].tracks[0].begin(), cart.banks[0].tracks[0].end(), track.begin());
            return track;
        }(),
        0, 0);
    ASSERT_GT(id, 0);
    int vibratoRows = 0;
    for (int row = 0; row < kRows; ++row)
        if (core::UnpackTicRow(&cart.banks[0].patterns[id - 1][row * core::kTicRowBytes]).command == 6) ++vibratoRows;
    EXPECT_EQ(vibratoRows, 2) << "V on the note and on row 1 only";
}

}  // namespace
