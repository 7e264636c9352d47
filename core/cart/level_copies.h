// level_copies.h: copies of a sample's SFX at other levels, for notes whose row's one command
// goes to something other than M: the note plays the copy, and M stays as it is.
#pragma once
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/cart/instruments.h"
#include "core/tic80/cart_model.h"
#include "core/tic80/sound_facts.h"

namespace core {

// The highest SFX number a song's rows can name (six bits).
constexpr int kLastSfxNumber = kCartSfx - 1;

// The instrument with every envelope level times scale / 15 (rounded, at most 15).
Instrument ScaledInstrument(const Instrument& instrument, int scale);

// The largest scale (in 15ths) that still changes the instrument's loudest step: beyond it every
// step is at 15 already.
int LargestUsefulScale(const Instrument& instrument);

// The copies a song makes, numbered as its samples are (sample n plays SFX n before the packing
// moves them): from `firstNumber` up to kLastSfxNumber, one for each sample and scale asked for,
// in the order they are first asked for.
class LevelCopies {
public:
    explicit LevelCopies(int firstNumber) : m_first(firstNumber) {}

    struct Copy {
        int number = 0;  // as a row's SFX
        int scale = 0;   // of the sample's levels, in 15ths
    };

    // The copy of `sample` (whose instrument is `base`) at `scale`; made when there is room, else
    // the existing copy of the sample nearest that scale, if one is nearer than the sample itself
    // (15); nothing when none is.
    std::optional<Copy> CopyOf(int sample, int scale, const Instrument& base);

    int FirstNumber() const { return m_first; }
    const std::vector<Instrument>& Made() const { return m_made; }  // number FirstNumber() + i at i
    bool Full() const { return m_first + static_cast<int>(m_made.size()) > kLastSfxNumber; }

private:
    int m_first;
    std::map<std::pair<int, int>, int> m_numbers;  // sample, scale -> number
    std::vector<Instrument> m_made;
};

}  // namespace core
