// pattern_view.h: the text view of one pattern, one text per channel, one row per line.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/module/module_image.h"

namespace core {

constexpr int kShownChannels = 4;

constexpr int kCentrePan = 128;  // of a pan from 0 (left) to 255 (right)

// The four fields of one pattern cell.
struct PatternCell {
    int period = 0;     // 0 to 4095
    int sample = 0;     // 0 to 255
    int effect = 0;     // 0 to 15
    int parameter = 0;  // 0 to 255
    int volume = -1;    // a volume the cell sets beside its effect (0 to 64; another format's volume column); -1: none
    int pan = -1;       // another format's: the channel's pan on the row, 0 (left) to 255 (right); -1: centred (a MOD's)
    bool released = false;  // another format's note-off, which lets the instrument's release sound
};

PatternCell DecodeCell(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);

// The cell at a row and channel of a pattern; channels the module does not have, and patterns
// that would reach past the end of the image, are empty cells.
PatternCell CellAt(const ModuleImage& image, int patternNumber, int row, int channel);

// The three-character note name of a period: "..." for 0, else the name of the nearest period
// of the note table (octaves 1 to 6; on a tie the larger period wins).
std::string NoteName(int period);

// One row of a channel text, without its line end: note (3), sample (5), effect (3) characters,
// such as "C-301...C40"; 12 characters for a sample above 99.
std::string CellText(const PatternCell& cell);

// The four module channels `channels` (from 0; channels 0 to 3 unless told) of pattern
// `patternNumber`, each 64 rows ending in CR LF. Channels the module does not have, and patterns
// that would reach past the end of the image, read as empty rows.
std::array<std::string, kShownChannels> DrawPattern(const ModuleImage& image, int patternNumber,
                                                    const std::array<int, kShownChannels>& channels = {0, 1, 2, 3});

}  // namespace core
