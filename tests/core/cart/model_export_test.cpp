// The export of XM, S3M and IT modules through their model, from small files built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cart/module_file.h"
#include "core/cart/song_export.h"
#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "core/sound/module_audio.h"
#include "support/it_builder.h"
#include "support/shared_modules.h"
#include "support/player_check.h"
#include "support/s3m_builder.h"
#include "support/square_cycle.h"
#include "support/xm_builder.h"

namespace {

using test_support::SquareCycle;
using test_support::BuildIt;
using test_support::BuildS3m;
using test_support::BuildXm;
using test_support::ItCell;
using test_support::ItPattern;
using test_support::ItRecipe;
using test_support::ItSample;
using test_support::S3mCell;
using test_support::S3mRecipe;
using test_support::S3mSample;
using test_support::XmCell;
using test_support::XmInstrument;
using test_support::XmPattern;
using test_support::XmRecipe;
using test_support::XmSample;

// Loop type 1 runs forward over the whole 32-frame cycle, so the note holds its level for as long
// as it is played.
XmSample XmSquare() { return {.data = SquareCycle(), .loopType = 1, .loopStart = 0, .loopLength = 32}; }

XmInstrument XmOf(XmSample sample) { return {.samples = {std::move(sample)}}; }

// Flag 0x10 turns the loop on; the ping-pong case adds 0x40 to it. The C5 speed is the frame rate
// at note 60, so 44100 gives 44100 / 32 = 1378 Hz.
ItSample ItSquare(int c5Speed = 8363) { return {.data = SquareCycle(), .flags = 0x10, .loopStart = 0, .loopEnd = 32, .c5Speed = c5Speed}; }

// The C2 speed is the frame rate at note 0x40: doubling 8363 to 16726 moves the same cell up an
// octave.
S3mSample S3mSquare(int c2Speed = 8363) { return {.data = SquareCycle(), .looped = true, .loopStart = 0, .loopEnd = 32, .c2Speed = c2Speed}; }

// A failed read is reported without ending the test, and an empty module comes back. That is why
// the table tests skip a case whose `model` is missing: the failure has already been counted.
core::ModuleFile Read(std::vector<std::uint8_t> bytes) {
    core::ModuleFileReading reading = core::ReadModuleFile(std::move(bytes));
    if (!reading.module) ADD_FAILURE() << reading.failure->message;
    return reading.module ? std::move(*reading.module) : core::ModuleFile{};
}

// A track holds 16 frames, so slot 17 is frame 1 of track 1. Pattern id 0 is an empty channel and
// gives a default row; the others count from 1. The row is found by its byte offset in the
// pattern.
core::TicRow RowOf(const core::Cartridge& cart, int slot, int channel, int row) {
    const int id = core::FramePatternId(cart.banks[0].tracks[slot / 16], slot % 16, channel);
    if (id == 0) return {};
    return core::UnpackTicRow(&cart.banks[0].patterns[id - 1][row * core::kTicRowBytes]);
}

// Joins the dropped effects into one line for failure messages, such as "Ixy tremor x1; ". An
// empty text means that nothing was dropped, and one test compares with that.
std::string DroppedText(const core::ExportSummary& summary) {
    std::string text;
    for (const auto& [kind, count] : summary.effectsDropped) text += kind + " x" + std::to_string(count) + "; ";
    return text;
}

TEST(ExportModel, EachNoteIsTheTicNoteNearestTheFrequencyTheFormatsTuningPlaysAsTicEightyPlaysIt) {
    // A 32-frame cycle at 8363 frames a second is 261 Hz: TIC-80's C of octave 4.
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        int note;  // 0 = C
        int octave;
    } cases[] = {
        {"XM C-4", BuildXm({.patterns = {XmPattern{.cells = {{.note = 49, .instrument = 1}}}}, .instruments = {XmOf(XmSquare())}}), 0, 4},
        {"XM C-5", BuildXm({.patterns = {XmPattern{.cells = {{.note = 61, .instrument = 1}}}}, .instruments = {XmOf(XmSquare())}}), 0, 5},
        {"XM relative note -7",
         [] {
             XmSample sample = XmSquare();
             sample.relativeNote = -7;
             return BuildXm({.patterns = {XmPattern{.cells = {{.note = 49, .instrument = 1}}}}, .instruments = {XmOf(sample)}});
         }(),
         5, 3},
        {"XM finetune +96 (three quarters of a semitone)",
         [] {
             XmSample sample = XmSquare();
             sample.finetune = 96;
             return BuildXm({.patterns = {XmPattern{.cells = {{.note = 49, .instrument = 1}}}}, .instruments = {XmOf(sample)}});
         }(),
         1, 4},
        {"XM on Amiga frequencies",
         BuildXm({.linear = false, .patterns = {XmPattern{.cells = {{.note = 49, .instrument = 1}}}}, .instruments = {XmOf(XmSquare())}}),
         0, 4},
        {"S3M C-4 at C2 speed 8363", BuildS3m({.patterns = {{{.note = 0x40, .instrument = 1}}}, .samples = {S3mSquare()}}), 0, 4},
        {"S3M C-4 at C2 speed 16726", BuildS3m({.patterns = {{{.note = 0x40, .instrument = 1}}}, .samples = {S3mSquare(16726)}}), 0, 5},
        {"S3M A-3 at C2 speed 8363", BuildS3m({.patterns = {{{.note = 0x39, .instrument = 1}}}, .samples = {S3mSquare()}}), 9, 3},
        {"IT C-5 at C5 speed 8363", BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1}}}}, .samples = {ItSquare()}}), 0, 4},
        // 1378 Hz: E of octave 6 as TIC-80 plays it (1360 Hz; F plays 1450.67).
        {"IT C-5 at C5 speed 44100 (1378 Hz)",
         BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1}}}}, .samples = {ItSquare(44100)}}), 4, 6},
        // 2737 Hz plays nearest as E of octave 7 (2838.26 Hz; D# plays 2611.2, meeting E at 2722.3);
        // the nearest whole Amiga period (41, 2703.4 Hz) would be D#.
        {"IT C-5 at C5 speed 87577, above what whole periods tell apart",
         BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1}}}}, .samples = {ItSquare(87577)}}), 4, 7},
        // 1316 Hz is nearest TIC-80's D#-6; the nearest whole Amiga period (84) would say E-6.
        {"IT C-5 at C5 speed 42111, above what whole periods tell apart",
         BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1}}}}, .samples = {ItSquare(42111)}}), 3, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ModuleFile module = Read(c.file);
        // Read has already reported the failure; the case is left here so that the others still
        // run.
        if (!module.model) continue;
        const core::ExportResult result = core::ExportSong(module);
        ASSERT_FALSE(result.failure) << result.failure->message;
        const core::TicRow row = RowOf(result.cart, 0, 0, 0);
        // The row's note counts from kFirstNote, so this gives 0 for C. On an empty row or a
        // note-off it is negative and matches no case.
        EXPECT_EQ(row.note - core::kFirstNote, c.note);
        EXPECT_EQ(row.octave, c.octave);
        // The first voice made gets SFX 1; the numbering does not start at 0.
        EXPECT_EQ(row.sfx, 1);
    }
}

TEST(ExportModel, APatternOfMoreThanSixtyFourRowsGoesOnInTheNextSlotAndPlaysOnTime) {
    // 128 rows take two slots of 64, so the note on row 100 belongs on row 36 of the second. The
    // speed change on row 20 makes the rows after it shorter, which the player has to follow
    // across the slot border.
    XmPattern pattern{.rows = 128, .cells = {{.row = 0, .note = 49, .instrument = 1}, {.row = 100, .channel = 1, .note = 61, .instrument = 1},
                                              {.row = 20, .channel = 2, .effect = 0xF, .parameter = 3}}};
    // 20 rows still take a whole slot, of which the player must leave the last 44 rows unplayed.
    XmPattern shortOne{.rows = 20, .cells = {{.row = 5, .channel = 3, .note = 49, .instrument = 1}}};
    const core::ModuleFile module =
        Read(BuildXm({.orders = {0, 1, 0}, .patterns = {pattern, shortOne}, .instruments = {XmOf(XmSquare())}}));
    const core::ExportResult result = core::ExportSong(module);
    ASSERT_FALSE(result.failure) << result.failure->message;
    const core::ExportSummary& summary = result.songs[0].summary;
    EXPECT_EQ(summary.OrdersExported(), 5);  // 2 + 1 + 2 slots
    // Orders 0, 1, 0 become slots 0 and 1, slot 2, then slots 3 and 4. The note of row 100 is
    // therefore looked for in slot 1 and again in slot 4, at row 36 in both.
    EXPECT_EQ(RowOf(result.cart, 0, 0, 0).note - core::kFirstNote, 0);
    EXPECT_EQ(RowOf(result.cart, 1, 1, 36).octave, 5);
    EXPECT_EQ(RowOf(result.cart, 2, 3, 5).octave, 4);
    EXPECT_EQ(RowOf(result.cart, 4, 1, 36).octave, 5);
    // Every row the module plays, in its slot, at the module's time.
    const core::SongFlow followed = core::FollowModuleSong(module.bytes, 3).flow;
    // The whole song has to be followed before its rows are compared; a flow cut short would make
    // the comparison below pass on fewer rows.
    ASSERT_EQ(followed.rows.size(), 128u + 20u + 128u);
    std::vector<core::PlayedRow> inSlots;
    // Each row is copied, so `followed` keeps the module's own numbering. The order must be worked
    // out before the row is reduced: row 100 of order 2 gives 3 + 100 / 64 = slot 4, then row 36.
    for (core::PlayedRow row : followed.rows) {
        const int first = row.order == 0 ? 0 : row.order == 1 ? 2 : 3;
        row.order = first + row.row / 64;
        row.row %= 64;
        inSlots.push_back(row);
    }
    core::SongFlow expected = followed;
    expected.rows = inSlots;
    // The cart's player is run for 4000 TIC-80 ticks over slots 0 to 4, against the rows
    // libopenmpt played.
    test_support::ExpectPlaysAsFollowed(result.cart, result.songs[0].player, expected, 0, 4, 4000);
    // Writing the cart and reading it back must give an equal cart, so no part of this export is
    // lost in the file form.
    EXPECT_EQ(core::ReadTicFile(core::WriteTicFile(result.cart)).cart, result.cart);
    EXPECT_FALSE(core::WriteTextCart(result.cart).empty());
}

TEST(ExportModel, SixteenBitAndPingPongSamplesPlayTheCycleTheModulePlays) {
    XmSample sixteen = XmSquare();
    sixteen.sixteenBit = true;
    // The 8-bit values are moved into the upper byte of 16 bits: the same shape at the same
    // loudness, so the expected note is that of the plain square.
    for (auto& value : sixteen.data) value = static_cast<std::int16_t>(value * 256);
    // A ramp of 16 frames played up and down: a triangle of 30 frames, 279 Hz (C# of octave 4);
    // played forward only, it would be a saw of 16 frames (C of octave 5).
    XmSample pingPong{.loopType = 2, .loopStart = 0, .loopLength = 16};
    // Sixteen even steps from -120 to -120 + 15 x 16 = 120. Played up and down the two end frames
    // are not repeated, which makes 30 frames, and 8363 / 30 = 279 Hz.
    for (int i = 0; i < 16; ++i) pingPong.data.push_back(static_cast<std::int16_t>(-120 + 16 * i));
    ItSample itPingPong{.flags = 0x10 | 0x40, .loopStart = 0, .loopEnd = 16};
    itPingPong.data = pingPong.data;
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        int note;
        int octave;
    } cases[] = {
        {"XM 16-bit square", BuildXm({.patterns = {XmPattern{.cells = {{.note = 49, .instrument = 1}}}}, .instruments = {XmOf(sixteen)}}), 0, 4},
        {"XM ping-pong ramp", BuildXm({.patterns = {XmPattern{.cells = {{.note = 49, .instrument = 1}}}}, .instruments = {XmOf(pingPong)}}), 1, 4},
        {"IT ping-pong ramp", BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1}}}}, .samples = {itPingPong}}), 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ModuleFile module = Read(c.file);
        if (!module.model) continue;
        const core::PreparedSong prepared = core::PrepareSong(module);
        ASSERT_FALSE(prepared.failure) << prepared.failure->message;
        ASSERT_EQ(prepared.parts.instruments.size(), 1u);
        const core::Instrument& instrument = prepared.parts.instruments[0];
        // The checks on the instrument come before those on the note: the sample must be taken as
        // a tone that holds, at full level from its first step. A loop read wrongly could end the
        // sound or turn it into noise.
        EXPECT_FALSE(instrument.noise);
        EXPECT_TRUE(instrument.holds);
        EXPECT_EQ(instrument.levels[0], 15);
        const core::ExportResult result = core::ExportSong(module);
        const core::TicRow row = RowOf(result.cart, 0, 0, 0);
        EXPECT_EQ(row.note - core::kFirstNote, c.note);
        EXPECT_EQ(row.octave, c.octave);
    }
}

TEST(ExportModel, TheVolumeColumnIsTheModEffectItEquals) {
    // Two rows on a sample of volume 64, and a row's TIC-80 command.
    const struct {
        const char* name;
        XmCell first;
        XmCell second;
        int row;
        int command;
        int param1;
        int param2;
    } cases[] = {
        {"a set volume of 32 on the note: M 8", {.note = 49, .instrument = 1, .volume = 0x10 + 32}, {}, 0, 1, 8, 0},
        {"a set volume of 60 beside an arpeggio: C 3 7", {.note = 49, .instrument = 1},
         {.row = 1, .note = 49, .instrument = 1, .volume = 0x10 + 60, .effect = 0, .parameter = 0x37}, 1, 2, 3, 7},
        {"the same, its volume waiting for a row after the chord is cleared", {.note = 49, .instrument = 1},
         {.row = 1, .note = 49, .instrument = 1, .volume = 0x10 + 60, .effect = 0, .parameter = 0x37}, 3, 1, 14, 0},
        {"a set volume of 32 beside an arpeggio: M 8 wins the row", {.note = 49, .instrument = 1, .volume = 0x10 + 32, .effect = 0, .parameter = 0x37},
         {}, 0, 1, 8, 0},
        {"a fine slide down by 16: M 11", {.note = 49, .instrument = 1}, {.row = 1, .volume = 0x80 + 15}, 1, 1, 11, 0},
        {"volume 0 on a later row: a note-off", {.note = 49, .instrument = 1}, {.row = 1, .volume = 0x10}, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmPattern pattern{.cells = {c.first}};
        // An empty second cell has row 0 and is left out, since it would fall on the first cell's
        // own row. A case that needs a second cell must put it on a later row.
        if (c.second.row > 0) pattern.cells.push_back(c.second);
        const core::ModuleFile module = Read(BuildXm({.patterns = {pattern}, .instruments = {XmOf(XmSquare())}}));
        const core::ExportResult result = core::ExportSong(module);
        ASSERT_FALSE(result.failure) << result.failure->message;
        const core::TicRow row = RowOf(result.cart, 0, 0, c.row);
        EXPECT_EQ(row.command, c.command);
        EXPECT_EQ(row.param1, c.param1);
        // The second parameter is compared for command 2, the chord, which uses both digits: 3 and
        // 7.
        if (c.command == 2) {
            EXPECT_EQ(row.param2, c.param2);
        }
        // The case's name switches this check on, so a case that expects a note-off must have
        // those words in its name. Command 0 alone would also fit an empty row.
        if (std::string(c.name).find("note-off") != std::string::npos) {
            EXPECT_EQ(row.note, core::kNoteOff);
        }
    }
}

TEST(ExportModel, AVolumeColumnSlideExportsAsTheEffectItEquals) {
    // Row 0 a note; row 1 the volume column's command, or the effect it equals in the effect column.
    const struct {
        const char* name;
        XmCell volumeColumn;
        XmCell effect;
    } cases[] = {
        {"slide down by 8: A08", {.row = 1, .volume = 0x60 + 8}, {.row = 1, .effect = 0xA, .parameter = 0x08}},
        {"slide up by 4: A40", {.row = 1, .volume = 0x70 + 4}, {.row = 1, .effect = 0xA, .parameter = 0x40}},
        {"fine slide down by 15: EBF", {.row = 1, .volume = 0x80 + 15}, {.row = 1, .effect = 0xE, .parameter = 0xBF}},
        {"tone portamento: 3xx", {.row = 1, .note = 61, .volume = 0xF0 + 4}, {.row = 1, .note = 61, .effect = 0x3, .parameter = 0x40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exportOf = [](const XmCell& second) {
            // The note starts at 48 of 64, which leaves room to slide both up and down. At 64 a
            // slide up would change nothing and the case could not show that it works.
            const XmCell first{.note = 49, .instrument = 1, .volume = 0x10 + 48};
            return core::ExportSong(Read(BuildXm({.patterns = {XmPattern{.cells = {first, second}}}, .instruments = {XmOf(XmSquare())}})));
        };
        const core::ExportResult byVolumeColumn = exportOf(c.volumeColumn);
        const core::ExportResult byEffect = exportOf(c.effect);
        ASSERT_FALSE(byVolumeColumn.failure);
        ASSERT_FALSE(byEffect.failure);
        EXPECT_EQ(byVolumeColumn.cart, byEffect.cart);
        // Two exports that both ignored the command would be equal too, so a third one without it
        // has to differ.
        EXPECT_NE(byVolumeColumn.cart, exportOf({.row = 1}).cart) << "the command changes the cartridge";
    }
}

TEST(ExportModel, ANoteSetLouderThanItsSamplesVolumeIsHeardSo) {
    // The sample's own volume is 16, which the first note uses; the second note sets 64 in its
    // volume column.
    XmSample quiet = XmSquare();
    quiet.volume = 16;
    const core::ModuleFile module = Read(BuildXm({.patterns = {XmPattern{.cells = {{.row = 0, .note = 49, .instrument = 1},
                                                                                   {.row = 4, .note = 49, .instrument = 1, .volume = 0x10 + 64}}}},
                                                  .instruments = {XmOf(quiet)}}));
    const core::ExportResult result = core::ExportSong(module);
    ASSERT_FALSE(result.failure) << result.failure->message;
    const core::PreparedSong prepared = core::PrepareSong(module);
    // M goes no higher than 15, so a row cannot lift an SFX above its own levels. They are
    // therefore made for the note at 64, and the quieter note is brought down by its row: 16 x 15
    // / 64 = 3.75, so M 4.
    EXPECT_EQ(prepared.parts.instruments.at(0).levels[0], 15) << "the levels are made at the loudest note's volume";
    const core::TicRow quietNote = RowOf(result.cart, 0, 0, 0);
    EXPECT_EQ(quietNote.command, 1);
    EXPECT_EQ(quietNote.param1, 4) << "the sample's own volume, 16 of 64";
    const core::TicRow loudNote = RowOf(result.cart, 0, 0, 4);
    EXPECT_EQ(loudNote.command, 1);
    EXPECT_EQ(loudNote.param1, 15);
}

TEST(ExportModel, AnEffectOfParameterZeroTakesItsLastParameterWhereTheFormatRemembersIt) {
    // D04 then D00 slides on by 4 a tick, as D04 then D04 does; a D00 with nothing before it is none.
    const auto exportOf = [](int secondParameter, int firstParameter = 0x04) {
        // Note the order of the arguments: the parameter on row 1 comes first, the one on row 0
        // second, and the latter is 4 unless given.
        return core::ExportSong(Read(BuildS3m({.patterns = {{{.row = 0, .note = 0x40, .instrument = 1, .command = 4, .parameter = firstParameter},
                                                              {.row = 1, .command = 4, .parameter = secondParameter}}},
                                                .samples = {S3mSquare()}})));
    };
    const core::ExportResult remembered = exportOf(0);
    ASSERT_FALSE(remembered.failure) << remembered.failure->message;
    EXPECT_EQ(remembered.cart, exportOf(0x04).cart);
    // D10 slides the other way and must give another cart; without this the equality above could
    // hold because the second row was ignored.
    EXPECT_NE(remembered.cart, exportOf(0x10).cart);
    // With D00 on both rows there is no parameter to remember, and the cart must equal that of the
    // note alone.
    EXPECT_EQ(exportOf(0, 0).cart, core::ExportSong(Read(BuildS3m({.patterns = {{{.row = 0, .note = 0x40, .instrument = 1}}},
                                                                   .samples = {S3mSquare()}}))).cart);
}

// A note at half volume on row 0, the command `first` on row 4 and `second` on row 8 (a
// command of letter 0 is none; an XM's effect digits, an S3M's and IT's letters from A = 1), a
// note again on row 4 when `noteOnFirst` (for a tone portamento).
struct TwoCommands {
    int first = 0, firstParameter = 0;
    int second = 0, secondParameter = 0;
    // Gives row 4 a note, which a tone portamento needs as the pitch to slide to.
    bool noteOnFirst = false;
};

// The note starts at half volume so that slides can be heard in both directions. 255 is an S3M
// cell without a note, and 0x50 is the note an octave above 0x40. The tracker word matters because
// the same commands are remembered differently depending on what saved the file.
std::vector<std::uint8_t> S3mWith(const TwoCommands& c, int tracker) {
    std::vector<S3mCell> cells = {{.row = 0, .note = 0x40, .instrument = 1, .volume = 32},
                                  {.row = 4, .note = c.noteOnFirst ? 0x50 : 255, .command = c.first, .parameter = c.firstParameter}};
    // Without a second command there is no cell on row 8 at all, which is how the modules to
    // compare with are made.
    if (c.second) cells.push_back({.row = 8, .command = c.second, .parameter = c.secondParameter});
    return BuildS3m({.tracker = tracker, .patterns = {cells}, .samples = {S3mSquare()}});
}

// The same song as S3mWith builds, in IT's numbers: -1 is no note and 72 is an octave above 60.
// The compatible Gxx flag changes what is remembered, since with it F00 no longer takes the
// parameter of G10.
std::vector<std::uint8_t> ItWith(const TwoCommands& c, bool compatibleGxx = false) {
    ItPattern pattern{.cells = {{.note = 60, .instrument = 1, .volume = 32},
                                {.row = 4, .note = c.noteOnFirst ? 72 : -1, .command = c.first, .parameter = c.firstParameter}}};
    if (c.second) pattern.cells.push_back({.row = 8, .command = c.second, .parameter = c.secondParameter});
    return BuildIt({.compatibleGxx = compatibleGxx, .patterns = {pattern}, .samples = {ItSquare()}});
}

// A square falling to silence over 4096 frames, not looped.
XmSample XmDecaying() {
    XmSample sample{.data = {}};
    // The sign changes every 16 frames, which makes a cycle of 32, and the height falls from 100
    // to 100 - 4095 / 41 = 1. Each retrigger then jumps back to the loud start; on a steady looped
    // square it would hardly be heard.
    for (int frame = 0; frame < 4096; ++frame) sample.data.push_back(static_cast<std::int16_t>((frame / 16 % 2 ? -1 : 1) * (100 - frame / 41)));
    return sample;
}

// The sample is a parameter because the retrigger cases need one that dies away, while the slides
// need one that holds.
std::vector<std::uint8_t> XmWith(const TwoCommands& c, const XmSample& sample = XmSquare()) {
    XmPattern pattern{.cells = {{.note = 49, .instrument = 1, .volume = 0x10 + 32},
                                {.row = 4, .effect = c.first, .parameter = c.firstParameter}}};
    // An XM's effect 0 with a parameter is an arpeggio, so the cell is left out when both numbers
    // are 0, not as soon as the effect is.
    if (c.second || c.secondParameter) pattern.cells.push_back({.row = 8, .effect = c.second, .parameter = c.secondParameter});
    // Saved by a tracker libopenmpt plays as FastTracker 2 (an XM it takes for old ModPlug's
    // plays with ModPlug's memories).
    return BuildXm({.tracker = "MilkyTracker 1.04.00", .patterns = {pattern}, .instruments = {XmOf(sample)}});
}

TEST(ExportModel, AParameterZeroTakesTheParameterTheFormatsPlayerRemembers) {
    // Each module whose second command is written 00 plays in libopenmpt as the module that
    // writes the parameter its player takes for it (or no command, where it takes none); the
    // cart of the one is the cart of the other, and differs from the cart without the second
    // command wherever libopenmpt's sound does.
    enum Letter { A = 1, D = 4, E = 5, F = 6, G = 7, H = 8, K = 11 };
    // These two values of the S3M's tracker word select different memories in libopenmpt. The
    // cases use E05 then D00 under both: with the first the D00 slides down by 5, with the second
    // it does nothing.
    const int st3 = 0x1320;
    const int impulse = 0x3214;
    // Each case has three modules: `remembering` writes 00, `written` spells out the parameter the
    // player takes for it, and `without` has no second command. Where the format takes none,
    // `written` and `without` are the same module.
    const struct {
        const char* name;
        std::vector<std::uint8_t> remembering, written, without;
    } cases[] = {
        {"S3M of Scream Tracker: D00 after E05 slides down by 5",
         S3mWith({E, 0x05, D, 0x00}, st3), S3mWith({E, 0x05, D, 0x05}, st3), S3mWith({E, 0x05}, st3)},
        {"S3M of Scream Tracker: D00 after H44 is D44, which slides down",
         S3mWith({H, 0x44, D, 0x00}, st3), S3mWith({H, 0x44, D, 0x44}, st3), S3mWith({H, 0x44}, st3)},
        {"S3M of Scream Tracker: F00 after D04 slides up by 4",
         S3mWith({D, 0x04, F, 0x00}, st3), S3mWith({D, 0x04, F, 0x04}, st3), S3mWith({D, 0x04}, st3)},
        {"S3M of Scream Tracker: D00 after EF2 is the fine slide DF2",
         S3mWith({E, 0xF2, D, 0x00}, st3), S3mWith({E, 0xF2, D, 0xF2}, st3), S3mWith({E, 0xF2}, st3)},
        {"S3M of Impulse Tracker: D00 after E05 is none",
         S3mWith({E, 0x05, D, 0x00}, impulse), S3mWith({E, 0x05}, impulse), S3mWith({E, 0x05}, impulse)},
        {"S3M of Impulse Tracker: E00 after F05 slides down by 5",
         S3mWith({F, 0x05, E, 0x00}, impulse), S3mWith({F, 0x05, E, 0x05}, impulse), S3mWith({F, 0x05}, impulse)},
        {"IT: E00 after F05 slides down by 5", ItWith({F, 0x05, E, 0x00}), ItWith({F, 0x05, E, 0x05}), ItWith({F, 0x05})},
        {"IT: F00 after G10 slides up by 0x10", ItWith({G, 0x10, F, 0x00, true}), ItWith({G, 0x10, F, 0x10, true}),
         ItWith({G, 0x10, 0, 0, true})},
        {"IT with compatible Gxx: F00 after G10 is none", ItWith({G, 0x10, F, 0x00, true}, true), ItWith({G, 0x10, 0, 0, true}, true),
         ItWith({G, 0x10, 0, 0, true}, true)},
        {"IT: K00 after D04 slides down by 4", ItWith({D, 0x04, K, 0x00}), ItWith({D, 0x04, K, 0x04}), ItWith({D, 0x04})},
        {"IT: D00 after D0F takes D0F", ItWith({D, 0x0F, D, 0x00}), ItWith({D, 0x0F, D, 0x0F}), ItWith({D, 0x0F})},
        {"XM: 600 after A04 slides down by 4", XmWith({0xA, 0x04, 0x6, 0x00}), XmWith({0xA, 0x04, 0x6, 0x04}), XmWith({0xA, 0x04})},
        {"XM: 200 after 104 is none", XmWith({0x1, 0x04, 0x2, 0x00}), XmWith({0x1, 0x04}), XmWith({0x1, 0x04})},
        {"XM: R30 after R24 retriggers every 4 ticks", XmWith({27, 0x24, 27, 0x30}, XmDecaying()),
         XmWith({27, 0x24, 27, 0x34}, XmDecaying()), XmWith({27, 0x24}, XmDecaying())},
    };
    // Channel 0 alone is rendered, and the two seconds have to reach well past row 8, where the
    // second command is; a shorter render would find modules equal that are not.
    const auto sound = [](const std::vector<std::uint8_t>& file) { return core::RenderModule(file, {.solo = 0, .seconds = 2}).audio.samples; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two renders that failed would both be empty and so compare equal; this keeps the next
        // check from passing that way.
        ASSERT_FALSE(sound(c.remembering).empty());
        // The table itself is checked against libopenmpt before the exporter is. If this fails,
        // the case's idea of the format is wrong, not the export.
        ASSERT_EQ(sound(c.remembering), sound(c.written)) << "libopenmpt plays the written parameter";
        const core::ExportResult remembering = core::ExportSong(Read(c.remembering));
        ASSERT_FALSE(remembering.failure) << remembering.failure->message;
        EXPECT_EQ(remembering.cart, core::ExportSong(Read(c.written)).cart);
        // The carts need to differ just where the sound does. In cases such as D00 after E05 from
        // Impulse Tracker the second command does nothing, and the carts may be equal.
        if (sound(c.remembering) != sound(c.without)) EXPECT_NE(remembering.cart, core::ExportSong(Read(c.without)).cart);
    }
}

TEST(ExportModel, TheFilesChannelSettingsAreHeardAsLibopenmptPlaysThem) {
    const auto sound = [](const std::vector<std::uint8_t>& file, int channel) {
        return core::RenderModule(file, {.solo = channel, .seconds = 1}).audio.samples;
    };
    // The root mean square of the samples serves as loudness. An empty render gives 0 and not a
    // division by zero, so silence is tested together with a channel that must be above 0.
    const auto rms = [](const std::vector<std::int16_t>& samples) {
        double sum = 0;
        for (const std::int16_t value : samples) sum += double(value) * value;
        return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
    };
    // A channel switched off (an S3M's channel setting, an IT's channel pan with its top bit) is
    // silent in libopenmpt, and its notes are not in the cart; the channel beside it plays.
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
    } off[] = {
        {"S3M", BuildS3m({.offChannels = {1},
                          .patterns = {{{.note = 0x40, .instrument = 1}, {.channel = 1, .note = 0x50, .instrument = 1}}},
                          .samples = {S3mSquare()}})},
        {"IT", BuildIt({.channels = 1,
                        .patterns = {{.cells = {{.note = 60, .instrument = 1}, {.channel = 1, .note = 72, .instrument = 1}}}},
                        .samples = {ItSquare()}})},
    };
    for (const auto& c : off) {
        SCOPED_TRACE(c.name);
        // The channel that plays is checked first: a render that failed would make the silent
        // channel's 0 below look right.
        ASSERT_GT(rms(sound(c.file, 0)), 0);
        ASSERT_EQ(rms(sound(c.file, 1)), 0) << "libopenmpt plays the channel switched off silent";
        const core::ExportResult result = core::ExportSong(Read(c.file));
        ASSERT_FALSE(result.failure) << result.failure->message;
        EXPECT_GE(RowOf(result.cart, 0, 0, 0).note, core::kFirstNote);
        // Note 0 is an empty row, not a note-off: the channel is left out, rather than started and
        // ended.
        EXPECT_EQ(RowOf(result.cart, 0, 1, 0).note, 0);
    }
    // An IT's initial channel volume scales the channel's volumes as a volume column does: a note
    // at channel volume 32 is heard as the note set to 32, in libopenmpt and in the cart; and Mxx
    // sets it for the notes after it.
    const auto it = [](std::vector<int> channelVolumes, int volume, int command = 0, int parameter = 0) {
        // The note on row 8 sets no volume of its own. It shows what stays in force after row 0:
        // the channel volume does, the first note's volume column does not.
        return BuildIt({.channelVolumes = std::move(channelVolumes),
                        .patterns = {{.cells = {{.note = 60, .instrument = 1, .volume = volume, .command = command, .parameter = parameter},
                                                {.row = 8, .note = 64, .instrument = 1}}}},
                        .samples = {ItSquare()}});
    };
    // A volume of -1 leaves the cell's volume column empty. So one module halves by the channel
    // and the other by the note, and both start at 32 of 64.
    const std::vector<std::uint8_t> byChannel = it({32}, -1);
    const std::vector<std::uint8_t> byNote = it({64}, 32);
    // The ratio is taken against the same note at channel volume 64: 32 / 64 = 0.5 in amplitude,
    // with a little room for how the mixer rounds.
    EXPECT_NEAR(rms(sound(byChannel, 0)) / rms(sound(it({64}, -1), 0)), 0.5, 0.02) << "libopenmpt halves the channel";
    const core::ExportResult halved = core::ExportSong(Read(byChannel));
    ASSERT_FALSE(halved.failure) << halved.failure->message;
    const core::ExportResult setTo32 = core::ExportSong(Read(byNote));
    EXPECT_EQ(RowOf(halved.cart, 0, 0, 0), RowOf(setTo32.cart, 0, 0, 0));
    // The same row at full channel volume must differ; otherwise the equality above could come
    // from ignoring the channel volume.
    EXPECT_NE(RowOf(halved.cart, 0, 0, 0), RowOf(core::ExportSong(Read(it({64}, -1))).cart, 0, 0, 0));
    // Command 13 is the letter M and 32 is 0x20. The channel starts at 64 here, and by row 8 it
    // has to stand where the module that began at 32 does.
    const core::ExportResult byCommand = core::ExportSong(Read(it({64}, -1, 13, 32)));  // M20
    ASSERT_FALSE(byCommand.failure) << byCommand.failure->message;
    EXPECT_EQ(RowOf(byCommand.cart, 0, 0, 8), RowOf(halved.cart, 0, 0, 8));
    EXPECT_EQ(DroppedText(byCommand.songs[0].summary), "") << "the row's note takes Mxx";
}

TEST(ExportModel, NoteOffsCutsAndFadesEndTheNote) {
    // The formats mark the end of a note with different values: 97 in an XM, 254 in an S3M, and
    // 255, 254 and 253 for off, cut and fade in an IT. In these files, whose instruments have no
    // envelope, each becomes a TIC-80 note-off on its own row.
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"XM key-off", BuildXm({.patterns = {XmPattern{.cells = {{.note = 49, .instrument = 1}, {.row = 4, .note = 97}}}},
                                .instruments = {XmOf(XmSquare())}})},
        {"S3M note cut", BuildS3m({.patterns = {{{.note = 0x40, .instrument = 1}, {.row = 4, .note = 254}}}, .samples = {S3mSquare()}})},
        {"IT note-off", BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1}, {.row = 4, .note = 255}}}}, .samples = {ItSquare()}})},
        {"IT note cut", BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1}, {.row = 4, .note = 254}}}}, .samples = {ItSquare()}})},
        {"IT note fade", BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1}, {.row = 4, .note = 253}}}}, .samples = {ItSquare()}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ModuleFile module = Read(c.file);
        if (!module.model) continue;
        const core::ExportResult result = core::ExportSong(module);
        ASSERT_FALSE(result.failure) << result.failure->message;
        // The note has to be heard first; a note-off on row 4 would mean little if row 0 had been
        // lost.
        EXPECT_GE(RowOf(result.cart, 0, 0, 0).note, core::kFirstNote);
        EXPECT_EQ(RowOf(result.cart, 0, 0, 4).note, core::kNoteOff);
    }
}

TEST(ExportModel, EffectsOfEachFormatBecomeTheirTicCommandsOrAreNamedInTheFormatsLetters) {
    // The letters count from A = 1 in S3M and IT files, so 10 is J, 22 is V and 20 is T. An XM
    // counts its digits on past F, which makes 33 its X.
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        int command;             // on row 0, channel 0
        std::string dropped;     // a kind the summary names; empty: none dropped
    } cases[] = {
        {"S3M J37 arpeggio: C 3 7", BuildS3m({.patterns = {{{.note = 0x40, .instrument = 1, .command = 10, .parameter = 0x37}}}, .samples = {S3mSquare()}}),
         2, ""},
        {"IT H44 vibrato: V", BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1, .command = 8, .parameter = 0x44}}}}, .samples = {ItSquare()}}),
         6, ""},
        {"S3M I11 tremor, dropped", BuildS3m({.patterns = {{{.note = 0x40, .instrument = 1, .command = 9, .parameter = 0x11}}}, .samples = {S3mSquare()}}),
         1, "Ixy tremor"},
        {"IT V20 global volume, dropped",
         BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1, .command = 22, .parameter = 0x20}}}}, .samples = {ItSquare()}}), 1,
         "Vxx global volume"},
        {"XM X11 extra fine portamento, dropped",
         BuildXm({.patterns = {XmPattern{.cells = {{.note = 49, .instrument = 1, .effect = 33, .parameter = 0x11}}}}, .instruments = {XmOf(XmSquare())}}),
         1, "X1x extra fine portamento up"},
        {"IT T80 tempo: the flow's, nothing dropped",
         BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1, .command = 20, .parameter = 0x80}}}}, .samples = {ItSquare()}}), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ModuleFile module = Read(c.file);
        if (!module.model) continue;
        const core::ExportResult result = core::ExportSong(module);
        ASSERT_FALSE(result.failure) << result.failure->message;
        // Command 1 is M, 2 the chord and 6 the vibrato. Where the effect gives no command of its
        // own, because it is dropped or belongs to the flow, the row is free for the note's volume
        // and M is expected.
        EXPECT_EQ(RowOf(result.cart, 0, 0, 0).command, c.command);
        // The summary names a dropped effect in the format's own letters, as a musician would find
        // it in the tracker. An effect of the flow, such as the tempo, must not be listed here,
        // because the player follows it.
        const core::ExportSummary& summary = result.songs[0].summary;
        if (c.dropped.empty())
            EXPECT_TRUE(summary.effectsDropped.empty()) << DroppedText(summary);
        else
            EXPECT_EQ(summary.effectsDropped.count(c.dropped), 1u) << DroppedText(summary);
    }
}

TEST(ExportModel, TheVolumeEnvelopeShapesTheSfxLevels) {
    // 10 module ticks at 125 BPM are 12 TIC-80 ticks.
    XmInstrument falling = XmOf(XmSquare());
    // Points are pairs of tick and value, with 64 as full volume. Type 1 turns the envelope on,
    // and 2, added to it below, the sustain.
    falling.volumePoints = {{0, 64}, {10, 0}};
    falling.volumeType = 1;
    XmInstrument held = falling;
    // The sustain point is the second one, at tick 10 with 32. No key-off follows the note, so the
    // envelope stays there and does not reach the third point's 0: 32 x 15 / 64 = 7.5, which gives
    // level 8 to the end.
    held.volumePoints = {{0, 64}, {10, 32}, {20, 0}};
    held.volumeType = 1 | 2;
    held.sustainPoint = 1;
    const struct {
        const char* name;
        XmInstrument instrument;
        int levelAtTwelveTicks;
        int lastLevel;
    } cases[] = {
        {"falling to 0 over 10 ticks", falling, 0, 0},
        {"held at its sustain point's 32", held, 8, 8},
        {"no envelope", XmOf(XmSquare()), 15, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ModuleFile module =
            Read(BuildXm({.patterns = {XmPattern{.cells = {{.note = 49, .instrument = 1}}}}, .instruments = {c.instrument}}));
        const core::PreparedSong prepared = core::PrepareSong(module);
        ASSERT_FALSE(prepared.failure) << prepared.failure->message;
        const core::Instrument& instrument = prepared.parts.instruments.at(0);
        // An SFX speed of 0 plays a step each tick and each step below adds one, so a speed of -1
        // makes steps of two ticks.
        const int stepTicks = 1 - instrument.sfxSpeed;
        EXPECT_EQ(instrument.levels[0], 15);
        // Takes the first step that starts at tick 12 or later, by rounding the division up: with
        // steps of 1 tick it is step 12, with steps of 5 ticks step 3, which starts at tick 15.
        EXPECT_EQ(instrument.levels[static_cast<std::size_t>((12 + stepTicks - 1) / stepTicks)], c.levelAtTwelveTicks);
        EXPECT_EQ(instrument.levels.back(), c.lastLevel);
        // Read from the back the levels must be in rising order, which means that from the front
        // they stay or fall and do not jump up again.
        EXPECT_TRUE(std::is_sorted(instrument.levels.rbegin(), instrument.levels.rend()));
    }
}

TEST(ExportModel, AnInstrumentsKeysPlayTheSamplesTheyMapTo) {
    XmInstrument two = XmOf(XmSquare());
    XmSample other = XmSquare();
    // Data unlike the first sample's, so that the two are different sounds and not two copies of
    // one.
    other.data = SquareCycle(32, 40);
    two.samples.push_back(other);
    // Keys count from 0, the notes in the cells from 1. Note 49 is key 48 and plays the first
    // sample, note 73 is key 72 and plays the second, and note 50, without an instrument, is key
    // 49 and goes back to the first.
    for (int key = 60; key < 96; ++key) two.keymap[static_cast<std::size_t>(key)] = 1;
    const core::ModuleFile module = Read(BuildXm(
        {.patterns = {XmPattern{.cells = {{.row = 0, .note = 49, .instrument = 1}, {.row = 8, .note = 73, .instrument = 1}, {.row = 16, .note = 50}}}},
         .instruments = {two}}));
    const core::ExportResult result = core::ExportSong(module);
    ASSERT_FALSE(result.failure) << result.failure->message;
    EXPECT_EQ(RowOf(result.cart, 0, 0, 0).sfx, 1);
    EXPECT_EQ(RowOf(result.cart, 0, 0, 8).sfx, 2);
    EXPECT_EQ(RowOf(result.cart, 0, 0, 16).sfx, 1) << "a note without an instrument plays its key's sample of the last one";
    // Two SFX for one instrument: they are made for each pair of instrument and sample, and the
    // third note uses the first pair again.
    EXPECT_EQ(result.songs[0].summary.sfxMade, 2);
}

// A square of its own shape for each number: 32 frames of `n` up-and-downs.
ItSample ItSquareOfShape(int n) {
    ItSample sample = ItSquare();
    for (int frame = 0; frame < 32; ++frame) sample.data[static_cast<std::size_t>(frame)] = (frame * n) % 32 < 16 ? 90 : -90;
    return sample;
}

// Every note row of the cart's bank 0 names an SFX the bank holds.
void ExpectEveryNotePlaysAnSfxTheBankHolds(const core::ExportResult& result) {
    // Walks the slots the song uses on the cart's four channels. A row that holds no note, or a
    // note-off, names no sound and is passed over.
    const core::CartBank& bank = result.cart.banks[0];
    for (int slot = 0; slot < result.songs[0].summary.songLength; ++slot)
        for (int channel = 0; channel < core::kTicChannels; ++channel)
            for (int row = 0; row < core::kTicPatternRows; ++row) {
                const core::TicRow played = RowOf(result.cart, slot, channel, row);
                if (played.note < core::kFirstNote) continue;
                // An SFX equal to a value-initialised one counts as not held by the bank, so a
                // note that names a number nobody filled is found here and would be silent in the
                // cart.
                EXPECT_NE(bank.sfx[static_cast<std::size_t>(played.sfx)], decltype(bank.sfx[0]){}) << "slot " << slot << " row " << row;
            }
}

TEST(ExportModel, PairsPastTheSfxABankHoldsShareASamplesSfxOrEndTheNoteAndAreSaidSo) {
    // 80 samples, each a square of its own shape, one after another on row 0 to 79 of a pattern
    // of 96, sample 80 again on rows 80 and 81: the 63 SFX go to sample 80 and samples 1 to 62,
    // and the notes of samples 63 to 79 are left out.
    ItRecipe samples{.patterns = {{.rows = 96}}};
    // Samples are numbered from 1 in the cells, so row i plays sample i + 1: row 62 has sample 63,
    // the first to lose its note, and row 79 has sample 80.
    for (int i = 0; i < 80; ++i) {
        samples.samples.push_back(ItSquareOfShape(i + 1));
        samples.patterns[0].cells.push_back({.row = i, .note = 60, .instrument = i + 1});
    }
    // Two more notes make sample 80 the most played, with three. It must get an SFX although it
    // comes last, and that leaves 62 of the 63 for the samples with one note each, taken in order.
    for (const int row : {80, 81}) samples.patterns[0].cells.push_back({.row = row, .note = 60, .instrument = 80});
    const core::ExportResult bySample = core::ExportSong(Read(BuildIt(samples)));
    ASSERT_FALSE(bySample.failure) << bySample.failure->message;
    const core::ExportSummary& summary = bySample.songs[0].summary;
    EXPECT_EQ(summary.sfxMade, 63);
    // The left-out notes are gathered in one sentence: samples 63 to 79 are 17 samples with one
    // note each.
    ASSERT_EQ(summary.leftOut.size(), 1u);
    EXPECT_EQ(summary.leftOut[0], "17 notes of instrument and sample pairs past the 63 SFX a bank holds for a song (the most "
                                  "played pairs have them), each ending the note before it: samples 63 to 79.");
    // 96 rows take two slots, so row 79 is found in slot 1 at row 15.
    const auto rowAt = [](const core::ExportResult& result, int row) { return RowOf(result.cart, row / 64, 0, row % 64); };
    EXPECT_GE(rowAt(bySample, 61).note, core::kFirstNote);
    // A left-out note becomes a note-off. Without it the note before would sound on in the place
    // of the one that is missing.
    for (int row = 62; row < 79; ++row) EXPECT_EQ(rowAt(bySample, row).note, core::kNoteOff) << "row " << row;
    for (const int row : {79, 80, 81}) EXPECT_GE(rowAt(bySample, row).note, core::kFirstNote) << "sample 80, row " << row;
    ExpectEveryNotePlaysAnSfxTheBankHolds(bySample);
    EXPECT_EQ(core::ReadTicFile(core::WriteTicFile(bySample.cart)).cart, bySample.cart);

    // 70 instruments over 60 samples, one note each on rows 0 to 69: instruments 64 to 70 play
    // samples 4 to 10, which instruments 4 to 10 play too, and their notes play those SFX.
    ItRecipe instruments{.patterns = {{.rows = 70}}};
    for (int i = 0; i < 60; ++i) instruments.samples.push_back(ItSquareOfShape(i + 1));
    for (int i = 0; i < 70; ++i) {
        test_support::ItInstrument instrument;
        // Each key of the instrument plays the one sample, numbered from 1. Instrument 64 has i =
        // 63, and 63 % 60 + 1 is sample 4, which instrument 4 plays as well.
        instrument.keySample.fill(i % 60 + 1);
        instruments.instruments.push_back(instrument);
        instruments.patterns[0].cells.push_back({.row = i, .note = 60, .instrument = i + 1});
    }
    const core::ExportResult byInstrument = core::ExportSong(Read(BuildIt(instruments)));
    ASSERT_FALSE(byInstrument.failure) << byInstrument.failure->message;
    const core::ExportSummary& shared = byInstrument.songs[0].summary;
    // A note that finds its sample's SFX under another instrument is still heard, so it is told
    // among the notes and not among what was left out.
    EXPECT_TRUE(shared.leftOut.empty());
    EXPECT_NE(std::find(shared.notes.begin(), shared.notes.end(),
                        "7 notes of instrument and sample pairs past the 63 SFX a bank holds for a song (the most played pairs "
                        "have them) play the SFX of the same sample under another instrument: instruments 64 to 70."),
              shared.notes.end());
    // The pairs have one note each, so the first 63 keep their SFX, and rows 63 to 69 hold the
    // seven that share. The instrument with the same sample stands 60 rows earlier: row 63 is
    // compared with row 3.
    for (int row = 63; row < 70; ++row) {
        SCOPED_TRACE(row);
        const core::TicRow merged = rowAt(byInstrument, row);
        const core::TicRow own = rowAt(byInstrument, row - 60);
        EXPECT_EQ(merged.sfx, own.sfx);
        // Sharing must not move the pitch: the note and the octave are to be those of the
        // instrument whose SFX is used.
        EXPECT_EQ(std::pair(merged.note, merged.octave), std::pair(own.note, own.octave));
    }
    ExpectEveryNotePlaysAnSfxTheBankHolds(byInstrument);
}

TEST(ExportModel, AnyFourChannelsPlayAndTheOthersAreNamed) {
    ItRecipe recipe{.channels = 6, .patterns = {{.cells = {{.channel = 4, .note = 60, .instrument = 1}, {.channel = 1, .note = 72, .instrument = 1},
                                                      {.row = 8, .channel = 5, .note = 60, .instrument = 1}}}},
                    .samples = {ItSquare()}};
    const core::ModuleFile module = Read(BuildIt(recipe));
    // The list says which module channel, counted from 0, each TIC-80 channel plays: channel 4
    // goes to 0 and channel 1 goes to 3, so the order is kept as given and not sorted.
    const core::ExportResult result = core::ExportSong(module, {.channels = {4, 5, 0, 1}});
    ASSERT_FALSE(result.failure) << result.failure->message;
    EXPECT_EQ(RowOf(result.cart, 0, 0, 0).octave, 4);
    EXPECT_EQ(RowOf(result.cart, 0, 3, 0).octave, 5);
    const auto& leftOut = result.songs[0].summary.channelsLeftOut;
    // Of the six channels 2 and 3 are not in the list. They are reported although they have no
    // notes, with the count that shows it.
    ASSERT_EQ(leftOut.size(), 2u);
    EXPECT_EQ(leftOut[0], "channel 2 (0 notes)");
    // Six channels are numbered 0 to 5, so 6 does not exist. The export fails and names the
    // number, and does not play three channels and leave one empty.
    const core::ExportResult wrong = core::ExportSong(module, {.channels = {4, 5, 6, 1}});
    ASSERT_TRUE(wrong.failure);
    EXPECT_NE(wrong.failure->message.find("not channel 6"), std::string::npos) << wrong.failure->message;
}

TEST(ReadModuleFile, RefusesAFileOverItsLimitAndFilesThatAreNoneOfTheFormats) {
    std::vector<std::uint8_t> large = BuildXm({.instruments = {XmOf(XmSquare())}});
    // A good XM padded with zeros to one byte over the limit, so that its size is the reason for
    // the refusal.
    large.resize(core::kLargestExportedModule + 1, 0);
    const core::ModuleFileReading tooLarge = core::ReadModuleFile(std::move(large));
    ASSERT_TRUE(tooLarge.failure);
    EXPECT_FALSE(tooLarge.module);
    EXPECT_NE(tooLarge.failure->message.find("16 MiB"), std::string::npos) << tooLarge.failure->message;

    std::vector<std::uint8_t> cut = BuildIt({.samples = {ItSquare()}});
    // Keeps the first 60 bytes of an IT: enough to be known as one, too little to hold what its
    // header announces. The failure must not call the file empty, which it is not.
    cut.resize(60);
    const core::ModuleFileReading lying = core::ReadModuleFile(std::move(cut));
    EXPECT_FALSE(lying.module);
    ASSERT_TRUE(lying.failure);
    EXPECT_EQ(lying.failure->message.find("empty"), std::string::npos) << lying.failure->message;

    // 3000 bytes of text, long enough that the refusal has to come from the contents and not from
    // the length.
    const core::ModuleFileReading text = core::ReadModuleFile(std::vector<std::uint8_t>(3000, 'x'));
    EXPECT_FALSE(text.module);
    EXPECT_NE(text.failure->message.find("not a module"), std::string::npos) << text.failure->message;
}

}  // namespace

namespace {

// The XM, S3M and IT modules kept beside the repository, when they are there.
std::vector<std::filesystem::path> RealModules() { return test_support::SharedModules(VANTREL_SHARED_MODS, {".xm", ".s3m", ".it"}); }

// libopenmpt's flow of the module, each row in the slot of 64 rows it falls in.
core::SongFlow FlowInSlots(const core::ModuleFile& module) {
    // A slot holds 64 rows and an order may have more, so the orders are renumbered as slots to
    // compare them with the cart.
    core::SongFlow flow = core::FollowModuleSong(module.bytes, module.orders).flow;
    std::vector<int> firstSlot;
    int slots = 0;
    // Keeps a running count of slots, with each order's rows rounded up to whole slots: (128 + 63)
    // / 64 = 2 and (20 + 63) / 64 = 1, so a 20-row order after a 128-row one starts at slot 2 and
    // the next at slot 3.
    for (const int rows : module.orderRows) {
        firstSlot.push_back(slots);
        slots += (rows + 63) / 64;
    }
    for (core::PlayedRow& row : flow.rows) {
        // The new order uses the row as the module counts it, so this must come before the row is
        // reduced to its place in the slot.
        row.order = firstSlot[static_cast<std::size_t>(row.order)] + row.row / 64;
        row.row %= 64;
    }
    return flow;
}

TEST(ExportModel, RealModulesExportToBothFormsAndPlayLibopenmptsRowsOnTime) {
    const auto modules = RealModules();
    // The test depends on files kept outside the repository; without them it is skipped, which the
    // report shows, instead of passing with nothing tested.
    if (modules.empty()) GTEST_SKIP() << "no modules beside the repository";
    for (const auto& path : modules)
        for (const bool fold : {false, true}) {
            SCOPED_TRACE(path.filename().string() + (fold ? ", folded" : ""));
            // Reading is repeated for the folded and the plain export, so each starts from a
            // module that the other has not touched.
            const core::ModuleFileReading reading = core::ReadModuleFile(path);
            ASSERT_TRUE(reading.module) << reading.failure->message;
            const core::ExportResult result = core::ExportSong(*reading.module, {.fold = fold});
            ASSERT_FALSE(result.failure) << result.failure->message;
            EXPECT_EQ(core::ReadTicFile(core::WriteTicFile(result.cart)).cart, result.cart);
            EXPECT_FALSE(core::WriteTextCart(result.cart).empty());
            const auto& summary = result.songs[0].summary;
            // Folding fits more channels into TIC-80's four, so a module that has four or fewer is
            // reported as not folded even when it is asked for.
            EXPECT_EQ(summary.folded, fold && reading.module->channels > 4);
            for (const std::string& sentence : summary.leftOut)  // folded: only tones one wave cannot play
                EXPECT_TRUE(summary.folded && sentence.rfind("the notes of ", 0) == 0) << sentence;
            double ticks = 0;
            // A module tick lasts 2.5 / tempo seconds, which is 150 / tempo of TIC-80's 60 ticks a
            // second. At tempo 125 and 6 ticks a row that is 7.2 ticks a row. The sum is kept as a
            // double because rounding each run would add up over a long song.
            for (const auto& run : result.songs[0].player.runs) ticks += run.rowCount * run.ticks * 150.0 / run.tempo;
            // 120 ticks are two seconds more than the song lasts, so the checks also cover its end
            // and what the player does after it.
            test_support::ExpectPlaysOnTime(result.cart, result.songs[0].player, static_cast<long>(ticks) + 120);
            test_support::ExpectPlaysAsFollowed(result.cart, result.songs[0].player, FlowInSlots(*reading.module), 0, summary.lastOrder,
                                                static_cast<long>(ticks) + 120);
        }
}

}  // namespace
