// song_export.h: a loaded module as a TIC-80 cartridge that plays its whole song.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/cart/lua_player.h"
#include "core/failure.h"
#include "core/module/module_image.h"

namespace core {

struct ExportOptions {
    int firstOrder = 0;   // this order sits at track 0, frame 0
    int lastOrder = -1;   // -1: the song's last order
};

// What an export did, for the user to read.
struct ExportSummary {
    int songLength = 0;
    int firstOrder = 0;
    int lastOrder = -1;             // of the orders exported; below firstOrder when none
    int ordersAsked = 0;            // orders in the range asked for
    int patternsUsed = 0;           // of kCartPatterns
    int sfxMade = 0;
    int wavesMade = 0;
    int samplesSharingWaves = 0;    // samples whose wave is another sample's
    int notesMovedIntoRange = 0;    // notes outside TIC-80's octaves, moved to the nearest one inside
    std::vector<std::string> leftOut;                  // each a sentence
    std::map<std::string, int> effectsDropped;         // by kind, e.g. "1xx portamento up"
    std::map<std::string, int> effectsApproximated;    // by kind
    std::vector<std::string> notes;                    // other facts, e.g. how the flow was followed

    int OrdersExported() const { return lastOrder >= firstOrder ? lastOrder - firstOrder + 1 : 0; }
    std::vector<std::string> Lines() const;  // the summary as the user reads it
};

struct ExportResult {
    Cartridge cart;
    ExportSummary summary;
    PlayerSong song;                 // the song as the cartridge's code plays it
    std::optional<Failure> failure;  // nothing was exported
};

// Builds the cartridge of the image's module: patterns, tracks, SFX and waves from its samples,
// and code that plays the song as a tracker does. Fails when there is nothing to export (song
// length 0, an order range outside the song) or the file is a module of another format.
ExportResult ExportSong(const ModuleImage& image, const ExportOptions& options = {});

}  // namespace core
