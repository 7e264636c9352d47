// pitch_estimate.h: the pitch of a stretch of sound, by YIN (de Cheveigné and Kawahara's
// cumulative mean normalised difference), with how periodic the sound is there.
#pragma once
#include <span>
#include <vector>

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

// How strong the partials at `hz`, 2 `hz` ... `count` x `hz` are in `signal`, each against its
// strongest partial from 30 Hz to 5 kHz (magnitudes of a Hann-windowed spectrum, each the highest
// within 3 % of the frequency): 1 for the strongest. A period whose own frequency is nearly
// missing is not the note the ear hears: two notes a fifth apart repeat together an octave under
// the lower one (partials 2 and 3 of that period are strong, the first is not), and a tone with a
// faint hum under it repeats at the hum's period.
std::vector<double> PartialStrengths(std::span<const float> signal, int sampleRate, double hz, int count);

// Below this share of the energy of the first kPartialsLookedAt partials, the partials that are
// not multiples of 2 (or of 3) are a faint hum under a tone that repeats two (three) times as
// often, and the tone is the note.
constexpr double kFaintShare = 0.05;
// The note is the lowest partial of the period that is at least this of the strongest (-20 dB):
// the period's own almost always; for two notes a fifth apart, which repeat together an octave
// under the lower, the lower note.
constexpr double kLeastFundamental = 0.1;
constexpr int kPartialsLookedAt = 8;

struct HeardPitch {
    double hz = 0;
    bool partialAbove = false;  // above the period's own frequency
};

// The note the ear takes a periodic sound for, from its period's frequency (EstimatePitch's):
// first the period shortened while what repeats only at the longer one is fainter than
// kFaintShare, then the lowest partial of it within kLeastFundamental of the strongest. A tone
// whose first partial is weak but whose others are its multiples keeps its own pitch.
HeardPitch PitchHeard(std::span<const float> signal, int sampleRate, double periodHz);

// A frequency as a note number in semitones: 69 is A at 440 Hz, 60 middle C; fractions are cents/100.
double Semitones(double hz);

}  // namespace core
