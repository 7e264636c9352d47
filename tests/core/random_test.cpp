/*
 * Checks the random generator and the hex digits drawn from it: form, dependence on the seed,
 * spread and range. Fixed seeds make the statistical tests give the same result on every run. The
 * last test deals with the shared generator, whose seed comes from the clock and so has to be
 * found by trying each possible tick.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "support/core_values.h"

using test_support::FromSeed;

namespace {

const std::string kHexDigits = "0123456789abcdef";

// Fixes the count at 32, leaving a function of the generator alone, which is the shape FromSeed is
// given here.
std::string ThirtyTwoDigits(core::Random& random) { return core::RandomHexDigits(random, 32); }

}  // namespace

TEST(RandomHexDigits, GivesTheCountAskedOfLowerCaseDigits) {
    core::Random random;
    random.Seed(9);
    // A count of 0 must give an empty string. The generator is not reseeded between counts, so
    // each string continues the same sequence.
    for (const int count : {0, 1, 32, 96}) {
        const std::string digits = core::RandomHexDigits(random, count);
        EXPECT_EQ(digits.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(digits.find_first_not_of(kHexDigits), std::string::npos) << digits;
    }
}

TEST(RandomHexDigits, FollowsTheSeed) {
    EXPECT_EQ(FromSeed(1234, ThirtyTwoDigits), FromSeed(1234, ThirtyTwoDigits));
    std::set<std::string> lines;
    // The set drops duplicates, so a size of 20 means that no two seeds gave the same digits.
    for (std::uint32_t seed = 0; seed < 20; ++seed) lines.insert(FromSeed(seed, ThirtyTwoDigits));
    EXPECT_EQ(lines.size(), 20u);
}

// Over many draws every digit comes up, each about as often as the others.
TEST(RandomHexDigits, DrawsAllSixteenDigitsEvenly) {
    core::Random random;
    random.Seed(2024);
    std::array<int, 16> counts{};
    const std::string digits = core::RandomHexDigits(random, 16 * 1000);
    // at() throws if find() returns npos, so a character that is not a lower-case hex digit fails
    // the test and does not write outside the array.
    for (const char c : digits) ++counts.at(kHexDigits.find(c));
    for (int digit = 0; digit < 16; ++digit) {
        SCOPED_TRACE(kHexDigits[digit]);
        // 16000 draws over 16 digits average 1000 each, with a standard deviation near 31, so the
        // limits lie almost five deviations away.
        EXPECT_GT(counts[digit], 850);
        EXPECT_LT(counts[digit], 1150);
    }
}

TEST(Random, DrawsStayInRangeAndReachEveryValue) {
    core::Random random;
    random.Seed(77);
    for (const int n : {1, 2, 16, 100}) {
        std::set<int> seen;
        // With 50 draws per possible value, a fair generator misses a given one with a chance of
        // about e^-50.
        for (int draw = 0; draw < 50 * n; ++draw) {
            const int value = random.Draw(n);
            ASSERT_GE(value, 0);
            ASSERT_LT(value, n);
            seen.insert(value);
        }
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(n)) << "n = " << n;
    }
}

TEST(Random, ReseedingTheSharedGeneratorUsesTheClock) {
    const std::uint32_t before = core::MillisecondTicks();
    const std::string digits = core::RandomHexDigits(core::ReseededSharedRandom(), 32);
    const std::uint32_t after = core::MillisecondTicks();
    bool fromTheClock = false;
    // The seed was read at some tick between the two clock readings, so each tick in that span is
    // tried. Comparing with != lets the loop pass the point where the 32-bit counter wraps to 0; a
    // < test would stop at once there.
    for (std::uint32_t tick = before; tick != after + 1; ++tick) fromTheClock |= digits == FromSeed(tick, ThirtyTwoDigits);
    EXPECT_TRUE(fromTheClock);
}
