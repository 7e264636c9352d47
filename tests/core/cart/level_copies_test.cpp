#include "core/cart/level_copies.h"

#include <gtest/gtest.h>

namespace {

core::Instrument Envelope(std::initializer_list<int> levels) {
    core::Instrument instrument;
    int step = 0;
    for (const int level : levels) instrument.levels[static_cast<std::size_t>(step++)] = static_cast<std::uint8_t>(level);
    return instrument;
}

TEST(LevelCopies, ScaleEveryStepRoundedAndAtMostFifteen) {
    const core::Instrument base = Envelope({15, 8, 3, 0});
    const struct {
        int scale;
        std::array<int, 4> levels;
    } cases[] = {{15, {15, 8, 3, 0}}, {7, {7, 4, 1, 0}}, {0, {0, 0, 0, 0}}, {30, {15, 15, 6, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const core::Instrument scaled = core::ScaledInstrument(base, c.scale);
        for (int step = 0; step < 4; ++step) EXPECT_EQ(scaled.levels[step], c.levels[step]);
    }
    EXPECT_EQ(core::LargestUsefulScale(Envelope({15, 3})), 15);
    EXPECT_EQ(core::LargestUsefulScale(Envelope({8, 3})), 29);  // 8 x 29 / 15 rounds to 15
    EXPECT_EQ(core::LargestUsefulScale(Envelope({0})), 15);
}

TEST(LevelCopies, ADelayPutsSilentStepsFirstAndMovesTheLoopWithTheEnvelope) {
    core::Instrument looped = Envelope({15, 12, 9, 6});
    looped.volumeLoopStart = 2;
    looped.volumeLoopSize = 2;
    const auto late = core::ShapedInstrument(looped, {.scale = 15, .delaySteps = 3});
    ASSERT_TRUE(late);
    const std::array<int, 7> levels{0, 0, 0, 15, 12, 9, 6};
    for (int step = 0; step < 7; ++step) EXPECT_EQ(late->levels[step], levels[step]) << step;
    EXPECT_EQ(late->volumeLoopStart, 5);
    EXPECT_EQ(late->volumeLoopSize, 2);
    looped.volumeLoopStart = 14;
    EXPECT_FALSE(core::ShapedInstrument(looped, {.scale = 15, .delaySteps = 3})) << "a loop cannot start past step 15";
    const auto quieter = core::ShapedInstrument(Envelope({15, 12}), {.scale = 5, .delaySteps = 1});
    ASSERT_TRUE(quieter);
    EXPECT_EQ(quieter->levels[0], 0);
    EXPECT_EQ(quieter->levels[1], 5);
    EXPECT_EQ(quieter->levels[2], 4);
}

TEST(LevelCopies, AreMadeOnceEachUpToSixtyThreeThenTheNearestMadeServes) {
    const core::Instrument base = Envelope({15});
    core::LevelCopies copies(60);
    EXPECT_EQ(copies.CopyOf(1, {7, 0}, base)->number, 60);
    EXPECT_EQ(copies.CopyOf(2, {7, 0}, base)->number, 61);
    EXPECT_EQ(copies.CopyOf(1, {7, 0}, base)->number, 60) << "asked again, the same copy";
    EXPECT_EQ(copies.CopyOf(1, {3, 0}, base)->number, 62);
    EXPECT_EQ(copies.CopyOf(1, {12, 0}, base)->number, 63);
    EXPECT_TRUE(copies.Full());
    const auto nearest = copies.CopyOf(1, {4, 0}, base);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->number, 62);
    EXPECT_EQ(nearest->shape.scale, 3);
    EXPECT_FALSE(copies.CopyOf(3, {5, 0}, base)) << "no copy of sample 3 to fall back on";
    EXPECT_FALSE(copies.CopyOf(2, {14, 0}, base)) << "the sample itself is nearer than its copy at 7";
    EXPECT_FALSE(copies.CopyOf(1, {7, 2}, base)) << "no copy of sample 1 with that delay";
    ASSERT_EQ(copies.Made().size(), 4u);
    EXPECT_EQ(copies.Made()[0].levels[0], 7);
}

}  // namespace
