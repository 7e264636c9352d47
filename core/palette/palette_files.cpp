/*
 * Reads a palette file in one of three text formats and turns it into a single line of hex digits.
 * ReadPaletteFile checks and loads the file, and ReadPaletteText splits it into rows and passes
 * them to the reader for the format. Each reader stops at the first line it cannot accept and
 * returns a reason in place of colours; LineOf then writes the colours in the order they were
 * read.
 */
#include "core/palette/palette_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <vector>

#include "core/palette/palette_line.h"
#include "core/text_rows.h"

namespace core {

namespace {

constexpr std::uintmax_t kLargestPaletteFile = 1 << 20;

std::string_view Trimmed(std::string_view text) {
    // The cast matters because isspace is undefined for negative values, which bytes above 127 can
    // be where char is signed.
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// The words are views into the caller's text, which must outlive them. Trimming before each word
// lets runs of blanks count as one separator.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    for (line = Trimmed(line); !line.empty(); line = Trimmed(line)) {
        const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
        words.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return words;
}

std::optional<int> Number(std::string_view text, int base, int largest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be the number: "12x" fails because parsing ends early, "300" fails
    // against a largest of 255, and a minus sign parses but is refused by the test for negative
    // values.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0 || value > largest)
        return std::nullopt;
    return value;
}

std::optional<Rgb> HexColour(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // The prefix goes first, so "#80FF8000" has eight digits left and loses "80" unread; FF8000
    // then gives red 255, green 128 and blue 0.
    if (text.size() == 8) text.remove_prefix(2);  // Paint.NET's alpha
    if (text.size() != 6 || !Number(text, 16, 0xFFFFFF)) return std::nullopt;
    const int value = *Number(text, 16, 0xFFFFFF);
    return Rgb{value >> 16, (value >> 8) & 0xFF, value & 0xFF};
}

// "R G B" in decimal, 0 to 255 each; GIMP lets a colour name follow.
std::optional<Rgb> DecimalColour(std::string_view line, bool nameMayFollow) {
    const std::vector<std::string_view> words = Words(line);
    // "255 128 0 Orange" passes only when a name may follow; otherwise there must be exactly three
    // words.
    if (words.size() < 3 || (!nameMayFollow && words.size() > 3)) return std::nullopt;
    const auto red = Number(words[0], 10, 255), green = Number(words[1], 10, 255), blue = Number(words[2], 10, 255);
    if (!red || !green || !blue) return std::nullopt;
    return Rgb{*red, *green, *blue};
}

// Either the colours read or the reason there are none; Failed leaves the list empty.
struct Colours {
    std::vector<Rgb> colours;
    std::optional<Failure> failure;
};

Colours Failed(std::string why) { return {{}, Failure{std::move(why)}}; }

std::string NotAColour(std::size_t lineIndex, const char* form) {
    return "line " + std::to_string(lineIndex + 1) + " is not a colour (" + form + ")";
}

Colours HexColours(const std::vector<std::string>& lines) {
    Colours read;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Trimmed(lines[i]);
        if (line.empty() || line.front() == ';') continue;
        const auto colour = HexColour(line);
        if (!colour) return Failed(NotAColour(i, "RRGGBB"));
        read.colours.push_back(*colour);
    }
    return read;
}

Colours GimpColours(const std::vector<std::string>& lines) {
    if (lines.empty() || Trimmed(lines[0]) != "GIMP Palette") return Failed("it does not begin with \"GIMP Palette\"");
    Colours read;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = Trimmed(lines[i]);
        // Header and comment lines are skipped before parsing because they would fail as colours.
        // Here '#' starts a comment, while in the hex format it may start a colour.
        if (line.empty() || line.front() == '#' || line.starts_with("Name:") || line.starts_with("Columns:")) continue;
        const auto colour = DecimalColour(line, true);
        if (!colour) return Failed(NotAColour(i, "R G B"));
        read.colours.push_back(*colour);
    }
    return read;
}

Colours JascColours(const std::vector<std::string>& lines) {
    if (lines.size() < 3 || Trimmed(lines[0]) != "JASC-PAL" || Trimmed(lines[1]) != "0100")
        return Failed("it does not begin with \"JASC-PAL\" and \"0100\"");
    const auto count = Number(Trimmed(lines[2]), 10, 65536);
    if (!count) return Failed("line 3 is not a colour count");
    // This check keeps the loop below inside `lines`: a count of 16 needs 19 lines, the colours at
    // indexes 3 to 18. Anything after them is ignored, but a blank line among them is an error.
    if (lines.size() < 3 + std::size_t(*count)) return Failed("it ends before its " + std::to_string(*count) + " colours");
    Colours read;
    for (std::size_t i = 3; i < 3 + std::size_t(*count); ++i) {
        const auto colour = DecimalColour(lines[i], false);
        if (!colour) return Failed(NotAColour(i, "R G B"));
        read.colours.push_back(*colour);
    }
    return read;
}

PaletteFileReading Unread(std::string why) { return {{}, Failure{std::move(why)}}; }

std::string LineOf(const std::vector<Rgb>& colours) {
    std::string line;
    // The line has the same length for any input: missing colours are filled with a default Rgb,
    // and colours past kPaletteColours are left out.
    for (int k = 0; k < kPaletteColours; ++k) {
        const Rgb colour = k < static_cast<int>(colours.size()) ? colours[k] : Rgb{};
        // Six digits and the terminator fit because the readers hold each component within 0 to
        // 255.
        char group[8];
        std::snprintf(group, sizeof group, "%02x%02x%02x", colour.red, colour.green, colour.blue);
        line += group;
    }
    return line;
}

}  // namespace

PaletteFileReading ReadPaletteText(std::string_view text, PaletteFileFormat format) {
    const std::vector<std::string> lines = SplitRows(text);
    const Colours read = format == PaletteFileFormat::Hex    ? HexColours(lines)
                         : format == PaletteFileFormat::Gimp ? GimpColours(lines)
                                                             : JascColours(lines);
    // The failure is tested first because a failed reading also has no colours, and its own reason
    // would otherwise be lost.
    if (read.failure) return {{}, read.failure};
    if (read.colours.empty()) return Unread("it holds no colour");
    return {LineOf(read.colours), std::nullopt};
}

PaletteFileReading ReadPaletteFile(const std::filesystem::path& path, PaletteFileFormat format) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || !std::filesystem::is_regular_file(path, error)) return Unread("it cannot be opened");
    // The limit is applied before the buffer of `size` bytes is allocated.
    if (size > kLargestPaletteFile) return Unread("it is too large to be a palette");
    // Binary mode keeps the byte count equal to the file size; where text mode shortens CR LF, the
    // read would fall short and fail. A file that does not open also fails at the read.
    std::ifstream in(path, std::ios::binary);
    std::string text(size, '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) return Unread("it cannot be read");
    return ReadPaletteText(text, format);
}

}  // namespace core
