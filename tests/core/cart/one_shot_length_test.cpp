// A one-shot sample lasts as long at every pitch as libopenmpt plays it, its swell and decay
// stretched with it: the notes of a range whose length the sample's own SFX misses play a copy
// timed for that range, within the bank's room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/cart/pitch_ranges.h"
#include "core/cart/song_export.h"
#include "core/listening/cart_listening.h"
#include "core/listening/spectral_frames.h"
#include "core/sound/module_audio.h"
#include "support/cells.h"
#include "support/mod_builder.h"
#include "support/mod_export.h"

namespace {

using test_support::BuildMod;
using test_support::CellOf;
using test_support::ModRecipe;
using test_support::SampleRecipe;

constexpr int kWindow = core::kSampleRate / 50;  // 20 ms
constexpr double kWindowSeconds = 0.02;
constexpr double kRowSeconds = 0.12;              // speed 6 at 125 BPM

// A one-shot square of 32-byte cycles that swells to its loudest 40 % of the way in, then
// decays to silence at its end.
SampleRecipe Swell(int bytes) {
    std::vector<std::int8_t> data(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i) {
        const double at = double(i) / bytes;
        const double shape = at < 0.4 ? at / 0.4 : (1.0 - at) / 0.6;
        data[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(std::lround((i % 32 < 16 ? 110 : -110) * shape));
    }
    return {.volume = 64, .data = data};
}

// The level of each 20 ms window.
std::vector<double> Levels(const core::StereoAudio& audio) {
    const std::vector<float> mono = core::MonoMix(audio);
    std::vector<double> levels;
    for (std::size_t start = 0; start + kWindow <= mono.size(); start += kWindow) {
        double sum = 0;
        for (int i = 0; i < kWindow; ++i) sum += double(mono[start + i]) * mono[start + i];
        levels.push_back(std::sqrt(sum / kWindow));
    }
    return levels;
}

struct NoteHeard {
    double peak = 0;    // seconds from the note's start to its loudest window
    double length = 0;  // seconds from its start to the end of its last window at a fifth of its loudest
};

// Each note's time to its peak and its length, the note running from `starts[k]` seconds to the next.
std::vector<NoteHeard> Notes(const std::vector<double>& levels, const std::vector<double>& starts) {
    std::vector<NoteHeard> notes;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const auto from = static_cast<std::size_t>(std::lround(starts[k] / kWindowSeconds));
        const std::size_t to = std::min(levels.size(), k + 1 < starts.size() ? static_cast<std::size_t>(std::lround(starts[k + 1] / kWindowSeconds)) : levels.size());
        std::size_t loudest = from;
        for (std::size_t w = from; w < to; ++w)
            if (levels[w] > levels[loudest]) loudest = w;
        std::size_t last = from;
        for (std::size_t w = from; w < to; ++w)
            if (levels[w] >= 0.2 * levels[loudest]) last = w;
        notes.push_back({(loudest - from + 0.5) * kWindowSeconds, (last + 1 - from) * kWindowSeconds});
    }
    return notes;
}

struct Heard {
    std::vector<NoteHeard> module;
    std::vector<NoteHeard> cart;
};

// The song's notes on channel 0, one every 16 rows, as libopenmpt and the cart play them.
Heard Hear(const std::vector<int>& periods, int bytes, const std::function<void(core::ExportResult&)>& plant = {}) {
    ModRecipe recipe{.restartByte = 127, .samples = {Swell(bytes)}};
    std::vector<double> starts;
    for (std::size_t k = 0; k < periods.size(); ++k) {
        recipe.cells.push_back({.pattern = 0, .row = static_cast<int>(16 * k), .channel = 0, .bytes = CellOf(periods[k], 1)});
        starts.push_back(16 * kRowSeconds * k);
    }
    const std::vector<std::uint8_t> file = BuildMod(recipe);
    core::ExportResult exported = test_support::ExportModFile(file);
    EXPECT_FALSE(exported.failure);
    if (plant) plant(exported);
    const double seconds = 16 * kRowSeconds * periods.size();
    const core::ModuleAudio module = core::RenderModule(file, {.seconds = seconds});
    const core::AlignedCartSound cart = core::RenderCartFromFirstRow(exported.cart, seconds);
    EXPECT_FALSE(module.failure);
    EXPECT_FALSE(cart.failure);
    return {Notes(Levels(module.audio), starts), Notes(Levels(cart.audio), starts)};
}

// Within a tenth of the module's time and two windows (the cart's notes start on 60 Hz ticks).
bool Near(double cart, double module) { return std::abs(cart - module) <= 0.1 * module + 2 * kWindowSeconds; }

TEST(OneShotLength, AOneShotAtThreeOctavesLastsAndSwellsAsTheModulePlaysIt) {
    // The highest note plays most, so the sample's own SFX is timed for it; 6000 bytes last 0.36 s
    // at period 214, 0.72 s at 428 and 1.45 s at 856.
    const struct {
        const char* name;
        std::vector<int> periods;
    } cases[] = {
        {"high, high, middle, low", {214, 214, 428, 856}},
        {"low, middle, high, high", {856, 428, 214, 214}},
        {"middle most, then high and low", {428, 428, 214, 856}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Heard heard = Hear(c.periods, 6000);
        ASSERT_EQ(heard.module.size(), heard.cart.size());
        for (std::size_t k = 0; k < heard.module.size(); ++k) {
            SCOPED_TRACE("note " + std::to_string(k));
            EXPECT_PRED2(Near, heard.cart[k].length, heard.module[k].length);
            EXPECT_PRED2(Near, heard.cart[k].peak, heard.module[k].peak);
        }
    }
}

TEST(OneShotLength, WithTheSampleOwnSfxAtEveryPitchTheLowNotesEndTooSoon) {
    // A planted fault: every SFX after the sample's own is the sample's own.
    const auto untimed = [](core::ExportResult& exported) {
        for (core::CartBank& bank : exported.cart.banks)
            for (std::size_t n = 2; n < bank.sfx.size(); ++n) bank.sfx[n] = bank.sfx[1];
    };
    const Heard heard = Hear({214, 214, 428, 856}, 6000, untimed);
    ASSERT_EQ(heard.module.size(), 4u);
    EXPECT_TRUE(Near(heard.cart[0].length, heard.module[0].length));
    EXPECT_FALSE(Near(heard.cart[2].length, heard.module[2].length));
    EXPECT_FALSE(Near(heard.cart[3].length, heard.module[3].length));
    EXPECT_FALSE(Near(heard.cart[3].peak, heard.module[3].peak));
}

TEST(OneShotLength, NotesNeedARangeOfTheirOwnOnlyWhereTheLengthIsHeardWrong) {
    // 6000 bytes at period 214 last 21.7 ticks; the own SFX is timed for `own`.
    const core::ModuleSample sample{.data = std::vector<std::int8_t>(6000, 1)};
    const struct {
        const char* name;
        int period;
        int own;
        int range;
    } cases[] = {
        {"the pitch the SFX is timed for", 214, 214, 0},
        {"a tone down: 12 % longer", 240, 214, 0},
        {"a fourth down: 33 % longer", 286, 214, 1},
        {"an octave down", 428, 214, 2},
        {"two octaves down", 856, 214, 4},
        {"an octave up", 214, 428, -2},
        {"an octave down, both past the 145 ticks an SFX lasts: heard twice as slow in them", 3424, 1712, 2},
        {"a fourth down, both past the 145 ticks", 2285, 1712, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::PitchRangeOf(sample, c.period, c.own), c.range);
    }
    // A sound of 2 ticks at its own pitch is 4 an octave down: 2 ticks apart, not heard.
    const core::ModuleSample click{.data = std::vector<std::int8_t>(550, 1)};
    EXPECT_EQ(core::PitchRangeOf(click, 428, 214), 0);
    // A looped sample sounds until its next note.
    const core::ModuleSample looped{.loopStart = 0, .loopLength = 6000, .data = std::vector<std::int8_t>(6000, 1)};
    EXPECT_EQ(core::PitchRangeOf(looped, 856, 214), 0);
}

TEST(OneShotLength, TheRangesOfMostNotesTakeHalfTheBankRoomAndTheSummaryCountsThem) {
    // 30 one-shots, each three times at period 214 (its own) and at 428 and 856: twice each for
    // samples 1 to 10, once for the others. 60 ranges want a copy; the 33 numbers after the
    // samples leave 16 for them: both ranges of samples 1 to 8 (32 notes). The other 48 notes
    // play their own SFX, the nearest range made.
    ModRecipe recipe{.restartByte = 127};
    int row = 0, channel = 0;
    const auto add = [&](int period, int sample) {
        recipe.cells.push_back({.pattern = 0, .row = row, .channel = channel, .bytes = CellOf(period, sample)});
        if (++channel == 4) {
            channel = 0;
            ++row;
        }
    };
    for (int s = 1; s <= 30; ++s) {
        recipe.samples.push_back(Swell(2000));
        for (int k = 0; k < 3; ++k) add(214, s);
        for (int k = 0; k < (s <= 10 ? 2 : 1); ++k) {
            add(428, s);
            add(856, s);
        }
    }
    const core::ExportResult exported = test_support::ExportModFile(BuildMod(recipe));
    ASSERT_FALSE(exported.failure);
    ASSERT_EQ(exported.songs.size(), 1u);
    const core::ExportSummary& summary = exported.songs[0].summary;
    EXPECT_EQ(summary.rangeCopies, 16);
    EXPECT_EQ(summary.notesOnRangeCopies, 32);
    EXPECT_EQ(summary.notesWithoutRangeCopy, 48);
    const std::vector<std::string> lines = summary.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Lengths: 32 notes of one-shot samples play 16 copies of their SFX timed for their pitch ranges, as a "
                        "one-shot lasts longer the lower it plays; 48 notes found no room left for their range's and play the "
                        "nearest range's."),
              lines.end());
}

}  // namespace
