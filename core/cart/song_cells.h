// song_cells.h: what the song export reads of a module, filled from a MOD's image or from the
// module model of an XM, S3M or IT: its pattern slots of up to 64 rows, the cells of the four
// channels TIC-80 plays as MOD cells, and one sample a voice.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/cart/samples.h"
#include "core/cart/song_flow.h"
#include "core/module/module_image.h"
#include "core/module/pattern_view.h"

namespace core {

struct ModuleModel;

using CellColumn = std::array<PatternCell, kTicPatternRows>;

struct EnvelopeAt {
    double ticks = 0;  // TIC-80 ticks (60 a second) from the note's start
    int value = 64;    // 0..64
};

// An instrument's volume envelope in TIC-80's time, at the module's first tempo.
struct VoiceEnvelope {
    std::vector<EnvelopeAt> points;  // none: the instrument has no envelope on
    int sustain = -1;                // the point held while the note is held; -1: none
    int loopFirst = -1;              // the points looped; -1: none
    int loopLast = -1;
};


// A module's cells and samples as the export reads them. A slot is one TIC-80 pattern of each
// channel: a MOD's order, or 64 rows of an order of another format (a pattern of 128 rows takes
// two slots, one of 20 rows one slot whose rows past the 20th are never played).
//
// The cells of another format are MOD cells that mean the same: a volume column's slide or
// vibrato is the MOD effect it equals when the effect column leaves room, a note-off, cut or
// fade is EC0, a Gxx is 3xx, and effects of the song's flow (speed, tempo, jumps, breaks, loops,
// delays) are left out, as the cartridge's player follows libopenmpt's flow. Its sample numbers
// are voices: each instrument and sample pair the four channels play, numbered from 1 as first
// met, and its periods are Amiga periods (kAmigaClock / frames a second, rounded) of the
// frequency the module plays each note at, with that frequency itself kept in `rates`.
struct SongCells {
    int moduleChannels = 4;
    std::string title;
    std::vector<std::array<CellColumn, kTicChannels>> slots;  // the four channels TIC-80 plays
    // Per slot, every module channel's cells as `slots` holds the four's; made only for folding
    // (every channel's notes then compete for the four), and empty otherwise.
    std::vector<std::vector<CellColumn>> everyChannel;
    std::vector<std::vector<int>> notesPerChannel;            // per slot, the notes of each module channel
    std::vector<int> firstSlotOfOrder;                        // per module order, and one past the last slot
    std::vector<ModuleSample> samples;                        // voice n's at n - 1, 8-bit, loops unrolled
    std::vector<int> noteVolumes;                             // voice n's volume (0..64) when a note starts
    // Voice n's volume (0..64) its levels are made at: the loudest its notes start at, so that a
    // note set louder than its sample's own volume is heard so; -1 for a MOD: its sample's volume.
    std::vector<int> levelsVolumes;
    // Per voice: the frames a second each period of its cells stands for; empty for a MOD,
    // whose periods are the file's own.
    std::vector<std::map<int, double>> rates;
    std::vector<VoiceEnvelope> envelopes;  // per voice
    // Per voice: what its note sounds after a note-off, as gains (0..1) of the level it holds, one
    // for every TIC-80 tick from the note-off on, the last holding on (0 where the sound dies
    // away); empty: the note-off silences it (a MOD's samples; an instrument with no volume envelope).
    std::vector<std::vector<double>> releases;
    // Per voice: what its sample's, its instrument's and the song's global volumes make of its
    // levels (0..1); 1 for a MOD.
    std::vector<double> levelScales;
    // Per voice: how long, in seconds, its note sounds on in the background after a new note
    // starts on its channel (an IT instrument's new-note action: continue, note off or note
    // fade); 0 where the new note cuts it (every MOD, XM and S3M note), infinity where nothing
    // but its sample's end or its envelope's stops it.
    std::vector<double> backgroundSeconds;
    std::vector<double> backgroundLevels;  // per voice: its envelope's mean (0..1) while it sounds in the background
    // Per voice: the number the musician's choices name it by, as the format's user knows it: a
    // MOD's sample, an XM's or IT's instrument (every sample of an instrument shares its number),
    // an S3M's or a sample-mode IT's sample.
    std::vector<int> owners;
    std::string ownerWord = "sample";  // what `owners` number: "sample" or "instrument"
    // The format's letters for the commands the summary names: 9xx, E9x and EDx in a MOD.
    std::string offsetLetters = "9xx", retriggerLetters = "E9x", delayLetters = "EDx";
    std::vector<std::map<std::string, int>> dropped;  // per slot: what the conversion left out, in the format's letters
    // With `everyChannel`, what the conversion left out of each cell instead (by slot, module
    // channel and row), as folding takes its cells; `dropped` is then empty.
    std::map<std::array<int, 3>, std::map<std::string, int>> droppedAt;
    std::map<std::string, std::string> kindNames;     // a MOD effect's kind as the format names it, e.g. "7xy tremolo" -> "Rxy tremolo"
    int orders = 0;                                   // the module's orders
    int notesPastTheVoices = 0;  // notes of instrument and sample pairs left out, past the most voices there may be
    // When the channels play more instrument and sample pairs than there may be voices (the most
    // played get them): per number the choices name (owners), the notes of its pairs left out, and
    // those played with another instrument's voice of the same sample.
    std::map<int, int> notesLeftOutOf;
    std::map<int, int> notesOnOtherVoicesOf;

    int Slots() const { return static_cast<int>(slots.size()); }
};

// The cells of a MOD's orders (up to its song length) as the pattern view reads them:
// `view` holds the four channels TIC-80 plays as channels 0 to 3, `file` every channel, whose
// cells `everyChannel` holds when asked for.
SongCells CellsOfImage(const ModuleImage& file, const ModuleImage& view, bool everyChannel = false);

// The cells of another format's module: `channels` are the module channels TIC-80 plays. At
// most `mostVoices` voices are made (the SFX a bank holds for one song): when the channels play
// more instrument and sample pairs, the most played get them, a pair left over plays the voice
// of the same sample under another instrument when there is one, and the notes of the others
// become note cuts, counted. With `everyChannel`, every module channel is converted (into
// `everyChannel`, its voices numbered as first met on any channel) and `slots` holds
// `channels`' columns of it. `panPercent` (0..100) is how much of each channel's pan its cells
// carry: 0 none (centred, as a MOD's), 100 the module's own.
SongCells CellsOfModel(const ModuleModel& model, const std::array<int, kTicChannels>& channels, int mostVoices = 63,
                       bool everyChannel = false, int panPercent = 0);

// The numbers the musician's choices may name in a module of another format: its instruments
// (XM, IT) or its samples (S3M, an IT in sample mode), from 1.
int ChoiceSlots(const ModuleModel& model);

// The flow of a module's orders as rows of its slots: a row's order becomes its slot, its row
// the row within that slot.
SongFlow FlowInSlots(SongFlow flow, const SongCells& cells);

}  // namespace core
