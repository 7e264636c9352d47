#include "core/palette/palette_tools.h"

#include "core/palette/palette_line.h"

namespace core {

namespace {

constexpr std::size_t kGroupLength = 6;

}  // namespace

std::string MakeRandomPaletteLine(Random& random) { return RandomHexDigits(random, kPaletteLineLength); }

std::string MakeRandomPaletteLine() { return MakeRandomPaletteLine(ReseededSharedRandom()); }

// Group k is the six characters from 0-based offset 6k. Of a text shorter than a line, a group cut
// by the end gives the characters that exist and a group past the end gives none; so a 10-character
// text "aaaaaabbbb" turns into "bbbbaaaaaa". Characters after the 96th belong to no group and are
// dropped.
std::optional<std::string> ReversePaletteLine(std::string_view line) {
    if (line.empty()) return std::nullopt;
    std::string reversed;
    reversed.reserve(kPaletteLineLength);
    for (std::size_t group = kPaletteColours; group-- > 0;) {
        const std::size_t offset = group * kGroupLength;
        if (offset < line.size()) reversed += line.substr(offset, kGroupLength);
    }
    return reversed;
}

}  // namespace core
