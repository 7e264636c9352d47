/*
 * Pins down the helpers that turn numbers, hex digits and characters into strings of binary digits
 * and back, mostly through tables of edge cases. Bad input is treated differently by each:
 * BitsToInt reports a failure, HexToBits skips what it does not know, and a width of zero or less
 * gives an empty string.
 */
#include "core/convert/bit_strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "core/integer_parse.h"
#include "support/core_values.h"

using test_support::FailureText;

namespace {

TEST(BitStrings, PowerOfMultipliesAndWrapsAt32Bits) {
    // A negative exponent gives 1, like exponent 0. Results keep their low 32 bits: 2^31 becomes
    // INT_MIN, 2^32 becomes 0, and 10^10 less 2 * 2^32 is 1410065408.
    const struct { int base; int exponent; int expected; } cases[] = {
        {2, 0, 1},           {2, 23, 8388608},  {7, -3, 1},   {0, 0, 1},       {3, 4, 81},
        {5, 1, 5},           {-2, 3, -8},       {-3, 2, 9},   {2, 31, INT_MIN}, {2, 32, 0},
        {10, 10, 1410065408}, {7, INT_MIN, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + "^" + std::to_string(c.exponent));
        EXPECT_EQ(core::PowerOf(c.base, c.exponent), c.expected);
    }
}

TEST(BitStrings, BitsToIntWeighsEachDigitByItsPosition) {
    // Digits above 1 are accepted and weighed like the others: "12" is 1 * 2 + 2 = 4. With 33
    // digits the leading 1 weighs 2^32, which wraps to 0.
    const struct { std::string bits; int expected; } cases[] = {
        {"", 0},
        {"0", 0},
        {"1", 1},
        {"101", 5},
        {"0001", 1},
        {"1000", 8},
        {"12", 4},
        {"9", 9},
        {std::string(24, '1'), 16777215},
        {"1" + std::string(31, '0'), INT_MIN},
        {"1" + std::string(32, '0'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(core::BitsToInt(c.bits).failure, std::nullopt);
        EXPECT_EQ(core::BitsToInt(c.bits).value, c.expected);
    }
}

TEST(BitStrings, BitsToIntNamesTheFirstBadCharacterFromTheEnd) {
    // Reading starts at the last character, so "ab" is reported for its b. A sign or a space is
    // not accepted either.
    const struct { const char* bits; const char* message; } cases[] = {
        {"1x", "\"x\" is an invalid integer"},
        {"x1", "\"x\" is an invalid integer"},
        {"ab", "\"b\" is an invalid integer"},
        {"-1", "\"-\" is an invalid integer"},
        {"$1", "\"$\" is an invalid integer"},
        {"1 ", "\" \" is an invalid integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(FailureText(core::BitsToInt(c.bits).failure), c.message);
    }
}

TEST(BitStrings, HexToBitsGivesFourBitsPerUpperCaseDigit) {
    // Characters other than 0 to 9 and A to F add nothing and do not stop the rest: "C 4" gives
    // the bits of C and of 4. Lower-case digits are skipped as well.
    const struct { const char* hex; const char* expected; } cases[] = {
        {"F", "1111"},
        {"0A", "00001010"},
        {"f", ""},
        {"", ""},
        {"0123456789ABCDEF",
         "0000000100100011010001010110011110001001101010111100110111101111"},
        {"A.b", "1010"},
        {"C 4", "11000100"},
        {"G", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(core::HexToBits(c.hex), c.expected);
    }
}

TEST(BitStrings, IntToBitsKeepsTheLowBitsAtTheExactWidth) {
    // High bits that do not fit are dropped: 20 is 10100, and four bits keep 0100. Beyond 32 bits
    // the padding is zeros even for a negative value, so -1 in 40 is not all ones.
    const struct { int value; int width; std::string expected; } cases[] = {
        {1, 4, "0001"},
        {31, 4, "1111"},
        {20, 4, "0100"},
        {-1, 4, "1111"},
        {5, 3, "101"},
        {0, 1, "0"},
        {1, 0, ""},
        {1, -3, ""},
        {INT_MIN, 32, "1" + std::string(31, '0')},
        {-1, 40, std::string(8, '0') + std::string(32, '1')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.width));
        EXPECT_EQ(core::IntToBits(c.value, c.width), c.expected);
    }
}

TEST(BitStrings, CharCodesToBitsGivesTheLowBitsOfEachCode) {
    // The character's code counts, not the digit it shows: "8" is code 56, 111000, so three bits
    // give 000. Codes from 128 up must be taken as unsigned, or "\x80" in 9 bits would start with
    // a 1.
    const struct { std::string text; int width; const char* expected; } cases[] = {
        {"3", 3, "011"},  {"12", 3, "001010"}, {"", 3, ""},      {"0", 3, "000"},
        {"5", 3, "101"},  {"7", 3, "111"},     {"8", 3, "000"},  {"9", 3, "001"},
        {"A", 3, "001"},  {"F", 3, "110"},     {"5", 0, ""},     {"5", -1, ""},
        {"A", 10, "0001000001"}, {"\xff", 8, "11111111"}, {"\x80", 9, "010000000"},
        {std::string(1, '\0'), 2, "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        EXPECT_EQ(core::CharCodesToBits(c.text, c.width), c.expected);
    }
}

TEST(BitStrings, CharCodesToBitsMatchesIntToBitsForEveryCode) {
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        // Where char is signed, codes from 128 up become negative here, and the result must still
        // match the plain number.
        const std::string text(1, static_cast<char>(code));
        EXPECT_EQ(core::CharCodesToBits(text, 8), core::IntToBits(code, 8));
        EXPECT_EQ(core::CharCodesToBits(text, 3), core::IntToBits(code, 3));
    }
}

}  // namespace
