// Inputs found by the fuzz targets in fuzz/, kept as cases so that what they showed stays true.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert/convert_pattern.h"
#include "core/integer_parse.h"
#include "core/module/octave_shift.h"
#include "core/palette/palette_line.h"
#include "support/core_values.h"

using namespace std::string_literals;
using test_support::FailureText;

// A zero byte is a character like any other: no digit, and no end of the text that would let the
// characters before it pass as a whole number. The failure quotes it whole.
TEST(FuzzRegression, ZeroByteInASampleFieldFailsItsRow) {
    const struct { std::string badRow; std::string sampleField; } cases[] = {
        {"...\0"s, "\0"s},  // the smallest input found: a row of four bytes
        {"C-31\0...C40"s, "1\0"s},
        {"...$\0"s, "$\0"s},
        {"C-3\0\0...C40"s, "\0\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.badRow));
        const core::ChannelTexts channels = {"C-301...C40\r\n" + c.badRow + "\r\n...........\r\n", "", "", ""};
        const core::ConvertedPattern converted = core::ConvertPattern(channels);
        EXPECT_EQ(FailureText(converted.failure), core::InvalidInteger(c.sampleField).message);
        EXPECT_EQ(converted.tracks[0], "04440112");  // the row before the bad one
    }
}

TEST(FuzzRegression, ZeroByteAsAnOctaveStopsTheShift) {
    std::vector<std::string> rows = {"C-301...C40", "C-\0"s "01...C40", "D-301......"};
    EXPECT_EQ(FailureText(core::ShiftOctaves(rows, core::Direction::Up)), core::InvalidInteger("\0"s).message);
    EXPECT_EQ(rows, (std::vector<std::string>{"C-401...C40", "C-\0"s "01...C40", "D-301......"}));
}

TEST(FuzzRegression, ZeroByteInAPalettePairStopsTheReading) {
    const struct { std::string line; std::string pair; std::size_t read; } cases[] = {
        {"0000\0"s, "$\0"s, 0},
        {"000000" "1\0" "0000"s + std::string(84, '0'), "$1\0"s, 1},
        {std::string(94, 'f') + "\0f"s, "$\0f"s, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pair));
        const core::PaletteColours read = core::ApplyPaletteLine(c.line);
        EXPECT_EQ(FailureText(read.failure), core::InvalidInteger(c.pair).message);
        EXPECT_EQ(read.colours.size(), c.read);
    }
}
