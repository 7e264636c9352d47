/*
 * Checks the two palette-line tools: ReversePaletteLine, which puts the six-digit groups in
 * opposite order, and MakeRandomPaletteLine, which draws 96 hex digits. Reversal is tested on the
 * text itself and again on the decoded colours, with preset lines and a seeded random line as
 * input. Generation is made repeatable by LineFromSeed; the calls without a seed are checked by
 * form and by their link to the clock.
 */
#include "core/palette/palette_tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/palette/palette_line.h"
#include "support/core_values.h"
#include "core/palette/preset_palettes.h"

using test_support::Colours;

namespace {

const std::string kHexDigits = "0123456789abcdef";

// An unknown name marks the test as failed but lets it run on with an empty view, which
// ReversePaletteLine answers with nullopt.
std::string_view PresetLine(std::string_view name) {
    for (const auto& preset : core::PresetPaletteTable)
        if (preset.name == name) return preset.line;
    ADD_FAILURE() << "no preset " << name;
    return {};
}

bool IsLowerHexLine(const std::string& line) {
    // The digit set holds no capitals, so an upper-case line is refused as well.
    return line.size() == 96 && line.find_first_not_of(kHexDigits) == std::string::npos;
}

std::string LineFromSeed(std::uint32_t seed) { return test_support::FromSeed(seed, core::MakeRandomPaletteLine); }

}  // namespace

TEST(PaletteInversion, EmptyTextHasNoLine) { EXPECT_EQ(core::ReversePaletteLine(""), std::nullopt); }

TEST(PaletteInversion, TwiceGivesBackTheLine) {
    std::vector<std::string> lines = {LineFromSeed(7)};
    for (const auto& preset : core::PresetPaletteTable) lines.emplace_back(preset.line);
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        const auto once = core::ReversePaletteLine(line);
        ASSERT_TRUE(once.has_value());
        // Without this, a function that returned its input unchanged would also pass the round
        // trip below.
        EXPECT_NE(*once, line);
        EXPECT_EQ(core::ReversePaletteLine(*once), line);
    }
}

TEST(PaletteInversion, SwapsColoursEndForEnd) {
    const std::string_view db16 = PresetLine("DB16");
    // value() throws on an empty optional, which ends the test here instead of comparing nothing.
    const std::string inverted = core::ReversePaletteLine(db16).value();
    // The last group moves to the front with its digits in their old order; reversing single
    // characters would give "6deeed".
    EXPECT_EQ(inverted.substr(0, 6), "deeed6");
    EXPECT_EQ(inverted.substr(90), "140c1c");

    const std::vector<core::Rgb> before = Colours(db16);
    const std::vector<core::Rgb> after = Colours(inverted);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(after[k], before[15 - k]) << "colour " << k;

    EXPECT_EQ(core::ReversePaletteLine(PresetLine("BLACK TO WHITE")),
              "ffffffeeeeeeddddddccccccbbbbbbaaaaaa999999888888"
              "777777666666555555444444333333222222111111000000");
}

// Groups keep their characters as they are; a group cut short by the end of the text gives what it
// has, and text past 96 characters belongs to no group.
TEST(PaletteInversion, ReordersWholeGroupsOfShortOrLongTexts) {
    // A std::string is needed here because a string_view cannot be joined to the extra characters
    // with +.
    const std::string full(PresetLine("DB16"));
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"letter case kept", "C4001Bffffff", "ffffffC4001B"},
        {"one partial group", "abc", "abc"},
        {"second group cut short", "aaaaaabbbb", "bbbbaaaaaa"},
        {"third group of one character", "aaaaaabbbbbbc", "cbbbbbbaaaaaa"},
        {"extra characters dropped", full + "0123", *core::ReversePaletteLine(full)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cutting starts from the front: "aaaaaabbbb" splits into "aaaaaa" and "bbbb", and the
        // short group then leads the result. A missing result compares unequal, so it fails the
        // case without throwing.
        EXPECT_EQ(core::ReversePaletteLine(c.text), c.expected);
    }
}

TEST(PaletteGeneration, MakesNinetySixLowerCaseDigitsThatDecode) {
    // Two seeds, among them the largest 32-bit value, and one call without a generator have to
    // meet the same form.
    const std::string lines[] = {LineFromSeed(1), LineFromSeed(0xffffffffu), core::MakeRandomPaletteLine()};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(IsLowerHexLine(line));
        EXPECT_EQ(Colours(line).size(), 16u);
    }
}

TEST(PaletteGeneration, EveryDigitTakesEveryValueOverManyLines) {
    // Expects 16 distinct values at each of the 96 places, so a digit that is stuck or drawn from
    // a smaller range shows up at its own place.
    EXPECT_EQ(test_support::ValuesTakenPerPlace(core::MakeRandomPaletteLine, 96), std::vector<std::size_t>(96, 16));
}

TEST(PaletteGeneration, FollowsTheSeedAndTheClockSeedsIt) {
    EXPECT_EQ(LineFromSeed(42), LineFromSeed(42));
    // Guards against a generator that ignores its seed, which the equality above would accept.
    EXPECT_NE(LineFromSeed(42), LineFromSeed(43));
    // Without a generator, the shared one is seeded from the millisecond clock just before the draw.
    EXPECT_TRUE(test_support::SeededFromTheClock(core::MakeRandomPaletteLine, core::MakeRandomPaletteLine));
}
