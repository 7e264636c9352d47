/*
 * Pins down core::PresetPaletteTable, whose rows pair a name with a 96-digit line. Row order, line
 * form, exact characters and decoded colours are each checked by a separate test, so a failure
 * tells which property was lost. Preset finds a row by name for the tests that look at single
 * colours, and Colours turns its line into Rgb values. The letter-case test goes by row number and
 * thus relies on the order that the first test fixes.
 */
#include "core/palette/preset_palettes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/palette/palette_line.h"
#include "support/core_values.h"

using test_support::Colours;

namespace {

// Returns a reference into the table itself. An unknown name throws, which fails the calling test,
// as there is no row to refer to.
const core::PresetPalette& Preset(std::string_view name) {
    for (const auto& preset : core::PresetPaletteTable)
        if (preset.name == name) return preset;
    throw std::out_of_range(std::string(name));
}

// std::isxdigit is undefined for negative values other than EOF, and a plain char may be negative,
// hence the cast.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool HasUpperCase(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; });
}

}  // namespace

TEST(PresetPalettes, ListsTheNamesInMenuOrder) {
    const char* const expected[] = {
        "DB16", "PICO-8", "ARNE16", "EDG16",
        "A64", "C-64", "VIC-20", "CGA",
        "SLIFE", "JMP", "CGARNE", "PSYG",
        "EROGE", "EISLAND", "ZX ORTHODOX", "ZX PULSAR",
        "ZX ALONE", "ZX ELECTRO SCALE", "MATTEL AQUARIUS", "TMS 9918",
        "CPC 464 0-15", "CPC 464 16-26", "8 BIT RAINBOW", "TELETEXT",
        "BLACK TO WHITE", "BLACK TO RED", "BLACK TO GREEN", "BLACK TO BLUE",
    };
    // Both lists must have equal length, 28 rows, before the loop uses one index for the two of
    // them.
    ASSERT_EQ(std::size(expected), core::PresetPaletteTable.size());
    for (std::size_t row = 0; row < std::size(expected); ++row)
        EXPECT_EQ(core::PresetPaletteTable[row].name, expected[row]) << "row " << row;
}

TEST(PresetPalettes, EveryLineIs96HexDigitsThatDecode) {
    for (const auto& preset : core::PresetPaletteTable) {
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(preset.line.size(), 96u);
        EXPECT_TRUE(std::all_of(preset.line.begin(), preset.line.end(), IsHexDigit));
        EXPECT_EQ(Colours(preset.line).size(), 16u);
    }
}

// A 64-bit FNV-1a over every "name\nline\n": a changed digit or letter case anywhere shows here.
TEST(PresetPalettes, KeepEveryDigitAsPublished) {
    // The unsigned 64-bit product wraps around, as the hash requires, and the state runs on
    // through all the rows, so their order counts too.
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto mix = [&hash](std::string_view text) {
        for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    };
    for (const auto& preset : core::PresetPaletteTable) {
        mix(preset.name);
        // The newline marks where the name ends; without it, moving a character from the end of a
        // name to the start of its line would leave the hash the same.
        mix("\n");
        mix(preset.line);
        mix("\n");
    }
    // Any deliberate change to a name, a line or the row order needs a new value here.
    EXPECT_EQ(hash, 0x499eb60ca7dfa855u);
}

TEST(PresetPalettes, KeepThePublishedLetterCase) {
    for (std::size_t row = 0; row < core::PresetPaletteTable.size(); ++row) {
        // These rows are MATTEL AQUARIUS, TMS 9918 and 8 BIT RAINBOW, counted from 0; inserting a
        // preset above them shifts the numbers.
        const bool upper = row == 18 || row == 19 || row == 22;
        EXPECT_EQ(HasUpperCase(core::PresetPaletteTable[row].line), upper) << "row " << row;
    }
    // Characters 6 to 11 are colour 1, which decodes to 196, 0, 27 in the test below.
    EXPECT_EQ(Preset("MATTEL AQUARIUS").line.substr(6, 6), "C4001B");
    EXPECT_EQ(Preset("8 BIT RAINBOW").line.substr(3 * 6, 6), "C2f200");
    EXPECT_EQ(Preset("8 BIT RAINBOW").line.substr(13 * 6, 6), "C2f200");
}

TEST(PresetPalettes, DecodeToTheirKnownColours) {
    const struct {
        const char* name;
        int index;
        core::Rgb expected;
    } cases[] = {
        {"DB16", 0, {20, 12, 28}},
        {"DB16", 1, {68, 36, 52}},
        {"DB16", 15, {222, 238, 214}},
        {"MATTEL AQUARIUS", 1, {196, 0, 27}},
        {"MATTEL AQUARIUS", 15, {0, 0, 0}},
        {"TELETEXT", 9, {255, 255, 240}},
        {"TELETEXT", 10, {15, 255, 255}},
        {"BLACK TO BLUE", 0, {0, 0, 0}},
        {"BLACK TO BLUE", 15, {0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " colour " + std::to_string(c.index));
        EXPECT_EQ(Colours(Preset(c.name).line)[c.index], c.expected);
    }
}

TEST(PresetPalettes, BlackToBlueStepsBlueBy17) {
    const std::vector<core::Rgb> colours = Colours(Preset("BLACK TO BLUE").line);
    // 17 is 0x11, so each step repeats one hex digit: k = 10 gives 170, or 0xaa, and k = 15 gives
    // 255.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(colours[k], (core::Rgb{0, 0, 17 * k})) << "colour " << k;
    EXPECT_EQ(colours[15].Packed(), 16711680);
}
