// A note whose volume the module slides is heard falling or rising as libopenmpt plays it, tick
// by tick: the cart's note plays a copy of its SFX that fades or rises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/cart/song_export.h"
#include "core/listening/cart_listening.h"
#include "core/listening/spectral_frames.h"
#include "core/sound/module_audio.h"
#include "core/tic/codecs.h"
#include "support/cells.h"
#include "support/mod_builder.h"
#include "support/mod_export.h"

namespace {

using test_support::BuildMod;
using test_support::CellBytes;
using test_support::CellOf;
using test_support::ModRecipe;
using test_support::SampleRecipe;

// Speed 12 at tempo 125: a row of 240 ms, a module tick of 20 ms.
constexpr int kSpeed = 12;
constexpr double kRowSeconds = 0.24;
constexpr int kWindow = core::kSampleRate / 50;  // 20 ms

SampleRecipe Square() {
    std::vector<std::int8_t> data(32, 100);
    std::fill(data.begin() + 16, data.end(), -100);
    return {.volume = 64, .loopStartWords = 0, .loopLengthWords = 16, .data = data};
}

// Channel 0 plays the cells from row 0; channel 3 sets the speed and the tempo.
std::vector<std::uint8_t> SongOf(const std::vector<std::array<std::uint8_t, 4>>& cells) {
    ModRecipe recipe{.restartByte = 127, .samples = {Square()}};
    for (std::size_t row = 0; row < cells.size(); ++row)
        recipe.cells.push_back({.pattern = 0, .row = static_cast<int>(row), .channel = 0, .bytes = cells[row]});
    recipe.cells.push_back({.pattern = 0, .row = 0, .channel = 3, .bytes = CellOf(0, 0, 0xF, kSpeed)});
    recipe.cells.push_back({.pattern = 0, .row = 1, .channel = 3, .bytes = CellOf(0, 0, 0xF, 125)});
    return BuildMod(recipe);
}

// The level of each 20 ms window, 0..15 of the loudest past the first (the note's attack).
std::vector<double> Levels(const core::StereoAudio& audio) {
    const std::vector<float> mono = core::MonoMix(audio);
    std::vector<double> rms;
    for (std::size_t start = 0; start + kWindow <= mono.size(); start += kWindow) {
        double sum = 0;
        for (int i = 0; i < kWindow; ++i) sum += double(mono[start + i]) * mono[start + i];
        rms.push_back(std::sqrt(sum / kWindow));
    }
    const double reference = rms.size() >= 2 ? *std::max_element(rms.begin() + 1, rms.end()) : 0;
    for (double& level : rms) level = reference > 0 ? 15 * level / reference : 0;
    return rms;
}

struct Heard {
    std::vector<double> module;
    std::vector<double> cart;
};

Heard Hear(const std::vector<std::uint8_t>& file, const std::function<void(core::ExportResult&)>& plant = {}) {
    core::ExportResult exported = test_support::ExportModFile(file);
    EXPECT_FALSE(exported.failure);
    if (plant) plant(exported);
    const double seconds = 4 * kRowSeconds;
    const core::ModuleAudio module = core::RenderModule(file, {.seconds = seconds});
    const core::AlignedCartSound cart = core::RenderCartFromFirstRow(exported.cart, seconds);
    EXPECT_FALSE(module.failure);
    EXPECT_FALSE(cart.failure);
    return {Levels(module.audio), Levels(cart.audio)};
}

constexpr int kWindowsPerRow = 12;

// The largest difference of the two sides' levels over windows [from, to), leaving out the last
// window of each row: the cart's rows start on 60 Hz ticks, up to 17 ms after the module's.
double WorstDifference(const Heard& heard, int from, int to) {
    double worst = 0;
    for (int w = from; w < to && w < static_cast<int>(std::min(heard.module.size(), heard.cart.size())); ++w)
        if (w % kWindowsPerRow != kWindowsPerRow - 1)
            worst = std::max(worst, std::abs(heard.module[static_cast<std::size_t>(w)] - heard.cart[static_cast<std::size_t>(w)]));
    return worst;
}

TEST(VolumeFade, ANoteSlidIsHeardFallingOrRisingAsTheModulePlaysIt) {
    // Within 2.5 of 15 in every 20 ms window of rows [fromRow, toRow); a row lasts 12 windows.
    const struct {
        const char* name;
        std::vector<std::array<std::uint8_t, 4>> cells;
        int fromRow;
        int toRow;
    } cases[] = {
        {"a slide to silence on the note's row", {CellOf(428, 1, 0xA, 0x06), CellOf(0, 0), CellOf(0, 0)}, 0, 2},
        {"a slide on the note's row into the next note", {CellOf(428, 1, 0xA, 0x03), CellOf(428, 1), CellOf(0, 0)}, 0, 2},
        {"a note held a row, then slid down over two rows to silence",
         {CellOf(428, 1), CellOf(0, 0, 0xA, 0x03), CellOf(0, 0, 0xA, 0x03), CellOf(0, 0)}, 0, 3},
        {"a slide that stops above silence stays at its level on the rows after",
         {CellOf(428, 1, 0xA, 0x02), CellOf(0, 0), CellOf(0, 0)}, 0, 3},
        {"after the slide, a Cxx lower than its end", {CellOf(428, 1, 0xA, 0x02), CellOf(0, 0), CellOf(0, 0, 0xC, 0x10)}, 0, 3},
        {"a slide by another y after the first", {CellOf(428, 1, 0xA, 0x02), CellOf(0, 0, 0xA, 0x01), CellOf(0, 0)}, 0, 3},
        {"a slide up from C10 over two rows, then held", {CellOf(428, 1, 0xC, 0x10), CellOf(0, 0, 0xA, 0x20), CellOf(0, 0, 0xA, 0x20), CellOf(0, 0)}, 0, 4},
        {"a slide up to full volume inside its row, then held", {CellOf(428, 1, 0xC, 0x20), CellOf(0, 0, 0xA, 0x40), CellOf(0, 0), CellOf(0, 0)}, 0, 4},
        {"a slide down after a Cxx on the note", {CellOf(428, 1, 0xC, 0x30), CellOf(0, 0, 0xA, 0x04), CellOf(428, 1)}, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Heard heard = Hear(SongOf(c.cells));
        EXPECT_LE(WorstDifference(heard, c.fromRow * kWindowsPerRow + 1, c.toRow * kWindowsPerRow), 2.5);
    }
}

TEST(VolumeFade, WithoutTheFadeTheSlideIsNotHeard) {
    // A planted fault: every SFX held at its first step's level, as the note's own SFX plays.
    const auto flatten = [](core::ExportResult& exported) {
        for (core::CartBank& bank : exported.cart.banks)
            for (auto& bytes : bank.sfx) {
                core::TicSfx sfx = core::UnpackSfx(bytes.data());
                std::fill(sfx.volumes.begin(), sfx.volumes.end(), sfx.volumes[0]);
                bytes = core::PackSfx(sfx);
            }
    };
    const auto song = SongOf({CellOf(428, 1, 0xA, 0x06), CellOf(0, 0), CellOf(0, 0)});
    EXPECT_LE(WorstDifference(Hear(song), 1, kWindowsPerRow), 2.5);
    EXPECT_GT(WorstDifference(Hear(song, flatten), 1, kWindowsPerRow), 8.0);
    const auto rise = SongOf({CellOf(428, 1, 0xC, 0x10), CellOf(0, 0, 0xA, 0x20), CellOf(0, 0, 0xA, 0x20), CellOf(0, 0)});
    EXPECT_LE(WorstDifference(Hear(rise), 1, 4 * kWindowsPerRow), 2.5);
    EXPECT_GT(WorstDifference(Hear(rise, flatten), 1, 4 * kWindowsPerRow), 8.0);
}

TEST(VolumeFade, TheSummaryCountsTheNotesThatFollowASlide) {
    // Two notes sliding down, one rising, and one whose slide a later EA1 leaves to M.
    const core::ExportResult exported = test_support::ExportModFile(SongOf({CellOf(428, 1, 0xA, 0x06), CellOf(428, 1, 0xA, 0x02), CellOf(428, 1, 0xC, 0x10),
                                                         CellOf(0, 0, 0xA, 0x20), CellOf(428, 1, 0xA, 0x02), CellOf(0, 0, 0xE, 0xA1)}));
    ASSERT_FALSE(exported.failure);
    const core::ExportSummary& summary = exported.songs[0].summary;
    EXPECT_EQ(summary.notesOnFadeCopies, 3);
    std::string text;
    for (const std::string& line : summary.Lines()) text += line + "\n";
    EXPECT_NE(text.find("Volume slides: 3 notes play copies of their SFX that fall or rise"), std::string::npos) << text;
}

}  // namespace
