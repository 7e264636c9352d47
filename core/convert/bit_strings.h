// bit_strings.h: the conversions between numbers, hexadecimal digits and bit strings ("0101",
// most significant bit first) from which TIC-80 rows are built.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/integer_parse.h"

namespace core {

// base to the power exponent, wrapping at 32 bits; an exponent of 0 or less gives 1.
std::int32_t PowerOf(std::int32_t base, std::int32_t exponent);

// The value of a bit string, each character read on its own with ParseInteger and weighted by
// its power of two ("12" gives 4). Reads from the last character and stops, failing, at the first
// one that is not a decimal digit.
ParsedInteger BitsToInt(std::string_view bits);

// Four bits per upper-case hexadecimal digit ("0A" gives "00001010"); any other character,
// lower-case letters included, adds nothing.
std::string HexToBits(std::string_view hex);

// The low `width` bits of value (taken as unsigned), exactly `width` characters; empty when
// width is 0 or less.
std::string IntToBits(std::int32_t value, std::int32_t width);

// The low `width` bits of each character's code, one group per character ("12", 3 gives "001010").
std::string CharCodesToBits(std::string_view text, std::int32_t width);

}  // namespace core
