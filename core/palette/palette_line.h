// palette_line.h: the 96-digit palette text (RRGGBB for colours 0 to 15) and reading colours out of it.
#pragma once
#include <functional>
#include <string_view>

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

// Paints swatch `index` (0 to 15) with a colour.
using SwatchPainter = std::function<void(int index, Rgb colour)>;

// Reads colours 0 to 15 in turn (blue, then green, then red pair, each as "$" + pair through
// ParseInteger) and paints each one as soon as it is read. Throws the ConversionError of the first
// pair that is not hexadecimal; the swatches painted before it keep their new colours.
void ApplyPaletteLine(std::string_view line, const SwatchPainter& paint);

}  // namespace core
