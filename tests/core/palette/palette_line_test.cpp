/*
 * Checks how core::ApplyPaletteLine turns hex digits, six per colour, into as many as 16 colours,
 * and what it leaves behind when it gives up. The reading tests go through ApplyAndRecord, which
 * flattens one call's result to the colours and a message. Most inputs start from DistinctLine,
 * with WithGroup planting one group in it, so that a colour painted at the wrong place shows.
 * Failing cases compare both parts of the record, because the colours read before the failure
 * count as much as the message.
 */
#include "core/palette/palette_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PaintRecord {
    std::vector<core::Rgb> painted;  // colour of swatch i at position i
    std::string error;               // message of the failure, empty if none
};

PaintRecord ApplyAndRecord(std::string_view line) {
    const core::PaletteColours read = core::ApplyPaletteLine(line);
    // The colours are copied whether or not there is a failure, since a line that breaks off still
    // yields the groups before the break.
    return {read.colours, read.failure ? read.failure->message : ""};
}

// 96 digits with colour k = red 0x10+k, green 0x20+k, blue 0x30+k: every group differs from the others.
std::string DistinctLine() {
    std::string line;
    for (int k = 0; k < core::kPaletteColours; ++k) {
        // One digit stands for k, so this works for k up to 15: colour 10 becomes "1a2a3a".
        const char digit = "0123456789abcdef"[k];
        line += std::string{'1', digit, '2', digit, '3', digit};
    }
    return line;
}

std::string WithGroup(std::string line, int index, std::string_view group) {
    // Overwrites as many characters as the group has, so a six-digit group leaves the length at
    // 96; index 15 starts at 90. The line is taken by value, so the caller's copy stays intact for
    // further cases.
    return line.replace(6 * index, group.size(), group);
}

}  // namespace

TEST(PaletteLine, PaintsEachGroupAsRedGreenBlue) {
    const PaintRecord record = ApplyAndRecord(DistinctLine());
    ASSERT_EQ(record.error, "");
    ASSERT_EQ(record.painted.size(), 16u);
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(record.painted[k], (core::Rgb{0x10 + k, 0x20 + k, 0x30 + k}));
    }
}

TEST(PaletteLine, ReadsEachComponentAsOneHexByteInEitherCase) {
    const struct {
        const char* group;
        core::Rgb expected;
    } cases[] = {
        {"000000", {0, 0, 0}},      {"ff0000", {255, 0, 0}},     {"00ff00", {0, 255, 0}},
        {"0000ff", {0, 0, 255}},    {"0a1B2c", {10, 27, 44}},    {"FfEeDd", {255, 238, 221}},
        {"09f080", {9, 240, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        // The first, a middle and the last group, at offsets 0, 42 and 90, show that decoding does
        // not depend on position.
        for (const int index : {0, 7, 15}) {
            const PaintRecord record = ApplyAndRecord(WithGroup(DistinctLine(), index, c.group));
            ASSERT_EQ(record.error, "");
            EXPECT_EQ(record.painted[index], c.expected) << "colour " << index;
        }
    }
}

TEST(PaletteLine, PacksRedLowAndBlueHigh) {
    // Red fills bits 0 to 7, green 8 to 15 and blue 16 to 23, so pure blue is 255 * 65536 =
    // 16711680.
    EXPECT_EQ((core::Rgb{0x12, 0x34, 0x56}.Packed()), 0x563412);
    EXPECT_EQ((core::Rgb{0, 0, 255}.Packed()), 16711680);
}

TEST(PaletteLine, IgnoresCharactersAfterTheLine) {
    const std::string line = DistinctLine();
    // "zz!" would be an error if it were read; 16 groups use up exactly 96 characters, so the
    // reading ends before it.
    const PaintRecord record = ApplyAndRecord(line + "zz!");
    EXPECT_EQ(record.error, "");
    EXPECT_EQ(record.painted, ApplyAndRecord(line).painted);
}

// The pairs are read blue, green, red within a group, and groups in order; the first bad pair stops
// the reading, and the colours before its group are kept for their swatches.
TEST(PaletteLine, StopsAtTheFirstPairThatIsNotHex) {
    const std::string good = DistinctLine();
    const struct {
        const char* name;
        std::string line;
        const char* message;
        // Count of colours finished before the bad group, which is also the index of that group.
        // With 94 characters, group 15 starts at 90 and its blue pair would start at 94, so
        // nothing is left to read and 15 colours remain.
        std::size_t paintedBefore;
    } cases[] = {
        {"empty text", "", "\"$\" is an invalid integer", 0},
        {"bad blue in colour 5", WithGroup(good, 5, "1020zz"), "\"$zz\" is an invalid integer", 5},
        {"bad red in the last colour", WithGroup(good, 15, "g03040"), "\"$g0\" is an invalid integer", 15},
        {"blue is read before red", WithGroup(good, 3, "xx00yy"), "\"$yy\" is an invalid integer", 3},
        {"blue is read before green", WithGroup(good, 3, "00xxyy"), "\"$yy\" is an invalid integer", 3},
        {"green is read before red", WithGroup(good, 3, "xxyy00"), "\"$yy\" is an invalid integer", 3},
        {"a sign is not a digit", WithGroup(good, 0, "-10000"), "\"$-1\" is an invalid integer", 0},
        {"text ends after one group", good.substr(0, 6), "\"$\" is an invalid integer", 1},
        {"text ends inside a red pair", good.substr(0, 7), "\"$\" is an invalid integer", 1},
        {"text ends inside a green pair", good.substr(0, 9), "\"$\" is an invalid integer", 1},
        {"text ends before the last blue pair", good.substr(0, 94), "\"$\" is an invalid integer", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PaintRecord record = ApplyAndRecord(c.line);
        EXPECT_EQ(record.error, c.message);
        // Stops the case on a wrong count, because the loop below indexes the painted colours up
        // to it.
        ASSERT_EQ(record.painted.size(), c.paintedBefore);
        const PaintRecord intact = ApplyAndRecord(good);
        for (std::size_t k = 0; k < c.paintedBefore; ++k) EXPECT_EQ(record.painted[k], intact.painted[k]);
    }
}

// A pair cut to one character counts as a whole number, not as a high digit: "6" gives 0x06, not
// 0x60. An empty pair is what fails.
TEST(PaletteLine, ReadsALoneTrailingCharacterAsOneDigit) {
    // "11223344556": colour 1 is "44556" with its blue pair cut to "6".
    const PaintRecord record = ApplyAndRecord("11223344556");
    EXPECT_EQ(record.error, "\"$\" is an invalid integer");  // colour 2 has nothing left
    ASSERT_EQ(record.painted.size(), 2u);
    EXPECT_EQ(record.painted[0], (core::Rgb{0x11, 0x22, 0x33}));
    EXPECT_EQ(record.painted[1], (core::Rgb{0x44, 0x55, 0x6}));

    // Dropping the last digit turns the blue pair "3f" into "3". That is still readable and all 16
    // colours are complete, so there is no error.
    const PaintRecord oneShort = ApplyAndRecord(DistinctLine().substr(0, 95));  // last group "1f2f3"
    EXPECT_EQ(oneShort.error, "");
    ASSERT_EQ(oneShort.painted.size(), 16u);
    EXPECT_EQ(oneShort.painted[15], (core::Rgb{0x1f, 0x2f, 0x3}));
}
