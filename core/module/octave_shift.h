// octave_shift.h: moves every note of a channel's rows up or down one octave, within 1 to 8.
#pragma once
#include <string>
#include <vector>

namespace core {

enum class Direction { Up, Down };

// Rewrites each row in place: note octave (position 3) moved one step, held within 1 to 8; rows
// without a note ("..") are left alone; characters after position 11 are dropped. Throws the
// ConversionError of the first row whose octave character is not a decimal digit; rows before it
// stay shifted, it and the rows after it keep their text.
void ShiftOctaves(std::vector<std::string>& rows, Direction direction);

}  // namespace core
