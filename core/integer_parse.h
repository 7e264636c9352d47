// integer_parse.h: the program's one way of reading an integer out of text.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core {

// Raised when a text cannot be read as a number; the message is what the user sees.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a 32-bit signed decimal integer ("-12", "+7"), or a hexadecimal one after "$"
// ("$1f", "$1F"; up to eight digits, "$FFFFFFFF" is -1).
// Throws ConversionError("\"<text>\" is an invalid integer") for anything else.
std::int32_t ParseInteger(std::string_view text);

// The message ParseInteger throws for `text`.
std::string InvalidIntegerMessage(std::string_view text);

}  // namespace core
