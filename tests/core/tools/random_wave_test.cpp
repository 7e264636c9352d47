#include "core/tools/random_wave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

const std::string kHexDigits = "0123456789abcdef";

std::string WaveFromSeed(std::uint32_t seed) {
    core::Random random;
    random.Seed(seed);
    return core::MakeRandomWave(random);
}

}  // namespace

TEST(RandomWave, MakesThirtyTwoLowerCaseDigits) {
    const std::string waves[] = {WaveFromSeed(3), WaveFromSeed(0xffffffffu), core::MakeRandomWave()};
    for (const std::string& wave : waves) {
        SCOPED_TRACE(wave);
        EXPECT_EQ(wave.size(), 32u);
        EXPECT_EQ(wave.find_first_not_of(kHexDigits), std::string::npos);
    }
}

TEST(RandomWave, DrawsOneDigitPerSample) {
    core::Random replay;
    replay.Seed(99);
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += kHexDigits[replay.Draw(16)];
    EXPECT_EQ(WaveFromSeed(99), expected);
}

TEST(RandomWave, FollowsTheSeed) {
    EXPECT_EQ(WaveFromSeed(5678), WaveFromSeed(5678));
    std::set<std::string> waves;
    for (std::uint32_t seed = 0; seed < 20; ++seed) waves.insert(WaveFromSeed(seed));
    EXPECT_EQ(waves.size(), 20u);
}

TEST(RandomWave, UsesAllSixteenDigits) {
    std::set<char> seen;
    for (std::uint32_t seed = 0; seed < 8; ++seed)
        for (const char c : WaveFromSeed(seed)) seen.insert(c);
    EXPECT_EQ(seen.size(), 16u);
}

TEST(WaveformLine, PrefixesTheDigits) {
    const std::string digits = WaveFromSeed(11);
    const std::string line = core::WaveformLine(digits);
    EXPECT_EQ(line.size(), 39u);
    EXPECT_EQ(line, "-- 000:" + digits);
}
