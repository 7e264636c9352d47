// palette_line.h: the 96-digit palette text (RRGGBB for colours 0 to 15) and reading colours out of it.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace core {

constexpr int kPaletteColours = 16;
constexpr int kPaletteLineLength = 6 * kPaletteColours;

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;

    int Packed() const { return red + 256 * green + 65536 * blue; }
    bool operator==(const Rgb&) const = default;
};

// The colours read from a palette line, colour 0 first: all 16, or those read before a stop.
struct PaletteColours {
    std::vector<Rgb> colours;
    std::optional<Failure> failure;  // the first pair that is not hexadecimal
};

// Reads colours 0 to 15 in turn (blue, then green, then red pair, each as "$" + pair through
// ParseInteger), and stops at the first pair that cannot be read; the colour it belongs to is
// not among those returned. The swatches take the colours returned, and keep their others.
PaletteColours ApplyPaletteLine(std::string_view line);

}  // namespace core
