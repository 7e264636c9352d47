/*
 * Moves the octave digit of each note row by one and keeps the count of button presses.
 * ShiftChannel splits the channel text into rows, lets ShiftOctaves rewrite them and joins them
 * again, even after a failure, so the text then holds the rows shifted so far.
 */
#include "core/module/octave_shift.h"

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

}  // namespace

std::optional<Failure> ShiftOctaves(std::vector<std::string>& rows, Direction direction) {
    for (auto& row : rows) {
        // This must come before the parse, since a row without a note has no octave digit to read.
        if (Positions(row, 1, 2) == "..") continue;
        const ParsedInteger octave = ParseInteger(Positions(row, 3, 1));
        if (octave.failure) return octave.failure;
        // Going up, "C-301...C40" is rebuilt from "C-", "4", "01" and "...C40".
        std::string shifted(Positions(row, 1, 2));
        shifted += std::to_string(Shifted(octave.value, direction));
        shifted += Positions(row, 4, 2);
        shifted += Positions(row, 6, 6);
        row = std::move(shifted);
    }
    return std::nullopt;
}

ShiftedChannel ShiftChannel(std::string_view text, int presses, Direction direction) {
    std::vector<std::string> rows = SplitRows(text);
    ShiftedChannel shifted;
    shifted.failure = ShiftOctaves(rows, direction);
    shifted.text = JoinRows(rows);
    shifted.presses = shifted.failure ? presses : presses + (direction == Direction::Up ? 1 : -1);
    shifted.pressesText = std::to_string(shifted.presses);
    shifted.pressesText.insert(0, 1, '{');
    shifted.pressesText += '}';
    return shifted;
}

}  // namespace core
