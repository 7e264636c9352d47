// sample_balance.h: the samples of a song as loud beside one another on TIC-80 as in the module.
//
// An instrument's wave is stretched to TIC-80's full range and its loudest envelope step plays
// at the sample's own volume, so by itself every sample would sound as loud as the loudest: a
// hi-hat recorded at a quarter of the range as loud as the kick. The balance scales each
// instrument's levels by its sample's strength beside the strongest samples the song plays.
#pragma once
#include <vector>

#include "core/cart/instruments.h"
#include "core/cart/samples.h"

namespace core {

// The root mean square of the wave's points about their mean, over that of a full-range square.
double WaveStrength(const Wave& wave);

// How loud a sample sounds at full volume beside TIC-80 playing its instrument's wave at full
// level, as a ratio: the root mean square of its loudest stretch of 256 bytes as a note plays it
// (the data up to its loop's end, then the loop again: a short sample's loop, not its attack
// alone), over full scale, divided by that of the instrument's wave over its full range
// (TIC-80's noise, and a flat wave, counting as full range). 0 for a silent sample.
double SampleStrength(const ModuleSample& sample, const Instrument& instrument);

// A period the song plays a sample at, the TIC-80 note (12 x octave + note) that plays it, and
// how many notes do.
struct PlayedPeriod {
    int period = 0;
    int ticNote = 0;
    int notes = 0;
};

// How much of the sample's loudest stretch a note's start holds on TIC-80, beside how much of it
// the module's note holds, at `period`: the loudest 20 ms of the first 60 ms of the SFX as
// TIC-80 sounds it at `ticNote` (InstrumentAt's levels at the period, its DC filter in) over that
// of the same wave held at the SFX's loudest level, divided by the loudest 20 ms of the module's
// note over the root mean square of its loudest 256 bytes (SampleStrength's stretch). About 1 for
// a sound that lasts and that the SFX follows tick by tick; under 1 where the SFX's first steps
// hold less than the module's first frames do (a drum whose attack a step of two ticks
// averages), above 1 where they hold more (a sound shorter than a tick, which the SFX holds for a
// whole tick at its level). 1 for a silent sample.
double StartCorrection(const ModuleSample& sample, const Instrument& instrument, int period, int ticNote);

// Each sample slot's scale, 0..1: its strength over the full level for a sample the song plays
// (`notes` of it, per slot), 1 for the others. The full level is the strength of the strongest
// samples that play more than 5 % of the notes between them: a sample stronger than that (a
// loud effect played a few times) plays at its own level rather than making every other sample
// quieter and coarser. With the periods each slot is played at (`played`, per slot), a strength
// is divided by the start correction at those periods (their geometric mean over the notes), so
// that a note's start sounds beside the others' as in the module, however the SFX's steps hold it.
std::vector<double> BalanceScales(const std::vector<ModuleSample>& samples, const std::vector<int>& notes,
                                  const std::vector<Instrument>& instruments,
                                  const std::vector<std::vector<PlayedPeriod>>& played = {});

// The instrument's levels times `scale`, rounded, a level above 0 staying at least 1 and none
// above 15.
void ScaleLevels(Instrument& instrument, double scale);

// The instrument's levels for playing `played` instead of its own wave (a wave it shares with
// another sample, the 16 being taken): scaled by its own wave's strength over that of `played`,
// so that it sounds as loud as on its own. Noise, and a wave of its own, stay as they are.
void ScaleLevelsForWave(Instrument& instrument, const Wave& played);

}  // namespace core
