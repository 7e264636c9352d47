// level_copies.h: copies of a sample's SFX at other levels, or starting a few steps late, for
// notes whose row's one command goes to something other than M, and for delayed notes: the note
// plays the copy, and M stays as it is.
#pragma once
#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "core/cart/instruments.h"
#include "core/tic/cart_model.h"
#include "core/tic/sound_facts.h"

namespace core {

// The highest SFX number a song's rows can name (six bits).
constexpr int kLastSfxNumber = kCartSfx - 1;

// How a copy differs from its sample's SFX.
struct CopyShape {
    int scale = kTicFullVolume;  // its levels times scale / 15 (rounded, at most 15)
    int delaySteps = 0;          // silent steps before the envelope, which moves on by as many
    // A volume slide down after the note's start: the envelope falls by `fade` 15ths of its start
    // every 10 TIC-80 ticks, from `fadeFrom` ticks after the note's start on, down to `floor`
    // 15ths of it (fade 0: none). A slide up: the envelope starts at `floor` 15ths and rises by
    // -fade 15ths every 10 ticks from `fadeFrom` on, up to its own levels.
    int fade = 0;
    int fadeFrom = 0;
    int floor = 0;

    bool operator==(const CopyShape&) const = default;
    auto operator<=>(const CopyShape&) const = default;
};

// The instrument with every envelope level times scale / 15 (rounded, at most 15).
Instrument ScaledInstrument(const Instrument& instrument, int scale);

// The instrument in the shape: scaled, faded (each step's level at the fade's value in the middle
// of the step; a fade that reaches silence only after the envelope's 30 steps steps the envelope
// more slowly, its levels taken at the same times, when there is no delay), then `delaySteps` silent steps first (the envelope's last steps fall off the end, a
// volume loop moves with it); nothing when its loop cannot move that far, or when a volume loop
// starts before the fade ends.
std::optional<Instrument> ShapedInstrument(const Instrument& instrument, const CopyShape& shape);

// The smallest scale (in 15ths) that brings the instrument's loudest step to 15: a larger one
// would only flatten its envelope. 15 for a silent instrument.
int LargestUsefulScale(const Instrument& instrument);

// The copies a song makes, numbered as its samples are (sample n plays SFX n before the packing
// moves them): from `firstNumber` up to `lastNumber` (at most kLastSfxNumber), one for each
// sample and shape asked for, in the order they are first asked for.
class LevelCopies {
public:
    explicit LevelCopies(int firstNumber, int lastNumber = kLastSfxNumber)
        : m_first(firstNumber), m_last(std::min(lastNumber, kLastSfxNumber)) {}

    struct Copy {
        int number = 0;  // as a row's SFX
        CopyShape shape;
    };

    // The copy of `sample` (whose instrument is `base`) in `shape`; made when there is room, else
    // the existing copy of the sample with the same delay and fade and the scale nearest, if one is nearer
    // than the sample itself (15); nothing when none is, or when the shape cannot be made.
    std::optional<Copy> CopyOf(int sample, const CopyShape& shape, const Instrument& base);

    // Another SFX the song makes (a NoteSounds' sound) at the next number, so that every SFX made
    // has one number; nothing when none is left.
    std::optional<int> Add(const Instrument& instrument);

    int FirstNumber() const { return m_first; }
    const std::vector<Instrument>& Made() const { return m_made; }  // number FirstNumber() + i at i

    bool Full() const { return m_first + static_cast<int>(m_made.size()) > m_last; }

private:
    int m_first;
    int m_last;
    std::map<std::tuple<int, int, int, int, int, int>, int> m_numbers;  // sample, delay, fade, its start, floor, scale -> number
    std::vector<Instrument> m_made;
};

}  // namespace core
