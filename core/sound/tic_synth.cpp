/*
 * Renders a tick's registers and PCM as interleaved stereo by adding up changes of amplitude
 * instead of sampling the waves. For each side, the channels and then the PCM walk through the
 * tick in clock units and pass their changes to AddStep, which spreads them over the side's step
 * buffer. Drain comes last: it sums the buffer into samples and moves it on to the next tick.
 * Phases, amplitudes and channel times carry over, so ticks have to be rendered in order.
 */
#include "core/sound/tic_synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/tic/cart_model.h"

namespace core {

namespace {

constexpr int kClockRate = 255 << 13;                        // TIC-80's sound clock, per second
constexpr int kTickClocks = kClockRate / kTicksPerSecond;    // 34,816
// One voice peaks at 32767 / 5 = 6553, so five at full volume reach 32765 and still fit 16 bits.
constexpr int kVoicesPlusOne = 5;                            // four channels and the PCM share the range
constexpr int kPcmPeriod = kTickClocks / tic_ram::kPcmBytes;
constexpr int kLongestPeriod = 4096;
constexpr int kShortestPeriod = 10;

// The band-limited step: a step at a fraction of a sample is spread over kTaps samples by a
// windowed sinc, one row of taps for each of kPhases fractions; each row sums to 1 << kUnitBits.
constexpr int kTaps = 16;
constexpr int kPhases = 64;
constexpr int kUnitBits = 15;
constexpr int kLeakShift = 9;  // the level leaks 1/512 a sample: the DC goes, as on TIC-80

using Kernel = std::array<std::array<std::int32_t, kTaps>, kPhases>;

const Kernel& StepKernel() {
    static const Kernel kernel = [] {
        Kernel made{};
        constexpr double kCutoff = 0.7;  // of the Nyquist frequency: nearest TIC-80's output
        for (int p = 0; p < kPhases; ++p) {
            std::array<double, kTaps> taps{};
            double sum = 0;
            for (int k = 0; k < kTaps; ++k) {
                const double x = k - kTaps / 2 - static_cast<double>(p) / kPhases;  // from the step, in samples
                const double sinc = x == 0 ? 1.0 : std::sin(M_PI * kCutoff * x) / (M_PI * kCutoff * x);
                const double w = x / (kTaps / 2);
                const double window = std::abs(w) >= 1 ? 0 : 0.42 + 0.5 * std::cos(M_PI * w) + 0.08 * std::cos(2 * M_PI * w);
                taps[k] = sinc * window;
                sum += taps[k];
            }
            int total = 0;
            for (int k = 0; k < kTaps; ++k) total += made[p][k] = static_cast<std::int32_t>(std::lround(taps[k] / sum * (1 << kUnitBits)));
            // Rounding can leave a row slightly off 1 << kUnitBits. The middle tap takes the
            // difference, so a step up and an equal step down at another phase cancel exactly.
            made[p][kTaps / 2] += (1 << kUnitBits) - total;
        }
        return made;
    }();
    return kernel;
}

int Period(int frequency) {
    if (frequency == 0) return kLongestPeriod;
    // Noise passes its frequency and a wave passes twice its own: 440 Hz gives 130560 / 440 - 1 =
    // 295 clocks for noise, and 130560 / 880 - 1 = 147 for a wave point.
    return std::clamp(kClockRate * 2 / kWavePoints / frequency - 1, kShortestPeriod, kLongestPeriod);
}

int Amplitude(int volume, int level) { return level * volume / kTicFullVolume / kVoicesPlusOne; }

bool IsNoise(const std::uint8_t* wave) {
    const int first = wave[0];
    if (first != 0 && first != 0xFF) return false;
    return std::all_of(wave, wave + kWaveBytes, [first](std::uint8_t b) { return b == first; });
}

}  // namespace

TicSynth::TicSynth() {
    for (Side& side : m_sides) side.steps.assign(kFramesPerTick + kTaps, 0);
}

void TicSynth::AddStep(Side& side, int time, int delta) {
    if (delta == 0) return;
    // With 735 frames a tick, time 100 gives 73500: sample 2, and phase 3868 * 64 / 34816 = 7. The
    // time must lie in 0..kTickClocks - 1, so that the taps stay within the kTaps extra entries of
    // the buffer.
    const std::int64_t at = static_cast<std::int64_t>(time) * kFramesPerTick;
    const std::size_t sample = static_cast<std::size_t>(at / kTickClocks);
    const int phase = static_cast<int>((at % kTickClocks) * kPhases / kTickClocks);
    const auto& taps = StepKernel()[phase];
    std::int64_t* into = &side.steps[sample];
    for (int k = 0; k < kTaps; ++k) into[k] += static_cast<std::int64_t>(delta) * taps[k];
}

void TicSynth::RunChannel(Side& side, const TickRegisters& registers, int channel, int stereoVolume) {
    Voice& voice = side.voices[channel];
    const int frequency = registers.Frequency(channel);
    const int volume = registers.Volume(channel);
    const std::uint8_t* wave = registers.Wave(channel);
    const auto set = [&](int amp) {
        AddStep(side, voice.time, amp - voice.amp);
        voice.amp = amp;
    };
    if (IsNoise(wave)) {
        // State 0 would stay 0 for ever under the shift and feedback below, so the generator
        // starts from 1.
        if (voice.phase == 0) voice.phase = 1;
        const int period = Period(frequency);
        const int feedback = wave[0] ? 0x14 : 0x12000;  // a wave of all 15s makes the short noise
        const int high = Amplitude(volume, stereoVolume * std::numeric_limits<std::int16_t>::max() / kTicFullVolume);
        for (; voice.time < kTickClocks; voice.time += period, voice.phase = ((voice.phase & 1) * feedback) ^ (voice.phase >> 1))
            set((voice.phase & 1) ? high : 0);
    } else {
        const int period = Period(frequency * 2);
        for (; voice.time < kTickClocks; voice.time += period, voice.phase = (voice.phase + 1) % kWavePoints) {
            // A phase the noise generator left (a wave after noise on the channel) is read past
            // the wave's 32 points on TIC-80, where it finds zeros in practice.
            const int step = voice.phase;
            const int sample = step < kWavePoints ? (wave[step >> 1] >> ((step & 1) * 4)) & 0xF : 0;
            set(Amplitude(volume, sample * std::numeric_limits<std::int16_t>::max() / kTicFullVolume * stereoVolume / kTicFullVolume));
        }
    }
    // What the last step overran is kept as the time of the next tick's first step. From time 0,
    // period 147 takes 237 steps to reach 34839, which leaves 23.
    voice.time -= kTickClocks;
}

void TicSynth::RunPcm(Side& side, const TickRegisters& registers, bool audible) {
    Voice& voice = side.voices[4];
    // 128 samples of 272 clocks fill the tick exactly, so the time can restart at 0 and the phase
    // ends where it began.
    for (voice.time = 0; voice.time < kTickClocks; voice.time += kPcmPeriod, voice.phase = (voice.phase + 1) % tic_ram::kPcmBytes) {
        const int level = audible ? registers.pcm[voice.phase] * std::numeric_limits<std::int16_t>::max() / 255 : 0;
        const int amp = Amplitude(kTicFullVolume, level);
        AddStep(side, voice.time, amp - voice.amp);
        voice.amp = amp;
    }
}

void TicSynth::Drain(Side& side, std::span<std::int16_t> out, int offset) {
    for (int n = 0; n < kFramesPerTick; ++n) {
        // The buffer holds differences, so their running sum is the waveform, scaled by 1 <<
        // kUnitBits.
        side.level += side.steps[n];
        const std::int64_t sample = side.level >> kUnitBits;
        side.level -= side.level >> kLeakShift;
        out[n * 2 + offset] = static_cast<std::int16_t>(std::clamp<std::int64_t>(sample, -32768, 32767));
    }
    // Steps late in the tick spill past its end. That tail becomes the start of the next tick, and
    // the rest is zeroed because AddStep adds to what is there.
    std::copy(side.steps.begin() + kFramesPerTick, side.steps.end(), side.steps.begin());
    std::fill(side.steps.begin() + kTaps, side.steps.end(), 0);
}

void TicSynth::RenderTick(const TickRegisters& registers, std::span<std::int16_t> out, unsigned audible) {
    for (int s = 0; s < 2; ++s) {
        Side& side = m_sides[s];
        for (int c = 0; c < 4; ++c) RunChannel(side, registers, c, (audible >> c) & 1 ? registers.StereoVolume(c, s == 1) : 0);
        RunPcm(side, registers, audible & 0x10);
        Drain(side, out, s);
    }
}

}  // namespace core
