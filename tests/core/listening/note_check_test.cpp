#include "core/listening/note_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cart/samples.h"
#include "core/tic/codecs.h"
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
    exported->options.seconds = 3.8;  // the first 32 rows (3.84 s)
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

void SemitoneUp(core::TicRow& row) {
    if (row.note < core::kFirstNote) return;
    if (row.note == core::kFirstNote + core::kNotesPerOctave - 1) {
        row.note = core::kFirstNote;
        ++row.octave;
    } else {
        ++row.note;
    }
}

void OctaveUp(core::TicRow& row) {
    if (row.note >= core::kFirstNote && row.octave < core::kTicOctaves - 1) ++row.octave;
}

// Every M command at full volume: an echo is as loud as its note.
void FullVolume(core::TicRow& row) {
    if (row.command == static_cast<int>(core::TicCommand::Volume)) row.param1 = row.param2 = core::kTicFullVolume;
}

TEST(CheckNotes, FindsEveryNoteOfTheSongWhereTheModulePlaysIt) {
    const auto song = Export(EchoSong());
    ASSERT_FALSE(song->result.failure);
    const core::NoteCheck check = core::CheckNotes(song->file, song->result.cart, song->options);
    ASSERT_FALSE(check.failure) << check.failure->message;
    ASSERT_EQ(check.notes.size(), 32u);  // 16 melody notes and 8 notes with 8 echoes in the first 32 rows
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
    // Each side's 15 is its loudest notes, here the squares (100 of 128): the saw at full volume
    // is as loud as its root mean square (71.5 of 128) over the square's (a little under 100 as
    // libopenmpt's interpolation rounds its steps), the echo a quarter of that.
    const core::CheckedNote& bass = check.notes[1];
    EXPECT_EQ(bass.channel, 1);
    EXPECT_NEAR(first.expectedLevel, 15.0, 0.3);
    EXPECT_NEAR(bass.expectedLevel, 15.0 * 71.5 / 100, 0.8);
    EXPECT_NEAR(echo.expectedLevel, bass.expectedLevel * 16 / 64, 0.3);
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
        EXPECT_GE(check.pitchAll.counted, 30);
        EXPECT_GE(check.pitchLooped.Share(), c.pitchAtLeast);
        EXPECT_LE(check.pitchLooped.Share(), c.pitchAtMost);
        EXPECT_EQ(check.levelVolumeCommand.counted, 16);
        EXPECT_GE(check.levelVolumeCommand.Share(), c.volumeCommandAtLeast);
        EXPECT_LE(check.levelVolumeCommand.Share(), c.volumeCommandAtMost);
        for (const core::CheckedNote& note : core::WorstPitch(check, 3)) EXPECT_FALSE(note.PitchRight()) << core::DescribePitch(note);
    }
}

TEST(CheckNotes, ComparesEachNoteWithTheCartsAtTheSongsOwnTimeOverALongSong) {
    // At 120 BPM a tick is 918.75 frames; libopenmpt renders 918, so its rows come earlier than
    // the song's own time, 40 ms after 50 s. A square melody of a note a row at speed 4 (83 ms
    // a row) is still heard note for note there: each note is compared with the cart's at the
    // same row, not at the same frame, which by then is the note before.
    ModRecipe recipe{.title = "long", .songLength = 14, .restartByte = 127, .order = {}};
    recipe.order.assign(14, 0);
    recipe.samples = {Square()};
    const int melody[4] = {0, 7, 4, 11};
    for (int row = 0; row < 64; ++row) recipe.cells.push_back({.row = row, .channel = 0, .bytes = CellOf(Period(2, melody[row % 4]), 1)});
    recipe.cells.push_back({.row = 0, .channel = 2, .bytes = CellOf(0, 0, 0xF, 4)});
    recipe.cells.push_back({.row = 0, .channel = 3, .bytes = CellOf(0, 0, 0xF, 120)});
    auto song = Export(recipe);
    ASSERT_FALSE(song->result.failure);
    song->options.seconds = 54;
    const core::NoteCheck check = core::CheckNotes(song->file, song->result.cart, song->options);
    ASSERT_FALSE(check.failure) << check.failure->message;
    int late = 0, lateRight = 0;
    for (const core::CheckedNote& note : check.notes) {
        if (note.seconds < 45 || !note.pitchCounted) continue;
        ++late;
        lateRight += note.PitchRight();
    }
    ASSERT_GE(late, 100);
    EXPECT_GE(lateRight, late * 95 / 100);
}

// One pattern at speed 6, three samples as loud as the ear hears them apart: on channel 0 a
// square at full range (±100) every two rows, on channel 1 the same square recorded at a
// quarter of the range, on channel 2 a saw of sample volume 32, every four rows, echoed two rows
// later at C08 (a quarter of its own).
ModRecipe BalanceSong() {
    ModRecipe recipe{.title = "balance", .songLength = 1, .restartByte = 127, .order = {0}};
    std::vector<std::int8_t> quiet(32, 25);
    std::fill(quiet.begin() + 16, quiet.end(), -25);
    SampleRecipe saw = Saw();
    saw.volume = 32;
    recipe.samples = {Square(), Looped(quiet), saw};
    const int melody[8] = {0, 4, 7, 4, 9, 7, 4, 2};
    for (int i = 0; i < 16; ++i) {
        recipe.cells.push_back({.row = 2 * i, .channel = 0, .bytes = CellOf(Period(2, melody[i % 8]), 1)});
        recipe.cells.push_back({.row = 2 * i, .channel = 1, .bytes = CellOf(Period(3, melody[(i + 3) % 8]), 2)});
    }
    for (int beat = 0; beat < 8; ++beat) {
        const int period = Period(1, melody[beat]);
        recipe.cells.push_back({.row = 4 * beat, .channel = 2, .bytes = CellOf(period, 3)});
        recipe.cells.push_back({.row = 4 * beat + 2, .channel = 2, .bytes = CellOf(period, 3, 0xC, 0x08)});
    }
    return recipe;
}

// Every SFX of the cart with its levels times `scale` (the loudest step of each at 15 when
// `scale` is 0), a level above 0 staying at least 1.
core::Cartridge ScaledSfx(core::Cartridge cart, double scale) {
    for (core::CartBank& bank : cart.banks)
        for (auto& bytes : bank.sfx) {
            core::TicSfx sfx = core::UnpackSfx(bytes.data());
            int loudest = 0;
            for (int step = 0; step < core::kSfxSteps; ++step) loudest = std::max(loudest, sfx.Level(step));
            if (loudest == 0) continue;
            const double times = scale > 0 ? scale : double(core::kTicFullVolume) / loudest;
            for (int step = 0; step < core::kSfxSteps; ++step) {
                const int level = sfx.Level(step);
                const int scaled = level > 0 ? std::clamp(int(std::lround(level * times)), 1, core::kTicFullVolume) : 0;
                sfx.volumes[static_cast<std::size_t>(step)] = static_cast<std::uint8_t>(core::kTicFullVolume - scaled);
            }
            bytes = core::PackSfx(sfx);
        }
    return cart;
}

TEST(CheckNotes, HearsLevelsBesideOneAnotherNotAnOverallGain) {
    // The levels of a song are heard beside one another: a sample louder or quieter than the
    // others, or an echo as loud as its note, is off; the whole cart quieter is not.
    auto song = Export(BalanceSong());
    ASSERT_FALSE(song->result.failure);
    song->options.seconds = 3.8;
    const struct {
        const char* name;
        core::Cartridge cart;
        double allAtLeast, allAtMost;
        double volumeCommandAtLeast, volumeCommandAtMost;
    } cases[] = {
        {"the cart as exported", song->result.cart, 0.9, 1.0, 0.9, 1.0},
        {"every SFX at half its levels", ScaledSfx(song->result.cart, 0.5), 0.9, 1.0, 0.9, 1.0},
        // the quiet square and the saw as loud as the loud square; each echo still a quarter of its note
        {"every SFX at full level", ScaledSfx(song->result.cart, 0), 0.3, 0.6, 0.0, 1.0},
        {"the echoes as loud as their notes", Planted(song->result.cart, FullVolume), 0.75, 0.9, 0.0, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::NoteCheck check = core::CheckNotes(song->file, c.cart, song->options);
        ASSERT_FALSE(check.failure) << check.failure->message;
        EXPECT_EQ(check.levelAll.counted, 48);
        EXPECT_EQ(check.levelVolumeCommand.counted, 8);
        EXPECT_GE(check.levelAll.Share(), c.allAtLeast);
        EXPECT_LE(check.levelAll.Share(), c.allAtMost);
        EXPECT_GE(check.levelVolumeCommand.Share(), c.volumeCommandAtLeast);
        EXPECT_LE(check.levelVolumeCommand.Share(), c.volumeCommandAtMost);
    }
}

// One pattern at speed 6: on channel 0 a drum (a square falling to a tenth in 40 ms, a one-shot)
// every two rows, which fall 0.4 of a 60 Hz tick later on the ticks each time; on channel 1 a
// held square at half volume every eight rows.
ModRecipe DrumSong() {
    ModRecipe recipe{.title = "drum", .songLength = 1, .restartByte = 127, .order = {0}};
    std::vector<std::int8_t> hit(1600);
    for (std::size_t i = 0; i < hit.size(); ++i)
        hit[i] = static_cast<std::int8_t>(std::lround((i % 32 < 16 ? 120 : -120) * std::exp(-double(i) / 144)));
    recipe.samples = {{.volume = 64, .data = hit}, Square()};
    for (int i = 0; i < 16; ++i) recipe.cells.push_back({.row = 2 * i, .channel = 0, .bytes = CellOf(Period(2, 0), 1)});
    for (int i = 0; i < 4; ++i) recipe.cells.push_back({.row = 8 * i, .channel = 1, .bytes = CellOf(Period(2, 7), 2, 0xC, 0x20)});
    return recipe;
}

TEST(CheckNotes, HearsADrumFromItsAttackWhereverItsRowFallsOnTheTicks) {
    // The cart plays each row on the tick nearest the module's: its drum is heard from the start
    // of that tick, so every hit reads as loud as the module's, however far its row is from a tick.
    const auto song = Export(DrumSong());
    ASSERT_FALSE(song->result.failure);
    const core::NoteCheck check = core::CheckNotes(song->file, song->result.cart, song->options);
    ASSERT_FALSE(check.failure) << check.failure->message;
    EXPECT_EQ(check.levelAll.counted, 20);
    double lowest = 100, highest = 0;
    for (const core::CheckedNote& note : check.notes)
        if (note.channel == 0) lowest = std::min(lowest, note.heardLevel), highest = std::max(highest, note.heardLevel);
    EXPECT_LT(highest - lowest, 1.5);
    EXPECT_GE(check.levelAll.Share(), 0.9);
}

// One pattern at speed 6: on channel 0, square notes a bar apart, each slid from its fourth row to
// a fifth above over the next four rows by 308 (a tone portamento, which the cart plays as S).
ModRecipe SlideSong() {
    ModRecipe recipe{.title = "slides", .songLength = 1, .restartByte = 127, .order = {0}};
    recipe.samples = {Square()};
    for (int bar = 0; bar < 4; ++bar) {
        const int row = 16 * bar;
        recipe.cells.push_back({.row = row, .channel = 0, .bytes = CellOf(Period(2, 0), 1)});
        recipe.cells.push_back({.row = row + 4, .channel = 0, .bytes = CellOf(Period(2, 7), 0, 0x3, 0x08)});
        for (int r = row + 5; r < row + 16; ++r) recipe.cells.push_back({.row = r, .channel = 0, .bytes = CellOf(0, 0, 0x3, 0x00)});
    }
    return recipe;
}

// The slide and the note it slides to both left out: the cart holds the first note, as a dropped
// portamento does.
void NoSlides(core::TicRow& row) {
    if (row.command == static_cast<int>(core::TicCommand::Slide)) row = {};
}

TEST(CheckNotes, FollowsThePitchWhileANoteSlides) {
    auto song = Export(SlideSong());
    ASSERT_FALSE(song->result.failure);
    song->options.seconds = 7.6;
    const struct {
        const char* name;
        std::function<void(core::TicRow&)> fault;
        double atLeast, atMost;
    } cases[] = {
        {"the cart as exported", [](core::TicRow&) {}, 0.8, 1.0},
        {"the slides left out", NoSlides, 0.0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::NoteCheck check = core::CheckNotes(song->file, Planted(song->result.cart, c.fault), song->options);
        ASSERT_FALSE(check.failure) << check.failure->message;
        EXPECT_GE(check.pitchTrackSlides.counted, 40);
        EXPECT_GE(check.pitchTrackSlides.Share(), c.atLeast);
        EXPECT_LE(check.pitchTrackSlides.Share(), c.atMost);
    }
}

// Square notes a beat apart on channel 0, every other one with a vibrato from its row (4xy, then 6xy
// on the next row, which sways on), and saw notes on channel 1 without.
ModRecipe VibratoSong() {
    ModRecipe recipe{.title = "vibrato", .songLength = 1, .restartByte = 127, .order = {0}};
    recipe.samples = {Square(), Saw()};
    for (int i = 0; i < 8; ++i) {
        const int row = 4 * i;
        const bool sways = i % 2 == 1;
        recipe.cells.push_back({.row = row, .channel = 0, .bytes = CellOf(Period(2, i), 1, sways ? 0x4 : 0, sways ? 0x88 : 0)});
        if (sways) recipe.cells.push_back({.row = row + 1, .channel = 0, .bytes = CellOf(0, 0, 0x6, 0x00)});
        recipe.cells.push_back({.row = row, .channel = 1, .bytes = CellOf(Period(1, i), 2)});
    }
    return recipe;
}

TEST(CheckNotes, LeavesNotesThatStartAVibratoOutOfThePitchCounts) {
    // A vibrato's first 65 ms are a slice of its sway, which ProTracker starts downwards and
    // TIC-80's V upwards: not the note's centre on either side.
    const auto song = Export(VibratoSong());
    ASSERT_FALSE(song->result.failure);
    const core::NoteCheck check = core::CheckNotes(song->file, song->result.cart, song->options);
    ASSERT_FALSE(check.failure) << check.failure->message;
    ASSERT_EQ(check.notes.size(), 16u);
    for (const core::CheckedNote& note : check.notes) {
        SCOPED_TRACE(testing::Message() << "row " << note.row << " ch " << note.channel);
        const bool sways = note.channel == 0 && note.row % 8 == 4;
        EXPECT_EQ(note.vibrates, sways);
        EXPECT_EQ(note.pitchCounted, !sways);
        if (!sways) {
            EXPECT_TRUE(note.PitchRight()) << core::DescribePitch(note);
        } else {
            EXPECT_GT(note.trackWindows, 0);
        }
    }
}

TEST(CheckNotes, NamesTheWorstNotes) {
    const auto song = Export(EchoSong());
    const core::NoteCheck check = core::CheckNotes(song->file, Planted(song->result.cart, FullVolume), song->options);
    const std::vector<core::CheckedNote> worst = core::WorstLevel(check, 2);
    ASSERT_EQ(worst.size(), 2u);
    EXPECT_TRUE(worst[0].volumeCommand);
    EXPECT_NEAR(worst[0].heardLevel - worst[0].expectedLevel, 15.0 * 71.5 / 100 * (1 - 16.0 / 64), 1.5);
    EXPECT_NE(core::DescribeLevel(worst[0]).find("ch 1 sample 2 (volume set): level 2."), std::string::npos) << core::DescribeLevel(worst[0]);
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

namespace {

// hiscreen.mod, one pattern of square-wave chords and a melody, from a game: every note right.
TEST(CheckNotes, HearsEveryNoteOfARealModuleRight) {
    const std::filesystem::path path = std::filesystem::path(VANTREL_SHARED_MODS) / "hiscreen.mod";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no shared modules beside the repository";
    auto image = std::make_unique<core::ModuleImage>();
    ASSERT_EQ(core::LoadModule(path, *image).outcome, core::LoadOutcome::Loaded);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const core::ExportResult exported = core::ExportSong(*image);
    core::NoteCheckOptions options;
    for (const core::ModuleSample& sample : core::ReadSamples(*image)) options.loopedSamples.push_back(sample.Looped());
    const core::NoteCheck check = core::CheckNotes(file, exported.cart, options);
    ASSERT_FALSE(check.failure) << check.failure->message;
    EXPECT_EQ(check.notes.size(), 148u);
    EXPECT_GE(check.pitchLooped.counted, 120);
    EXPECT_GE(check.pitchLooped.Share(), 0.95);
    EXPECT_GE(check.levelAll.Share(), 0.95);
    EXPECT_GE(check.levelVolumeCommand.Share(), 0.95);
}

}  // namespace
