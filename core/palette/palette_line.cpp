#include "core/palette/palette_line.h"

#include <algorithm>

#include "core/integer_parse.h"

namespace core {

namespace {

// The byte at 0-based `offset`: up to two characters, fewer where the text ends, so a pair cut by
// the end is read as one digit and a pair wholly past it as "$" alone (which fails).
ParsedInteger ReadComponent(std::string_view line, std::size_t offset) {
    const std::string_view pair = offset < line.size() ? line.substr(offset, 2) : std::string_view{};
    char text[3] = {'$'};
    std::copy(pair.begin(), pair.end(), text + 1);
    return ParseInteger(std::string_view(text, 1 + pair.size()));
}

}  // namespace

PaletteColours ApplyPaletteLine(std::string_view line) {
    PaletteColours read;
    read.colours.reserve(kPaletteColours);
    for (int index = 0; index < kPaletteColours; ++index) {
        const std::size_t group = 6 * static_cast<std::size_t>(index);
        const ParsedInteger blue = ReadComponent(line, group + 4);
        const ParsedInteger green = blue.failure ? blue : ReadComponent(line, group + 2);
        const ParsedInteger red = green.failure ? green : ReadComponent(line, group);
        if (red.failure) {
            read.failure = red.failure;
            break;
        }
        read.colours.push_back({red.value, green.value, blue.value});
    }
    return read;
}

}  // namespace core
