/*
 * Checks the pitch estimator against sounds built at known frequencies. Tone samples a
 * mathematical shape directly, while TicWave plays a 32-step wave through the TIC-80 synth model
 * and TicHeardHz works out the frequency that wave really sounds at. EstimatePitch must find those
 * frequencies, and must report no pitch for noise, silence and periods it cannot use. PitchHeard
 * is tested apart from it, with the period handed in.
 */
#include "core/listening/pitch_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/listening/note_check.h"
#include "core/sound/tic_sound.h"
#include "core/tic/codecs.h"
#include "core/sound/tic_synth.h"

namespace {

// TicWave's sound is read at this rate too, though the synth is never given it, so the synth's
// output must match or every expected pitch shifts.
constexpr int kRate = 44100;

// `seconds` of a periodic shape (phase 0..1 to -1..1) at `hz`.
std::vector<float> Tone(double hz, const std::function<double(double)>& shape, double seconds = 0.1) {
    std::vector<float> sound(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double phase = std::fmod(hz * double(i) / kRate, 1.0);
        sound[i] = static_cast<float>(10000 * shape(phase));
    }
    return sound;
}

double Sine(double phase) { return std::sin(2 * M_PI * phase); }
double Square(double phase) { return phase < 0.5 ? 1 : -1; }
double NarrowPulse(double phase) { return phase < 0.125 ? 1 : -0.2; }
// A fundamental under a strong second partial: the ear and YIN hear the fundamental.
double StrongOctave(double phase) { return 0.5 * std::sin(2 * M_PI * phase) + std::sin(4 * M_PI * phase); }

// A 32-step wave of 4-bit levels played by the model of TIC-80's synthesis at `hz`, as a cart's channel sounds.
std::vector<float> TicWave(int hz, const std::array<int, 32>& levels, double seconds = 0.1) {
    std::array<std::uint8_t, core::kWavePoints> points{};
    std::copy(levels.begin(), levels.end(), points.begin());
    core::TickRegisters registers;
    core::SetSoundRegister(registers, 0, hz, core::kTicFullVolume, core::PackWave(points));
    core::TicSynth synth;
    std::vector<std::int16_t> block(2 * core::kFramesPerTick);
    std::vector<float> sound;
    // One synth runs through all the ticks on unchanged registers, so the note holds steady. For
    // the default 0.1 s, eight ticks are rendered and the last six kept.
    for (int tick = 0; tick < 2 + static_cast<int>(seconds * 60); ++tick) {
        synth.RenderTick(registers, block, 1u);
        if (tick < 2) continue;  // past the DC filter's settling
        for (int i = 0; i < core::kFramesPerTick; ++i) sound.push_back(0.5f * (block[2 * i] + block[2 * i + 1]));
    }
    return sound;
}

std::array<int, 32> WaveOf(const std::function<int(int)>& level) {
    std::array<int, 32> levels{};
    for (int i = 0; i < 32; ++i) levels[i] = level(i);
    return levels;
}

// TIC-80 holds each of a wave's 32 steps a whole number of its clock's cycles (2,088,960 a
// second): the frequency heard is near the register's, not on it.
double TicHeardHz(int hz) {
    // The division drops its remainder, so the error tends to grow with pitch. At 262 Hz, 130560 /
    // 524 gives 249, less 1 is 248 cycles a step, heard as 263.23 Hz. At 2093 Hz, 130560 / 4186
    // gives 31, less 1 is 30, heard as 2176 Hz, about two thirds of a semitone sharp and far
    // outside the test's tolerance.
    const int clocksPerStep = (255 << 13) * 2 / 32 / (hz * 2) - 1;
    return (255 << 13) / double(clocksPerStep) / 32;
}

TEST(EstimatePitch, FindsTheFundamentalOfSignalsAndWaves) {
    const struct {
        const char* name;
        std::vector<float> sound;
        double hz;
    } cases[] = {
        {"sine 55 Hz over 100 ms", Tone(55, Sine), 55},
        {"sine 220 Hz", Tone(220, Sine), 220},
        {"sine 3520 Hz", Tone(3520, Sine), 3520},
        {"square 110 Hz", Tone(110, Square), 110},
        {"square 987.77 Hz", Tone(987.77, Square), 987.77},
        {"pulse of 1/8, 440 Hz", Tone(440, NarrowPulse), 440},
        {"strong octave partial over 196 Hz", Tone(196, StrongOctave), 196},
        {"sine 80 Hz over 30 ms", Tone(80, Sine, 0.03), 80},
        {"TIC-80 square wave, 262 Hz", TicWave(262, WaveOf([](int i) { return i < 16 ? 15 : 0; })), TicHeardHz(262)},
        {"TIC-80 saw, 65 Hz", TicWave(65, WaveOf([](int i) { return i / 2; })), TicHeardHz(65)},
        {"TIC-80 saw, 2093 Hz", TicWave(2093, WaveOf([](int i) { return i / 2; })), TicHeardHz(2093)},
        {"TIC-80 pulse of 4 steps in 32, 523 Hz", TicWave(523, WaveOf([](int i) { return i < 4 ? 15 : 0; })), TicHeardHz(523)},
        {"TIC-80 wave with a strong octave, 147 Hz",
         TicWave(147, WaveOf([](int i) { return static_cast<int>(std::lround(7.5 + 2.5 * std::sin(M_PI * i / 16) + 5 * std::sin(M_PI * i / 8))); })),
         TicHeardHz(147)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::PitchEstimate estimate = core::EstimatePitch(c.sound, kRate);
        EXPECT_TRUE(estimate.Pitched()) << "aperiodicity " << estimate.aperiodicity;
        // Semitones keep the tolerance equally strict at any pitch: 0.05 is about 0.16 Hz at 55 Hz
        // and 10 Hz at 3520 Hz, while an octave error misses by 12.
        EXPECT_NEAR(core::Semitones(estimate.hz), core::Semitones(c.hz), 0.05) << estimate.hz << " Hz";
    }
}

TEST(EstimatePitch, FindsNoPitchInNoiseSilenceOrPeriodsTooLong) {
    std::vector<float> noise(4410);
    std::uint32_t state = 1;
    for (float& v : noise) {
        // Unsigned arithmetic wraps at 32 bits, and the fixed seed repeats the same noise on every
        // run. The high 16 bits are taken because the low bits of such a generator cycle quickly.
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int>(state >> 16) - 32768);
    }
    const struct {
        const char* name;
        std::vector<float> sound;
    } cases[] = {
        {"white noise", noise},
        {"silence", std::vector<float>(4410, 0.0f)},
        {"a 30 Hz sine, below the lowest pitch looked for", Tone(30, Sine)},
        {"a 100 Hz sine over 15 ms, under two periods", Tone(100, Sine, 0.015)},
        {"a sweep from 200 to 800 Hz", [] {
             std::vector<float> sweep(4410);
             double phase = 0;
             for (std::size_t i = 0; i < sweep.size(); ++i) {
                 // Phase is summed step by step so that the frequency really ends near 800 Hz.
                 // Multiplying the rising frequency by the elapsed time would sweep up to 1400 Hz.
                 phase += (200 + 600 * double(i) / sweep.size()) / kRate;
                 sweep[i] = static_cast<float>(10000 * std::sin(2 * M_PI * phase));
             }
             return sweep;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(core::EstimatePitch(c.sound, kRate).Pitched());
    }
}

// A sum of partials of `hz`: {partial, amplitude}.
std::vector<float> Partials(double hz, std::vector<std::pair<int, double>> partials, double seconds = 0.15) {
    return Tone(hz, [partials](double phase) {
        double sum = 0;
        // Tone wraps the phase at 1, so k must be a whole number; a fractional partial would jump
        // at the end of each period.
        for (const auto& [k, amplitude] : partials) sum += amplitude * std::sin(2 * M_PI * k * phase);
        return sum;
    }, seconds);
}

TEST(PitchHeard, TakesTheNoteTheEarHearsInAPeriod) {
    // The first partial's strength alone does not decide the note. At 0.11 it is still heard at
    // 110 Hz, where partials 2 to 5 follow on, but not at 48.5 Hz, where the others are all even
    // and so repeat at 97 Hz. Where partialAbove is true, heardHz is a whole multiple of periodHz,
    // as 3 × 122 = 366.
    const struct {
        const char* name;
        std::vector<float> sound;
        double periodHz, heardHz;
        bool partialAbove;
    } cases[] = {
        {"a square: its own period", Tone(110, Square), 110, 110, false},
        {"a saw", Tone(220, [](double phase) { return 2 * phase - 1; }), 220, 220, false},
        {"a bass whose second partial is the strongest", Partials(55, {{1, 0.4}, {2, 1.0}, {3, 0.5}, {4, 0.3}}), 55, 55, false},
        {"a weak first partial under partials 2 to 5: the missing fundamental is heard",
         Partials(110, {{1, 0.11}, {2, 0.6}, {3, 0.4}, {4, 1.0}, {5, 0.5}}), 110, 110, false},
        {"a tone over a faint hum an octave under it", Partials(48.5, {{1, 0.11}, {2, 1.0}, {4, 0.63}, {6, 0.5}}), 48.5, 97, true},
        {"a tone over a faint hum a fifth and an octave under it", Partials(122, {{1, 0.03}, {2, 0.05}, {3, 1.0}, {6, 0.2}}), 122, 366, true},
        {"two notes a fifth apart: the lower", Partials(73, {{2, 1.0}, {3, 0.8}, {4, 0.3}, {6, 0.2}}), 73, 146, true},
    };
    // The period is the longest that repeats, as YIN finds it in recorded samples (where the hum
    // is not quite steady, it stays over YIN's threshold at the shorter one).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::HeardPitch heard = core::PitchHeard(c.sound, kRate, c.periodHz);
        EXPECT_NEAR(core::Semitones(heard.hz), core::Semitones(c.heardHz), 0.05) << heard.hz << " Hz";
        EXPECT_EQ(heard.partialAbove, c.partialAbove);
    }
}

TEST(Semitones, CountsFromA440) {
    EXPECT_DOUBLE_EQ(core::Semitones(440), 69);
    EXPECT_NEAR(core::Semitones(261.6256), 60, 1e-4);
    // An octave above A440 is 69 + 12 = 81, and the factor adds half a semitone, so fractions must
    // survive unrounded.
    EXPECT_NEAR(core::Semitones(880 * std::pow(2.0, 0.5 / 12)), 81.5, 1e-9);
}

}  // namespace
