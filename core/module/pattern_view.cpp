/*
 * Turns the four-byte cells of a loaded module image into fixed-width text. DrawPattern asks
 * CellAt for each row of each chosen channel; CellAt finds the cell and has DecodeCell split it,
 * and CellText writes the note through NoteName, then the sample and the effect. Nothing is kept
 * between calls, and a cell that cannot be found becomes an empty one, not an error.
 */
#include "core/module/pattern_view.h"

#include <cstdio>
#include <cstdlib>

namespace core {

namespace {

constexpr const char* kNoteLetters[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

// Amiga periods of octaves 1 to 6, C first. Octaves 3 to 5 are Protracker's finetune-0 periods;
// octave 2 doubles them (but for 907), octave 1 quadruples them, octave 6 halves octave 5.
constexpr int kNotePeriods[6][12] = {
    {3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812},
    {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907},
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453},
    {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226},
    {214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {107, 101, 95, 90, 85, 80, 75, 71, 67, 63, 60, 56},
};

// Effects whose parameter the view does not show.
bool HidesParameter(int effect) {
    // CellText takes a hidden parameter as 0, which drops the effect digit with it: effect A with
    // parameter 04 reads as "...".
    return effect == 0xF || effect == 0xA || (effect >= 3 && effect <= 6);
}

}  // namespace

// The sample number is split over two bytes: its high four bits lead b0, its low four lead b2.
// Bytes 03 58 1C 40 give period 0x358 = 856, sample 1, effect C and parameter 0x40, which CellText
// writes as "C-301...C40".
PatternCell DecodeCell(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return {.period = ((b0 & 0x0F) << 8) | b1,
            .sample = (b0 & 0xF0) | (b2 >> 4),
            .effect = b2 & 0x0F,
            .parameter = b3};
}

std::string NoteName(int period) {
    if (period == 0) return "...";
    int bestOctave = 0;
    int bestNote = 0;
    int bestDistance = -1;
    // Periods fall as the notes rise, so on a tie the first one found is the larger period.
    for (int octave = 0; octave < 6; ++octave)
        for (int note = 0; note < 12; ++note) {
            // A period between or beyond the table's entries takes the nearest name: 110 is 3 away
            // from both 113 and 107 and stays "B-5", and 4095 gives "C-1".
            const int distance = std::abs(kNotePeriods[octave][note] - period);
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                bestOctave = octave;
                bestNote = note;
            }
        }
    return kNoteLetters[bestNote] + std::to_string(bestOctave + 1);
}

std::string CellText(const PatternCell& cell) {
    std::string text = NoteName(cell.period);

    char field[8];
    if (cell.sample == 0) {
        text += ".....";
    } else {
        std::snprintf(field, sizeof field, "%.2d...", cell.sample);
        text += field;
    }

    const int parameter = HidesParameter(cell.effect) ? 0 : cell.parameter;
    if (parameter == 0) {
        text += "...";
    } else {
        std::snprintf(field, sizeof field, "%X%02X", cell.effect, parameter);
        text += field;
    }
    return text;
}

PatternCell CellAt(const ModuleImage& image, int patternNumber, int row, int channel) {
    const PatternLayout& layout = image.layout;
    const std::size_t start = static_cast<std::size_t>(layout.firstPatternOffset) +
                              static_cast<std::size_t>(patternNumber) * static_cast<std::size_t>(layout.PatternBytes());
    // The whole pattern must fit, so one cut by the end of the image is empty in every row. The
    // caller keeps row within the pattern.
    const bool insideImage = patternNumber >= 0 && start + layout.PatternBytes() <= image.bytes.size();
    if (!insideImage || channel < 0 || channel >= layout.channels) return {};
    const std::size_t at = start + static_cast<std::size_t>(row * layout.channels + channel) * kCellBytes;
    return DecodeCell(image.At(at), image.At(at + 1), image.At(at + 2), image.At(at + 3));
}

std::array<std::string, kShownChannels> DrawPattern(const ModuleImage& image, int patternNumber,
                                                    const std::array<int, kShownChannels>& channels) {
    std::array<std::string, kShownChannels> texts;
    for (int shown = 0; shown < kShownChannels; ++shown) {
        std::string& text = texts[shown];
        // 14 is the longest row: 12 characters when the sample is above 99, plus CR LF.
        text.reserve(kRowsPerPattern * 14);
        for (int row = 0; row < kRowsPerPattern; ++row) {
            text += CellText(CellAt(image, patternNumber, row, channels[shown]));
            text += "\r\n";
        }
    }
    return texts;
}

}  // namespace core
