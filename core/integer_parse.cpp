/*
 * Reads a 32-bit integer from text, taking "$" as the mark of hexadecimal and everything else as
 * decimal with an optional sign. Both paths check the whole text, so trailing characters or an
 * empty number fail with the original text in the message.
 */
#include "core/integer_parse.h"

#include <charconv>

namespace core {

Failure InvalidInteger(std::string_view text) {
    return {"\"" + std::string(text) + "\" is an invalid integer"};
}

namespace {

bool IsDecimalDigits(std::string_view digits) {
    if (digits.empty()) return false;
    for (const char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsHexDigits(std::string_view digits) {
    if (digits.empty()) return false;
    for (const char c : digits) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

ParsedInteger ParseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '$') {
        // Leading zeros go before the length is checked, and the last digit stays: "$000000001" is
        // accepted as 1 and "$0" as 0.
        std::string_view digits = text.substr(1);
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        std::uint32_t value = 0;
        // Eight digits at most fit 32 bits, so the from_chars result below needs no check.
        if (!IsHexDigits(digits) || digits.size() > 8) return {0, InvalidInteger(text)};
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        return {static_cast<std::int32_t>(value), std::nullopt};
    }

    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        // std::from_chars takes no "+", so the sign comes off here. It would take a second "-", as
        // in "+-5", which IsDecimalDigits turns down.
        digits.remove_prefix(1);
    }
    // 64 bits hold 2147483648, so "-2147483648" passes the range check while "2147483648" fails
    // it.
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (!IsDecimalDigits(digits) || error != std::errc{} || end != digits.data() + digits.size() ||
        value < INT32_MIN || value > INT32_MAX)
        return {0, InvalidInteger(text)};
    return {static_cast<std::int32_t>(value), std::nullopt};
}

}  // namespace core
