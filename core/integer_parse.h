// integer_parse.h: the program's one way of reading an integer out of text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace core {

// An integer read from a text, or why it could not be read (then `value` is 0).
struct ParsedInteger {
    std::int32_t value = 0;
    std::optional<Failure> failure;
};

// Reads a 32-bit signed decimal integer ("-12", "+7"), or a hexadecimal one after "$"
// ("$1f", "$1F"; up to eight digits, "$FFFFFFFF" is -1). Anything else fails with
// InvalidInteger(text).
ParsedInteger ParseInteger(std::string_view text);

// The failure of a text that is not an integer: "\"<text>\" is an invalid integer".
Failure InvalidInteger(std::string_view text);

}  // namespace core
