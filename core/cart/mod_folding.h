// mod_folding.h: a module of more than four channels (of any format, as SongCells holds it)
// folded into four pattern columns per slot, which the row encoder reads as it reads four plain
// channels.
#pragma once
#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/cart/row_encoder.h"
#include "core/cart/samples.h"
#include "core/cart/song_cells.h"
#include "core/cart/song_flow.h"

namespace core {

using PatternColumn = std::array<PatternCell, kTicPatternRows>;

struct ModuleFolding {
    std::vector<std::array<PatternColumn, kTicChannels>> orders;  // per order asked for, the first first
    // Per order asked for, per TIC-80 channel and row: the module channel whose cell it holds, -1 none.
    std::vector<std::array<std::array<int, kTicPatternRows>, kTicChannels>> sourceChannels;
    std::vector<std::string> channels;        // per TIC-80 channel, e.g. "0: module channels 5 (120 notes), 2 (30)"
    std::map<std::string, int> droppedByRole; // e.g. "echo" x40
    std::map<int, std::map<std::string, int>> chords;  // per voice (sample), chords per shape, e.g. 3: "+4+7" x12
    std::vector<std::string> channelsLeftOut; // module channels none of whose notes play, e.g. "channel 6 (40 notes)"
    std::map<int, int> tonesLeftOut;          // notes per voice (sample) left out: a tone one TIC-80 wave cannot play
};

// The module's notes over the rows `part` plays of slots firstOrder..lastOrder (each row as the
// song first plays it), from every module channel's cells (`song.everyChannel`; nothing is folded
// without them), folded by FoldNotes; a looped tone less than half of whose sound repeats with its
// instrument's cycle is not playable (FoldNote::playable): chosen where nothing else sounds, a
// steady false pitch being worse than none beside other notes but better than silence, and, when
// short, on a channel no other note wants; its notes left out are counted in tonesLeftOut. A note ends at its channel's next note, where the channel is
// silenced, where a one-shot sample has played out or where its voice's volume envelope has
// fallen silent for good. Each TIC-80 channel's column takes, note by note,
// the cells of the module channel that note comes from: its first cell names the note's voice,
// sets the volume the module channel had reached when the cell names no voice and has no
// effect, and every cell names the portamento and vibrato parameters the module channel
// remembers; a chord's lowest note carries 0xy where its cells have no effect; where a note is
// cut short and nothing follows on its channel, C00 silences it. Rows the song never plays are
// empty.
ModuleFolding FoldModule(const SongCells& song, std::span<const PlayedRow> part, int firstOrder, int lastOrder,
                         const std::vector<Voice>& voices);

}  // namespace core
