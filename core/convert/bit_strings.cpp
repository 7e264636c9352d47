/*
 * Converts between integers, hexadecimal digits and strings of '0' and '1' characters. Numeric
 * results are built in unsigned 32-bit values, so overflow wraps, and only the final cast makes
 * them signed. BitsToInt takes its weights from PowerOf; the other conversions stand alone.
 */
#include "core/convert/bit_strings.h"

#include <cstdint>

#include "core/integer_parse.h"

namespace core {

namespace {

struct HexBits {
    char key;
    std::string_view bits;
};

// Searched in this order; upper-case keys only.
constexpr HexBits kHexBitsTable[] = {
    {'0', "0000"}, {'1', "0001"}, {'2', "0010"}, {'3', "0011"}, {'4', "0100"}, {'5', "0101"},
    {'6', "0110"}, {'7', "0111"}, {'8', "1000"}, {'9', "1001"}, {'A', "1010"}, {'B', "1011"},
    {'C', "1100"}, {'D', "1101"}, {'E', "1110"}, {'F', "1111"},
};

constexpr char kBitCharTable[] = {'0', '1'};

}  // namespace

std::int32_t PowerOf(std::int32_t base, std::int32_t exponent) {
    // Unsigned arithmetic wraps at 32 bits; squaring gives the same product as repeated multiplying.
    std::uint32_t result = 1;
    std::uint32_t factor = static_cast<std::uint32_t>(base);
    for (; exponent > 0; exponent /= 2) {
        // For 3 to the power 5: exponent 5 gives result 3 and factor 9, exponent 2 only squares
        // the factor to 81, exponent 1 gives 243.
        if (exponent % 2 == 1) result *= factor;
        factor *= factor;
    }
    return static_cast<std::int32_t>(result);
}

ParsedInteger BitsToInt(std::string_view bits) {
    std::uint32_t total = 0;
    std::int32_t weightIndex = 0;
    for (auto it = bits.rbegin(); it != bits.rend(); ++it, ++weightIndex) {
        const ParsedInteger digit = ParseInteger(std::string_view(&*it, 1));
        if (digit.failure) return {0, digit.failure};
        // From the 33rd character on the weight wraps to 0, so those characters add nothing but
        // must still be digits; 32 ones give -1.
        total += static_cast<std::uint32_t>(digit.value) * static_cast<std::uint32_t>(PowerOf(2, weightIndex));
    }
    return {static_cast<std::int32_t>(total), std::nullopt};
}

std::string HexToBits(std::string_view hex) {
    std::string result;
    result.reserve(4 * hex.size());
    for (const char c : hex) {
        for (const auto& entry : kHexBitsTable) {
            if (entry.key == c) {
                result += entry.bits;
                break;
            }
        }
    }
    return result;
}

std::string IntToBits(std::int32_t value, std::int32_t width) {
    if (width <= 0) return {};
    const auto bits = static_cast<std::uint32_t>(value);
    std::string result(static_cast<std::size_t>(width), '0');
    // Shifting by 32 or more is undefined, so a wider string keeps '0' in front even for negative
    // values: -1 at width 40 is eight zeros, then 32 ones.
    for (std::int32_t bit = 0; bit < width && bit < 32; ++bit)
        if ((bits >> bit) & 1u) result[static_cast<std::size_t>(width - 1 - bit)] = '1';
    return result;
}

std::string CharCodesToBits(std::string_view text, std::int32_t width) {
    if (width <= 0) return {};
    const auto partWidth = static_cast<std::size_t>(width);
    std::string result;
    result.reserve(partWidth * text.size());
    for (const char c : text) {
        // Without the step through unsigned char, codes above 127 would be negative where char is
        // signed and put ones in front at widths over 8.
        unsigned code = static_cast<unsigned char>(c);
        std::string part(partWidth, '0');
        for (std::size_t position = partWidth; position > 0; --position) {
            // Filled from the right: '1' has code 49, whose remainders 1, 0, 0 give "001" at width
            // 3.
            part[position - 1] = kBitCharTable[code % 2];
            code /= 2;
        }
        result += part;
    }
    return result;
}

}  // namespace core
