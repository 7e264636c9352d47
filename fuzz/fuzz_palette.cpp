// fuzz_palette.cpp: any text as the palette line: reading its colours into the swatches, and
// reversing it.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/integer_parse.h"
#include "core/palette/palette_line.h"
#include "core/palette/palette_tools.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

// The one or two characters from 0-based `offset`, as ApplyPaletteLine puts them after "$".
std::string_view PairAt(std::string_view line, std::size_t offset) {
    // The check comes first because substr throws when the offset is past the end. A pair that the
    // line's end cuts in half comes back as one character, and a missing one as empty text.
    return offset < line.size() ? line.substr(offset, 2) : std::string_view{};
}

bool IsHexText(std::string_view text) {
    // An empty pair counts as unreadable, so a line that stops before a colour is complete fails
    // at the missing pair with just "$".
    if (text.empty()) return false;
    for (const char c : text)
        if (!fuzz::IsHexDigit(c)) return false;
    return true;
}

// The text must have passed IsHexText. Setting bit 0x20 turns 'F' into 'f', so both cases read
// alike: "1F" gives 16 * 1 + 15 = 31, and two digits give at most 255.
int HexValue(std::string_view text) {
    int value = 0;
    for (const char c : text) value = 16 * value + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return value;
}

// Colour `index` read by hand: blue, green, red pairs, each one or two hexadecimal digits. Gives the
// first pair that cannot be read instead, in `badPair`, when there is one.
bool ReadColour(std::string_view line, int index, core::Rgb& colour, std::string& badPair) {
    const std::size_t group = 6 * static_cast<std::size_t>(index);
    int* const components[] = {&colour.blue, &colour.green, &colour.red};
    // The line holds red, green, blue, but the pairs are tried from the back, which decides the
    // one reported: "ZZ00YY" gives "$YY", not "$ZZ". Colour 1 has its blue at 10, green at 8 and
    // red at 6.
    const std::size_t offsets[] = {group + 4, group + 2, group};
    for (int i = 0; i < 3; ++i) {
        const std::string_view pair = PairAt(line, offsets[i]);
        if (!IsHexText(pair)) {
            badPair = "$" + std::string(pair);
            return false;
        }
        *components[i] = HexValue(pair);
    }
    return true;
}

void CheckApply(std::string_view line) {
    const core::PaletteColours read = core::ApplyPaletteLine(line);
    const std::vector<core::Rgb>& painted = read.colours;
    const bool failed = read.failure.has_value();
    const std::string error = fuzz::MessageOf(read.failure);

    Require(painted.size() <= core::kPaletteColours, "more than 16 colours read");
    for (const core::Rgb& colour : painted)
        for (const int component : {colour.red, colour.green, colour.blue})
            Require(component >= 0 && component <= 255, "colour component outside 0 to 255");
    Require(failed || painted.size() == core::kPaletteColours, "no failure, yet not all 16 colours read");

    // The same line read by hand: the same colours up to the first pair that cannot be read.
    for (int index = 0; index < core::kPaletteColours; ++index) {
        core::Rgb expected;
        std::string badPair;
        if (!ReadColour(line, index, expected, badPair)) {
            // The colours before the bad one must be kept, and nothing of the bad one: a bad pair
            // in colour 3 leaves exactly 3 colours.
            Require(failed && painted.size() == static_cast<std::size_t>(index),
                    "a colour with a pair that is not hexadecimal was read");
            Require(badPair.size() <= 3 && fuzz::IsInvalidInteger(read.failure, badPair),
                    "the failure is not the invalid integer of \"$\" and the first bad pair", error);
            // Reading ends at the first bad pair, so later colours are not compared.
            return;
        }
        // This must come before the comparison below, which indexes `painted`.
        Require(index < static_cast<int>(painted.size()), "a readable colour was not read");
        Require(painted[index] == expected, "colour read differs from its six digits");
    }
    // Reached only when all 16 colours were read by hand; the last blue pair starts at 94, so 95
    // characters are enough.
    Require(!failed, "a failure although every pair is hexadecimal", error);
}

void CheckReverse(std::string_view line) {
    const auto reversed = core::ReversePaletteLine(line);
    Require(reversed.has_value() != line.empty(), "an empty line must give no line, any other one a line");
    if (!reversed) return;
    Require(reversed->size() == std::min<std::size_t>(line.size(), core::kPaletteLineLength),
            "reversed line is not as long as the groups it had");
    // For a shorter line only the length of the result is checked.
    if (line.size() >= core::kPaletteLineLength) {
        const std::string_view full = line.substr(0, core::kPaletteLineLength);
        // Group 0 of the reverse must equal the characters from 90 to 95 of the line.
        for (int group = 0; group < core::kPaletteColours; ++group)
            Require(reversed->substr(6 * group, 6) == full.substr(6 * (15 - group), 6),
                    "group k of the line is not group 15 - k of its reverse");
        Require(core::ReversePaletteLine(*reversed) == full, "reversing a full line twice does not give it back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    try {
        CheckApply(line);
        CheckReverse(line);
    } catch (const std::exception& error) {
        fuzz::Broken("an exception escaped", error.what());
    }
    return 0;
}
