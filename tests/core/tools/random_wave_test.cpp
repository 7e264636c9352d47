/*
 * Checks that a random wave is 32 lower-case hex digits, repeatable from a seed and seeded from
 * the clock when no generator is given, and that WaveformLine puts a prefix before it.
 */
#include "core/tools/random_wave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/core_values.h"

using test_support::FromSeed;

namespace {

const std::string kHexDigits = "0123456789abcdef";

std::string WaveFromSeed(std::uint32_t seed) { return FromSeed(seed, core::MakeRandomWave); }

}  // namespace

TEST(RandomWave, MakesThirtyTwoLowerCaseDigits) {
    const std::string waves[] = {WaveFromSeed(3), WaveFromSeed(0xffffffffu), core::MakeRandomWave()};
    for (const std::string& wave : waves) {
        SCOPED_TRACE(wave);
        EXPECT_EQ(wave.size(), 32u);
        EXPECT_EQ(wave.find_first_not_of(kHexDigits), std::string::npos);
    }
}

TEST(RandomWave, EverySampleTakesEveryValueOverManyWaves) {
    // Each of the 32 places must show all 16 digits within the helper's 400 draws, which start
    // from a fixed seed.
    EXPECT_EQ(test_support::ValuesTakenPerPlace(core::MakeRandomWave, 32), std::vector<std::size_t>(32, 16));
}

TEST(RandomWave, FollowsTheSeedAndTheClockSeedsIt) {
    EXPECT_EQ(WaveFromSeed(99), WaveFromSeed(99));
    EXPECT_NE(WaveFromSeed(99), WaveFromSeed(100));
    EXPECT_TRUE(test_support::SeededFromTheClock(core::MakeRandomWave, core::MakeRandomWave));
}

TEST(WaveformLine, PrefixesTheDigits) {
    const std::string digits = WaveFromSeed(11);
    const std::string line = core::WaveformLine(digits);
    // Seven characters of prefix and 32 digits make 39.
    EXPECT_EQ(line.size(), 39u);
    EXPECT_EQ(line, "-- 000:" + digits);
}
