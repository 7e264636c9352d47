/*
 * Synthesises stereo audio whose pitch, timing and loudness are known beforehand, and checks that
 * the measures taken from it land on the expected values or within ranges. Notes become samples
 * through Render, and the result may then be delayed or cut, or set against noise or silence,
 * before it is compared as module or cart. The frame tests mix it to mono first, while the
 * loudness tests write their mono blocks by hand, so that their decibels can be worked out on
 * paper. The random sources are seeded anew in each call, so a run repeats exactly and no test
 * depends on another.
 */
#include "core/listening/listening_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/listening/spectral_frames.h"
#include "support/lcg.h"

namespace {

using core::StereoAudio;

struct Note {
    double start;   // seconds
    double length;  // seconds
    int midi;       // 69 = A 440 Hz
};

// A melody of decaying notes at uneven times, as a tracker channel might play it.
std::vector<Note> Melody(double seconds) {
    // The fixed seed gives the same melody on every call, which the narrow ranges below rely on.
    Lcg random(7);
    std::vector<Note> notes;
    // With Uniform between 0 and 1 a note lasts 0.12 to 0.48 s, so one that starts before the last
    // half second also ends inside the rendering. Each note starts where the one before it ends,
    // so none overlap.
    for (double t = 0.1; t < seconds - 0.5;) {
        const double length = 0.12 + 0.36 * random.Uniform();
        notes.push_back({t, length, 55 + static_cast<int>(random.Uniform() * 24)});
        t += length;
    }
    return notes;
}

// Each note as a tone with three harmonics and a fast attack, decaying over its length. `stretch`
// scales every time, `transpose` moves every pitch in semitones.
StereoAudio Render(const std::vector<Note>& notes, double seconds, double stretch = 1.0, int transpose = 0) {
    std::vector<double> mono(static_cast<std::size_t>(seconds * core::kSampleRate), 0.0);
    for (const Note& note : notes) {
        // Equal temperament around A: midi 57 is 12 semitones under 69, so 220 Hz, and a transpose
        // of 1 makes it about 233 Hz.
        const double hz = 440.0 * std::pow(2.0, (note.midi + transpose - 69) / 12.0);
        const auto first = static_cast<std::size_t>(note.start * stretch * core::kSampleRate);
        const auto count = static_cast<std::size_t>(note.length * stretch * core::kSampleRate);
        // The second condition cuts a note off at the end of the buffer. The tests use this to get
        // a slowly fading tone, by asking for a note longer than the rendering, and a stretched
        // melody loses its tail here.
        for (std::size_t i = 0; i < count && first + i < mono.size(); ++i) {
            const double t = double(i) / core::kSampleRate;
            // The 3 ms ramp avoids a click at the start. The decay scales with the note's length,
            // so every note falls to exp(-3), about 5% of its level, by its end, whatever the
            // stretch.
            const double envelope = std::min(1.0, t / 0.003) * std::exp(-3.0 * t / (note.length * stretch));
            double sample = 0;
            for (int harmonic = 1; harmonic <= 4; ++harmonic)
                sample += std::sin(2 * std::numbers::pi * hz * harmonic * t) / harmonic;
            mono[first + i] += 0.3 * envelope * sample;
        }
    }
    StereoAudio audio;
    for (const double s : mono) {
        // Clamping comes before the conversion because a sum beyond 1.0 would not fit 16 bits. One
        // note peaks at no more than 0.3 * (1 + 1/2 + 1/3 + 1/4) = 0.625, so only overlapping
        // notes could reach the limit.
        const auto value = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767));
        audio.samples.insert(audio.samples.end(), {value, value});
    }
    return audio;
}

StereoAudio WhiteNoise(double seconds, double amplitude) {
    Lcg random(11);
    StereoAudio audio;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * core::kSampleRate); ++i) {
        const auto value = static_cast<std::int16_t>(std::lround((2 * random.Uniform() - 1) * amplitude * 32767));
        audio.samples.insert(audio.samples.end(), {value, value});
    }
    return audio;
}

// Puts silence in front and drops as many frames from the end, so the length stays the same and
// only the timing differs. A frame is two samples here, left and right. The audio must hold at
// least `frames` frames, or the end iterator would land before the beginning.
StereoAudio Delayed(const StereoAudio& audio, std::size_t frames) {
    StereoAudio delayed;
    delayed.samples.assign(2 * frames, 0);
    delayed.samples.insert(delayed.samples.end(), audio.samples.begin(), audio.samples.end() - 2 * frames);
    return delayed;
}

// The audio must last at least `seconds`, as the range is not checked against its end.
StereoAudio FirstSeconds(const StereoAudio& audio, double seconds) {
    const auto frames = static_cast<std::ptrdiff_t>(seconds * core::kSampleRate);
    return {std::vector<std::int16_t>(audio.samples.begin(), audio.samples.begin() + 2 * frames)};
}

StereoAudio Silence(double seconds) {
    return {std::vector<std::int16_t>(2 * static_cast<std::size_t>(seconds * core::kSampleRate), 0)};
}

TEST(AnalyseFrames, NamesThePitchClassOfLowAndHighTones) {
    // From 110 Hz up: at the low end a semitone is under a bin wide, and only the peak's
    // interpolated frequency tells A from its neighbours.
    const struct {
        int midi;
        // The midi number modulo 12, with C as 0: 45 gives 9, which is A.
        int pitchClass;
    } cases[] = {{45, 9}, {46, 10}, {48, 0}, {50, 2}, {60, 0}, {61, 1}, {69, 9}, {83, 11}, {96, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.midi);
        // The two-second note is cut at 0.5 s, where its envelope is still exp(-0.75), about 0.47,
        // so the tone is strong throughout.
        const std::vector<float> mono = core::MonoMix(Render({{0.0, 2.0, c.midi}}, 0.5));
        const auto frames = core::AnalyseFrames(mono);
        ASSERT_FALSE(frames.empty());
        const auto& chroma = frames[5].chroma;
        EXPECT_EQ(std::max_element(chroma.begin(), chroma.end()) - chroma.begin(), c.pitchClass);
    }
}

TEST(AnalyseFrames, TellsNoiseFromTonesAndSilence) {
    const struct {
        const char* name;
        StereoAudio audio;
        bool audible;
        double flatnessAtLeast;
        // Flatness lies between 0 and 1, so the bounds 0 and 2 of the quiet cases accept any value
        // and leave only audibility to be tested.
        double flatnessBelow;
    } cases[] = {
        {"white noise", WhiteNoise(1, 0.3), true, 0.45, 1.0},
        {"a tone", Render({{0.0, 2.0, 57}}, 1), true, 0.0, 0.05},
        {"silence", Silence(1), false, 0.0, 2.0},
        {"noise under -50 dB", WhiteNoise(1, 0.002), false, 0.0, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = core::AnalyseFrames(core::MonoMix(c.audio));
        // Keeps the loop below from passing on hardly any frames.
        ASSERT_GT(frames.size(), 20u);
        for (std::size_t f = 2; f < frames.size(); ++f) {
            EXPECT_EQ(frames[f].Audible(), c.audible) << "frame " << f << " at " << frames[f].levelDb << " dB";
            EXPECT_GE(frames[f].flatness, c.flatnessAtLeast) << "frame " << f;
            EXPECT_LT(frames[f].flatness, c.flatnessBelow) << "frame " << f;
        }
    }
}

TEST(LoudnessEnvelope, MeasuresEach50MsBlockFloorsAtMinus60) {
    // A full-scale square wave is at 0 dB, half of it at -6 dB; silence sits at the floor.
    std::vector<float> mono;
    for (int i = 0; i < core::kLoudnessBlock; ++i) mono.push_back(i % 2 ? 1.0f : -1.0f);
    for (int i = 0; i < core::kLoudnessBlock; ++i) mono.push_back(i % 2 ? 0.5f : -0.5f);
    mono.insert(mono.end(), core::kLoudnessBlock + 100, 0.0f);  // a part block at the end is left out
    const std::vector<double> envelope = core::LoudnessEnvelope(mono);
    ASSERT_EQ(envelope.size(), 3u);
    EXPECT_NEAR(envelope[0], 0.0, 1e-5);  // an odd block: the square's mean is 1/2205 off zero
    EXPECT_NEAR(envelope[1], -6.02, 0.01);
    EXPECT_EQ(envelope[2], core::kFloorDb);
}

TEST(LoudnessEnvelope, HearsNoOffset) {
    // A square sitting half the range off zero is as loud as the square; the offset alone is silence.
    std::vector<float> mono;
    // The samples alternate between 0.75 and 0.25. Around their mean of 0.5 they swing by 0.25,
    // which is -12.04 dB; measured without removing the mean they would come to about -5 dB.
    for (int i = 0; i < core::kLoudnessBlock; ++i) mono.push_back(0.5f + (i % 2 ? 0.25f : -0.25f));
    mono.insert(mono.end(), core::kLoudnessBlock, 0.5f);
    const std::vector<double> envelope = core::LoudnessEnvelope(mono);
    ASSERT_EQ(envelope.size(), 2u);
    EXPECT_NEAR(envelope[0], -12.04, 0.01);
    EXPECT_EQ(envelope[1], core::kFloorDb);
}

// The figures of a cart rendering against the melody's own, each against a range it must fall in.
TEST(CompareRenderings, FiguresRiseAndFallWithWhatDiffers) {
    constexpr double kSeconds = 12;
    const std::vector<Note> melody = Melody(kSeconds);
    const StereoAudio module = Render(melody, kSeconds);
    struct Range {
        double low;
        double high;
    };
    // For figures that the difference leaves unpredictable. A NaN still fails it, because both
    // comparisons in expectIn are then false.
    const Range any{-1, 2};
    const struct {
        const char* name;
        StereoAudio cart;
        Range chroma;
        Range onset;
        Range loudness;
        Range noisy;
    } cases[] = {
        {"the same", module, {0.99, 1.01}, {0.99, 1.01}, {0.99, 1.01}, {0, 0.01}},
        {"a semitone higher", Render(melody, kSeconds, 1.0, 1), {0, 0.3}, {0.8, 1.01}, {0.9, 1.01}, {0, 0.01}},
        {"10% slower", Render(melody, kSeconds, 1.1), any, {-1, 0.4}, {-1, 0.5}, {0, 0.01}},
        {"two frames late", Delayed(module, 2 * core::kFrameHop), {0.99, 1.01}, {0.99, 1.01}, {0.99, 1.01}, {0, 0.01}},
        {"its first half only", FirstSeconds(module, kSeconds / 2), {0.99, 1.01}, {0.99, 1.01}, {0.99, 1.01}, {0, 0.01}},
        {"noise throughout", WhiteNoise(kSeconds, 0.2), any, {-1, 0.3}, {-1, 0.5}, {0.9, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ListeningFigures figures = core::CompareRenderings(module, c.cart);
        const auto expectIn = [](const char* figure, double value, Range range) {
            EXPECT_TRUE(value >= range.low && value <= range.high) << figure << " " << value;
        };
        expectIn("chroma similarity", figures.chromaSimilarity, c.chroma);
        expectIn("onset correlation", figures.onsetCorrelation, c.onset);
        expectIn("loudness correlation", figures.loudnessCorrelation, c.loudness);
        expectIn("noisy share", figures.noisyShare, c.noisy);
    }
}

TEST(CompareRenderings, FindsTheCartsLagAndTellsWhenNothingCanBeMeasured) {
    const StereoAudio module = Render(Melody(6), 6);
    const struct {
        int lateBy;  // frames of kFrameHop samples
    } cases[] = {{-2}, {-1}, {0}, {1}, {2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lateBy);
        // Delayed can only move audio later, so a cart that is early by two frames is made by
        // delaying the module by two instead. The expected lag is then -2: positive means that the
        // cart comes after the module.
        const std::size_t shift = std::size_t(std::abs(c.lateBy)) * core::kFrameHop;
        const auto figures = c.lateBy >= 0 ? core::CompareRenderings(module, Delayed(module, shift))
                                           : core::CompareRenderings(Delayed(module, shift), module);
        EXPECT_EQ(figures.onsetLag, c.lateBy);
        EXPECT_GT(figures.onsetCorrelation, 0.99);
    }

    // With no audible cart frame there is nothing to compare, and the figures must be NaN rather
    // than a 0 that would read as a bad match.
    const auto silent = core::CompareRenderings(module, Silence(6));
    EXPECT_TRUE(std::isnan(silent.chromaSimilarity));
    EXPECT_TRUE(std::isnan(silent.onsetCorrelation));
    EXPECT_TRUE(std::isnan(silent.noisyShare));
    EXPECT_EQ(silent.cartAudibleFrames, 0);
}

TEST(CompareNoiseWithTone, CountsNoiseOnlyWhereTheModulePlaysATone) {
    // One flag per tick at 60 ticks a second, matching the two seconds of audio.
    constexpr int kTicks = 120;  // two seconds
    const StereoAudio tone = Render({{0.0, 3.0, 57}}, 2);
    const StereoAudio noise = WhiteNoise(2, 0.3);
    StereoAudio toneThenSilence = Render({{0.0, 3.0, 57}}, 1);
    const StereoAudio second = Silence(1);
    toneThenSilence.samples.insert(toneThenSilence.samples.end(), second.samples.begin(), second.samples.end());
    const std::vector<bool> allNoise(kTicks, true);
    const std::vector<bool> noNoise(kTicks, false);
    std::vector<bool> secondHalfNoise(kTicks, false);
    std::fill(secondHalfNoise.begin() + kTicks / 2, secondHalfNoise.end(), true);

    const struct {
        const char* name;
        // These refer to the vectors and audio declared above, which must outlive the table; a
        // temporary must not be passed here.
        const std::vector<bool>& cartNoise;
        const StereoAudio& moduleSolo;
        // A range rather than an exact count leaves room for a few ticks at the edges of the tone:
        // one second of it is 60 ticks, so 57 to 63 pass.
        int toneTicksAtLeast;
        int toneTicksAtMost;
        double share;
    } cases[] = {
        {"noise where the module plays a tone", allNoise, tone, 115, 120, 1.0},
        {"tones on both", noNoise, tone, 115, 120, 0.0},
        {"noise over half the tone", secondHalfNoise, tone, 115, 120, 0.5},
        {"noise where the module plays noise", allNoise, noise, 0, 0, core::kNoFigure},
        {"noise where the module is silent", secondHalfNoise, toneThenSilence, 57, 63, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::NoiseWhereTone result = core::CompareNoiseWithTone(c.cartNoise, c.moduleSolo);
        EXPECT_GE(result.toneTicks, c.toneTicksAtLeast);
        EXPECT_LE(result.toneTicks, c.toneTicksAtMost);
        // NaN compares unequal to everything, itself included, so EXPECT_NEAR could not pass for
        // the case without tone ticks. Elsewhere the share is noisy tone ticks over tone ticks,
        // such as 60 / 120 = 0.5 for noise over half the tone.
        if (std::isnan(c.share)) {
            EXPECT_TRUE(std::isnan(result.Share()));
        } else {
            EXPECT_NEAR(result.Share(), c.share, 0.05);
        }
    }
}

}  // namespace
