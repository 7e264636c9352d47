/*
 * Turns a cartridge's text back into code and bank bytes, stopping at the first failure.
 * ReadTextCart lists one Part for each section it knows, whose span writes straight into the
 * tables being filled, then hands them one by one to ReadPart, which finds the section and passes
 * its lines to ReadRow. Failures therefore come in the order of that list, not of the text: a bad
 * WAVES7 row is reported before a bad PALETTE row standing above it. Positions are offsets into
 * the text without its carriage returns, which leaves line numbers as they were.
 */
#include "core/cart/text_cart_reader.h"

#include <algorithm>
#include <span>
#include <string>

namespace core {

namespace {

enum class NibbleOrder { LowFirst, HighFirst };

// Gives -1 for any other character, so both nibbles must be tested before they are joined into a
// byte.
int HexDigit(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

int LineNumber(std::string_view text, std::size_t at) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

Failure LineFailure(std::string_view text, std::size_t at, const std::string& what) {
    return Failure{"line " + std::to_string(LineNumber(text, at)) + ": " + what};
}

// One part's section: its rows "-- NNN:" + hexadecimal digits, one item each.
struct Part {
    std::string tag;                          // "SFX", "SFX1"...
    // Points into the table the part was made from: that table must outlive the Part and stay
    // where it is.
    std::span<std::uint8_t> items;            // all of them, one after the other
    std::size_t itemBytes = 0;
    NibbleOrder order = NibbleOrder::LowFirst;
};

// Rows may come in any order, and of two with the same number the later one holds.
std::optional<Failure> ReadRow(std::string_view text, std::size_t at, std::string_view line, const Part& part) {
    constexpr std::string_view kRowStart = "-- ";
    const std::string name = "a row of <" + part.tag + ">";
    // The length is tested first, so that line[6] and the three digits can be read; stoi below
    // then gets exactly three digits and cannot throw.
    const bool numbered = line.size() >= 7 && line.substr(0, 3) == kRowStart && line[6] == ':' &&
                          std::all_of(line.begin() + 3, line.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
    if (!numbered) return LineFailure(text, at, name + " does not start with \"-- NNN:\"");
    const int index = std::stoi(std::string(line.substr(3, 3)));
    const std::size_t count = part.items.size() / part.itemBytes;
    if (static_cast<std::size_t>(index) >= count)
        return LineFailure(text, at, name + " is numbered " + std::to_string(index) + ", past its " + std::to_string(count) + " items");
    std::string_view digits = line.substr(7);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    // The exact length is also what keeps the digit indexes below in range; a short row is not
    // padded with zeros.
    if (digits.size() != 2 * part.itemBytes)
        return LineFailure(text, at, name + " has " + std::to_string(digits.size()) + " hexadecimal digits, not " +
                                         std::to_string(2 * part.itemBytes));
    std::uint8_t* item = part.items.data() + static_cast<std::size_t>(index) * part.itemBytes;
    for (std::size_t i = 0; i < part.itemBytes; ++i) {
        const int first = HexDigit(digits[2 * i]), second = HexDigit(digits[2 * i + 1]);
        if (first < 0 || second < 0) return LineFailure(text, at, name + " holds a character that is not a hexadecimal digit");
        // The digits "1f" make 0xf1 low nibble first and 0x1f high nibble first.
        item[i] = static_cast<std::uint8_t>(part.order == NibbleOrder::LowFirst ? first | second << 4 : first << 4 | second);
    }
    return std::nullopt;
}

// A part the text does not hold stays zeros, as in TIC-80.
std::optional<Failure> ReadPart(std::string_view text, const Part& part) {
    // The ">" belongs to the search: without it, looking for SFX could stop at SFX1.
    const std::string opening = "-- <" + part.tag + ">";
    const std::size_t start = text.find(opening);
    if (start == std::string_view::npos) return std::nullopt;
    const std::string closing = "\n-- </" + part.tag + ">";
    // The closing tag is searched with the line end before it, so `end` is where the last row
    // stops. In an empty section it is the line end right after the opening tag, and the loop
    // below does not run.
    const std::size_t end = text.find(closing, start);
    if (end == std::string_view::npos) return LineFailure(text, start, "<" + part.tag + "> is never closed by \"-- </" + part.tag + ">\"");
    // Always found, and never past `end`, since `end` is itself a line end after `start`.
    std::size_t at = text.find('\n', start);  // the rows start on the next line
    while (at < end) {
        ++at;
        const std::size_t lineEnd = std::min(text.find('\n', at), end);
        const std::string_view line = text.substr(at, lineEnd - at);
        if (line.find_first_not_of(" \t") != std::string_view::npos)
            if (auto failure = ReadRow(text, at, line, part)) return failure;
        at = lineEnd;
    }
    return std::nullopt;
}

template <typename Table>
Part PartOf(std::string tag, int bank, Table& table, NibbleOrder order = NibbleOrder::LowFirst) {
    if (bank > 0) tag += std::to_string(bank);
    // Views the whole table as one run of bytes, which needs its items to lie one after the other
    // without gaps.
    return {std::move(tag), std::span<std::uint8_t>(table.front().data(), table.size() * table.front().size()), table.front().size(), order};
}

}  // namespace

TextCartReading ReadTextCart(std::string_view original) {
    std::string text(original);
    std::erase(text, '\r');
    TextCartReading reading;
    std::vector<Part> parts;
    for (int bank = 0; bank < kCartBanks; ++bank) {
        CartBank& into = reading.cart.banks[static_cast<std::size_t>(bank)];
        parts.push_back(PartOf("WAVES", bank, into.waves));
        parts.push_back(PartOf("SFX", bank, into.sfx));
        parts.push_back(PartOf("PATTERNS", bank, into.patterns));
        parts.push_back(PartOf("TRACKS", bank, into.tracks));
    }
    // TIC-80 keeps two palettes, the screen's (row 0) and the overlay's (row 1): the cart model has the first.
    std::array<std::array<std::uint8_t, kPaletteBytes>, 2> palettes{};
    parts.push_back(PartOf("PALETTE", 0, palettes, NibbleOrder::HighFirst));

    // A text that opens with a section has no code: TIC-80 takes its first line as a tag, not code.
    const std::size_t codeEnd = std::min(text.find("\n-- <"), text.size());
    // The search above needs a line end before the tag, so a section on the very first line would
    // be missed and its text taken for code.
    const bool opensWithSection = std::any_of(parts.begin(), parts.end(), [&](const Part& part) { return text.starts_with("-- <" + part.tag + ">"); });
    // A codeEnd of 0 is an empty text, or one with just an empty line before its first section.
    if (codeEnd == 0 || opensWithSection) {
        reading.failure = Failure{"the text cartridge has no code"};
        return reading;
    }
    reading.cart.code = text.substr(0, codeEnd);
    for (const Part& part : parts)
        if (auto failure = ReadPart(text, part)) {
            reading.failure = std::move(failure);
            return reading;
        }
    reading.cart.palette = palettes[0];
    return reading;
}

}  // namespace core
