/*
 * Checks moving the octave digit of pattern rows up or down by one. ShiftOctaves works in place on
 * a list of rows and returns a failure at the first row it cannot read; ShiftChannel does the same
 * for a channel's text and also counts the presses. A failed shift is not undone: rows before the
 * bad one stay shifted, the rest stay as they were, and the count does not move.
 */
#include "core/module/octave_shift.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/core_values.h"

using test_support::FailureText;

namespace {

using core::Direction;


std::string ShiftedOnce(const std::string& row, Direction direction) {
    std::vector<std::string> rows = {row};
    EXPECT_EQ(FailureText(core::ShiftOctaves(rows, direction)), "no failure") << row;
    return rows[0];
}

TEST(ShiftOctaves, MovesTheOctaveOfEachNoteWithinOneToEight) {
    // The octave is the third character. It rises only below 8 and falls only above 1, so 0 does
    // not fall and 9 does not rise, yet 9 can come down to 8.
    const struct { const char* row; Direction direction; const char* expected; } cases[] = {
        {"C-301...C40", Direction::Up, "C-401...C40"},
        {"C-301...C40", Direction::Down, "C-201...C40"},
        {"B-7........", Direction::Up, "B-8........"},
        {"B-8........", Direction::Up, "B-8........"},
        {"C#2........", Direction::Down, "C#1........"},
        {"C#1........", Direction::Down, "C#1........"},
        {"C#1........", Direction::Up, "C#2........"},
        {"G-8...", Direction::Down, "G-7..."},
        {"C-0........", Direction::Down, "C-0........"},
        {"C-9........", Direction::Up, "C-9........"},
        {"C-9........", Direction::Down, "C-8........"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(ShiftedOnce(c.row, c.direction), c.expected);
    }
}

TEST(ShiftOctaves, LeavesRowsWithoutANoteAlone) {
    // Rows starting with dots hold no note and are passed over before the octave is parsed, so
    // even "..x" and the two-character ".." cause no failure.
    for (const char* row : {"...........", "...05......", "........C20", "..x", ".."}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(ShiftedOnce(row, Direction::Up), row);
        EXPECT_EQ(ShiftedOnce(row, Direction::Down), row);
    }
}

TEST(ShiftOctaves, KeepsElevenCharactersAtMost) {
    // A shifted row is cut to eleven characters, which costs a row with a three-digit sample its
    // last effect digit. Shorter rows are not padded.
    const struct { const char* row; const char* expected; } cases[] = {
        {"C-3100...C40", "C-4100...C4"},
        {"C-301...C40xyz", "C-401...C40"},
        {"C-3", "C-4"},
        {"C-30", "C-40"},
        {"C-301..", "C-401.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(ShiftedOnce(c.row, Direction::Up), c.expected);
    }
}

TEST(ShiftOctaves, StopsAtTheFirstRowItCannotRead) {
    // A row too short to have a third character fails like one with a wrong character, with
    // nothing between the quotes.
    const struct { const char* badRow; const char* message; } cases[] = {
        {"C-x01...C40", "\"x\" is an invalid integer"},
        {"C-.01...C40", "\".\" is an invalid integer"},
        {"C-", "\"\" is an invalid integer"},
        {"", "\"\" is an invalid integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badRow);
        std::vector<std::string> rows = {"C-301...C40", "...........", "D#2........", c.badRow, "E-401...C40"};
        EXPECT_EQ(FailureText(core::ShiftOctaves(rows, Direction::Up)), c.message);
        const std::vector<std::string> expected = {"C-401...C40", "...........", "D#3........", c.badRow,
                                                   "E-401...C40"};
        EXPECT_EQ(rows, expected);
    }
}

TEST(ShiftOctaves, EachRowMeetsTheBoundsOnItsOwn) {
    std::vector<std::string> rows = {"C-501...C40", "...........", "A#1........"};
    // C-5 reaches 8 after three presses and stays there for the fourth, while A#1 climbs to 5.
    // Four presses down then give 4 and 1, so the C row ends one octave below its start.
    for (int press = 0; press < 4; ++press) core::ShiftOctaves(rows, Direction::Up);
    EXPECT_EQ(rows, (std::vector<std::string>{"C-801...C40", "...........", "A#5........"}));
    for (int press = 0; press < 4; ++press) core::ShiftOctaves(rows, Direction::Down);
    EXPECT_EQ(rows, (std::vector<std::string>{"C-401...C40", "...........", "A#1........"}));
}

TEST(ShiftChannel, CountsThePressesThatShifted) {
    // Line ends come back as CR LF even when the input used LF alone. B-8 cannot rise, but its
    // press still counts.
    const struct { const char* text; int before; Direction direction; const char* shifted; int after; const char* label; } cases[] = {
        {"C-301...C40\r\n...05......\r\n", 0, Direction::Up, "C-401...C40\r\n...05......\r\n", 1, "{1}"},
        {"C-301...C40\n", -1, Direction::Down, "C-201...C40\r\n", -2, "{-2}"},
        {"", 3, Direction::Up, "", 4, "{4}"},  // a press on an empty channel still counts
        {"B-8........\r\n", 7, Direction::Up, "B-8........\r\n", 8, "{8}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const core::ShiftedChannel shifted = core::ShiftChannel(c.text, c.before, c.direction);
        EXPECT_EQ(shifted.failure, std::nullopt);
        EXPECT_EQ(shifted.text, c.shifted);
        EXPECT_EQ(shifted.presses, c.after);
        EXPECT_EQ(shifted.pressesText, c.label);
    }
}

TEST(ShiftChannel, AStopKeepsTheShiftedRowsAndTheCount) {
    const core::ShiftedChannel shifted = core::ShiftChannel("C-301...C40\r\nX-\r\nD-2........\r\n", 2, Direction::Up);
    EXPECT_EQ(FailureText(shifted.failure), "\"\" is an invalid integer");
    EXPECT_EQ(shifted.text, "C-401...C40\r\nX-\r\nD-2........\r\n");
    EXPECT_EQ(shifted.presses, 2);
}

}  // namespace
