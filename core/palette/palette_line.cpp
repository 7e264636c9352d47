#include "core/palette/palette_line.h"

#include <algorithm>

#include "core/integer_parse.h"

namespace core {

namespace {

// The byte at 0-based `offset`: up to two characters, fewer where the text ends, so a pair cut by
// the end is read as one digit and a pair wholly past it as "$" alone (which fails).
int ReadComponent(std::string_view line, std::size_t offset) {
    const std::string_view pair = offset < line.size() ? line.substr(offset, 2) : std::string_view{};
    char text[3] = {'$'};
    std::copy(pair.begin(), pair.end(), text + 1);
    return ParseInteger(std::string_view(text, 1 + pair.size()));
}

Rgb ReadColour(std::string_view line, int index) {
    const std::size_t group = 6 * static_cast<std::size_t>(index);
    Rgb colour;
    colour.blue = ReadComponent(line, group + 4);
    colour.green = ReadComponent(line, group + 2);
    colour.red = ReadComponent(line, group);
    return colour;
}

}  // namespace

void ApplyPaletteLine(std::string_view line, const SwatchPainter& paint) {
    for (int index = 0; index < kPaletteColours; ++index) paint(index, ReadColour(line, index));
}

}  // namespace core
