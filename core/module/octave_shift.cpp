#include "core/module/octave_shift.h"

#include <string_view>

#include "core/integer_parse.h"
#include "core/text_rows.h"

namespace core {

namespace {

constexpr int kLowestOctave = 1;
constexpr int kHighestOctave = 8;

int Shifted(int octave, Direction direction) {
    if (direction == Direction::Up) return octave < kHighestOctave ? octave + 1 : octave;
    return octave > kLowestOctave ? octave - 1 : octave;
}

// The row with its octave moved; throws ConversionError when position 3 is not a decimal digit.
std::string ShiftedRow(std::string_view row, Direction direction) {
    const int octave = ParseInteger(Positions(row, 3, 1));
    std::string shifted(Positions(row, 1, 2));
    shifted += std::to_string(Shifted(octave, direction));
    shifted += Positions(row, 4, 2);
    shifted += Positions(row, 6, 6);
    return shifted;
}

}  // namespace

void ShiftOctaves(std::vector<std::string>& rows, Direction direction) {
    for (auto& row : rows)
        if (Positions(row, 1, 2) != "..") row = ShiftedRow(row, direction);
}

}  // namespace core
