// song_export.h: loaded modules as a TIC-80 cartridge that plays their whole songs.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/cart/export_summary.h"
#include "core/cart/instrument_choices.h"
#include "core/cart/lua_player.h"
#include "core/cart/module_file.h"
#include "core/cart/song_packing.h"
#include "core/failure.h"
#include "core/module/module_image.h"

namespace core {

struct ExportOptions {
    int firstOrder = 0;   // the first order exported
    int lastOrder = -1;   // -1: the song's last order
    std::array<int, kTicChannels> channels{0, 1, 2, 3};  // the module channel (from 0) each TIC-80 channel plays
    // Every channel's notes compete for TIC-80's four (FoldModule) when the module has more than
    // four channels; `channels` is then not used.
    bool fold = false;
    int longestPass = kMaxFollowedRows;  // rows of the song followed at most (see FollowSong)
    // How much of another format's pan M gives each channel, in percent: 0 none (every channel
    // centred, as TIC-80's music is and a MOD's export), 100 the module's own pan as libopenmpt
    // plays it at its default stereo separation.
    int panPercent = 0;
    InstrumentChoices instruments = {};  // the musician's, over what the export finds (ChosenInstrument), by
                                         // SongCells::owners' numbers; those the module lacks are not used
};

// Whether the export folds every channel of a module of `moduleChannels` channels into four.
bool Folds(const ExportOptions& options, int moduleChannels);

// Why a channel list does not suit a module of `moduleChannels` channels: one that it lacks or a
// channel named twice; nothing when it suits.
std::optional<std::string> ChannelsProblem(const std::array<int, kTicChannels>& channels, int moduleChannels);

struct PreparedSong {
    SongParts parts;
    std::optional<Failure> failure;  // the song cannot be exported
};

// One song's own parts: its flow as libopenmpt plays it, its instruments, and each order asked
// for encoded as four TIC-80 channel patterns. Fails when there is nothing to export (song length
// 0, an order range outside the song), the channels do not suit the module (ChannelsProblem) or
// the file is a module of another format.
// `sfxPerBank`: the SFX a bank holds; copies of SFX at other levels go up to its last.
PreparedSong PrepareSong(const ModuleImage& image, const ExportOptions& options = {}, int sfxPerBank = kCartSfx);

// The same for an XM, S3M or IT, through its model (song_cells.h): its orders' patterns in slots
// of up to 64 rows (the summary's orders count these slots), `options.channels` any four of
// its channels (0 to 3 unless told; channels it lacks are silent).
PreparedSong PrepareSong(const ModuleFile& module, const ExportOptions& options = {}, int sfxPerBank = kCartSfx);

// Builds the cartridge of the image's module: patterns, tracks, SFX and waves from its samples,
// and code that plays the song as a tracker does (PrepareSong, then PackSongs).
ExportResult ExportSong(const ModuleImage& image, const ExportOptions& options = {});
ExportResult ExportSong(const ModuleFile& module, const ExportOptions& options = {});

struct SongSource {
    std::string name;  // as the user named it, for the summary and failures
    const ModuleImage* image = nullptr;
    ExportOptions options;
    const ModuleFile* module = nullptr;  // an XM, S3M or IT, read instead of `image`
};

// One cartridge of several songs, numbered from 1 in the order given. Fails, with nothing
// exported, when a song cannot be exported (its failure begins with its name) or the songs
// together do not fit in the cartridge's banks. A smaller `capacity` than a cartridge's own tries
// the packing on small songs.
ExportResult ExportSongs(const std::vector<SongSource>& songs, const CartCapacity& capacity = {});

}  // namespace core
