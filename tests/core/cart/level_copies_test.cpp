/*
 * Checks the copies made of an instrument with its volume levels scaled, delayed or faded, and the
 * store that numbers them. ScaledInstrument and ShapedInstrument are tested on short level lists,
 * step by step; ShapedInstrument gives an empty result where no copy can be made. LevelCopies
 * keeps state between calls: a shape gets its number when it is first asked for, so the order of
 * the CopyOf calls is part of what these tests check.
 */
#include "core/cart/level_copies.h"

#include <gtest/gtest.h>

namespace {

// Fills the levels from step 0 and leaves the later steps and the other fields as a default
// Instrument has them. The index is not checked, so the list must not be longer than the levels.
core::Instrument Envelope(std::initializer_list<int> levels) {
    core::Instrument instrument;
    int step = 0;
    for (const int level : levels) instrument.levels[static_cast<std::size_t>(step++)] = static_cast<std::uint8_t>(level);
    return instrument;
}

TEST(LevelCopies, ScaleEveryStepRoundedAndAtMostFifteen) {
    const core::Instrument base = Envelope({15, 8, 3, 0});
    // A level becomes level x scale / 15, rounded and cut at 15: at scale 7 the 8 gives 3.73, so
    // 4, and the 3 gives 1.4, so 1; at scale 30 the 8 gives 16, so 15.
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
    // A silent envelope has no peak to work a limit out from; 15, the scale that changes nothing,
    // is expected.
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
    // Scale and delay together: 12 x 5 / 15 = 4, found one step later than in the envelope.
    const auto quieter = core::ShapedInstrument(Envelope({15, 12}), {.scale = 5, .delaySteps = 1});
    ASSERT_TRUE(quieter);
    EXPECT_EQ(quieter->levels[0], 0);
    EXPECT_EQ(quieter->levels[1], 5);
    EXPECT_EQ(quieter->levels[2], 4);
}

TEST(LevelCopies, AFadeLowersEachStepByItsTimeIntoTheFadeDownToSilence) {
    // Each step's level at the middle of the step: a fade of 20 loses 2 of 15 every tick, from
    // `fadeFrom` ticks after the note's start. A fade that would not reach silence in 30 steps
    // takes slower steps (`slowed`, SFX speed), down to five ticks a step.
    const struct {
        const char* name;
        int speed;  // SFX speed: a step lasts 1 - speed ticks
        core::CopyShape shape;
        std::array<int, 8> levels;
        int slowed;
    } cases[] = {
        {"from the first tick", 0, {.fade = 20, .fadeFrom = 1}, {15, 14, 12, 10, 8, 6, 4, 2}, 0},
        {"after a row of 3 ticks held", 0, {.fade = 20, .fadeFrom = 3}, {15, 15, 15, 14, 12, 10, 8, 6}, 0},
        {"steps of two ticks", -1, {.fade = 20, .fadeFrom = 1}, {15, 11, 7, 3, 0, 0, 0, 0}, -1},
        {"scaled first", 0, {.scale = 10, .fade = 20, .fadeFrom = 1}, {10, 9, 8, 7, 5, 4, 3, 1}, 0},
        {"silent after 31 ticks: two ticks a step", 0, {.fade = 5, .fadeFrom = 1}, {15, 14, 13, 12, 11, 10, 9, 8}, -1},
        {"the slowest fade, at five ticks a step", 0, {.fade = 1, .fadeFrom = 0}, {15, 14, 14, 13, 13, 12, 12, 11}, -4},
        {"down to a floor of 9, held after", 0, {.fade = 20, .fadeFrom = 1, .floor = 9}, {15, 14, 12, 10, 9, 9, 9, 9}, 0},
        {"a rise from silence sounds from its first step", 0, {.fade = -8, .fadeFrom = 0, .floor = 0}, {1, 1, 2, 3, 4, 4, 5, 6}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::Instrument base;
        // With the levels flat at 15 the numbers show the fade alone. In the first case step 2 has
        // its middle at tick 2.5, which is 1.5 ticks into the fade: 15 - 1.5 x 2 = 12.
        base.levels.fill(15);
        base.sfxSpeed = c.speed;
        const auto faded = core::ShapedInstrument(base, c.shape);
        ASSERT_TRUE(faded);
        for (int step = 0; step < 8; ++step) EXPECT_EQ(faded->levels[step], c.levels[step]) << step;
        EXPECT_EQ(faded->sfxSpeed, c.slowed);
    }
    // This fade needs 31 ticks, so steps last two ticks. The new step 1 takes the 10 of tick 2 and
    // skips the 5 of tick 1: 10 x (1 - 2 x 5 / 150) = 9.3.
    core::Instrument attack = Envelope({15, 5, 10, 10});
    const auto slowed = core::ShapedInstrument(attack, {.fade = 5, .fadeFrom = 1});
    ASSERT_TRUE(slowed);
    EXPECT_EQ(slowed->levels[0], 15) << "ticks 0 and 1";
    EXPECT_EQ(slowed->levels[1], 9) << "ticks 2 and 3: the level of tick 2, faded by 2 ticks of 5 / 150";

    // A volume loop would sound again with levels from before the fade's end: a loop that starts
    // after it keeps its steps (silent here), one that starts before leaves no copy to make.
    core::Instrument looped = Envelope({15, 15, 15, 15, 15, 15, 15, 15, 15, 15});
    looped.volumeLoopStart = 8;
    looped.volumeLoopSize = 2;
    // A fade of 30 loses 3 of 15 a tick and is silent at tick 6, before the loop at step 8. A fade
    // of 10 loses 1 a tick, so step 8 still has half its level.
    const auto silenced = core::ShapedInstrument(looped, {.fade = 30, .fadeFrom = 1});
    ASSERT_TRUE(silenced);
    EXPECT_EQ(silenced->volumeLoopStart, 8);
    EXPECT_EQ(silenced->levels[8], 0);
    EXPECT_EQ(silenced->levels[9], 0);
    EXPECT_FALSE(core::ShapedInstrument(looped, {.fade = 10, .fadeFrom = 1})) << "the loop still sounds at step 8";

    // Starting at 60 leaves the four numbers up to 63, so the store is full after four different
    // shapes.
    core::LevelCopies copies(60);
    const core::Instrument flat = Envelope({15, 15, 15});
    EXPECT_EQ(copies.CopyOf(1, {.fade = 30, .fadeFrom = 1}, flat)->number, 60);
    EXPECT_EQ(copies.CopyOf(1, {.fade = 30, .fadeFrom = 3}, flat)->number, 61) << "a fade that starts later is another copy";
    EXPECT_EQ(copies.CopyOf(1, {.fade = 30, .fadeFrom = 1}, flat)->number, 60);
    EXPECT_EQ(copies.CopyOf(1, {.scale = 7}, flat)->number, 62);
    EXPECT_EQ(copies.CopyOf(1, {.scale = 8}, flat)->number, 63);
    EXPECT_FALSE(copies.CopyOf(1, {.scale = 8, .fade = 12, .fadeFrom = 1}, flat)) << "full, and no copy with that fade";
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
    // With the store full, the copy of sample 1 nearest to scale 4 serves: 3 is one away, 7 is
    // three. The shape returned is the copy's own, which tells the caller the scale it really got.
    const auto nearest = copies.CopyOf(1, {4, 0}, base);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->number, 62);
    EXPECT_EQ(nearest->shape.scale, 3);
    EXPECT_FALSE(copies.CopyOf(3, {5, 0}, base)) << "no copy of sample 3 to fall back on";
    EXPECT_FALSE(copies.CopyOf(2, {14, 0}, base)) << "the sample itself is nearer than its copy at 7";
    EXPECT_FALSE(copies.CopyOf(1, {7, 2}, base)) << "no copy of sample 1 with that delay";
    // The calls that were refused or served by an older copy have added nothing to the list.
    ASSERT_EQ(copies.Made().size(), 4u);
    EXPECT_EQ(copies.Made()[0].levels[0], 7);
}

}  // namespace
