// The musician's instrument choices on XM and S3M modules: an XM's choice names an instrument
// and applies to every sample it plays, an S3M's names a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/cart/module_file.h"
#include "core/cart/song_export.h"
#include "core/cart/tic_file.h"
#include "core/tic/note_freqs.h"
#include "core/tic/sound_facts.h"
#include "support/s3m_builder.h"
#include "support/square_cycle.h"
#include "support/xm_builder.h"

namespace {

using core::SoundKind;
using test_support::SquareCycle;
using test_support::XmInstrument;
using test_support::XmPattern;
using test_support::XmSample;

// The loop covers the whole cycle, so the sample sounds for as long as the note is held. Twice the
// frames is a cycle twice as long, heard an octave lower on the same key.
XmSample XmSquare(int frames = 32) {
    return {.data = SquareCycle(frames), .loopType = 1, .loopStart = 0, .loopLength = frames};
}

// A failed read is reported without ending the test, and an empty module is returned. A test must
// therefore check `module.model` before it relies on the result.
core::ModuleFile Read(std::vector<std::uint8_t> bytes) {
    core::ModuleFileReading reading = core::ReadModuleFile(std::move(bytes));
    if (!reading.module) ADD_FAILURE() << reading.failure->message;
    return reading.module ? std::move(*reading.module) : core::ModuleFile{};
}

// Reads row 0 of the song's first frame. Pattern id 0 stands for an empty channel and gives a
// default row; the others count from 1, so pattern n is stored at n - 1.
core::TicRow RowOf(const core::Cartridge& cart, int channel) {
    const int id = core::FramePatternId(cart.banks[0].tracks[0], 0, channel);
    if (id == 0) return {};
    return core::UnpackTicRow(&cart.banks[0].patterns[id - 1][0]);
}

// TIC-80 plays a wave of zeros as noise. The high four bits of the SFX's first byte name the wave
// of its first step, and that is the one looked up here.
bool PlaysNoise(const core::Cartridge& cart, int sfx) {
    const auto& bank = cart.banks[0];
    const auto& wave = bank.waves[static_cast<std::size_t>(bank.sfx[static_cast<std::size_t>(sfx)][0] >> 4)];
    return std::all_of(wave.begin(), wave.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The row must hold a real note: notes count from kFirstNote, and the values below it mark an
// empty row or a note-off.
int Register(const core::TicRow& row) { return core::NoteFrequency(row.octave * 12 + row.note - core::kFirstNote); }

// Instrument 1 a square on channel 0; instrument 2 two samples on channels 1 and 2 (its keys
// from G-4 play its second, a square of twice the cycle), all at row 0.
std::vector<std::uint8_t> TwoInstruments() {
    // Keys count from 0 and the notes in the cells from 1. Note 49 is key 48 and plays the first
    // sample; note 61 is key 60, past 55, and plays the second.
    XmInstrument second{.samples = {XmSquare(32), XmSquare(64)}};
    for (std::size_t key = 55; key < second.keymap.size(); ++key) second.keymap[key] = 1;
    return test_support::BuildXm({.channels = 3,
                                  .patterns = {XmPattern{.cells = {{.channel = 0, .note = 49, .instrument = 1},
                                                                   {.channel = 1, .note = 49, .instrument = 2},
                                                                   {.channel = 2, .note = 61, .instrument = 2}}}},
                                  .instruments = {{.samples = {XmSquare()}}, second}});
}

TEST(ModelChoices, AnXmInstrumentsChoiceChangesEveryNoteOfItsSamplesAndNoOther) {
    const core::ModuleFile module = Read(TwoInstruments());
    ASSERT_TRUE(module.model);
    // The export without choices is the reference for the cases below.
    const core::ExportResult found = core::ExportSong(module);
    ASSERT_FALSE(found.failure) << found.failure->message;
    std::array<core::TicRow, 3> was{};
    for (int channel = 0; channel < 3; ++channel) {
        was[channel] = RowOf(found.cart, channel);
        ASSERT_GE(was[channel].note, core::kFirstNote) << "channel " << channel;
        EXPECT_FALSE(PlaysNoise(found.cart, was[channel].sfx)) << "channel " << channel;
    }
    // Both notes have the same pitch, since channel 2's is an octave higher on a cycle twice as
    // long, so the SFX number is what tells the voices apart.
    ASSERT_NE(was[1].sfx, was[2].sfx) << "instrument 2's two samples are two voices";

    const struct {
        const char* name;
        core::InstrumentChoice choice;
        // Gets the chosen cart, then the channel's row without and with the choice.
        std::function<void(const core::Cartridge&, const core::TicRow& was, const core::TicRow& now)> expect;
    } cases[] = {
        {"noise", {.kind = SoundKind::Noise},
         [](const core::Cartridge& cart, const core::TicRow& before, const core::TicRow& now) {
             // Noise changes the wave and leaves the pitch, so the frequency register must stay as
             // it was.
             EXPECT_EQ(Register(now), Register(before));
             EXPECT_TRUE(PlaysNoise(cart, now.sfx));
         }},
        {"+12", {.transpose = 12},
         [](const core::Cartridge& cart, const core::TicRow& before, const core::TicRow& now) {
             // The same note an octave up: twice the frequency register (TIC-80's table rounds each to the Hz).
             EXPECT_EQ(now.note, before.note);
             EXPECT_EQ(now.octave, before.octave + 1);
             EXPECT_NEAR(Register(now), 2 * Register(before), 1);
             EXPECT_FALSE(PlaysNoise(cart, now.sfx));
         }},
        {"off", {.kind = SoundKind::Off},
         [](const core::Cartridge&, const core::TicRow&, const core::TicRow& now) {
             EXPECT_EQ(now.note, core::kNoteOff);
             EXPECT_EQ(now.sfx, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The choice is keyed by the instrument's number, counted from 1.
        const core::ExportResult chosen = core::ExportSong(module, {.instruments = {{2, c.choice}}});
        ASSERT_FALSE(chosen.failure) << chosen.failure->message;
        const core::TicRow first = RowOf(chosen.cart, 0);
        // Instrument 1 has no choice and must come out as before. The SFX's bytes are compared as
        // well as its number, because the number could stay the same while its contents changed.
        EXPECT_EQ(first.note, was[0].note);
        EXPECT_EQ(first.octave, was[0].octave);
        EXPECT_EQ(first.sfx, was[0].sfx);
        EXPECT_EQ(chosen.cart.banks[0].sfx[static_cast<std::size_t>(first.sfx)],
                  found.cart.banks[0].sfx[static_cast<std::size_t>(was[0].sfx)]);
        EXPECT_FALSE(PlaysNoise(chosen.cart, first.sfx));
        // One choice has to reach both of instrument 2's samples, the first on channel 1 and the
        // second on channel 2.
        for (int channel = 1; channel < 3; ++channel) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            c.expect(chosen.cart, was[channel], RowOf(chosen.cart, channel));
        }
    }
}

TEST(ModelChoices, AnS3msChoiceNamesItsSample) {
    const std::vector<std::uint8_t> file = test_support::BuildS3m(
        {.patterns = {{{.note = 0x40, .instrument = 1}, {.channel = 1, .note = 0x40, .instrument = 2}}},
         .samples = {{.data = SquareCycle(), .looped = true, .loopStart = 0, .loopEnd = 32},
                     {.data = SquareCycle(16), .looped = true, .loopStart = 0, .loopEnd = 16}}});
    const core::ModuleFile module = Read(file);
    ASSERT_TRUE(module.model);
    const core::ExportResult found = core::ExportSong(module);
    // Here key 2 names the second sample, which channel 1 plays; an S3M cell's instrument number
    // is its sample's number.
    const core::ExportResult chosen = core::ExportSong(module, {.instruments = {{2, {.kind = SoundKind::Off}}}});
    ASSERT_FALSE(found.failure);
    ASSERT_FALSE(chosen.failure);
    EXPECT_EQ(RowOf(chosen.cart, 0).note, RowOf(found.cart, 0).note);
    // Shows that the note is there without the choice; the note-off expected next would otherwise
    // prove nothing.
    EXPECT_GE(RowOf(found.cart, 1).note, core::kFirstNote);
    EXPECT_EQ(RowOf(chosen.cart, 1).note, core::kNoteOff);
}

}  // namespace
