// pitch_estimate.h: the pitch of a stretch of sound, by YIN (de Cheveigné and Kawahara's
// cumulative mean normalised difference), with how periodic the sound is there.
#pragma once
#include <span>

namespace core {

// A stretch is taken as one steady pitch when its normalised difference at the period found is at
// most this: about 0.02 or less for a looped wave, 0.05 to 0.15 for recorded tones and for a wave
// that beats or has a vibrato in it, above 0.3 for noise and for a pitch that sweeps.
constexpr double kPitchedAperiodicity = 0.2;
// The first lag whose normalised difference falls under this is the period (YIN's absolute
// threshold); with none under it, the lowest difference over all lags.
constexpr double kPeriodThreshold = 0.15;

struct PitchEstimate {
    double hz = 0;            // 0: no period in the range asked for (silence, or a period longer than half the stretch)
    double aperiodicity = 1;  // the normalised difference at the period: 0 periodic, about 1 or more for noise

    bool Pitched() const { return hz > 0 && aperiodicity <= kPitchedAperiodicity; }
};

// The pitch of `signal` (mono, at `sampleRate`), looked for between `lowestHz` and `highestHz`;
// the longest period looked for is also at most half the stretch. The period is refined between
// samples, so a 32-step wave at 2 kHz is placed to within a few cents.
PitchEstimate EstimatePitch(std::span<const float> signal, int sampleRate, double lowestHz = 40, double highestHz = 8000);

// A frequency as a note number in semitones: 69 is A at 440 Hz, 60 middle C; fractions are cents/100.
double Semitones(double hz);

}  // namespace core
