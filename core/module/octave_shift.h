// octave_shift.h: moves every note of a channel's rows up or down one octave, within 1 to 8.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace core {

enum class Direction { Up, Down };

// Rewrites each row in place: note octave (position 3) moved one step, held within 1 to 8; rows
// without a note ("..") are left alone; characters after position 11 are dropped. Stops at the
// first row whose octave character is not a decimal digit and returns its failure; rows before it
// stay shifted, it and the rows after it keep their text.
std::optional<Failure> ShiftOctaves(std::vector<std::string>& rows, Direction direction);

// What one press of a channel's octave button gives.
struct ShiftedChannel {
    std::string text;                // the channel text, rows shifted up to any stop, each ending in CR LF
    int presses = 0;                 // the channel's count of presses, up minus down; unchanged when stopped
    std::string pressesText;         // the count as its label shows it, "{-2}"
    std::optional<Failure> failure;  // from ShiftOctaves
};

// Shifts the rows of a channel text whose button was pressed `presses` times before.
ShiftedChannel ShiftChannel(std::string_view text, int presses, Direction direction);

}  // namespace core
