// mod_folding.h: a MOD module of more than four channels folded into four pattern columns per
// order, which the row encoder reads as it reads four plain channels.
#pragma once
#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/cart/row_encoder.h"
#include "core/cart/samples.h"
#include "core/cart/song_flow.h"
#include "core/module/module_image.h"

namespace core {

using PatternColumn = std::array<PatternCell, kTicPatternRows>;

struct ModuleFolding {
    std::vector<std::array<PatternColumn, kTicChannels>> orders;  // per order asked for, the first first
    std::vector<std::string> channels;        // per TIC-80 channel, e.g. "0: module channels 5 (120 notes), 2 (30)"
    std::map<std::string, int> droppedByRole; // e.g. "echo" x40
    std::map<int, std::map<std::string, int>> chords;  // per sample, chords per shape, e.g. 3: "+4+7" x12
    std::vector<std::string> channelsLeftOut; // module channels none of whose notes play, e.g. "channel 6 (40 notes)"
    std::map<int, int> tonesLeftOut;          // notes per sample left out: a tone one TIC-80 wave cannot play
};

// The module's notes over the rows `part` plays of orders firstOrder..lastOrder (each row as the
// song first plays it), folded by FoldNotes; a looped tone less than half of whose sound repeats
// with its instrument's cycle is chosen only where nothing else sounds, a steady false pitch being
// worse than none beside other notes but better than silence, and its notes left out are counted
// in tonesLeftOut. Each TIC-80 channel's column takes, note by note,
// the cells of the module channel that note comes from: its first cell names the note's sample,
// sets the volume the module channel had reached when the cell names no sample and has no
// effect, and every cell names the portamento and vibrato parameters the module channel
// remembers; a chord's lowest note carries 0xy where its cells have no effect; where a note is
// cut short and nothing follows on its channel, C00 silences it. Rows the song never plays are
// empty.
ModuleFolding FoldModule(const ModuleImage& image, std::span<const PlayedRow> part, int firstOrder, int lastOrder,
                         const std::vector<Voice>& voices, const std::vector<ModuleSample>& samples);

}  // namespace core
