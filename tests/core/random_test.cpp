#include "core/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

const std::string kHexDigits = "0123456789abcdef";

std::string DigitsFromSeed(std::uint32_t seed, int count) {
    core::Random random;
    random.Seed(seed);
    return core::RandomHexDigits(random, count);
}

}  // namespace

TEST(RandomHexDigits, DrawsEachDigitOnItsOwn) {
    core::Random replay;
    replay.Seed(42);
    std::string expected;
    for (int i = 0; i < 96; ++i) expected += kHexDigits[replay.Draw(16)];
    EXPECT_EQ(DigitsFromSeed(42, 96), expected);
}

TEST(RandomHexDigits, FollowsTheSeed) {
    EXPECT_EQ(DigitsFromSeed(1234, 32), DigitsFromSeed(1234, 32));
    std::set<std::string> lines;
    for (std::uint32_t seed = 0; seed < 20; ++seed) lines.insert(DigitsFromSeed(seed, 32));
    EXPECT_EQ(lines.size(), 20u);
}

TEST(RandomHexDigits, UsesAllSixteenLowerCaseDigits) {
    std::set<char> seen;
    for (std::uint32_t seed = 0; seed < 8; ++seed)
        for (const char c : DigitsFromSeed(seed, 32)) seen.insert(c);
    EXPECT_EQ(seen, std::set<char>(kHexDigits.begin(), kHexDigits.end()));
}
