#include "core/tools/random_wave.h"

#include <gtest/gtest.h>

#include <cstdint>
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

TEST(RandomWave, IsThirtyTwoDigitsOfTheGivenGenerator) {
    core::Random replay;
    replay.Seed(99);
    EXPECT_EQ(WaveFromSeed(99), core::RandomHexDigits(replay, 32));
}

TEST(WaveformLine, PrefixesTheDigits) {
    const std::string digits = WaveFromSeed(11);
    const std::string line = core::WaveformLine(digits);
    EXPECT_EQ(line.size(), 39u);
    EXPECT_EQ(line, "-- 000:" + digits);
}
