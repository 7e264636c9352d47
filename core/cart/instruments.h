// instruments.h: TIC-80 waveforms, SFX envelopes and pitches made from the module's own samples.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cart/samples.h"
#include "core/tic/cart_model.h"

namespace core {

constexpr double kAmigaClock = 3546895.0;  // PAL: a period of p plays kAmigaClock / p bytes a second

using Wave = std::array<std::uint8_t, kWavePoints>;  // each 0..15; all zero = TIC-80's noise

struct Instrument {
    Wave wave{};
    std::array<std::uint8_t, kSfxSteps> levels{};  // heard volume 0..15 for each SFX envelope step
    int sfxSpeed = 0;                              // TIC-80 SFX speed, -4..0 here: a step lasts 1 - speed ticks
    bool holds = false;                            // a looped sample: it sounds until the next note
    int volumeLoopStart = 0;                       // first step of the volume loop, 0..15
    int volumeLoopSize = 0;                        // its steps, 0..15; 0: no loop, the last step holds
    double cycleBytes = 0;                         // P, bytes of one cycle (of a noise: the note it plays at)
    bool noise = false;                            // the wave is TIC-80's noise (all zero)
    double flatness = 0;                           // spectral flatness of the sample's sound, 0..1
    double crossings = 0;                          // its sign changes per byte, 0..1
    std::uint32_t noisyHits = 0;                   // bit s: step s plays TIC-80's noise, a noisy hit inside a one-shot
    Wave attackWave{};                             // the wave of the note's first ticks (see MakeInstrument)
    int attackSteps = 0;                           // SFX steps it plays on; 0: none, the wave plays throughout
    double attackDifference = 0;                   // 1 - cosine of its partials' magnitudes and the wave's
};

// The instrument of one sample. The sound measured is the loop of a looped sample (as it repeats)
// and the whole data of a one-shot; a loop that holds one value (silence after the sound before
// it) counts as a one-shot's end.
// - Noise: a sample is TIC-80's noise only when it sounds like noise (a snare, a hi-hat, a
//   cymbal): when the spectral flatness of its sound reaches 0.45, or 0.2 while its bytes change
//   sign at least 0.25 times a byte. Flatness is the geometric over the arithmetic mean of the
//   power spectrum (frames of 512 bytes, Hann window, up to 16 of them averaged, DC left out):
//   about 0.9 for white noise, below 0.1 for a steady tone. In the real modules tried, hi-hats
//   measured 0.54 to 0.78 (crossing 0.44 to 0.59 a byte); a snare's loud tonal knock keeps its
//   flatness lower (0.22 to 0.33), but its noise tail crosses zero as noise does (0.28 to 0.39 a
//   byte), which no tone of that flatness does: a tone crosses twice a cycle, and the tonal
//   samples (basses, leads, pads, strings, chords, plucks, kicks, toms) measured flatness 0.00
//   to 0.23, those above 0.2 crossing 0.09 to 0.16 a byte. A drum kit in one sample whose loud
//   part is kicks and whose quiet end is hats measured 0.38 while crossing 0.19 a byte: its
//   kicks lead, and the song plays it from its start most of the time, so it is a tone.
//   A loop of at most 256 bytes is never noise: it repeats fast enough to be a tone. Noise has
//   an all-zero wave and cycleBytes 32: TIC-80's noise steps 16 times a cycle of its note, so
//   each note's noise steps at half the rate the song plays the sample's bytes at, and spreads
//   its power over the band those bytes hold (at the note of the period instead, it stepped four
//   times slower and held little of the upper band).
// - Every other sample is tonal. Its period comes from YIN (the cumulative mean normalised
//   difference): the first lag whose difference dips below 0.15, else the deepest dip when below
//   0.5. A loop of up to 2048 bytes is searched as it repeats, at every lag up to its own length
//   (where it always matches itself): so a pulse of any width, with or without bytes before the
//   loop, is one cycle of the loop unless a shorter cycle repeats in it. A longer loop, or the
//   loudest 8192 bytes of a one-shot's first sound, is searched with lags up to 2047 bytes over
//   windows spread over it, leaving the seam out. A one-shot's first sound runs from its first
//   loud block of 256 bytes (a tenth of the loudest block's root mean square) to the next block
//   that is not loud: a second sound after a silence is not the note the song plays from the start. A fundamental under a strong partial is the period while the
//   sound one partial's cycle on still differs from itself by that dip (a fundamental with about
//   2% of the power is heard as timbre, and the period is the partial's).
//   The period's partials are then weighed in the sound's long-term spectrum. Under the lowest
//   partial with 5% of the loudest one's power the cycle is nearly silent. When that partial is
//   the 3rd or higher and partials 1..15 (what 32 points play) hold half the power, the cycle
//   holds a chord whose notes share it, and the period is that partial's: the chord's lowest
//   note. The period is that partial's too when its multiples hold 78% of the power (a weak
//   fundamental under its 2nd partial, say). Otherwise (partials 2 and 3, say: the fundamental
//   is heard, missing or not) the cycle stands while partials 1..15 hold half its power and
//   TIC-80 has a note that low at the period the song plays it at most (above half a semitone
//   under C-0); else, when the loudest partial's multiples up to its 15th hold half the power,
//   the period is the loudest
//   partial's. A period within 0.1 cycle of dividing the loop evenly is taken as that exact
//   division, and no period outlasts its loop. Without a period, a loop of at most 2048 bytes is
//   one cycle; anything else (a long riff of several notes, say) is taken as tuned to its note: at
//   period 428 and finetune 0 it plays the C that Convert gives that period (C-4 in the pattern
//   view, TIC-80's C of octave 2).
// - Wave: one period, averaged over every whole period of the loop (of the one-shot's
//   stretch searched): in windows of about 512 bytes, whose partials are then averaged in power with the
//   loudest window's phases, so beating or chorus in a long loop does not decide its shape. It
//   is averaged into 32 points, starting at the loop start, and stretched so that its lowest point
//   is 0 and its highest 15 (a flat cycle: all 8). A sample tuned to its note has one cycle of its
//   start (of its loudest stretch for a one-shot), unaveraged, or its whole loop or stretch when
//   that cycle is flat.
// - Levels: the sample's loudness (root mean square) over each step as played at
//   `mostUsedPeriod` (428 when 0) with its finetune, scaled so the loudest step gets
//   round(15 x volume / 64). A one-shot's steps go at the fastest speed (0 to -4) that fits it
//   into the first 29 steps, and the last step is silent, cutting a sample longer than 145
//   ticks. A one-shot's noisy hits after its start (a drum loop's hi-hats and snares: NoisyHitSteps
//   in one_shot_attacks.h) are its noisyHits. A looped sample's steps follow the bytes before its
//   loop, then its loop (the step
//   where the loop starts is as loud as the louder of its two parts): a loop whose
//   loudness moves (its quietest 60 Hz tick under half its loudest) becomes the SFX volume loop,
//   step by step, at the fastest speed that fits the attack and the loop into 15 steps each (a
//   loop longer than 75 ticks is squeezed into 15 steps, an attack longer than 75 ticks is cut);
//   a steady loop is one level, held by the last step. Volume 0 and silent data give all levels 0.
// - The wave is then fitted to the pitch classes of the sample's sound (FitWaveToPitchClasses in
//   wave_fit.h) at the note it plays at `mostUsedPeriod`, unless `fit` says it is not wanted (the
//   instrument of a sample's later part, which takes the whole sample's wave).
// - Attack: a fitted tone's first ticks as the song plays them (kAttackTicks, at least its first
//   SFX step, from the sample's first byte), one cycle averaged over the whole cycles they hold,
//   stretched as the wave is: `attackWave`, on the steps that cover them, and how far its
//   partials' magnitudes (1 to 15) lie from the wave's. The export plays it only where the cart
//   has a wave to spare for it (see AttackSharing).
enum class WaveFit { ToPitchClasses, None };
Instrument MakeInstrument(const ModuleSample& sample, int mostUsedPeriod, WaveFit fit = WaveFit::ToPitchClasses);

// The sample's instrument with its levels, speed and volume loop as MakeInstrument makes them at
// `period` (428 when 0), and its wave, pitch and sound as in `found`, not measured again. A one-shot's
// noisy hits are looked for too unless `hits` is Skipped (for a level measured without its noise).
enum class NoisyHits { Found, Skipped };
Instrument InstrumentAt(const ModuleSample& sample, const Instrument& found, int period,
                        NoisyHits hits = NoisyHits::Found);

// 3546895 / (finetuned period x cycleBytes), the finetuned period being period x 2^(-finetune/96);
// 0 when the period or cycleBytes is not above 0.
double HeardFrequency(int period, int finetune, double cycleBytes);

struct TicPitch {
    int note = 0;    // 0 = C .. 11 = B
    int octave = 0;  // 0..7, stored octave (octave 4 A = 440 Hz)
    bool movedIntoRange = false;
};
// The TIC-80 note nearest in cents, as TIC-80 plays it (PlayedNoteFrequency: its NoteFreqs value
// made a whole count of clock steps, so sharp from octave 5 up). A frequency over half a semitone
// outside the notes of octaves 0..7 is moved by whole octaves into them; one not above 0 gives C of octave 0,
// also counted as moved.
TicPitch NearestTicPitch(double frequencyHz);

// TIC-80's 66-byte SFX: the levels as stored volumes, `waveIndex` on every step, the speed, the
// volume loop (start in the low nibble, size in the high one; no loop when the size is 0), and C
// of octave 4 as the editor's note. With a `noiseWaveIndex` (an all-zero wave the bank holds; -1:
// none), a tone's noisy hits play that wave, their levels scaled by the tone wave's strength (the
// root mean square of its points about their mean over a full-range square's) so that the noise
// sounds as loud as the tone would. With an `attackWaveIndex` (-1: none), the first
// `instrument.attackSteps` steps that are no noisy hit play that wave.
std::array<std::uint8_t, kSfxBytes> SfxBytes(const Instrument& instrument, int waveIndex, int noiseWaveIndex = -1,
                                             int attackWaveIndex = -1);
std::array<std::uint8_t, kWaveBytes> WaveBytes(const Wave& wave);  // point k in nibble k, even k low
std::string WaveDigits(const Wave& wave);  // 32 lower-case hex digits, point 0 first

struct WaveSharing {
    std::vector<Wave> waves;  // at most 16, in order of first use
    std::vector<int> waveOf;  // for each instrument, the index of the wave it plays
    int shared = 0;           // instruments that play a wave other than their own
};
struct WavePair {
    std::size_t first = 0;   // the earlier of the two, in the list's order
    std::size_t second = 1;
};
// The two nearest of at least two waves: the least summed squared difference at the best circular
// shift, noise waves far from every other wave; the first such pair in the list's order.
WavePair NearestWaves(const std::vector<Wave>& waves);

// Instruments given most used first. Identical waves are one wave; past 16 distinct waves, the two
// nearest waves merge (the more used one stays), nearness being the summed squared difference at
// the best circular shift; noise waves are far from every other wave.
WaveSharing ShareWaves(const std::vector<Wave>& wavesMostUsedFirst);

}  // namespace core
