// Inputs found by the fuzz targets in fuzz/, kept as cases so that what they showed stays true.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/convert/convert_pattern.h"
#include "core/integer_parse.h"
#include "core/module/octave_shift.h"
#include "core/palette/palette_line.h"

namespace {

using namespace std::string_literals;

struct Failure {
    bool thrown = false;
    std::string what;
};

Failure ConversionFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const core::ConversionError& error) {
        return {true, error.what()};
    }
    return {};
}

// what() is a C string: of a message quoting a zero byte, only the part before it shows.
std::string ShownMessage(const std::string& quoted) {
    const std::string message = core::InvalidIntegerMessage(quoted);
    return message.substr(0, message.find('\0'));
}

}  // namespace

// A zero byte is a character like any other: no digit, and no end of the text that would let the
// characters before it pass as a whole number.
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
        std::vector<std::string> encoded;
        const Failure failure = ConversionFailure([&] {
            core::ConvertPattern(channels, [&](int, const core::EncodedRow& row) { encoded.push_back(row.hex); });
        });
        EXPECT_TRUE(failure.thrown);
        EXPECT_EQ(failure.what, ShownMessage(c.sampleField));
        EXPECT_EQ(encoded.size(), 1u);  // the row before the bad one
    }
}

TEST(FuzzRegression, ZeroByteAsAnOctaveStopsTheShift) {
    std::vector<std::string> rows = {"C-301...C40", "C-\0"s "01...C40", "D-301......"};
    const Failure failure = ConversionFailure([&] { core::ShiftOctaves(rows, core::Direction::Up); });
    EXPECT_TRUE(failure.thrown);
    EXPECT_EQ(failure.what, ShownMessage("\0"s));
    EXPECT_EQ(rows, (std::vector<std::string>{"C-401...C40", "C-\0"s "01...C40", "D-301......"}));
}

TEST(FuzzRegression, ZeroByteInAPalettePairStopsThePainting) {
    const struct { std::string line; std::string pair; int painted; } cases[] = {
        {"0000\0"s, "$\0"s, 0},
        {"000000" "1\0" "0000"s + std::string(84, '0'), "$1\0"s, 1},
        {std::string(94, 'f') + "\0f"s, "$\0f"s, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pair));
        int painted = 0;
        const Failure failure = ConversionFailure([&] { core::ApplyPaletteLine(c.line, [&](int, core::Rgb) { ++painted; }); });
        EXPECT_TRUE(failure.thrown);
        EXPECT_EQ(failure.what, ShownMessage(c.pair));
        EXPECT_EQ(painted, c.painted);
    }
}
