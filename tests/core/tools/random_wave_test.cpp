#include "core/tools/random_wave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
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
    std::vector<std::set<char>> seen(32);
    core::Random random;
    random.Seed(8);
    for (int draw = 0; draw < 400; ++draw) {
        const std::string wave = core::MakeRandomWave(random);
        for (std::size_t i = 0; i < wave.size() && i < seen.size(); ++i) seen[i].insert(wave[i]);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].size(), 16u) << "sample " << i;
}

TEST(RandomWave, FollowsTheSeedAndTheClockSeedsIt) {
    EXPECT_EQ(WaveFromSeed(99), WaveFromSeed(99));
    EXPECT_NE(WaveFromSeed(99), WaveFromSeed(100));
    const std::uint32_t before = core::MillisecondTicks();
    const std::string wave = core::MakeRandomWave();
    const std::uint32_t after = core::MillisecondTicks();
    bool fromTheClock = false;
    for (std::uint32_t tick = before; tick != after + 1; ++tick) fromTheClock |= wave == WaveFromSeed(tick);
    EXPECT_TRUE(fromTheClock);
}

TEST(WaveformLine, PrefixesTheDigits) {
    const std::string digits = WaveFromSeed(11);
    const std::string line = core::WaveformLine(digits);
    EXPECT_EQ(line.size(), 39u);
    EXPECT_EQ(line, "-- 000:" + digits);
}
