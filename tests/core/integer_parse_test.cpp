/*
 * Checks core::ParseInteger with texts it must read, in decimal or in hex after a dollar sign, and
 * with texts it must refuse.
 */
#include "core/integer_parse.h"

#include <gtest/gtest.h>

#include "support/core_values.h"

TEST(ParseInteger, ReadsDecimalAndDollarHex) {
    // Hex fills all 32 bits, so $FFFFFFFF wraps to -1. Leading zeros do not count as overflow.
    const struct { const char* text; std::int32_t expected; } cases[] = {
        {"0", 0},         {"7", 7},       {"-12", -12},        {"+5", 5},          {"007", 7},
        {"$1f", 31},      {"$1F", 31},    {"$0", 0},           {"$FFFFFFFF", -1},  {"$00000000ff", 255},
        {"2147483647", INT32_MAX},        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const core::ParsedInteger parsed = core::ParseInteger(c.text);
        EXPECT_EQ(parsed.failure, std::nullopt);
        EXPECT_EQ(parsed.value, c.expected);
    }
}

TEST(ParseInteger, RejectsEverythingElseNamingTheText) {
    // 2147483648 is one above the largest value, and $1FFFFFFFF needs 33 bits. Spaces are not
    // trimmed.
    const char* cases[] = {"", "$", "-", "+", "1.", "..", " 1", "1 ", "x", "$g", "$1FFFFFFFF", "2147483648", "0x10", "1e3"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const core::ParsedInteger parsed = core::ParseInteger(text);
        EXPECT_EQ(test_support::FailureText(parsed.failure), "\"" + std::string(text) + "\" is an invalid integer");
        EXPECT_EQ(parsed.value, 0);
    }
}
