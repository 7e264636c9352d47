/*
 * Feeds tracker rows such as C-301...C40 to core::EncodeTicRow and checks the six hex digits, the
 * eight bit fields behind them, and the failure for sample text that is not a number. Several
 * tests are plain tables of rows and digits that go through one shared helper; others build their
 * rows from an effect character. The last test puts every byte value into the note and effect
 * positions and checks only the shape of the result.
 */
#include "core/convert/tic_row.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "core/integer_parse.h"
#include "support/core_values.h"

using test_support::FailureText;

namespace {

struct RowCase {
    std::string row;
    const char* hex;
};

// A mismatch does not stop the loop, so one run reports every wrong row, each named by its trace.
void ExpectHexOfEach(std::span<const RowCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(core::EncodeTicRow(c.row).hex, c.hex);
    }
}

// The widths add up to the 24 bits of six hex digits: 4 + 4 + 4 + 1 + 3 + 4 + 3 + 1. sfxH is
// compared by value, since it must be 0 whatever the row.
void ExpectFieldWidths(const core::RowValues& values) {
    EXPECT_EQ(values.note.size(), 4u);
    EXPECT_EQ(values.param1.size(), 4u);
    EXPECT_EQ(values.param2.size(), 4u);
    EXPECT_EQ(values.sfxH, "0");
    EXPECT_EQ(values.com.size(), 3u);
    EXPECT_EQ(values.sfx.size(), 4u);
    EXPECT_EQ(values.oct.size(), 3u);
    EXPECT_EQ(values.sfxL.size(), 1u);
}

TEST(EncodeTicRow, GivesSixLowerCaseDigitsPerRow) {
    // In C#431...C40 the note is 5, the parameter 40 and the command 1. Sample 31 is 16 + 15: the
    // 15 is the fifth digit, f, and the 16 becomes the lowest bit of the last digit. Octave 4 is
    // stored as 2, so that digit is 010 followed by 1, which is 5.
    const RowCase cases[] = {
        {"C-301...C40", "440112"}, {"A-3........", "dff102"}, {"...........", "000000"},
        {"...05......", "000050"}, {"........C20", "020100"}, {"C-520...B02", "402347"},
        {"D#415...A00", "7ff1f4"}, {"G-216...E01", "b01701"}, {"B-816...0A7", "fa720d"},
        {"C#431...C40", "5401f5"},
    };
    ExpectHexOfEach(cases);
}

TEST(EncodeTicRow, ReportsTheEightFieldsAsBitStrings) {
    // Joined in this order and cut into fours, the fields are the hex digits: C-520...B02 gives
    // 0100 0000 0010 0011 0100 0111, or 402347.
    const struct { const char* row; core::RowValues expected; } cases[] = {
        {"C-520...B02", {"0100", "0000", "0010", "0", "011", "0100", "011", "1"}},
        {"A-3........", {"1101", "1111", "1111", "0", "001", "0000", "001", "0"}},
        {"...........", {"0000", "0000", "0000", "0", "000", "0000", "000", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(core::EncodeTicRow(c.row).values, c.expected);
    }
}

// Each effect with a TIC-80 counterpart, with a note and without: its command digit, the
// parameter kept (or FF for a volume slide).
TEST(EncodeTicRow, EachEffectBecomesItsTicCommand) {
    const struct { char effect; const char* command; const char* withNote; const char* withoutNote; } cases[] = {
        {'0', "010", "4a7212", "0a7200"},  // arpeggio: chord
        {'4', "110", "4a7612", "0a7600"},  // vibrato: vibrato
        {'6', "100", "4a7412", "0a7400"},  // vibrato and volume slide: slide
        {'B', "011", "4a7312", "0a7300"},  // position jump: jump
        {'C', "001", "4a7112", "0a7100"},  // volume: volume
        {'E', "111", "4a7712", "0a7700"},  // extended: delay
        {'F', "000", "4a7012", "0a7000"},  // speed: no command, parameter kept
        {'A', "001", "4ff112", "0ff100"},  // volume slide: full volume
    };
    for (const auto& c : cases) {
        // The two parameter digits differ, so swapping them would show.
        const std::string field = std::string(1, c.effect) + "A7";
        SCOPED_TRACE(field);
        const core::EncodedRow withNote = core::EncodeTicRow("C-301..." + field);
        EXPECT_EQ(withNote.values.com, c.command);
        EXPECT_EQ(withNote.hex, c.withNote);
        // Eight dots keep the effect at the position it has after a note and sample.
        const core::EncodedRow withoutNote = core::EncodeTicRow("........" + field);
        EXPECT_EQ(withoutNote.values.com, c.command);
        EXPECT_EQ(withoutNote.hex, c.withoutNote);
    }
}

TEST(EncodeTicRow, OctaveCharactersOutsideTheTableGiveOctaveZero) {
    // A readable octave is stored two lower: 8 becomes 6, and 110 followed by a sample bit of 0 is
    // the final c. Octave 2 gives 0 as well, so its digits match those of the unreadable ones.
    const RowCase cases[] = {
        {"C-201...C40", "440110"}, {"C-101...C40", "440110"}, {"C-901...C40", "440110"},
        {"C-001...C40", "440110"}, {"C-.01...C40", "440110"}, {"C-x01...C40", "440110"},
        {"C-801...C40", "44011c"},
    };
    ExpectHexOfEach(cases);
}

TEST(EncodeTicRow, EffectsWithoutATicCommandAreDropped) {
    // Lower-case c is in the list because only the capital is the volume effect.
    for (const char effect : std::string("1235789DGc ")) {
        const std::string field = std::string(1, effect) + "12";
        SCOPED_TRACE(field);
        // A dropped effect takes its parameter 12 with it. The note then gets full volume, ff with
        // command 001, just as in a row without an effect; with no note the command and parameter
        // stay zero.
        const auto withNote = core::EncodeTicRow("A-3....." + field);
        EXPECT_EQ(withNote.hex, "dff102");
        EXPECT_EQ(withNote.values.com, "001");
        EXPECT_EQ(core::EncodeTicRow("...05..." + field).hex, "000050");
    }
}

TEST(EncodeTicRow, RowsEndingBeforeTheEffectReadAsNoEffect) {
    const RowCase cases[] = {
        {"A-3..", "dff102"}, {"A-3.....", "dff102"}, {"...05", "000050"}, {"C-30", "4ff102"},
    };
    ExpectHexOfEach(cases);
}

TEST(EncodeTicRow, UnknownNoteNamesAndParameterCharactersGiveZero) {
    // Only the part that cannot be read turns to zero: c-301...C40 loses its note but keeps
    // octave, sample and volume. Lower-case f is not taken as a hex digit, so C4f reads as C40.
    const RowCase cases[] = {
        {"c-301...C40", "040112"}, {"H-301...C40", "040112"}, {"C+301...C40", "040112"},
        {"........Cx0", "000100"}, {"........C4f", "040100"}, {"........C.7", "007100"},
        {"........C..", "000100"}, {"........C4", "040100"},  {"........C", "000100"},
    };
    ExpectHexOfEach(cases);
}

TEST(EncodeTicRow, UnreadableSampleTextFails) {
    // The sample characters are parsed as one text, so a digit next to a dot fails although two
    // dots mean sample 0. C-3 ends before the sample and fails too, while C-30 above passes with a
    // single digit.
    const struct { const char* row; const char* message; } cases[] = {
        {"C-31.....C40", "\"1.\" is an invalid integer"},
        {"...1....C40", "\"1.\" is an invalid integer"},
        {"C-3x1...C40", "\"x1\" is an invalid integer"},
        {"C-3", "\"\" is an invalid integer"},
        {"", "\"\" is an invalid integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const core::EncodedRow encoded = core::EncodeTicRow(c.row);
        EXPECT_EQ(FailureText(encoded.failure), c.message);
        EXPECT_EQ(encoded.hex, "");
    }
}

TEST(EncodeTicRow, EveryFieldKeepsItsWidthWhateverTheText) {
    const std::string base = "C-301...C40";
    // Positions 3 and 4 hold the sample, where a stray character fails the row instead of giving
    // digits, so they are left out.
    for (const std::size_t position : {0u, 1u, 2u, 8u, 9u, 10u}) {
        for (int code = 0; code < 256; ++code) {
            std::string row = base;
            row[position] = static_cast<char>(code);
            SCOPED_TRACE(testing::Message() << "position " << position + 1 << ", code " << code);
            const auto encoded = core::EncodeTicRow(row);
            EXPECT_EQ(encoded.hex.find_first_not_of("0123456789abcdef"), std::string::npos);
            EXPECT_EQ(encoded.hex.size(), 6u);
            ExpectFieldWidths(encoded.values);
        }
    }
}

}  // namespace
