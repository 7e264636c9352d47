#include "core/cart/instruments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>

#include "core/convert/bit_strings.h"
#include "core/convert/tic_row.h"
#include "core/module/load_module.h"
#include "core/module/pattern_view.h"

namespace {

using Bytes = std::vector<std::int8_t>;

// `count` bytes of a wave of `period` bytes: f(phase 0..1) scaled by `amplitude`, plus `offset`.
template <typename Shape>
Bytes Periodic(double period, int count, double amplitude, Shape shape, double offset = 0) {
    // The caller must keep offset plus or minus amplitude within -128..127, because this helper
    // rounds but does not clamp. An amplitude of 10 with offset 100 gives a square of 110 and 90.
    Bytes bytes;
    for (int i = 0; i < count; ++i) {
        // The position is divided by the period before the whole cycles are dropped, so a
        // fractional period such as 37.5 keeps its exact phase from cycle to cycle instead of
        // drifting.
        const double phase = std::fmod(i / period, 1.0);
        bytes.push_back(static_cast<std::int8_t>(std::lround(offset + amplitude * shape(phase))));
    }
    return bytes;
}

// Sine and Square take a phase within one cycle, while SineAt and SawAt further down take a byte
// index and a period; mixing them up gives a wave of the wrong length.
double Sine(double phase) { return std::sin(2 * std::numbers::pi * phase); }
// The high half comes first, which is why the expected wave digits of a square start with f. Phase
// 0.5 itself is already low, so 32 bytes split into exactly 16 and 16.
double Square(double phase) { return phase < 0.5 ? 1 : -1; }

// The bytes passed in are the whole sample, not just its loop: with a loopStart above 0 the part
// before it is an attack, and the loop runs from there to the end of the data.
core::ModuleSample Looped(Bytes loop, int volume = 64, int loopStart = 0) {
    core::ModuleSample sample;
    sample.volume = volume;
    sample.loopStart = loopStart;
    // Both lengths are read before the bytes are moved into the sample; after the move the
    // vector's size could no longer be relied on.
    sample.loopLength = static_cast<int>(loop.size()) - loopStart;
    sample.length = static_cast<int>(loop.size());
    sample.data = std::move(loop);
    return sample;
}

core::ModuleSample OneShot(Bytes data, int volume = 64) {
    core::ModuleSample sample;
    sample.volume = volume;
    // A loop of two bytes is how ProTracker modules mark a sample that does not loop, so this
    // value is what makes the sample a one-shot.
    sample.loopLength = 2;
    sample.length = static_cast<int>(data.size());
    sample.data = std::move(data);
    return sample;
}

// Bytes that pass for noise: a fixed linear congruential sequence.
Bytes NoiseBytes(int count, int amplitude) {
    Bytes bytes;
    std::uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which is the modulus this sequence relies on.
        state = state * 1103515245u + 12345u;
        // The upper 16 bits are used because the low bits of such a sequence repeat quickly. With
        // amplitude 100 the remainder is 0..200 and becomes -100..100; the cast to int has to come
        // before the subtraction, which would wrap below zero if done unsigned.
        bytes.push_back(static_cast<std::int8_t>(static_cast<int>((state >> 16) % (2 * amplitude + 1)) - amplitude));
    }
    return bytes;
}

// `count` bytes of f(i), rounded and kept within a byte.
template <typename Shape>
Bytes Sampled(int count, Shape shape) {
    Bytes bytes;
    // The shape is called once per byte in rising order, and some callers depend on it: the noise
    // generator and the gliding sine carry state from one call to the next. The long literals
    // match what lround returns, as clamp needs one type for its three arguments.
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::int8_t>(std::clamp(std::lround(shape(i)), -128L, 127L)));
    return bytes;
}

double SineAt(double i, double period) { return std::sin(2 * std::numbers::pi * i / period); }
// Rises from -1 at the start of a cycle to just under 1, then drops back at once. That single
// steep fall is what the averaging test counts.
double SawAt(double i, double period) { return 2 * std::fmod(i / period, 1.0) - 1; }

// A fixed sequence of values in -1..1.
class Draws {
public:
    double Next() {
        m_state = m_state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves a value of 0 to 2^24 - 1; divided by 2^23 and lowered by
        // 1 it spans -1 up to just below 1.
        return (m_state >> 8) / double(1 << 23) - 1;
    }

private:
    // The seed is fixed, so each new object repeats the same sequence and a test's noise is the
    // same on each run.
    std::uint32_t m_state = 777;
};

// Noise whose level follows `level(i)`; `highPass` keeps only its changes from byte to byte, as a
// hi-hat's sound lies mostly in the high frequencies.
template <typename Level>
Bytes NoiseOf(int count, bool highPass, Level level) {
    // A new generator per call means that two calls with the same arguments give the same bytes.
    Draws draws;
    double previous = 0;
    return Sampled(count, [&](int i) {
        const double value = draws.Next();
        // The difference of two values in -1..1 can reach 2, so it is halved to bring the
        // high-passed noise back to the range of the plain one.
        const double out = highPass ? 0.5 * (value - previous) : value;
        // Stores the raw value, not the filtered one, and only after the output is computed;
        // stored earlier, the difference would be zero for each byte.
        previous = value;
        return 120 * level(i) * out;
    });
}

// True when `cycleBytes` is within half a semitone of `expected`.
bool WithinHalfASemitone(double cycleBytes, double expected) {
    // A semitone is 1/12 of an octave, so half of one is 1/24 on the log2 scale, the same distance
    // up and down: for 60 bytes, about 58.3 to 61.8 passes. The test for a positive cycle comes
    // first, so a cycle of 0 fails here instead of reaching the logarithm.
    return cycleBytes > 0 && std::abs(std::log2(cycleBytes / expected)) < 1.0 / 24;
}

// Bytes a sample plays in one 60 Hz tick at period 428.
const double kBytesPerTickAt428 = core::kAmigaClock / (428 * 60.0);

core::Wave WaveOf(const char* digits) {
    core::Wave wave{};
    // Reads one hex digit per point, so the string must hold at least 32 of them; a shorter one
    // would be read past its end, and a character that is no hex digit makes stoi throw.
    for (int k = 0; k < core::kWavePoints; ++k) wave[k] = static_cast<std::uint8_t>(std::stoi(std::string(1, digits[k]), nullptr, 16));
    return wave;
}

// A square of `duty` high points out of 32.
core::Wave Duty(int duty) {
    // The points start at 0 and the first `duty` become 15, so different duties give different
    // waves, and a duty above 32 would write past the wave.
    core::Wave wave{};
    for (int k = 0; k < duty; ++k) wave[k] = 15;
    return wave;
}

}  // namespace

TEST(MakeInstrument, ResamplesOneCycleOfALoopTo32Points) {
    const struct { const char* what; Bytes loop; const char* wave; double cycleBytes; } cases[] = {
        {"32-byte square", Periodic(32, 32, 100, Square), "ffffffffffffffff0000000000000000", 32},
        {"16-byte steps: each byte held over two points", Periodic(16, 16, 8, [](double p) { return p * 16 - 8; }),
         "00112233445566778899aabbccddeeff", 16},
        {"two cycles of a 32-byte square", Periodic(32, 64, 100, Square), "ffffffffffffffff0000000000000000", 32},
        {"a square riding on a 4-byte ripple is still one 32-byte cycle",
         Periodic(32, 32, 50, [](double p) { return Square(p) + 0.8 * Square(std::fmod(p * 8, 1.0)); }), nullptr, 32},
        {"16 cycles of a 32-byte square", Periodic(32, 512, 100, Square), "ffffffffffffffff0000000000000000", 32},
        {"a narrow 16-byte pulse, one byte low", Periodic(16, 16, 90, [](double p) { return p < 15 / 16.0 ? 1.0 : -1.0; }),
         "000000000000000000000000000000ff", 16},
        {"a narrow 16-byte pulse, two bytes low", Periodic(16, 16, 90, [](double p) { return p < 14 / 16.0 ? 1.0 : -1.0; }),
         "0000000000000000000000000000ffff", 16},
        {"a 16-byte pulse, four bytes low", Periodic(16, 16, 90.5, [](double p) { return p < 12 / 16.0 ? 1.0 : -1.0; }, -1.5),
         "000000000000000000000000ffffffff", 16},
        {"a 32-byte pulse, eight bytes low", Periodic(32, 32, 90, [](double p) { return p < 24 / 32.0 ? 1.0 : -1.0; }),
         "000000000000000000000000ffffffff", 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(Looped(c.loop), 428);
        EXPECT_DOUBLE_EQ(instrument.cycleBytes, c.cycleBytes);
        EXPECT_FALSE(instrument.noise);
        if (c.wave) {
            EXPECT_EQ(core::WaveDigits(instrument.wave), c.wave);
        }
    }
}

TEST(MakeInstrument, ResamplesA64ByteSineLoopToASine) {
    const core::Instrument instrument = core::MakeInstrument(Looped(Periodic(64, 64, 120, Sine)), 428);
    EXPECT_DOUBLE_EQ(instrument.cycleBytes, 64);
    for (int k = 0; k < core::kWavePoints; ++k) {
        SCOPED_TRACE(k);
        // Point k covers bytes 2k and 2k + 1 of the 64, whose middle is byte 2k + 0.5. As a phase
        // that is (2k + 0.5) / 64, or (k + 0.25) / 32, and the factor 7.5 maps -1..1 to 0..15.
        const double expected = 7.5 + 7.5 * std::sin(2 * std::numbers::pi * (k + 0.25) / 32);
        EXPECT_NEAR(instrument.wave[k], expected, 1.0);
    }
    // The tolerance above would let the extremes fall one level short, so the full use of the
    // range is checked exactly.
    EXPECT_EQ(*std::min_element(instrument.wave.begin(), instrument.wave.end()), 0);
    EXPECT_EQ(*std::max_element(instrument.wave.begin(), instrument.wave.end()), 15);
}

// Lowest and highest byte map to 0 and 15 whatever their size or offset. In the three-level case
// the bytes are -2, 0 and 2, so the middle lies at 2 / 4 * 15 = 7.5 and becomes 8. A flat loop has
// no range to stretch and is expected at 8 throughout.
TEST(MakeInstrument, StretchesTheLevelsToUseZeroToFifteen) {
    const struct { const char* what; Bytes loop; const char* wave; } cases[] = {
        {"a quiet square", Periodic(32, 32, 2, Square), "ffffffffffffffff0000000000000000"},
        {"a square far from zero", Periodic(32, 32, 10, Square, 100), "ffffffffffffffff0000000000000000"},
        {"three levels: the middle rounds up", Periodic(32, 32, 2, [](double p) { return std::floor(p * 3) - 1; }),
         "0000000000088888888888ffffffffff"},
        {"a flat loop is a flat wave, not noise", Bytes(32, 40), "88888888888888888888888888888888"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(core::WaveDigits(core::MakeInstrument(Looped(c.loop), 428).wave), c.wave);
    }
}

TEST(MakeInstrument, FindsTheFundamentalPeriodInALongLoop) {
    // The second harmonic makes the first and second half of a cycle differ, so half the true
    // period is not an equally good match. The weights add up to 1, which keeps the scaled sum
    // within a byte.
    const auto instrumentLike = [](double p) { return 0.7 * Sine(p) + 0.3 * Sine(std::fmod(2 * p, 1.0)); };
    // The tolerance follows from how the cycle fits the loop: 1000 bytes hold exactly 25 cycles of
    // 40, so the answer must be exact, while 2000 bytes hold 53 and a third cycles of 37.5 and an
    // estimate within 0.1 is enough.
    const struct { const char* what; Bytes loop; double cycleBytes; double tolerance; } cases[] = {
        {"25 cycles of 40 bytes: the exact division", Periodic(40, 1000, 100, instrumentLike), 40, 1e-9},
        {"a period that does not divide the loop", Periodic(37.5, 2000, 100, instrumentLike), 37.5, 0.1},
        {"a long period", Periodic(300.3, 3000, 100, instrumentLike), 300.3, 0.5},
        {"a short period", Periodic(5.25, 1050, 100, Sine), 5.25, 0.01},
        {"a loop of 6000 bytes, 80 to a cycle", Periodic(80, 6000, 100, instrumentLike), 80, 1e-9},
        {"one smooth cycle of 1500 bytes", Periodic(1500, 1500, 100, Sine), 1500, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(Looped(c.loop), 428);
        EXPECT_NEAR(instrument.cycleBytes, c.cycleBytes, c.tolerance);
        EXPECT_FALSE(instrument.noise);
    }
}

TEST(MakeInstrument, TakesOnlyTheLoopOfALoopedSample) {
    // The attack has a cycle of 10 bytes, so an analysis that strayed into it would report a
    // length or a wave far from those of the 32-byte square behind it.
    Bytes data = Periodic(10, 100, 120, Sine);  // an attack the loop never plays
    const Bytes loop = Periodic(32, 32, 100, Square);
    data.insert(data.end(), loop.begin(), loop.end());
    const core::Instrument instrument = core::MakeInstrument(Looped(data, 64, 100), 428);
    EXPECT_DOUBLE_EQ(instrument.cycleBytes, 32);
    EXPECT_EQ(core::WaveDigits(instrument.wave), "ffffffffffffffff0000000000000000");
}

TEST(MakeInstrument, PlaysNoiseOnlyForSamplesThatSoundLikeNoise) {
    const struct { const char* what; core::ModuleSample sample; bool noise; } cases[] = {
        {"a one-shot noise burst", OneShot(NoiseBytes(3000, 100)), true},
        {"a long noise loop", Looped(NoiseBytes(3000, 100)), true},
        {"a noise loop short enough to be one cycle, were it smooth", Looped(NoiseBytes(1500, 100)), true},
        {"a short loop is one cycle whatever it holds", Looped(NoiseBytes(200, 100)), false},
        {"a one-shot tone", OneShot(Periodic(50, 3000, 100, Sine)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(c.sample, 428);
        EXPECT_EQ(instrument.noise, c.noise);
        if (c.noise) {
            EXPECT_EQ(instrument.wave, core::Wave{});
            EXPECT_EQ(instrument.cycleBytes, 32) << "TIC-80's noise steps 16 times a cycle: at half the rate of the sample's bytes";
        }
    }
}

TEST(MakeInstrument, EstimatesTheCycleOfAOneShotFromItsLoudestStretch) {
    Bytes data(4000, 0);  // a quiet start, then a loud tone of 50 bytes a cycle, then a quieter one
    const Bytes tone = Periodic(50, 3000, 120, Sine);
    const Bytes other = Periodic(20, 1000, 10, Square);
    // The loud tone fills bytes 500 to 3499, leaving 500 silent bytes on each side of it; the
    // appended tone of 20 bytes a cycle has a twelfth of its amplitude. Measuring at the start or
    // the end would therefore give silence or a cycle of 20.
    std::copy(tone.begin(), tone.end(), data.begin() + 500);
    data.insert(data.end(), other.begin(), other.end());
    const core::Instrument instrument = core::MakeInstrument(OneShot(data), 428);
    EXPECT_NEAR(instrument.cycleBytes, 50, 0.1);
    EXPECT_EQ(*std::max_element(instrument.wave.begin(), instrument.wave.end()), 15);
}

TEST(MakeInstrument, HearsAOneShotOfTwoSoundsAsItsFirst) {
    // A tone, a silence, then a second, lower sound as loud and longer: the song plays the sample
    // from its start, and the first is the note heard. Both together measure between the two.
    Bytes data = Periodic(143.5, 2000, 100, Sine);
    data.resize(4000, 0);
    const Bytes second = Sampled(4000, [](int i) { return 100 * SawAt(i, 165); });
    data.insert(data.end(), second.begin(), second.end());
    const core::Instrument instrument = core::MakeInstrument(OneShot(data), 428);
    EXPECT_NEAR(instrument.cycleBytes, 143.5, 0.5);
}

TEST(MakeInstrument, HoldsALoopedSampleAtItsVolume) {
    // The level is volume * 15 / 64, rounded: 32 gives 7.5 and so 8, 31 gives 7.3 and so 7, 4
    // gives 0.9 and so 1, and 2 gives 0.5 less a little and so 0. A low but nonzero volume can
    // thus be silent.
    const struct { int volume; int level; } cases[] = {{64, 15}, {32, 8}, {31, 7}, {4, 1}, {2, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        const core::Instrument instrument = core::MakeInstrument(Looped(Periodic(32, 32, 100, Square), c.volume), 428);
        EXPECT_TRUE(instrument.holds);
        EXPECT_EQ(instrument.sfxSpeed, 0);
        // Every step must carry the level, since a steady loop sounds equally loud for as long as
        // the note is held.
        for (const std::uint8_t level : instrument.levels) EXPECT_EQ(level, c.level);
    }
}

TEST(MakeInstrument, FollowsADecayingOneShotTickByTick) {
    // A 50-byte tone fading linearly to nothing over 10 ticks at period 428.
    const int bytes = static_cast<int>(10 * kBytesPerTickAt428);
    Bytes data = Periodic(50, bytes, 120, Sine);
    // The factor falls from 1 at the first byte to almost 0 at the last, so a tenth of the
    // loudness goes with each tick.
    for (int i = 0; i < bytes; ++i) data[i] = static_cast<std::int8_t>(std::lround(data[i] * (1.0 - double(i) / bytes)));

    // Volume 32 halves the whole envelope, so its peak is 8. Period 0 must still give a usable
    // envelope, and the expected one is that of period 428.
    const struct { int volume; int period; int loudest; } cases[] = {{64, 428, 15}, {32, 428, 8}, {64, 0, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        const core::Instrument instrument = core::MakeInstrument(OneShot(data, c.volume), c.period);
        EXPECT_FALSE(instrument.holds);
        EXPECT_EQ(instrument.sfxSpeed, 0);
        EXPECT_EQ(instrument.levels[0], c.loudest);
        for (int step = 1; step < 10; ++step) {
            SCOPED_TRACE(step);
            EXPECT_LE(instrument.levels[step], instrument.levels[step - 1]);
            // With a peak of 15, step 5 should be near 7.5. One level of slack allows for rounding
            // and for where within the tick the loudness is measured; the check above still
            // demands that the steps never rise.
            EXPECT_NEAR(instrument.levels[step], c.loudest * (1.0 - step / 10.0), 1.0);
        }
        // The data lasts 10 ticks, so from step 10 on there is nothing left to play.
        for (int step = 10; step < core::kSfxSteps; ++step) EXPECT_EQ(instrument.levels[step], 0) << step;
    }
}

TEST(MakeInstrument, SlowsTheEnvelopeToCoverALongOneShot) {
    // A steady tone: the steps sound while the sample lasts, and the last step is always silent.
    const struct { double ticks; int speed; int soundingSteps; } cases[] = {
        {10.5, 0, 11}, {28.5, 0, 29}, {29.5, -1, 15}, {57.5, -1, 29},
        {58.5, -2, 20}, {140.5, -4, 29}, {400, -4, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        // One tick at period 428 plays about 138 bytes, so 10.5 ticks are about 1450 bytes.
        const int bytes = static_cast<int>(std::lround(c.ticks * kBytesPerTickAt428));
        const core::Instrument instrument = core::MakeInstrument(OneShot(Periodic(50, bytes, 100, Square)), 428);
        EXPECT_EQ(instrument.sfxSpeed, c.speed);
        for (int step = 0; step < core::kSfxSteps; ++step)
            EXPECT_EQ(instrument.levels[step], step < c.soundingSteps ? 15 : 0) << step;
    }
}

TEST(MakeInstrument, MeasuresAOneShotAtItsMostUsedPeriod) {
    // Just under 10 ticks at period 428 last under 20 ticks at period 856 and 5 at period 214.
    const int bytes = static_cast<int>(10 * kBytesPerTickAt428);
    // Playing time grows with the period: at 1712 the 10 ticks become 40, too many for one tick a
    // step, so speed -1 covers them in 20 steps. At 2000 they become 46.7 ticks, or 23.4 steps of
    // two ticks, and the step begun still sounds, which makes 24.
    const struct { int period; int finetune; int speed; int soundingSteps; } cases[] = {
        {428, 0, 0, 10}, {856, 0, 0, 20}, {214, 0, 0, 5}, {1712, 0, -1, 20},
        {428, -8, 0, 11},    // a semitone lower: 10.6 ticks
        {856, -8, 0, 22},    // 21.2 ticks
        {2000, 0, -1, 24},   // 46.7 ticks
        {2000, 7, -1, 23},   // 7/8 of a semitone higher: 44.4 ticks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        core::ModuleSample sample = OneShot(Periodic(50, bytes, 100, Square));
        // Finetune changes the playing speed as the period does, so it has to enter the measured
        // length too.
        sample.finetune = c.finetune;
        const core::Instrument instrument = core::MakeInstrument(sample, c.period);
        EXPECT_EQ(instrument.sfxSpeed, c.speed);
        const auto sounding = std::count_if(instrument.levels.begin(), instrument.levels.end(), [](auto l) { return l > 0; });
        EXPECT_EQ(sounding, c.soundingSteps);
    }
}

TEST(MakeInstrument, GivesSilenceForSilentSamples) {
    // The last case claims 4000 bytes but holds none, so the code must go by the data and not by
    // the header's length. A silent sample has to come out as levels of 0, whatever its wave is.
    const struct { const char* what; core::ModuleSample sample; } cases[] = {
        {"no data", OneShot({})},
        {"all zero", OneShot(Bytes(500, 0))},
        {"a looped zero", Looped(Bytes(64, 0))},
        {"volume 0", OneShot(Periodic(50, 3000, 100, Sine), 0)},
        {"a header whose length the file never held", [] { auto s = OneShot({}); s.length = 4000; return s; }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(c.sample, 428);
        for (const std::uint8_t level : instrument.levels) EXPECT_EQ(level, 0);
    }
}

TEST(MakeInstrument, PlaysALoopCutByTheDataEndAsFarAsItGoes) {
    core::ModuleSample sample = Looped(Periodic(32, 64, 100, Square));
    // Overrides what the helper set: the loop now starts at byte 32 and claims 1000 bytes, of
    // which 32 exist. Those 32 are one whole square, so the cut loop still has a full cycle to
    // find.
    sample.loopStart = 32;
    sample.loopLength = 1000;  // past the 64 bytes there are
    const core::Instrument instrument = core::MakeInstrument(sample, 428);
    EXPECT_TRUE(instrument.holds);
    EXPECT_DOUBLE_EQ(instrument.cycleBytes, 32);
    EXPECT_EQ(core::WaveDigits(instrument.wave), "ffffffffffffffff0000000000000000");
}

TEST(HeardFrequency, IsTheAmigaClockOverPeriodTimesCycle) {
    // The frequency halves when either the period or the cycle doubles, which is why 428 with 32
    // bytes and 856 with 16 agree. Eight finetune steps make a semitone, a factor of about 1.0595.
    // A period or a cycle of 0 gives 0 Hz instead of a division by zero.
    const struct { int period; int finetune; double cycleBytes; double hz; } cases[] = {
        {428, 0, 32, 258.9730},  {214, 0, 32, 517.9460}, {428, 0, 64, 129.4865},
        {856, 0, 16, 258.9730},  {113, 0, 2, 15694.23},  {428, 0, 37.5, 220.9903},
        {428, -8, 32, 244.4375},  // finetune -8: one semitone down
        {428, 8, 32, 274.3702},   // what +8 would be: one semitone up
        {428, 0, 0, 0},          {0, 0, 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_NEAR(core::HeardFrequency(c.period, c.finetune, c.cycleBytes), c.hz, 0.01);
    }
}

TEST(NearestTicPitch, NamesTheNearestNoteAsTicEightyPlaysIt) {
    // Played: 65280 / (65280 div f - 1) Hz for NoteFreqs value f, so C-4 (262) plays 263.23 Hz,
    // C#-4 (277) 278.97, B-5 (988) 1004.31, C-6 (1047) 1070.16, A-7 (3520) 3840, A#-7 (3729)
    // 4080, B-7 (3951) 4352, C-0 (16) 16.0039.
    const struct { double hz; int note; int octave; bool moved; } cases[] = {
        {440, 9, 4, false},     {262, 0, 4, false},    {131, 0, 3, false},   {16, 0, 0, false},
        {17, 1, 0, false},      {1047, 0, 6, false},
        {270.9, 0, 4, false},   {271.1, 1, 4, false},  // C-4 and C#-4 as played meet at 270.99 in cents
        {1030, 11, 5, false},   // nearer NoteFreqs' C-6, but B-5 as played (they meet at 1036.71)
        {3950, 9, 7, false},    {3966, 10, 7, false},  // B-7's own 3951 plays nearest A-7 (A-7 and A#-7 meet at 3958.18)
        {15.6, 0, 0, false},    {4470, 11, 7, false},  // within half a semitone of the range (15.548 to 4479.52)
        {15.5, 11, 0, true},    {4490, 0, 7, true},    // just outside: moved an octave
        {4.05, 0, 0, true},     {15693, 9, 7, true},   {0, 0, 0, true},       {-5, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        const core::TicPitch pitch = core::NearestTicPitch(c.hz);
        EXPECT_EQ(pitch.note, c.note);
        EXPECT_EQ(pitch.octave, c.octave);
        EXPECT_EQ(pitch.movedIntoRange, c.moved);
    }
}

TEST(NearestTicPitch, PlaysLoopedSamplesAtThePitchTheModuleHas) {
    // A 32-byte loop at period 428 sounds at 259 Hz: TIC-80's C of octave 4 (262, played at 263.23 Hz).
    const struct { int period; int finetune; int loopBytes; int note; int octave; bool moved; } cases[] = {
        {428, 0, 32, 0, 4, false},  {214, 0, 32, 0, 5, false},  {856, 0, 32, 0, 3, false},
        {428, 0, 16, 0, 5, false},  {428, 0, 64, 0, 3, false},  {113, 0, 32, 11, 5, false},
        {1016, 0, 32, 9, 2, false}, {254, 0, 32, 9, 4, false},  {428, 7, 32, 1, 4, false},
        {428, -8, 32, 11, 3, false}, {428, -1, 32, 0, 4, false}, {428, -2, 32, 11, 3, false},  // 257.2 and 255.3 Hz
        {113, 0, 4, 9, 7, true},   {1712, 0, 256, 0, 0, true}, {1712, 0, 128, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " " << c.finetune << " " << c.loopBytes);
        core::ModuleSample sample = Looped(Periodic(c.loopBytes, c.loopBytes, 100, Square));
        sample.finetune = c.finetune;
        const core::Instrument instrument = core::MakeInstrument(sample, c.period);
        const core::TicPitch pitch =
            core::NearestTicPitch(core::HeardFrequency(c.period, sample.finetune, instrument.cycleBytes));
        EXPECT_EQ(pitch.note, c.note);
        EXPECT_EQ(pitch.octave, c.octave);
        EXPECT_EQ(pitch.movedIntoRange, c.moved);
    }
}

TEST(SfxBytes, LaysOutLevelsWaveSpeedAndLoop) {
    core::Instrument instrument;
    // Levels fall 15, 14, 13 and stay at 0 from step 15 on, so each stored byte differs from its
    // neighbour at first and a shifted layout would show.
    for (int step = 0; step < core::kSfxSteps; ++step) instrument.levels[step] = static_cast<std::uint8_t>(std::max(15 - step, 0));
    // The speed is kept in three bits as two's complement: -3 is 101, giving 0x50 beside octave 4,
    // and -4 is 100, giving 0x44.
    instrument.sfxSpeed = -3;
    instrument.holds = true;
    instrument.volumeLoopStart = 3;
    instrument.volumeLoopSize = 12;
    // Volumes are stored upside down, as 15 minus the level, so a loud step has a low nibble of 0.
    // The volume loop packs its start in the low nibble and its size in the high one: 3 and 12
    // give 0xC3.
    const auto bytes = core::SfxBytes(instrument, 5);
    EXPECT_EQ(bytes[0], 0x50);   // stored volume 15 - 15, wave 5 in the high nibble
    EXPECT_EQ(bytes[2], 0x51);
    EXPECT_EQ(bytes[28], 0x5E);
    EXPECT_EQ(bytes[58], 0x5F);  // level 0: stored 15
    for (int step = 0; step < core::kSfxSteps; ++step) EXPECT_EQ(bytes[2 * step + 1], 0) << step;  // no chord, no pitch
    EXPECT_EQ(bytes[60], 0x54);  // octave 4, speed -3 in bits 4-6
    EXPECT_EQ(bytes[61], 0x00);  // note C, both stereo sides on
    EXPECT_EQ(bytes[62], 0x00);  // wave: no loop
    EXPECT_EQ(bytes[63], 0xC3);  // volume: loop over steps 3..14
    EXPECT_EQ(bytes[64], 0x00);
    EXPECT_EQ(bytes[65], 0x00);

    instrument.volumeLoopStart = 15;
    instrument.volumeLoopSize = 15;
    EXPECT_EQ(core::SfxBytes(instrument, 5)[63], 0xFF);  // the longest loop: steps 15..29

    instrument.holds = false;
    instrument.volumeLoopStart = 0;
    instrument.volumeLoopSize = 0;
    instrument.sfxSpeed = -4;
    const auto oneShot = core::SfxBytes(instrument, 15);
    EXPECT_EQ(oneShot[0], 0xF0);
    EXPECT_EQ(oneShot[60], 0x44);
    EXPECT_EQ(oneShot[63], 0x00);
}

TEST(WaveBytes, PutsEvenPointsInTheLowNibble) {
    // The second half mirrors the first, so the order of the nibbles shows in both directions:
    // points 0 and 1 give 0x10, while points 16 and 17, which are f and e, give 0xef.
    const core::Wave ramp = WaveOf("0123456789abcdeffedcba9876543210");
    const std::array<std::uint8_t, 16> expected = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                                   0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
    EXPECT_EQ(core::WaveBytes(ramp), expected);
    EXPECT_EQ(core::WaveDigits(ramp), "0123456789abcdeffedcba9876543210");
}

TEST(ShareWaves, KeepsUpTo16WavesApart) {
    std::vector<core::Wave> waves;
    // Odd duties from 1 to 31 are 16 different waves, exactly as many as there is room for.
    for (int duty = 1; duty <= 16; ++duty) waves.push_back(Duty(2 * duty - 1));
    waves.push_back(Duty(1));  // the same as the first: one wave, nothing lost
    const core::WaveSharing sharing = core::ShareWaves(waves);
    ASSERT_EQ(sharing.waves.size(), 16u);
    // A duplicate takes no place of its own and does not count as shared, since it still plays
    // exactly its own wave.
    EXPECT_EQ(sharing.shared, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(sharing.waveOf[i], i);
    EXPECT_EQ(sharing.waveOf[16], 0);
}

TEST(ShareWaves, MergesTheNearestWavesPast16) {
    // Duty 6 is the wave at index 2, and here one more point is raised by a single level. Nothing
    // else in the list is that close, so it must merge there.
    const auto nearThird = [] { core::Wave w = Duty(6); w[20] = 1; return w; }();
    // This is duty 10, the wave at index 4, turned by seven points. A shift changes only where the
    // cycle starts and not how it sounds, so the distance must be taken over all rotations; point
    // by point it would look far off.
    const auto shiftedFifth = [] { core::Wave w{}; for (int k = 0; k < 10; ++k) w[(k + 7) % 32] = 15; return w; }();
    const struct { const char* what; core::Wave extra; int into; } cases[] = {
        {"one point off", nearThird, 2},
        {"the same wave shifted", shiftedFifth, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<core::Wave> waves;
        for (int i = 0; i < 16; ++i) waves.push_back(Duty(2 * i + 2));
        // The list is ordered from most to least used, and place 10 tests that the merged wave is
        // chosen by nearness and not for being last. Both targets lie before it, so the insertion
        // does not shift their indices.
        waves.insert(waves.begin() + 10, c.extra);  // less used than ten, more than six
        const core::WaveSharing sharing = core::ShareWaves(waves);
        ASSERT_EQ(sharing.waves.size(), 16u);
        EXPECT_EQ(sharing.shared, 1);
        EXPECT_EQ(sharing.waveOf[10], c.into);
        EXPECT_EQ(sharing.waves[c.into], waves[c.into]);  // the more used one stays
        for (std::size_t i = 0; i < waves.size(); ++i)
            if (i != 10) {
                // The other 16 waves must come through unchanged, wherever in the result they end
                // up.
                EXPECT_EQ(sharing.waves[sharing.waveOf[i]], waves[i]) << i;
            }
    }
}

TEST(ShareWaves, SharesNoiseOnlyWithNoise) {
    std::vector<core::Wave> waves;
    for (int i = 0; i < 16; ++i) waves.push_back(Duty(2 * i + 1));
    // The 16 duties, noise and one more wave make 18 for 16 places, so two must merge, and the
    // last pair here is the tempting one: they differ by one level in one point.
    waves.push_back(core::Wave{});      // noise
    waves.push_back(WaveOf("00000000000000000000000000000001"));  // nearest to noise in points, yet a tone
    const core::WaveSharing sharing = core::ShareWaves(waves);
    ASSERT_EQ(sharing.waves.size(), 16u);
    EXPECT_EQ(sharing.waves[sharing.waveOf[16]], core::Wave{});
    // Merging that tone into the zero wave would turn it into noise, which is worse than taking a
    // tone of another shape.
    EXPECT_NE(sharing.waves[sharing.waveOf[17]], core::Wave{});
}

TEST(ShareWaves, FitsAll31SamplesInto16Waves) {
    std::vector<core::Wave> waves;
    for (int duty = 1; duty <= 31; ++duty) waves.push_back(Duty(duty));
    const core::WaveSharing sharing = core::ShareWaves(waves);
    EXPECT_EQ(sharing.waves.size(), 16u);
    // All 31 waves differ, so 31 - 16 = 15 of them have to play another one's wave.
    EXPECT_EQ(sharing.shared, 15);
    ASSERT_EQ(sharing.waveOf.size(), 31u);
    EXPECT_EQ(sharing.waveOf[0], 0);
    for (const int index : sharing.waveOf) EXPECT_LT(index, 16);
}

namespace {

struct SoundCase {
    const char* what;
    core::ModuleSample sample;
    // A negative value, as for the kick, marks a tone whose pitch moves: it must not be noise, but
    // its cycle length is not compared.
    double period;  // bytes of the fundamental; 0 for noise
};

// Drums sound like noise; tones, chords, beating loops, plucks and swells do not, and play their
// fundamental (for a chord, its lowest note).
std::vector<SoundCase> NoiseAndTones() {
    // The inner function copies `bytes`, because it is returned and used after the outer call has
    // ended. The level falls to about 37% after that many bytes.
    const auto decay = [](double bytes) { return [bytes](double i) { return std::exp(-i / bytes); }; };
    const Bytes tail = NoiseOf(4000, false, decay(1200));
    // The knock starts louder but fades six times faster: at byte 800 it is down to about 2, while
    // the tail can still reach about 30. Most of the sample is therefore noise although its
    // loudest moment is tonal.
    const Bytes knockAndTail = Sampled(4000, [&](int i) { return 110 * std::exp(-i / 200.0) * SineAt(i, 40) + 0.5 * tail[i]; });
    // Several cases repeat as a whole much later than they sound: sines of 60 and 48 bytes line up
    // only every 240, yet 60 is expected. For the saws of 50 and 50.5 bytes the middle is given,
    // and half a semitone of slack accepts either.
    return {
        {"a snare: a short tonal knock, then a longer noise tail", OneShot(knockAndTail), 0},
        {"a white noise loop", Looped(NoiseOf(12000, false, [](int) { return 1.0; })), 0},
        {"a snare: noise decaying", OneShot(NoiseOf(6000, false, decay(1500))), 0},
        {"a hi-hat: high noise decaying", OneShot(NoiseOf(3000, true, decay(600))), 0},
        {"a cymbal loop of high noise", Looped(NoiseOf(9000, true, [](int) { return 1.0; })), 0},
        {"a long sine loop", Looped(Sampled(9000, [](int i) { return 100 * SineAt(i, 45.3); })), 45.3},
        {"a chord of two sines, a major third", Looped(Sampled(9600, [](int i) { return 60 * SineAt(i, 60) + 60 * SineAt(i, 48); })), 60},
        {"an equal-tempered major third", Looped(Sampled(9600, [](int i) { return 60 * SineAt(i, 60) + 60 * SineAt(i, 60 / std::exp2(4 / 12.0)); })), 60},
        {"two detuned saws beating slowly",
         Looped(Sampled(20200, [](int i) { return 60 * SawAt(i, 50) + 60 * SawAt(i, 50.5); })), 50.25},
        {"a string-like loop: saw with slow vibrato and chorus",
         Looped(Sampled(30000, [](int i) { return 50 * SawAt(i + 40 * SineAt(i, 7000), 70) + 40 * SawAt(i, 70.4) + 20 * SineAt(i, 35.1); })), 70},
        {"a decaying pluck", OneShot(Sampled(12000, [](int i) { return 120 * std::exp(-i / 3000.0) * (0.4 * SineAt(i, 80) - 0.6 * SawAt(i, 80)); })), 80},
        {"a one-shot lead of 14,280 bytes with vibrato",
         OneShot(Sampled(14280, [](int i) { return 110 * std::min(1.0, i / 500.0) * SawAt(i + 6 * SineAt(i, 1400), 38); })), 38},
        {"a looped swell", Looped(Sampled(16000, [](int i) { return 120 * std::pow(SineAt(i, 32000), 2) * SineAt(i, 40); })), 40},
        {"a kick: a falling sine", OneShot(Sampled(4000, [](int i) { return 120 * std::exp(-i / 1200.0) * std::sin(i / (6 + i / 400.0)); })), -1},
    };
}

TEST(MakeInstrument, TellsNoiseFromTonesByTheirSpectrum) {
    for (const SoundCase& c : NoiseAndTones()) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(c.sample, 428);
        EXPECT_EQ(instrument.noise, c.period == 0) << "flatness " << instrument.flatness;
        if (c.period == 0) {
            EXPECT_GE(instrument.flatness, 0.35);
            EXPECT_EQ(instrument.wave, core::Wave{});
            EXPECT_EQ(instrument.cycleBytes, 32);
        } else {
            EXPECT_LT(instrument.flatness, 0.35);
            EXPECT_NE(instrument.wave, core::Wave{});
            EXPECT_GT(instrument.cycleBytes, 0);
        }
        if (c.period > 0) {
            EXPECT_TRUE(WithinHalfASemitone(instrument.cycleBytes, c.period)) << instrument.cycleBytes;
        }
    }
}

TEST(MakeInstrument, AveragesTheWaveOverTheWholeLoop) {
    // Two saws of nearly one period beat: at some places of the loop they cancel. The average of
    // every period is still a saw: one rise and one fall (and not the flat shape where they cancel).
    const core::Instrument instrument =
        core::MakeInstrument(Looped(Sampled(20200, [](int i) { return 60 * SawAt(i + 25, 50) + 60 * SawAt(i + 25, 50.5); })), 428);
    // Noise would have a zero wave without any fall, so the counts below mean something only for a
    // tone.
    ASSERT_FALSE(instrument.noise);
    // A fall is a drop of more than 6 levels between neighbours. The index wraps from the last
    // point to the first, since the saw's steep edge may lie on that seam.
    int falls = 0;
    for (int k = 0; k < core::kWavePoints; ++k)
        if (instrument.wave[(k + 1) % core::kWavePoints] + 6 < instrument.wave[k]) ++falls;
    EXPECT_EQ(falls, 1) << core::WaveDigits(instrument.wave);
    // Here the seam is left out, which leaves 31 neighbouring pairs; 26 of them must not fall, so
    // the steep edge and a few small dips are allowed.
    int rises = 0;
    for (int k = 0; k + 1 < core::kWavePoints; ++k)
        if (instrument.wave[k + 1] >= instrument.wave[k]) ++rises;
    EXPECT_GE(rises, 26) << core::WaveDigits(instrument.wave);
}

TEST(MakeInstrument, TakesASampleWithoutAPeriodAsTunedToItsNote) {
    // A sine gliding over an octave and back through a long loop has no one period: it plays at
    // the pitch Convert gives the note the pattern view names, whatever period plays it.
    double phase = 0;
    // The phase is summed byte by byte, each adding its share of the cycle length at that moment.
    // Computing it from the index and the current length instead would make the wave jump whenever
    // the length changes.
    const core::ModuleSample sample = Looped(Sampled(24000, [&phase](int i) {
        phase += 1 / (30 * std::exp2(std::sin(2 * std::numbers::pi * i / 24000)));  // a cycle of 30 to 60 bytes
        return 100 * std::sin(2 * std::numbers::pi * phase);
    }));
    const core::Instrument instrument = core::MakeInstrument(sample, 428);
    ASSERT_FALSE(instrument.noise);
    for (const int period : {428, 856, 214, 254, 320}) {
        SCOPED_TRACE(period);
        // Convert works from the period alone and knows nothing of the sample's data, so it serves
        // as the reference for what the written note is.
        const core::RowValues convert = core::EncodeTicRow(core::CellText({.period = period, .sample = 1})).values;
        // One cycle length has to match at all five periods, as the instrument was made once;
        // halving the period to 214 must then raise the pitch by exactly an octave.
        const core::TicPitch pitch = core::NearestTicPitch(core::HeardFrequency(period, 0, instrument.cycleBytes));
        // Notes in a TIC-80 row start at 4, lower values having other meanings, while TicPitch
        // counts from 0.
        EXPECT_EQ(pitch.note, core::BitsToInt(convert.note).value - 4);
        EXPECT_EQ(pitch.octave, core::BitsToInt(convert.oct).value);
    }
}

// Bytes that play for `ticks` 60 Hz ticks at period 428.
int BytesOfTicks(double ticks) { return static_cast<int>(std::lround(ticks * kBytesPerTickAt428)); }

TEST(MakeInstrument, KeepsALoopsRiseAndFallInAVolumeLoop) {
    // A 20-byte square whose loudness follows `shape` over the loop, after `attackTicks` of a steady square.
    const auto sample = [](double attackTicks, double loopTicks, double (*shape)(double)) {
        const int attack = BytesOfTicks(attackTicks);
        const int loop = BytesOfTicks(loopTicks);
        Bytes data = Sampled(attack + loop, [&](int i) {
            // The attack plays at full level; after it the shape gets the position within the loop
            // as 0 up to just below 1, so the same shape can be stretched over loops of different
            // length.
            const double level = i < attack ? 1.0 : shape(double(i - attack) / loop);
            return 120 * level * Square(std::fmod(i / 20.0, 1.0));
        });
        core::ModuleSample s = Looped(std::move(data), 64, attack);
        return s;
    };
    // Starts and ends at 0.1 with its peak of 1 in the middle, so the loop joins without a jump.
    // These shapes capture nothing, which is what lets them convert to the plain function pointer
    // the helper takes.
    const auto swell = [](double x) { return 0.1 + 0.9 * std::pow(std::sin(std::numbers::pi * x), 2); };
    const auto steady = [](double) { return 0.8; };
    const auto bursts = [](double x) { return std::fmod(x * 4, 1.0) < 0.5 ? 1.0 : 0.25; };
    // A volume loop holds at most 15 steps. 16 ticks thus need two ticks a step and become 8
    // steps, and 30 ticks become 15. At the slowest speed 200 ticks would still take 40 steps, so
    // they are squeezed into 15. The loop starts after the attack's steps, and one that stays
    // level needs none.
    const struct { const char* what; core::ModuleSample sample; int speed; int loopStart; int loopSize; } cases[] = {
        {"a swell of 12 ticks", sample(0, 12, swell), 0, 0, 12},
        {"a swell of 30 ticks: two ticks a step", sample(0, 30, swell), -1, 0, 15},
        {"4 ticks of attack, then a swell of 10", sample(4, 10, swell), 0, 4, 10},
        {"four bursts in 16 ticks", sample(0, 16, bursts), -1, 0, 8},
        {"a swell of 200 ticks, squeezed", sample(0, 200, swell), -4, 0, 15},
        {"a steady loop after an attack holds", sample(3, 20, steady), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(c.sample, 428);
        EXPECT_TRUE(instrument.holds);
        EXPECT_EQ(instrument.sfxSpeed, c.speed);
        EXPECT_EQ(instrument.volumeLoopStart, c.loopStart);
        EXPECT_EQ(instrument.volumeLoopSize, c.loopSize);
        // Levels are relative to the loudest part of the sample, so the peak is 15 at volume 64
        // even where the loop itself is quieter.
        EXPECT_EQ(*std::max_element(instrument.levels.begin(), instrument.levels.end()), 15);
        const auto bytes = core::SfxBytes(instrument, 0);
        EXPECT_EQ(bytes[63], c.loopSize > 0 ? (c.loopStart | (c.loopSize << 4)) : 0);
        if (c.loopSize > 0) {
            // Looks at the looped steps alone: the attack before them is loud and would hide a
            // loop that had come out flat.
            const auto begin = instrument.levels.begin() + c.loopStart;
            const auto [low, high] = std::minmax_element(begin, begin + c.loopSize);
            EXPECT_GE(*high - *low, 6);  // the loop rises and falls by more than 6 dB
        }
    }
}

TEST(MakeInstrument, FollowsAnAttackThenHoldsASteadyLoop) {
    // 3 ticks at full loudness, then a loop at 0.4 of it: 15 on three steps, then 6 held.
    const int attack = BytesOfTicks(3);
    // 48 is 0.4 of 120, and 0.4 * 15 = 6. The loop is two squares of 32 bytes, less than half a
    // tick long, so no step can see a change of loudness in it.
    Bytes data = Sampled(attack + 64, [&](int i) { return (i < attack ? 120 : 48) * Square(std::fmod(i / 32.0, 1.0)); });
    const core::Instrument instrument = core::MakeInstrument(Looped(std::move(data), 64, attack), 428);
    EXPECT_EQ(instrument.volumeLoopSize, 0);
    // The 6 is written into all remaining steps, which is how the level holds without a volume
    // loop.
    for (int step = 0; step < core::kSfxSteps; ++step) EXPECT_EQ(instrument.levels[step], step < 3 ? 15 : 6) << step;
}

}  // namespace

namespace {

// The real modules kept beside the repository: the samples that are drums heard as noise (snares,
// hi-hats: their noise tail outlasts a short tonal knock), and the ones that are both (a click),
// which either way would be right. Every other sample is a tone: basses, leads, pads, chords,
// plucks, kicks and toms, and dreamfish-sanxion's 8, a kit of two kicks and hats that its song
// plays mostly from the first kick on, where libopenmpt's channel sounds as a tone.
TEST(MakeInstrument, PlaysNoiseOnlyForTheDrumsOfRealModules) {
    const struct { const char* file; std::vector<int> noise; std::vector<int> either; } modules[] = {
        {"AnarchyMenu1.mod", {12, 13}, {}},
        {"dreamfish-sanxion.mod", {6}, {}},
        {"hiscreen.mod", {}, {}},
        {"jump.mod", {3, 4}, {}},
        {"starpaws.mod", {10, 12}, {8}},
    };
    const std::filesystem::path folder = VANTREL_SHARED_MODS;
    // Without the folder the test reports itself as skipped, so a run that ends without failures
    // does not prove that these modules were checked.
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no modules beside the repository";
    for (const auto& m : modules) {
        SCOPED_TRACE(m.file);
        auto image = std::make_unique<core::ModuleImage>();
        // A module that is missing from an existing folder fails the test, unlike a missing
        // folder, because the expectations below would otherwise pass on nothing.
        ASSERT_EQ(core::LoadModule(folder / m.file, *image).outcome, core::LoadOutcome::Loaded);
        const std::vector<core::ModuleSample> samples = core::ReadSamples(*image);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The tables above number samples from 1, as trackers do.
            const int number = static_cast<int>(i) + 1;
            // Empty slots have no sound to judge, and for the samples in `either` both answers are
            // accepted, so they are passed over.
            if (samples[i].data.empty() || std::ranges::count(m.either, number) > 0) continue;
            SCOPED_TRACE(number);
            // Period 0 is given because no song data is consulted here for the period a sample is
            // played at; the verdict on noise is expected to hold without it.
            const core::Instrument instrument = core::MakeInstrument(samples[i], 0);
            const bool noise = std::ranges::count(m.noise, number) > 0;
            EXPECT_EQ(instrument.noise, noise) << "flatness " << instrument.flatness << ", crossings " << instrument.crossings;
            if (!noise) {
                // A tone needs a cycle above 0, or HeardFrequency would return 0 and each of its
                // notes would end up on the lowest C.
                EXPECT_GT(instrument.cycleBytes, 0);
            }
        }
    }
}

}  // namespace

namespace {

// A pulse loop of `loopBytes` bytes, `high` of them at +127 and the rest at -128, after `attack`
// bytes that the loop never plays again (a rise from silence).
core::ModuleSample PulseLoop(int loopBytes, int high, int attack) {
    Bytes data;
    for (int i = 0; i < attack; ++i) data.push_back(static_cast<std::int8_t>(i < attack / 2 ? 0 : 127));
    for (int i = 0; i < loopBytes; ++i) data.push_back(static_cast<std::int8_t>(i < high ? 127 : -128));
    return Looped(std::move(data), 64, attack);
}

bool Flat(const core::Wave& wave) { return std::ranges::all_of(wave, [&](std::uint8_t point) { return point == wave[0]; }); }

}  // namespace

TEST(MakeInstrument, PlaysAPulseLoopOfAnyWidthAtItsLoopsLength) {
    // One pulse a loop is one cycle of the loop's length, whatever its width, with or without an
    // attack before the loop; its wave is never flat. A loop of 4096 bytes would play under
    // TIC-80's lowest note: it is taken as tuned to its note.
    for (const int loopBytes : {3, 4, 5, 7, 8, 12, 16, 20, 31, 32, 33, 48, 64, 100, 128, 255, 256, 500, 1000, 2048, 4096})
        for (int duty = 1; duty <= 31; ++duty)
            for (const int attack : {0, 4, 37}) {
                const int high = std::clamp(static_cast<int>(std::lround(duty * loopBytes / 32.0)), 1, loopBytes - 1);
                if (duty > 1 && high == std::clamp(static_cast<int>(std::lround((duty - 1) * loopBytes / 32.0)), 1, loopBytes - 1)) continue;
                SCOPED_TRACE(testing::Message() << loopBytes << " bytes, " << high << " high, attack " << attack);
                const core::Instrument instrument = core::MakeInstrument(PulseLoop(loopBytes, high, attack), 428);
                EXPECT_FALSE(instrument.noise);
                EXPECT_FALSE(Flat(instrument.wave)) << core::WaveDigits(instrument.wave);
                if (loopBytes <= 2048) {
                    EXPECT_DOUBLE_EQ(instrument.cycleBytes, loopBytes);
                } else {
                    EXPECT_NEAR(instrument.cycleBytes, core::kAmigaClock / (428 * 261.63 / 4), 0.5);
                }
            }
}

TEST(MakeInstrument, FindsTheCycleOfShortLoopsAfterAnAttack) {
    const auto after = [](Bytes attack, const Bytes& loop) {
        const int start = static_cast<int>(attack.size());
        attack.insert(attack.end(), loop.begin(), loop.end());
        return Looped(std::move(attack), 64, start);
    };
    Bytes narrow(28, 127);  // 28 bytes high, 4 low
    narrow.insert(narrow.end(), 4, -128);
    Draws draws;  // one drawn cycle of 128 bytes: steps, a ramp and a few partials
    const Bytes drawn = Sampled(128, [&](int i) {
        if (i < 24) return -50.0;
        if (i < 48) return 97.0;
        if (i < 60) return -101.0;
        return 40 * SineAt(i, 128) + 30 * SineAt(i, 128 / 3.0) + 20 * SineAt(i, 128 / 5.0) + 10 * draws.Next();
    });
    const struct { const char* what; core::ModuleSample sample; double cycleBytes; const char* wave; } cases[] = {
        {"a narrow pulse of 32 bytes after a 4-byte attack", after({0, 0, 127, 127}, narrow), 32, "0000000000000000000000000000ffff"},
        {"the same after a 2-byte attack", after({0, 0}, narrow), 32, "0000000000000000000000000000ffff"},
        {"a pulse of 16 bytes after an attack of 200", after(Periodic(10, 200, 120, Sine), Periodic(16, 16, 100, [](double p) { return p < 0.25 ? 1.0 : -1.0; })), 16,
         "ffffffff000000000000000000000000"},
        {"one drawn cycle of 128 bytes after an attack", after(Periodic(7, 154, 60, Sine), drawn), 128, nullptr},
        {"two cycles of a 64-byte saw after an attack", after(Bytes(30, 90), Periodic(64, 128, 120, [](double p) { return 2 * p - 1; })), 64, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(c.sample, 428);
        EXPECT_DOUBLE_EQ(instrument.cycleBytes, c.cycleBytes);
        EXPECT_FALSE(Flat(instrument.wave));
        if (c.wave) {
            EXPECT_EQ(core::WaveDigits(instrument.wave), c.wave);
        }
    }
}

TEST(MakeInstrument, PlaysAChordAtItsLowestNoteAndAFundamentalWhereItIsHeard) {
    // Notes whose cycles fit a common cycle as its 3rd partial or higher (a chord) play at the
    // lowest of them, the wave holding the common cycle's shape in its place. Partials 2 and 3 of
    // a cycle (a fifth an octave apart) keep that cycle: its fundamental is heard, missing or not.
    // A fundamental under a strong partial is the period while the sound one partial's cycle on
    // differs clearly from itself (the search's dip of 0.15): one with about 2 % of the power is
    // heard as timbre. Partials beyond the 15th, which no wave of the common cycle plays, leave
    // the loudest note.
    const auto tones = [](int bytes, std::vector<std::pair<double, double>> cycleAndLevel) {
        return Looped(Sampled(bytes, [cycleAndLevel](int i) {
            double sum = 0;
            for (const auto& [cycle, level] : cycleAndLevel) sum += level * SineAt(i, cycle);
            return sum;
        }));
    };
    const struct { const char* what; core::ModuleSample sample; int period; double cycleBytes; } cases[] = {
        {"a minor third, partials 5 and 6 of 150 bytes", tones(9000, {{30, 60}, {25, 60}}), 428, 30},
        {"a major triad, partials 4, 5 and 6 of 240 bytes", tones(9600, {{60, 40}, {48, 40}, {40, 40}}), 428, 60},
        {"a fundamental at half the level of a strong second partial", tones(6000, {{100, 55}, {50, 70}}), 428, 100},
        {"a fundamental at under half the level of a strong third partial", tones(6000, {{90, 40}, {30, 90}}), 428, 90},
        {"a fundamental 17 dB under its second partial: the partial, as a tuner hears it", tones(6000, {{100, 15}, {50, 110}}), 428, 50},
        {"a fifth an octave apart: partials 2 and 3 of 120 bytes, in a short loop", tones(1200, {{60, 60}, {40, 60}}), 428, 120},
        {"partials 17 and 19 of 1700 bytes: beyond one wave, the loudest note", tones(17000, {{100, 80}, {100 * 17 / 19.0, 35}}), 428, 100},
        {"partials 4 and 5 of 1200 bytes: the lower note", tones(12000, {{300, 70}, {240, 45}}), 428, 300},
        {"the same when the upper note is the louder", tones(12000, {{300, 45}, {240, 70}}), 113, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(c.sample, c.period);
        EXPECT_FALSE(instrument.noise);
        EXPECT_TRUE(WithinHalfASemitone(instrument.cycleBytes, c.cycleBytes)) << instrument.cycleBytes;
        EXPECT_FALSE(Flat(instrument.wave));
    }
}

TEST(MakeInstrument, FindsCyclesWhateverTheLevelOrOffsetOfTheBytes) {
    // A cycle that does not divide its loop keeps its own length where the loop repeats it many
    // times, and the loop's length where the seam comes every few cycles: the sound then repeats
    // only with the loop. DC offset and very quiet bytes change nothing; loops of 3 or 4 bytes are
    // one or two cycles.
    const auto tone = [](double p) { return 0.7 * Sine(p) + 0.3 * Sine(std::fmod(2 * p, 1.0)); };
    const struct { const char* what; Bytes loop; double cycleBytes; double tolerance; } cases[] = {
        {"26.5 cycles of 37.7 bytes in a loop of 1000", Periodic(37.7, 1000, 100, tone), 37.7, 0.05},
        {"53.3 cycles of 37.5 bytes in a loop of 2000", Periodic(37.5, 2000, 100, tone), 37.5, 0.1},
        {"2.5 cycles of 40 bytes: the loop of 100 is the cycle", Periodic(40, 100, 100, tone), 100, 0},
        {"a square on an offset of +90", Periodic(32, 256, 30, Square, 90), 32, 0},
        {"a sine on an offset of -100", Periodic(50, 1000, 25, Sine, -100), 50, 0},
        {"a pulse whose bytes are all above 0", Periodic(20, 200, 50, [](double p) { return p < 0.1 ? 1.0 : -1.0; }, 60), 20, 0},
        {"a square of one step: bytes 0 and 1", Periodic(24, 240, 0.5, Square, 0.5), 24, 0},
        {"a quiet sine, bytes -2..2", Periodic(64, 640, 2, Sine), 64, 0},
        {"a quiet saw on an offset", Periodic(40, 400, 1.5, [](double p) { return 2 * p - 1; }, 3), 40, 0},
        {"a loop of 3 bytes", Bytes{100, -100, -100}, 3, 0},
        {"a loop of 4 bytes: one square", Bytes{127, 127, -128, -128}, 4, 0},
        {"a loop of 4 bytes: two cycles", Bytes{127, -128, 127, -128}, 2, 0},
        {"a loop of 4 bytes: one narrow pulse", Bytes{127, -128, -128, -128}, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(Looped(c.loop), 428);
        EXPECT_FALSE(instrument.noise);
        EXPECT_NEAR(instrument.cycleBytes, c.cycleBytes, c.tolerance);
        EXPECT_FALSE(Flat(instrument.wave)) << core::WaveDigits(instrument.wave);
        EXPECT_EQ(*std::max_element(instrument.wave.begin(), instrument.wave.end()), 15);
        EXPECT_EQ(*std::min_element(instrument.wave.begin(), instrument.wave.end()), 0);
    }
}

TEST(MakeInstrument, SoundsFromTheFirstStepWhereTheLoopStartsInIt) {
    // The step that holds the end of the bytes before the loop and the loop's start is as loud as
    // the louder part: a few silent bytes before a loop leave no silent first step, and a short
    // loud attack keeps its level.
    const auto sample = [](Bytes before, int loopLevel) {
        const int start = static_cast<int>(before.size());
        const Bytes loop = Periodic(32, 320, loopLevel, Square);
        before.insert(before.end(), loop.begin(), loop.end());
        return Looped(std::move(before), 64, start);
    };
    const struct { const char* what; core::ModuleSample sample; int first; int held; } cases[] = {
        {"18 silent bytes, then the loop", sample(Bytes(18, 0), 100), 15, 15},
        {"2 silent bytes, then the loop", sample(Bytes(2, 0), 100), 15, 15},
        {"58 loud bytes, then a loop at half their loudness", sample(Periodic(8, 58, 120, Square), 60), 15, 8},
        {"a tick and a half of silence, then the loop", sample(Bytes(BytesOfTicks(1.5), 0), 100), 0, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(c.sample, 428);
        EXPECT_EQ(instrument.levels[0], c.first);
        EXPECT_EQ(instrument.levels[core::kSfxSteps - 1], c.held);
    }
}

namespace {

// Samples of the real modules beside the repository whose cycle was measured from libopenmpt's
// rendering of their channel alone (the period of its sound at the notes the song plays): short
// pulse loops after an attack, a drawn cycle of 128 bytes, recorded chords (at their lowest
// note), a weak fundamental under its second partial (SENGZHAC's 9) and a lead whose fundamental is heard.
TEST(MakeInstrument, GivesRealModulesLoopsTheCycleTheModulePlays) {
    const struct { const char* file; int sample; double cycleBytes; } cases[] = {
        {"AnarchyMenu1.mod", 5, 32}, {"AnarchyMenu1.mod", 6, 32}, {"AnarchyMenu1.mod", 7, 32}, {"AnarchyMenu1.mod", 8, 32},
        {"AnarchyMenu1.mod", 9, 32}, {"AnarchyMenu1.mod", 1, 256}, {"starpaws.mod", 6, 128}, {"starpaws.mod", 1, 32},
        {"starpaws.mod", 9, 56.2}, {"dreamfish-sanxion.mod", 1, 16}, {"dreamfish-sanxion.mod", 14, 85.1},
        {"astraltr.mod", 11, 64.3}, {"oi-titlesong.mod", 7, 31.4}, {"oi-titlesong.mod", 6, 31.7}, {"oi-titlesong.mod", 4, 62.3},
        {"SENGZHAC.MOD", 9, 89}, {"jump.mod", 1, 266.7},
        {"SENGZHAC.MOD", 5, 33.3}, {"AARD.MOD", 10, 195},
    };
    const std::filesystem::path folder = VANTREL_SHARED_MODS;
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no modules beside the repository";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " sample " << c.sample);
        auto image = std::make_unique<core::ModuleImage>();
        ASSERT_EQ(core::LoadModule(folder / c.file, *image).outcome, core::LoadOutcome::Loaded);
        const std::vector<core::ModuleSample> samples = core::ReadSamples(*image);
        const core::Instrument instrument = core::MakeInstrument(samples[static_cast<std::size_t>(c.sample - 1)], 0);
        EXPECT_TRUE(WithinHalfASemitone(instrument.cycleBytes, c.cycleBytes)) << instrument.cycleBytes;
        EXPECT_FALSE(Flat(instrument.wave));
    }
}

}  // namespace

TEST(MakeInstrument, HearsTheBytesBeforeALoopThatHoldsOneValue) {
    // A loop of one value is silence after the sound before it (a one-shot looped to be cut
    // cleanly): the pitch and the wave come from the bytes before it, not from a flat loop.
    const auto toneThen = [](Bytes loop) {
        Bytes data = Periodic(50, 3000, 110, Sine);
        const int start = static_cast<int>(data.size());
        data.insert(data.end(), loop.begin(), loop.end());
        return Looped(std::move(data), 64, start);
    };
    const struct { const char* what; core::ModuleSample sample; } cases[] = {
        {"a tone, then a loop of 64 zero bytes", toneThen(Bytes(64, 0))},
        {"a tone, then a loop of 64 bytes at +30", toneThen(Bytes(64, 30))},
        {"a tone, then a loop of 4 bytes at 0", toneThen(Bytes(4, 0))},
        {"a tone, then a loop of 4000 zero bytes", toneThen(Bytes(4000, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(c.sample, 428);
        EXPECT_FALSE(instrument.noise);
        EXPECT_NEAR(instrument.cycleBytes, 50, 0.1);
        EXPECT_FALSE(Flat(instrument.wave)) << core::WaveDigits(instrument.wave);
        EXPECT_TRUE(instrument.holds);
        EXPECT_EQ(instrument.levels[0], 15);
    }
}

TEST(MakeInstrument, PlaysALoopedRiffAtTheCycleItsNotesShareOrTunedToItsNote) {
    // A long loop of plucked notes one after another has no single pitch. When its notes share no
    // cycle, it is taken as tuned to its note (as a tracker's riff sample is: C-4 plays it as
    // recorded); when they do (a fifth: 3 cycles of one in 2 of the other), it plays the note
    // that holds most of its sound, the wave holding both.
    const auto riff = [](std::vector<double> cycles, int noteBytes) {
        double phase = 0;
        Bytes data;
        for (const double cycle : cycles)
            for (int i = 0; i < noteBytes; ++i) {
                phase += 1 / cycle;
                data.push_back(static_cast<std::int8_t>(std::lround(100 * std::exp(-i / (noteBytes / 3.0)) * (2 * std::fmod(phase, 1.0) - 1))));
            }
        return Looped(std::move(data));
    };
    const double tuned = core::kAmigaClock / (428 * 261.63 / 4);
    const struct { const char* what; core::ModuleSample sample; double cycleBytes; } cases[] = {
        {"eight notes of four pitches", riff({40, 50, 60, 45, 40, 50, 60, 45}, 1000), tuned},
        {"a falling arpeggio, twice", riff({80, 60, 40, 30, 80, 60, 40, 30}, 1000), tuned},
        {"a fifth, 45 and 30 bytes, mostly 45", riff({45, 45, 30, 45, 45, 30, 45, 30}, 2000), 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Instrument instrument = core::MakeInstrument(c.sample, 428);
        EXPECT_FALSE(instrument.noise);
        EXPECT_NEAR(instrument.cycleBytes, c.cycleBytes, 0.5);
        EXPECT_FALSE(Flat(instrument.wave));
    }
}

// TIC-80 plays a wave's points above a silence of 0, so a note starts with a step up by the
// wave's mean: of a wave and the same wave upside down (one sound), the lower is kept.
TEST(MakeInstrument, KeepsTheWavesPolarityWithTheLowerMean) {
    const struct {
        const char* what;
        double (*shape)(double);
    } cases[] = {
        {"a narrow pulse up", [](double p) { return p < 0.125 ? 1.0 : -1.0; }},
        {"a narrow pulse down", [](double p) { return p < 0.875 ? 1.0 : -1.0; }},
        {"a pulse of a quarter up", [](double p) { return p < 0.25 ? 1.0 : -1.0; }},
        {"a half-wave rectified sine", [](double p) { return std::max(0.0, std::sin(2 * std::numbers::pi * p)) - 0.3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Wave wave = core::MakeInstrument(Looped(Periodic(32, 32, 100, c.shape)), 428).wave;
        const core::Wave upsideDown =
            core::MakeInstrument(Looped(Periodic(32, 32, 100, [&](double p) { return -c.shape(p); })), 428).wave;
        int sum = 0, low = 15, high = 0;
        for (const std::uint8_t point : wave) {
            sum += point;
            low = std::min<int>(low, point);
            high = std::max<int>(high, point);
        }
        EXPECT_LE(sum, 15 * 16);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 15);
        EXPECT_EQ(core::WaveDigits(upsideDown), core::WaveDigits(wave));
    }
}
