#include "core/cart/one_shot_attacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cart/instruments.h"
#include "core/cart/level_copies.h"
#include "core/cart/note_sounds.h"
#include "support/drum_loop.h"

namespace {

using test_support::DrumLoop;
using test_support::Hit;
using test_support::kDrumLoopBytesPerTick;

std::uint32_t Steps(const std::vector<int>& steps) {
    std::uint32_t bits = 0;
    for (int step : steps) bits |= 1u << step;
    return bits;
}

TEST(NoisyHitSteps, FindsTheNoisyHitsInsideAOneShotAfterItsStart) {
    const struct {
        std::string name;
        double ticks;
        std::vector<test_support::LoopHit> hits;
        int ticksPerStep;
        std::uint32_t expected;
    } cases[] = {
        {"a kick alone", 28, {}, 1, 0},
        {"hi-hats at ticks 12 and 20", 28, {{12, Hit::Noise}, {20, Hit::Noise}}, 1, Steps({12, 20})},
        {"a hi-hat on the kick's own attack", 28, {{4, Hit::Noise}}, 1, 0},
        {"a hi-hat at tick 8, as soon as one counts", 28, {{8, Hit::Noise}}, 1, Steps({8})},
        {"a tone laid over the kick", 28, {{14, Hit::Tone}}, 1, 0},
        {"a tone and a hi-hat", 28, {{10, Hit::Tone}, {18, Hit::Noise}}, 1, Steps({18})},
        {"a long loop, two ticks a step", 56, {{24, Hit::Noise}, {40, Hit::Noise}}, 2, Steps({12, 20})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::NoisyHitSteps(DrumLoop(c.ticks, c.hits).data, kDrumLoopBytesPerTick, c.ticksPerStep), c.expected);
    }
    EXPECT_EQ(core::NoisyHitSteps({}, kDrumLoopBytesPerTick, 1), 0u);
    EXPECT_EQ(core::NoisyHitSteps(std::vector<std::int8_t>(4000, 0), kDrumLoopBytesPerTick, 1), 0u);
}

TEST(NoisyHitSteps, AreWhatAOneShotsInstrumentPlays) {
    const core::ModuleSample loop = DrumLoop(28, {{12, Hit::Noise}, {20, Hit::Noise}});
    EXPECT_EQ(core::MakeInstrument(loop, 428).noisyHits, Steps({12, 20}));
    // Played an octave lower, the hits come twice as late, at two ticks a step.
    EXPECT_EQ(core::InstrumentAt(loop, core::MakeInstrument(loop, 428), 856).noisyHits, Steps({12, 20}));
    core::ModuleSample looped = loop;
    looped.loopStart = 0;
    looped.loopLength = looped.length;  // a looped sample holds one sound, repeated
    EXPECT_EQ(core::MakeInstrument(looped, 428).noisyHits, 0u);
}

core::Instrument ToneWithHits() {
    core::Instrument instrument;
    for (int k = 0; k < core::kWavePoints; ++k) instrument.wave[static_cast<std::size_t>(k)] = k < 16 ? 15 : 0;  // a full square
    instrument.levels.fill(12);
    instrument.noisyHits = Steps({3, 9});
    return instrument;
}

TEST(SfxBytes, PlaysATonesNoisyHitsOnTheNoiseWave) {
    core::Instrument instrument = ToneWithHits();
    const auto withNoise = core::SfxBytes(instrument, 5, 2);
    for (int step = 0; step < core::kSfxSteps; ++step) {
        SCOPED_TRACE(step);
        const bool hit = step == 3 || step == 9;
        EXPECT_EQ(withNoise[2 * step] >> 4, hit ? 2 : 5);
        EXPECT_EQ(withNoise[2 * step] & 0x0F, 15 - 12);  // a full square is as strong as the noise
    }
    // A weaker wave: the noise plays at the level that sounds as loud.
    for (int k = 0; k < core::kWavePoints; ++k) instrument.wave[static_cast<std::size_t>(k)] = k < 16 ? 11 : 4;
    const auto weaker = core::SfxBytes(instrument, 5, 2);
    EXPECT_EQ(weaker[2 * 3] & 0x0F, 15 - 6);   // 12 x 3.5 / 7.5, rounded
    EXPECT_EQ(weaker[2 * 4] & 0x0F, 15 - 12);
    // Without a noise wave in the bank, or for a noise sample, every step plays its own wave.
    for (const auto& bytes : {core::SfxBytes(instrument, 5), core::SfxBytes(instrument, 5, -1)})
        for (int step = 0; step < core::kSfxSteps; ++step) EXPECT_EQ(bytes[2 * step], 0x53) << step;
    instrument.noise = true;
    EXPECT_EQ(core::SfxBytes(instrument, 2, 2)[2 * 3], 0x23);
}

TEST(NoisyHits, MoveWithTheStepsOfACopy) {
    const core::Instrument instrument = ToneWithHits();
    // A copy at another level keeps them; one starting two steps late has them two steps later.
    EXPECT_EQ(core::ShapedInstrument(instrument, {.scale = 8})->noisyHits, Steps({3, 9}));
    EXPECT_EQ(core::ShapedInstrument(instrument, {.delaySteps = 2})->noisyHits, Steps({5, 11}));
    // Retriggered every 5 ticks: the sound starts again at steps 5 and 10, and so do its hits.
    EXPECT_EQ(core::Retriggered(instrument, 5, 2).noisyHits, Steps({3, 5 + 3, 10 + 3, 10 + 9}));
    // A release fades the tone alone.
    EXPECT_EQ(core::Released(instrument, {1.0, 0.5, 0.0}, 0).noisyHits, 0u);
}

}  // namespace
