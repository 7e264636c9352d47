// pitch_ranges.h: the pitch ranges of a one-shot sample whose notes need SFX timed for them. A
// module plays a one-shot for its length over its playback rate, so a note an octave down lasts
// twice as long, the shape of its loudness (attack, swell, decay) stretched with it; a TIC-80
// SFX lasts its 30 steps at its speed whatever the note. The sample's own SFX is timed for the
// period the song plays it at most, so every moment of a note's sound (its peak, its decay, its
// end) comes early or late by the share its length is missed by. A note whose length that SFX
// misses by more than kLengthTolerance of the note's own length, while that moves the sound's
// moments within the 145 ticks an SFX plays by more than kUnheardTicks, plays a copy timed for
// its range: ranges are half an octave of length wide, so that a copy timed for the middle of
// its range misses no note in it by more than 19 %. A sound longer than an SFX plays is stretched
// over its 145 ticks as the note's is.
#pragma once
#include <map>
#include <vector>

#include "core/cart/samples.h"

namespace core {

constexpr double kLengthTolerance = 0.2;  // of a note's own length: less is not heard as another length
constexpr double kUnheardTicks = 3.0;     // 50 ms: a sound's end moved by less is not heard as a length
constexpr int kRangesPerOctave = 2;

// The range of a note at `period` of a one-shot whose SFX is timed for `ownPeriod` (428 when 0):
// 0 while the SFX's length is near enough the note's (see above), else round(2 log2(note's
// length / SFX's)), so a range above 0 lasts longer (plays lower). 0 for a looped sample.
int PitchRangeOf(const ModuleSample& sample, int period, int ownPeriod);

// The period at which the one-shot lasts the middle of range `range` (ownPeriod for range 0).
int RangePeriod(const ModuleSample& sample, int range, int ownPeriod);

struct RangeNotes {
    int sample = 0;  // from 1
    int range = 0;
    int notes = 0;
};

// The ranges other than 0 that the song's notes play (`periodsPerSample[sample]`, sample from 1:
// period, notes; `ownPeriods[i]`: the period sample i + 1's SFX is timed for), most notes first, ties
// in order of sample and range.
std::vector<RangeNotes> RangesPlayed(const std::vector<ModuleSample>& samples, const std::vector<std::map<int, int>>& periodsPerSample,
                                     const std::vector<int>& ownPeriods);

}  // namespace core
