// note_sounds.h: the SFX a note plays when its sample alone does not say how it sounds: the sample
// from a 9xx offset on, with the retriggers of E9x in its envelope, or a one-shot timed for the
// pitch range it plays in (pitch_ranges.h). Each is made once.
#pragma once
#include <compare>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/cart/instruments.h"
#include "core/cart/level_copies.h"
#include "core/cart/row_encoder.h"
#include "core/cart/samples.h"

namespace core {

// The sample as it sounds started `offset` bytes in: a one-shot from there to its end; a looped
// sample from there to its loop's end, then its loop. An offset at or past the loop's end starts
// a looped sample at its loop start, as the module plays it; a one-shot started at or past its
// end does not sound (nothing).
std::optional<ModuleSample> SampleFrom(const ModuleSample& sample, int offset);

// The instrument's envelope started again every `retriggerTicks` 60 Hz ticks, `retriggers` times:
// each level from the last restart before it, the volume loop (if any) moved with the last
// restart, when it still fits the SFX's loop; the wave, pitch and speed as they are.
Instrument Retriggered(const Instrument& instrument, double retriggerTicks, int retriggers);

// The instrument's sound after a note-off at envelope step `step`: its levels from that step on
// (through its volume loop, as TIC-80 plays them) times the release's gains (Voice::release), at
// an SFX speed slow enough for the 30 steps to hold the release where the instrument's is not
// (at most 5 ticks a step); the last step holds on, and is silent where the release dies away.
Instrument Released(const Instrument& instrument, const std::vector<double>& gains, int step);

// The first SFX step from which the instrument's levels no longer change (its own with a volume
// loop): a release from any later step sounds the same.
int SteadyFrom(const Instrument& instrument);

// What a note asks of its sample beyond the sample itself.
struct SoundVariant {
    int offset = 0;          // bytes into the sample (9xx x 256)
    int retriggerEvery = 0;  // E9x's x, module ticks; 0: no retrigger
    int speed = 6;           // the row's module ticks, with retriggerEvery
    int tempo = 125;
    int period = 0;          // the note's, with retriggerEvery: a retrigger heard at its restart rate (restart_wave.h) differs with it
    int pitchRange = 0;      // a one-shot's range (PitchRangeOf); 0: the pitch its own SFX is timed for
    int releaseFrom = 0;     // after a note-off at SFX step releaseFrom - 1: the release (Voice::release); 0: none

    auto operator<=>(const SoundVariant&) const = default;
};

// The sounds a song's notes play beyond one SFX per sample (a sample from an offset on has the
// envelope of its later part, at the level that part has in the whole sample, with the whole
// sample's wave and pitch), numbered by `numbers` with the song's other SFX made (like sample
// numbers: SFX firstSfx + n - 1 plays number n).
class NoteSounds {
public:
    NoteSounds(std::vector<ModuleSample> samples, const std::vector<Voice>& voices, std::vector<int> mostUsedPeriods,
               LevelCopies& numbers);

    struct Sound {
        int number = 0;
        const Voice* voice = nullptr;  // null: the note does not sound (a one-shot started past its end)
    };
    // Sample `sample` (from 1) played as `variant`, made the first time it is asked for (the
    // sample's own SFX when it sounds the same); nothing when no number is left.
    std::optional<Sound> Find(int sample, const SoundVariant& variant) const;

    // The numbers of the sounds made.
    std::set<int> Numbers() const;
    // Of them, the numbers of the one-shots timed for a pitch range (with or without an offset or retriggers).
    std::set<int> RangeNumbers() const;

    // The SFX of a one-shot timed for its range, `instrument` (made at RangePeriod, balanced as the
    // sample is), given the next number; false when none is left.
    bool AddRange(int sample, int range, const Instrument& instrument, int period);

    struct RangePlayed {
        int wanted = 0;  // the note's range
        int played = 0;  // the nearest range with an SFX (0: the sample's own)
    };
    // The range whose SFX a note of `sample` at `period` plays.
    RangePlayed RangeOf(int sample, int period) const;

private:
    std::vector<ModuleSample> m_samples;
    const std::vector<Voice>& m_voices;
    std::vector<int> m_mostUsedPeriods;
    LevelCopies& m_numbers;
    std::map<std::pair<int, int>, int> m_rangePeriods;
    mutable std::map<std::pair<int, int>, RangePlayed> m_rangeOf;  // sample, period -> found once  // sample, range with an SFX -> the period it is timed for
    mutable std::map<std::pair<int, SoundVariant>, Sound> m_made;
    mutable std::set<std::pair<int, SoundVariant>> m_noRoom;
    mutable std::map<std::pair<int, SoundVariant>, std::optional<Instrument>> m_restarting;  // found once: a note at its restart rate
    mutable std::deque<Voice> m_sounds;  // a deque, so that the voices handed out stay where they are
};

}  // namespace core
