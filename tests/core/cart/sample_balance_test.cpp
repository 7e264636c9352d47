/*
 * Builds small synthetic samples, turns them into instruments and checks the numbers that keep a
 * song's samples as loud beside each other in the cart as in the module. Byte shapes become a
 * looped or one-shot sample, MakeInstrument derives a wave and step levels from it, and
 * BalanceScales compares the samples' strengths, weighed by the notes played, to give the factors
 * ScaleLevels applies in place. The later tests take the parts singly: making up for a shared
 * wave, the strength of one sample, and the correction for a note's start. Levels are whole
 * numbers from 0 to 15, so expected values include rounding.
 */
#include "core/cart/sample_balance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/start_songs.h"

namespace {

using Bytes = std::vector<std::int8_t>;

// `cycles` cycles of 32 bytes of f(phase 0..1) scaled by `amplitude`.
template <typename Shape>
Bytes Cycles(int cycles, double amplitude, Shape shape) {
    Bytes bytes;
    // Whole cycles of 32 bytes let the end of the data meet its start without a jump when it
    // loops. A square changes sign at byte 16, where the phase is exactly 0.5.
    for (int i = 0; i < 32 * cycles; ++i)
        bytes.push_back(static_cast<std::int8_t>(std::lround(amplitude * shape((i % 32) / 32.0))));
    return bytes;
}
double Square(double phase) { return phase < 0.5 ? 1 : -1; }
double Sine(double phase) { return std::sin(2 * std::numbers::pi * phase); }

core::ModuleSample Looped(Bytes loop) {
    core::ModuleSample sample;
    sample.volume = 64;
    // Both lengths must be read before the bytes are moved into the sample, as the moved-from
    // vector no longer has a known size. The loop covers the whole sample.
    sample.loopLength = static_cast<int>(loop.size());
    sample.length = static_cast<int>(loop.size());
    sample.data = std::move(loop);
    return sample;
}

std::uint8_t Loudest(const core::Instrument& instrument) {
    return *std::max_element(instrument.levels.begin(), instrument.levels.end());
}

// The samples' instruments, balanced, with the loudest level of each.
std::vector<int> BalancedLoudest(const std::vector<core::ModuleSample>& samples, const std::vector<int>& notes) {
    std::vector<core::Instrument> instruments;
    for (const core::ModuleSample& sample : samples) instruments.push_back(core::MakeInstrument(sample, 428));
    // A scale depends on the other samples, so the instruments must all be made before this call,
    // and none may be scaled until it returns.
    const std::vector<double> scales = core::BalanceScales(samples, notes, instruments);
    for (std::size_t i = 0; i < instruments.size(); ++i) core::ScaleLevels(instruments[i], scales[i]);
    std::vector<int> loudest;
    for (const core::Instrument& instrument : instruments) loudest.push_back(Loudest(instrument));
    return loudest;
}

TEST(BalanceScales, PlayEachSampleAsLoudBesideTheOthersAsTheModuleDoes) {
    const core::ModuleSample full = Looped(Cycles(64, 127, Square));
    // With 127 as the full range, amplitude 32 gives 15 x 32 / 127 = 3.8, so level 4, and 64 gives
    // 7.6, so level 8. Amplitude 2 would round to 0 (0.24) but is held at 1, so a played sample
    // does not vanish. One note beside 100 is too few for the loud sample to set the reference,
    // while 10 are enough; left out as reference, it still stops at 15.
    const struct {
        const char* name;
        std::vector<core::ModuleSample> samples;
        std::vector<int> notes;
        std::vector<int> loudest;
    } cases[] = {
        {"a quarter of the range plays at a quarter of the level", {full, Looped(Cycles(64, 32, Square))}, {10, 10}, {15, 4}},
        {"half of it at half", {Looped(Cycles(64, 64, Square)), full}, {10, 10}, {8, 15}},
        {"the strongest plays at its full level, however weak", {Looped(Cycles(64, 40, Square)), Looped(Cycles(64, 20, Square))}, {10, 10}, {15, 8}},
        {"a sine as wide as a square is as strong as TIC-80's sine beside its square", {full, Looped(Cycles(64, 127, Sine))}, {10, 10}, {15, 15}},
        {"a sample the song never plays sets no level", {Looped(Cycles(64, 32, Square)), full}, {10, 0}, {15, 15}},
        {"a loud sample played for a few notes does not quiet the others", {full, Looped(Cycles(64, 32, Square))}, {1, 100}, {15, 15}},
        {"played for more than a few, it does", {full, Looped(Cycles(64, 32, Square))}, {10, 100}, {15, 4}},
        {"a faint sample keeps a level of 1", {full, Looped(Cycles(64, 2, Square))}, {10, 10}, {15, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BalancedLoudest(c.samples, c.notes), c.loudest);
    }
}

TEST(ScaleLevels, ScalesEveryStepOfAnEnvelopeAlike) {
    // A one-shot fading over 20 ticks at half range beside a full-range loop: every step halves,
    // the silent ones stay silent.
    Bytes fading = Cycles(600, 64, Square);
    // The factor falls evenly from 1 at the first byte to almost 0 at the last, so the envelope
    // has many different levels to scale.
    for (std::size_t i = 0; i < fading.size(); ++i)
        fading[i] = static_cast<std::int8_t>(std::lround(fading[i] * (1.0 - double(i) / fading.size())));
    core::ModuleSample oneShot;
    oneShot.volume = 64;
    // A loop of 2 bytes, one word, is how a MOD file marks a sample that does not loop.
    oneShot.loopLength = 2;
    oneShot.length = static_cast<int>(fading.size());
    oneShot.data = fading;
    const std::vector<core::ModuleSample> samples = {Looped(Cycles(64, 127, Square)), oneShot};
    std::vector<core::Instrument> instruments = {core::MakeInstrument(samples[0], 428), core::MakeInstrument(samples[1], 428)};
    // ScaleLevels overwrites the levels, so the unscaled ones are copied here for the comparison
    // below.
    const core::Instrument alone = instruments[1];
    const std::vector<double> scales = core::BalanceScales(samples, {10, 10}, instruments);
    for (std::size_t i = 0; i < instruments.size(); ++i) core::ScaleLevels(instruments[i], scales[i]);
    for (int step = 0; step < core::kSfxSteps; ++step) {
        SCOPED_TRACE(step);
        // Silent steps are compared exactly: the minimum of 1 that keeps a faint sample heard must
        // not raise them. The others may be off by 1, since both the level and its half are
        // rounded.
        if (alone.levels[step] == 0)
            EXPECT_EQ(instruments[1].levels[step], 0);
        else
            EXPECT_NEAR(instruments[1].levels[step], alone.levels[step] / 2.0, 1.0);
    }
}

// 32 points of f(phase 0..1) over TIC-80's levels: 7.5 + 7.5 f, rounded.
template <typename Shape>
core::Wave WaveOf(Shape shape) {
    core::Wave wave{};
    // Taking each point at its middle keeps the two halves of a sine mirrored about 7.5, with 8
    // and 7 beside a crossing. Taken at the edges, both crossings would fall on 7.5 and round up
    // to 8.
    for (int i = 0; i < core::kWavePoints; ++i) wave[i] = static_cast<std::uint8_t>(std::lround(7.5 + 7.5 * shape((i + 0.5) / 32)));
    return wave;
}

TEST(ScaleLevelsForWave, KeepsAnInstrumentAsLoudOnAWaveItShares) {
    // A wave shared with another sample sounds louder or quieter than the instrument's own by the
    // ratio of their strengths (root mean square): the levels make up for it.
    const core::Wave square = WaveOf(Square), sine = WaveOf(Sine);
    // Two sounding steps and silence after them show that the factor reaches the whole envelope.
    // The second level is half the first in whole numbers.
    const auto instrumentOf = [](const core::Wave& wave, int level, bool noise) {
        core::Instrument instrument;
        instrument.wave = wave;
        instrument.noise = noise;
        instrument.levels.fill(0);
        instrument.levels[0] = static_cast<std::uint8_t>(level);
        instrument.levels[1] = static_cast<std::uint8_t>(level / 2);
        return instrument;
    };
    // The square's strength is 7.5 and the rounded sine's about 5.3, a ratio near 1.42. So 10 on a
    // sine becomes 7.06 on a square, level 7, and its 5 becomes 3.5, level 4. The other way, 14
    // would need 19.8 and stops at 15, while its 7 still rises to 9.9, level 10: the limit holds
    // for each step by itself.
    const struct {
        const char* name;
        core::Wave own, played;
        int level;
        bool noise;
        int expected0, expected1;
    } cases[] = {
        {"its own wave stays as it is", sine, sine, 10, false, 10, 5},
        {"a sine on a square, louder by a root of two, plays quieter", sine, square, 10, false, 7, 4},
        {"a square on a sine plays louder", square, sine, 10, false, 14, 7},
        {"but never above 15", square, sine, 14, false, 15, 10},
        {"noise has no wave to make up for", sine, square, 10, true, 10, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::Instrument instrument = instrumentOf(c.own, c.level, c.noise);
        core::ScaleLevelsForWave(instrument, c.played);
        EXPECT_EQ(instrument.levels[0], c.expected0);
        EXPECT_EQ(instrument.levels[1], c.expected1);
        EXPECT_EQ(instrument.levels[2], 0);
    }
}

TEST(SampleStrength, IsTheLoudestStretchOverTheWavesOwnStrength) {
    EXPECT_NEAR(core::SampleStrength(Looped(Cycles(64, 128, Square)), core::MakeInstrument(Looped(Cycles(64, 128, Square)), 428)), 1.0, 0.02);
    // A loud burst then quiet: the burst counts.
    Bytes burst = Cycles(8, 120, Square);
    // The burst is 256 bytes against 6400 quiet ones. A root mean square over the whole sample
    // would give about 0.2 instead of 0.94, so this fails if the strength is averaged over the
    // full length.
    const Bytes quiet = Cycles(200, 10, Square);
    burst.insert(burst.end(), quiet.begin(), quiet.end());
    core::ModuleSample sample = Looped(burst);
    EXPECT_NEAR(core::SampleStrength(sample, core::MakeInstrument(sample, 428)), 120 / 128.0, 0.02);
    // A short sample is heard as its loop repeating after its quieter start, whatever its length.
    const struct {
        const char* name;
        int attackBytes, loopBytes;
        double expected;
    } shortCases[] = {
        {"a 16-byte loop after 198 bytes of a quiet attack", 198, 16, 100 / 128.0},
        {"a 32-byte loop after 32", 32, 32, 100 / 128.0},
        {"a loop of the whole sample", 0, 64, 100 / 128.0},
        {"a loop after an attack of 600 bytes, louder than it", 600, 32, 100 / 128.0},
    };
    for (const auto& c : shortCases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        // The attack flips sign at every byte at amplitude 20, while the loop below is one square
        // cycle at 100. Measured once through, 198 bytes of attack and 16 of loop would come to
        // about 0.26; the expected 0.78 needs the loop counted as it repeats.
        for (int i = 0; i < c.attackBytes; ++i) bytes.push_back(static_cast<std::int8_t>(i % 2 ? 20 : -20));
        for (int i = 0; i < c.loopBytes; ++i) bytes.push_back(static_cast<std::int8_t>(2 * i < c.loopBytes ? 100 : -100));
        core::ModuleSample played = Looped(bytes);
        // Looped made the whole sample the loop, so the start and length are set again to leave
        // the attack outside it. The two still add up to the sample's length.
        played.loopStart = c.attackBytes;
        played.loopLength = c.loopBytes;
        EXPECT_NEAR(core::SampleStrength(played, core::MakeInstrument(played, 428)), c.expected, 0.02);
    }
    core::ModuleSample silent = Looped(Bytes(256, 0));
    // Exact equality also rules out a NaN, which a division of zero by zero would give.
    EXPECT_EQ(core::SampleStrength(silent, core::MakeInstrument(silent, 428)), 0.0);
}

}  // namespace

TEST(StartCorrection, IsHowMuchOfItsLoudestStretchTheSfxHoldsAtANotesStartBesideTheModule) {
    // At period 214 a tick is 276 bytes; the note TIC-80 plays for the instrument's cycle there.
    const auto noteOf = [](const core::Instrument& instrument, int period) {
        // The pitch comes from the instrument's own cycle length, because the same period sounds
        // at a different frequency when a cycle holds more or fewer bytes. Octave and note are
        // joined into one number, 12 to an octave.
        const core::TicPitch pitch = core::NearestTicPitch(core::HeardFrequency(period, 0, instrument.cycleBytes));
        return pitch.octave * 12 + pitch.note;
    };
    // A result of 1 means the SFX starts as strongly as the module, and more means it holds too
    // much there. The ranges check the direction and rough size, as the exact value depends on how
    // the envelope falls into steps.
    const struct {
        const char* name;
        test_support::StartCase played;
        double atLeast, atMost;
    } cases[] = {
        {"a held loop: as the module", test_support::QuietLoop(), 0.9, 1.1},
        {"a click held for a whole tick: more", test_support::Click(), 1.3, 3.0},
        {"an attack held flat over a step of two ticks where the module's decays: more", test_support::LongDrum(), 1.05, 1.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::ModuleSample sample;
        sample.volume = c.played.sample.volume;
        sample.data = c.played.sample.data;
        sample.length = static_cast<int>(sample.data.size());
        // The recipe counts its loop in words of two bytes, the sample in bytes.
        sample.loopStart = 2 * c.played.sample.loopStartWords;
        sample.loopLength = 2 * c.played.sample.loopLengthWords;
        // The instrument is made at the period the correction is asked for, so its steps are timed
        // for the note being measured.
        const core::Instrument instrument = core::MakeInstrument(sample, c.played.period);
        const double correction = core::StartCorrection(sample, instrument, c.played.period, noteOf(instrument, c.played.period));
        EXPECT_GE(correction, c.atLeast);
        EXPECT_LE(correction, c.atMost);
    }
    core::ModuleSample silent;
    silent.volume = 64;
    silent.data.assign(512, 0);
    silent.length = 512;
    // Silence has no loudest stretch to compare with, so the result is the neutral factor 1, not
    // 0. The note is given directly, 48 being octave 4, note 0.
    EXPECT_EQ(core::StartCorrection(silent, core::MakeInstrument(silent, 214), 214, 48), 1.0);
}
