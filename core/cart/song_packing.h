// song_packing.h: songs made ready for a cartridge, and the one step that gives them their places
// in its banks: pattern ids, tracks and frames, SFX and wave numbers, and where a song is cut.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/cart/export_summary.h"
#include "core/cart/instruments.h"
#include "core/cart/lua_player.h"
#include "core/cart/row_encoder.h"
#include "core/cart/song_flow.h"
#include "core/failure.h"

namespace core {

using PatternBytes = std::array<std::uint8_t, kPatternBytes>;

// One module order as the song's four TIC-80 channels play it, with SFX n playing sample n.
struct SongSlot {
    int order = 0;
    std::array<PatternBytes, kTicChannels> channels{};
    Tally tally;                         // what encoding the order dropped, approximated and moved
    std::map<int, int> notesPerSample;   // notes the order plays with each sample
};

// A song with everything but its numbers in the cartridge.
struct SongParts {
    ExportSummary summary;              // what the song's own steps found; the packing adds the rest
    std::string title;
    std::vector<SongSlot> orders;       // the orders asked for, first to last
    std::vector<PlayedRow> rows;        // what the cartridge plays, in play order, within the slots
    int loopRow = 0;                    // where the rows play again from, an index in rows
    std::vector<Instrument> instruments;  // sample n's at n - 1, then the SFX the song makes (level copies and NoteSounds')
    int firstLevelCopy = 0;             // the number of the first SFX made (0: none), after every sample's
    std::set<int> effectSounds;         // of those, the numbers of NoteSounds' (9xx offsets, E9x retriggers, pitch ranges)
    std::set<int> rangeSounds;          // of those, the one-shots timed for a pitch range
    std::vector<Wave> foundWaves;       // as instruments, as found before the musician's choices, which
                                        // keep the other samples' waves; empty: no choices
};

// What a cartridge holds for music.
struct CartCapacity {
    int banks = kCartBanks;
    int patterns = kCartPatterns;   // per bank
    int tracks = kCartTracks;       // per bank, of kTrackFrames frames each
    int sfx = kCartSfx;             // per bank
    int waves = kCartWaves;         // per bank
    std::size_t codeBytes = kCodeBankBytes;
};

struct ExportedSong {
    ExportSummary summary;
    PlayerSong player;  // the song as the cartridge's code plays it
};

struct ExportResult {
    Cartridge cart;
    std::vector<ExportedSong> songs;
    std::optional<Failure> failure;  // several songs that do not fit: nothing is packed
};

// Places the songs in order, each where the one before it ended: a song's orders fill a music
// bank's patterns and slots (slot s: track s / 16, frame s % 16) until one more would not fit, then
// go on in the next bank; its SFX and waves go after the songs' before it in their bank when they
// fit there, else in the next. A single song that the banks cannot hold is cut at the first order
// that does not fit (the summary says what was left out); several songs fail, naming the first
// that does not fit. Then the player's code, cut to fit `capacity.codeBytes`, and the palette.
ExportResult PackSongs(std::vector<SongParts> songs, const CartCapacity& capacity = {});

}  // namespace core
