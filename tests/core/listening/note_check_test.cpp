#include "core/listening/note_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cart/samples.h"
#include "core/listening/pitch_estimate.h"
#include "core/cart/song_export.h"
#include "core/module/load_module.h"
#include "support/cells.h"
#include "support/mod_builder.h"

namespace {

using test_support::CellOf;
using test_support::ModRecipe;
using test_support::SampleRecipe;

// ProTracker periods of octave 1, C to B; octave n + 1 halves them.
constexpr int kOctaveOne[12] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
int Period(int octave, int semitone) { return kOctaveOne[semitone] >> (octave - 1); }

SampleRecipe Looped(std::vector<std::int8_t> cycle, int volume = 64) {
    return {.volume = volume, .loopStartWords = 0, .loopLengthWords = static_cast<int>(cycle.size() / 2), .data = std::move(cycle)};
}

SampleRecipe Square() {
    std::vector<std::int8_t> cycle(32, 100);
    std::fill(cycle.begin() + 16, cycle.end(), -100);
    return Looped(cycle);
}

SampleRecipe Saw() {
    std::vector<std::int8_t> cycle(32);
    for (int i = 0; i < 32; ++i) cycle[i] = static_cast<std::int8_t>(-120 + i * 240 / 31);
    return Looped(cycle);
}

// One pattern at speed 6, tempo 125: a square melody on channel 0 (a note every two rows, over
// two octaves), and on channel 1 saw notes every four rows, each at full volume with C40 then
// echoed two rows later at C10 (a quarter) — the echo's row holds nothing else.
ModRecipe EchoSong() {
    ModRecipe recipe{.title = "notes", .songLength = 1, .restartByte = 127, .order = {0}};
    recipe.samples = {Square(), Saw()};
    const int melody[32] = {0, 4, 7, 4, 9, 7, 4, 2, 0, 2, 4, 5, 7, 9, 11, 7, 5, 4, 2, 0, 2, 4, 5, 4, 2, 11, 7, 2, 0, 4, 7, 0};
    for (int i = 0; i < 32; ++i)
        recipe.cells.push_back({.row = 2 * i, .channel = 0, .bytes = CellOf(Period(2 + (i / 8) % 2, melody[i]), 1)});
    const int bass[4] = {0, 9, 5, 7};
    for (int beat = 0; beat < 16; ++beat) {
        const int period = Period(1, bass[beat / 4]);
        recipe.cells.push_back({.row = 4 * beat, .channel = 1, .bytes = CellOf(period, 2, 0xC, 0x40)});
        recipe.cells.push_back({.row = 4 * beat + 2, .channel = 1, .bytes = CellOf(period, 2, 0xC, 0x10)});
    }
    recipe.cells.push_back({.row = 0, .channel = 2, .bytes = CellOf(0, 0, 0xF, 6)});
    return recipe;
}

struct Exported {
    std::vector<std::uint8_t> file;
    std::unique_ptr<core::ModuleImage> image = std::make_unique<core::ModuleImage>();
    core::ExportResult result;
    core::NoteCheckOptions options;
};

std::unique_ptr<Exported> Export(const ModRecipe& recipe) {
    auto exported = std::make_unique<Exported>();
    exported->file = test_support::BuildMod(recipe);
    std::istringstream in(std::string(exported->file.begin(), exported->file.end()));
    core::ReadModule(in, exported->file.size(), *exported->image);
    exported->result = core::ExportSong(*exported->image);
    exported->options.seconds = 8;
    for (const core::ModuleSample& sample : core::ReadSamples(*exported->image)) exported->options.loopedSamples.push_back(sample.Looped());
    return exported;
}

// Rewrites every row of every pattern of the cart.
core::Cartridge Planted(core::Cartridge cart, const std::function<void(core::TicRow&)>& change) {
    for (core::CartBank& bank : cart.banks)
        for (auto& pattern : bank.patterns)
            for (int row = 0; row < core::kTicPatternRows; ++row) {
                std::uint8_t* bytes = &pattern[static_cast<std::size_t>(row * core::kTicRowBytes)];
                core::TicRow tic = core::UnpackTicRow(bytes);
                change(tic);
                const auto packed = core::PackTicRow(tic);
                std::copy(packed.begin(), packed.end(), bytes);
            }
    return cart;
}

constexpr int kFirstNote = 4;  // TIC-80's C; 0 is no note and 1 a note-off

void SemitoneUp(core::TicRow& row) {
    if (row.note < kFirstNote) return;
    if (row.note == 15) {
        row.note = kFirstNote;
        ++row.octave;
    } else {
        ++row.note;
    }
}

void OctaveUp(core::TicRow& row) {
    if (row.note >= kFirstNote && row.octave < 7) ++row.octave;
}

// Every M command at full volume: an echo is as loud as its note.
void FullVolume(core::TicRow& row) {
    if (row.command == static_cast<int>(core::TicCommand::Volume)) row.param1 = row.param2 = 15;
}

TEST(CheckNotes, FindsEveryNoteOfTheSongWhereTheModulePlaysIt) {
    const auto song = Export(EchoSong());
    ASSERT_FALSE(song->result.failure);
    const core::NoteCheck check = core::CheckNotes(song->file, song->result.cart, song->options);
    ASSERT_FALSE(check.failure) << check.failure->message;
    ASSERT_EQ(check.notes.size(), 64u);  // 32 melody notes and 16 notes with 16 echoes, in the 7.7 s of the pattern
    const core::CheckedNote& first = check.notes[0];
    EXPECT_EQ(first.channel, 0);
    EXPECT_EQ(first.sample, 1);
    EXPECT_TRUE(first.looped);
    EXPECT_NEAR(first.seconds, 0.0, 0.001);
    const core::CheckedNote& echo = check.notes[3];  // row 2: melody, then the echo on channel 1
    EXPECT_EQ(echo.row, 2);
    EXPECT_EQ(echo.channel, 1);
    EXPECT_TRUE(echo.volumeCommand);
    EXPECT_NEAR(echo.seconds, 2 * 0.12, 0.001);
    EXPECT_NEAR(echo.expectedLevel, 15.0 * 16 / 64, 0.5);
    // The melody's first note: period 428 over a cycle of 32 bytes, 259 Hz (a little under middle C).
    EXPECT_NEAR(first.expectedPitch, core::Semitones(3546895.0 / (428 * 32)), 0.05);
}

TEST(CheckNotes, PassesTheExportedCartAndCatchesPlantedFaults) {
    const auto song = Export(EchoSong());
    ASSERT_FALSE(song->result.failure);
    const struct {
        const char* name;
        std::function<void(core::TicRow&)> fault;
        double pitchAtLeast, pitchAtMost;
        double volumeCommandAtLeast, volumeCommandAtMost;
    } cases[] = {
        {"the cart as exported", [](core::TicRow&) {}, 0.95, 1.0, 0.9, 1.0},
        {"every note a semitone up", SemitoneUp, 0.0, 0.05, 0.9, 1.0},
        {"every note an octave up", OctaveUp, 0.0, 0.05, 0.9, 1.0},
        {"the echoes at full volume", FullVolume, 0.95, 1.0, 0.0, 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::NoteCheck check = core::CheckNotes(song->file, Planted(song->result.cart, c.fault), song->options);
        ASSERT_FALSE(check.failure) << check.failure->message;
        EXPECT_GE(check.pitchAll.counted, 60);
        EXPECT_GE(check.pitchLooped.Share(), c.pitchAtLeast);
        EXPECT_LE(check.pitchLooped.Share(), c.pitchAtMost);
        EXPECT_EQ(check.levelVolumeCommand.counted, 32);
        EXPECT_GE(check.levelVolumeCommand.Share(), c.volumeCommandAtLeast);
        EXPECT_LE(check.levelVolumeCommand.Share(), c.volumeCommandAtMost);
        for (const core::CheckedNote& note : core::WorstPitch(check, 3)) EXPECT_FALSE(note.PitchRight()) << core::DescribePitch(note);
    }
}

TEST(CheckNotes, NamesTheWorstNotes) {
    const auto song = Export(EchoSong());
    const core::NoteCheck check = core::CheckNotes(song->file, Planted(song->result.cart, FullVolume), song->options);
    const std::vector<core::CheckedNote> worst = core::WorstLevel(check, 2);
    ASSERT_EQ(worst.size(), 2u);
    EXPECT_TRUE(worst[0].volumeCommand);
    EXPECT_NEAR(worst[0].heardLevel - worst[0].expectedLevel, 15.0 - 15.0 * 16 / 64, 1.5);
    EXPECT_NE(core::DescribeLevel(worst[0]).find("ch 1 sample 2 (volume set): level 3."), std::string::npos) << core::DescribeLevel(worst[0]);
    EXPECT_EQ(core::PitchName(60), "C-4 +0.00");
    EXPECT_EQ(core::PitchName(69.26), "A-4 +0.26");
}

TEST(CheckNotes, RefusesChannelsTheModuleLacksAndFilesLibopenmptCannotRead) {
    const auto song = Export(EchoSong());
    core::NoteCheckOptions options = song->options;
    options.channels = {0, 1, 2, 4};
    const core::NoteCheck missing = core::CheckNotes(song->file, song->result.cart, options);
    ASSERT_TRUE(missing.failure);
    EXPECT_NE(missing.failure->message.find("channel 5 is not in the module"), std::string::npos) << missing.failure->message;
    const std::vector<std::uint8_t> junk(100, 0x55);
    EXPECT_TRUE(core::CheckNotes(junk, song->result.cart, song->options).failure);
}

}  // namespace
