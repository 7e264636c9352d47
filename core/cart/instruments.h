// instruments.h: TIC-80 waveforms, SFX envelopes and pitches made from the module's own samples.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cart/samples.h"

namespace core {

constexpr int kWavePoints = 32;
constexpr int kSfxSteps = 30;
constexpr double kAmigaClock = 3546895.0;  // PAL: a period of p plays kAmigaClock / p bytes a second

using Wave = std::array<std::uint8_t, kWavePoints>;  // each 0..15; all zero = TIC-80's noise

struct Instrument {
    Wave wave{};
    std::array<std::uint8_t, kSfxSteps> levels{};  // heard volume 0..15 for each SFX envelope step
    int sfxSpeed = 0;                              // TIC-80 SFX speed, -4..0 here: a step lasts 1 - speed ticks
    bool holds = false;                            // a looped sample: the last level holds (volume loop)
    double cycleBytes = 0;                         // P, bytes of one cycle; 0 when no period was found
    bool noise = false;                            // the wave is TIC-80's noise (all zero)
};

// The instrument of one sample.
// - Wave of a looped sample: one cycle of the loop, starting at the loop start: the period found
//   by autocorrelation when the loop repeats within itself, else the whole loop when it is at most
//   256 bytes, or at most 2048 bytes and smooth (autocorrelation at lag 1 of 0.5 or more); any
//   other loop is noise. Averaged into 32 points
//   and stretched so that its lowest point is 0 and its highest 15 (a flat cycle: all 8).
// - Wave of a one-shot sample: one period of its loudest 2048 bytes, found and stretched the same
//   way; noise when those bytes show no period.
// - Levels: a looped sample holds round(15 x volume / 64) on every step. A one-shot sample's steps
//   follow its peak (the loudest step gets that same level), played at `mostUsedPeriod` (428 when
//   0) with its finetune; the speed is the fastest (0 to -4) that fits the sample into the first
//   29 steps, and the last step is silent, cutting a sample longer than 145 ticks. Volume 0 and
//   silent data give all levels 0.
Instrument MakeInstrument(const ModuleSample& sample, int mostUsedPeriod);

// 3546895 / (finetuned period x cycleBytes), the finetuned period being period x 2^(-finetune/96);
// 0 when the period or cycleBytes is not above 0.
double HeardFrequency(int period, int finetune, double cycleBytes);

struct TicPitch {
    int note = 0;    // 0 = C .. 11 = B
    int octave = 0;  // 0..7, stored octave (octave 4 A = 440 Hz)
    bool movedIntoRange = false;
};
// The TIC-80 note nearest in cents (NoteFreqs of sound.c). A frequency over half a semitone
// outside octaves 0..7 is moved by whole octaves into them; one not above 0 gives C of octave 0,
// also counted as moved.
TicPitch NearestTicPitch(double frequencyHz);

// TIC-80's 66-byte SFX: the levels as stored volumes, `waveIndex` on every step, the speed, a
// volume loop over steps 15..29 when the instrument holds, and C of octave 4 as the editor's note.
std::array<std::uint8_t, 66> SfxBytes(const Instrument& instrument, int waveIndex);
std::array<std::uint8_t, 16> WaveBytes(const Wave& wave);  // point k in nibble k, even k low
std::string WaveDigits(const Wave& wave);  // 32 lower-case hex digits, point 0 first

struct WaveSharing {
    std::vector<Wave> waves;  // at most 16, in order of first use
    std::vector<int> waveOf;  // for each instrument, the index of the wave it plays
    int shared = 0;           // instruments that play a wave other than their own
};
// Instruments given most used first. Identical waves are one wave; past 16 distinct waves, the two
// nearest waves merge (the more used one stays), nearness being the summed squared difference at
// the best circular shift; noise waves are far from every other wave.
WaveSharing ShareWaves(const std::vector<Wave>& wavesMostUsedFirst);

}  // namespace core
