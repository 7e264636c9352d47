#include "core/cart/wave_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 8363.0;  // bytes a second: C-2 in the pattern view, finetune 0

// A sample of `bytes` whose partials 1.. have the given amplitudes (of 127) at `hz`.
core::ModuleSample Tone(double hz, std::vector<double> amplitudes, int bytes = 8192) {
    core::ModuleSample sample;
    sample.volume = 64;
    for (int i = 0; i < bytes; ++i) {
        double value = 0;
        for (std::size_t n = 0; n < amplitudes.size(); ++n)
            value += amplitudes[n] * std::sin(2 * std::numbers::pi * hz * double(n + 1) * i / kRate);
        sample.data.push_back(static_cast<std::int8_t>(std::lround(std::clamp(value, -127.0, 127.0))));
    }
    sample.length = bytes;
    return sample;
}

int Loudest(const core::PitchClasses& classes) {
    return static_cast<int>(std::max_element(classes.begin(), classes.end()) - classes.begin());
}

double Share(const core::PitchClasses& classes, int k) {
    double sum = 0;
    for (double x : classes) sum += x;
    return sum > 0 ? classes[k] / sum : 0;
}

double Cosine(const core::PitchClasses& a, const core::PitchClasses& b) {
    double ab = 0, aa = 0, bb = 0;
    for (int k = 0; k < 12; ++k) {
        ab += a[k] * b[k];
        aa += a[k] * a[k];
        bb += b[k] * b[k];
    }
    return ab / std::sqrt(aa * bb);
}

core::Wave SineWave() {
    core::Wave wave{};
    for (int k = 0; k < 32; ++k) wave[k] = static_cast<std::uint8_t>(std::lround(7.5 + 7.5 * std::sin(2 * std::numbers::pi * k / 32)));
    return wave;
}

double Partial(const core::Wave& wave, int n) {
    std::complex<double> sum = 0;
    for (int k = 0; k < 32; ++k) sum += double(wave[k]) * std::polar(1.0, -2 * std::numbers::pi * n * k / 32);
    return std::abs(sum);
}

TEST(SamplePitchClasses, PlacesASoundsPeaksByThePitchClassesAListenerHears) {
    const struct {
        const char* name;
        core::ModuleSample sample;
        double referenceHz;
        int loudest;       // -1: all zero
        double leastShare; // of the loudest class
    } cases[] = {
        {"a sine on the reference", Tone(261.63, {100}), 261.63, 0, 0.95},
        {"the same, a fifth over a reference", Tone(392.0, {100}), 261.63, 7, 0.95},
        {"a pitch between two semitones goes to the nearer", Tone(261.63 * std::exp2(0.3 / 12), {100}), 261.63, 0, 0.95},
        {"a third partial louder than the first", Tone(200, {30, 0, 100}), 200, 7, 0.6},
        {"a tone under 100 Hz is not heard", Tone(60, {100}), 60, -1, 0},
        {"silence", Tone(200, {}), 200, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::PitchClasses classes = core::SamplePitchClasses(c.sample, kRate, c.referenceHz);
        if (c.loudest < 0) {
            EXPECT_TRUE(std::all_of(classes.begin(), classes.end(), [](double x) { return x == 0; }));
            continue;
        }
        EXPECT_EQ(Loudest(classes), c.loudest);
        EXPECT_GE(Share(classes, c.loudest), c.leastShare);
    }
}

TEST(SamplePitchClasses, HearsALoopAsItRepeatsPastItsEnd) {
    // 64 bytes of one cycle, looped: the sound goes on for the whole half second.
    core::ModuleSample loop = Tone(kRate / 64, {100}, 64);
    loop.loopStart = 0;
    loop.loopLength = 64;
    const core::PitchClasses classes = core::SamplePitchClasses(loop, kRate, kRate / 64);
    EXPECT_EQ(Loudest(classes), 0);
    double sum = 0;
    for (double x : classes) sum += x;
    EXPECT_GT(sum, 5);  // every frame of the half second counts, not only the one the bytes fill
}

TEST(TonePitchClasses, HearsTheWavesPartialsAsTic80HoldsItsPoints) {
    core::Wave square{};
    for (int k = 0; k < 16; ++k) square[k] = 15;
    // A square has odd partials only; its 3rd (the fifth) is a third of its 1st. Held 1/32 of a
    // cycle each, its 15th partial sounds again as the 17th (49 semitones up: class 1), which a
    // sampler's square would hold far weaker, and at 262 Hz that one is still under 5 kHz.
    const core::PitchClasses classes = core::TonePitchClasses(square, 262);
    EXPECT_EQ(Loudest(classes), 0);
    EXPECT_NEAR(classes[7] / classes[0], 1.0 / 3, 0.02);
    EXPECT_NEAR(classes[1] / classes[0], Partial(square, 15) / Partial(square, 1) * std::sin(std::numbers::pi * 17 / 32) /
                                             (std::numbers::pi * 17 / 32) / (std::sin(std::numbers::pi / 32) / (std::numbers::pi / 32)),
                0.01);
    // Under 100 Hz a sine's fundamental is not heard: what is heard is the points' steps, the
    // images of its fundamental at the 31st and 33rd partials (a semitone under and over the note).
    const core::PitchClasses low = core::TonePitchClasses(SineWave(), 60);
    EXPECT_GT(low[11] + low[1], 0.5 * (low[0] + low[11] + low[1] + low[7]));
    // Above 5 kHz nothing is heard.
    const core::PitchClasses high = core::TonePitchClasses(SineWave(), 6000);
    EXPECT_TRUE(std::all_of(high.begin(), high.end(), [](double x) { return x == 0; }));
}

TEST(FitWaveToPitchClasses, MovesTheWaveTowardsTheSamplesPitchClassesKeepingItsNote) {
    // A sample whose fifth (its 3rd partial) is as loud as its fundamental, played by a sine wave.
    const double hz = 262;
    const core::ModuleSample sample = Tone(hz, {60, 0, 60});
    const core::PitchClasses target = core::SamplePitchClasses(sample, kRate, hz);
    const core::Wave sine = SineWave();
    const core::Wave fitted = core::FitWaveToPitchClasses(sine, hz, target);
    EXPECT_NE(fitted, sine);
    EXPECT_GT(Cosine(core::TonePitchClasses(fitted, hz), target), Cosine(core::TonePitchClasses(sine, hz), target) + 0.02);
    // The note stays: the fundamental is still the loudest partial, and no weaker than before.
    EXPECT_GE(Partial(fitted, 1), Partial(sine, 1) - 1e-9);
    for (int n = 2; n < 16; ++n) EXPECT_LT(Partial(fitted, n), Partial(fitted, 1)) << "partial " << n;
    // It spans the levels as before.
    EXPECT_EQ(*std::min_element(fitted.begin(), fitted.end()), 0);
    EXPECT_EQ(*std::max_element(fitted.begin(), fitted.end()), 15);
}

TEST(FitWaveToPitchClasses, KeepsAWaveOfTwoPeriodsAtItsNote) {
    // The cycle holds two periods of the note (partial 2 loudest, partial 1 faint); a target that
    // a louder 1st partial would match better (a sound an octave under, with a fifth in it) must
    // not draw the first partial up against the second: the note would be heard an octave down.
    core::Wave twice{};
    for (int k = 0; k < 32; ++k)
        twice[k] = static_cast<std::uint8_t>(std::lround(7.5 + 7.0 * std::sin(4 * std::numbers::pi * k / 32) + 0.5 * std::sin(2 * std::numbers::pi * k / 32)));
    const double hz = 150;  // the cycle's; the note is 300 Hz
    const core::PitchClasses target = core::SamplePitchClasses(Tone(hz, {100, 0, 80}), kRate, hz);
    const core::Wave fitted = core::FitWaveToPitchClasses(twice, hz, target);
    EXPECT_LE(Partial(fitted, 1) / Partial(fitted, 2), Partial(twice, 1) / Partial(twice, 2) + 1e-9);
    EXPECT_GE(Partial(fitted, 2), Partial(twice, 2) - 1e-9);
}

TEST(FitWaveToPitchClasses, LeavesWhatItCannotOrNeedNotMove) {
    core::Wave flat{};
    flat.fill(8);
    core::Wave pulse{};
    for (int k = 0; k < 28; ++k) pulse[k] = 15;
    const core::PitchClasses fifths = core::SamplePitchClasses(Tone(262, {60, 0, 60}), kRate, 262);
    const struct {
        const char* name;
        core::Wave wave;
        double hz;
        core::PitchClasses target;
    } cases[] = {
        {"noise (all zero)", core::Wave{}, 262, fifths},
        {"a flat wave", flat, 262, fifths},
        {"a target of silence", SineWave(), 262, core::PitchClasses{}},
        {"a tone above 5 kHz", SineWave(), 6000, fifths},
        {"a pulse already as near as it gets to its own sound", pulse, 262,
         core::TonePitchClasses(pulse, 262)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::FitWaveToPitchClasses(c.wave, c.hz, c.target), c.wave);
    }
}

}  // namespace
