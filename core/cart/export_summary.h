// export_summary.h: what a song export did, worded once for the window and the command line.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace core {

// What the export of one song did, for the user to read.
struct ExportSummary {
    std::string name;               // the song as the user named it (its file), for carts of several songs
    int songLength = 0;
    int firstOrder = 0;
    int lastOrder = -1;             // of the orders exported; below firstOrder when none
    int ordersAsked = 0;            // orders in the range asked for
    int patternsUsed = 0;           // TIC-80 patterns the song added to its music banks
    int firstMusicBank = 0;         // the banks holding its patterns and tracks, one after another
    int lastMusicBank = 0;
    int soundBank = 0;              // the bank holding its SFX and waves
    int sfxMade = 0;                // one per sample the song plays
    int sfxOfEffects = 0;           // SFX made for notes with 9xx offsets and E9x retriggers
    // The commands the summary names, in the module's format: an S3M's or IT's Oxx, Qxy and SDx.
    std::string offsetCommand = "9xx", retriggerCommand = "E9x", delayCommand = "EDx";
    bool sfxPerInstrumentSample = false;  // an XM's or IT's: one SFX per instrument and sample played
    int levelCopies = 0;            // SFX made as copies of those at other levels, starting late or following a volume slide
    int notesOnLevelCopies = 0;     // notes playing them, as their row's one command went elsewhere
    int notesWithoutLevelCopy = 0;  // notes that wanted a copy when the bank's SFX were all taken
    int notesOnDelayCopies = 0;     // EDx notes playing copies that start late
    int notesOnFadeCopies = 0;      // notes playing copies that fall or rise with a volume slide
    int notesReleased = 0;          // note-offs whose notes play on with their instrument's release
    int releasesWithoutSfx = 0;     // note-offs cut as no SFX was left for their release
    int firstSfx = 1;               // SFX firstSfx + n - 1 plays sample n
    int wavesMade = 0;
    int samplesSharingWaves = 0;    // samples whose wave is another sample's
    int notesMovedIntoRange = 0;    // notes outside TIC-80's octaves, moved to the nearest one inside
    std::vector<std::string> channelsLeftOut;          // e.g. "channel 4 (96 notes)"
    bool folded = false;                               // every module channel's notes competed for the four
    std::vector<std::string> foldedChannels;           // per TIC-80 channel, what it plays
    std::map<std::string, int> notesDroppedByRole;     // folded: e.g. "echo" x40
    std::map<int, std::map<std::string, int>> chordsMade;  // folded: per sample, per shape, e.g. 3: "+4+7" x12
    std::string chordOwner = "sample";                 // what chordsMade's numbers name: "sample", or an XM's or IT's "instrument"
    std::vector<std::string> leftOut;                  // each a sentence
    std::map<std::string, int> effectsDropped;         // by kind, e.g. "1xx portamento up"
    std::map<std::string, int> effectsApproximated;    // by kind
    std::vector<std::string> notes;                    // other facts, e.g. how the flow was followed

    int OrdersExported() const { return lastOrder >= firstOrder ? lastOrder - firstOrder + 1 : 0; }
    int MusicBanks() const { return lastMusicBank - firstMusicBank + 1; }
    std::vector<std::string> Lines() const;  // the summary as the user reads it
};

// The whole message after an export to `fileName`: "Exported "song.tic"." and each song's lines
// (under "Song 2, level.mod:" when there are several songs).
std::vector<std::string> ExportReport(std::string_view fileName, const std::vector<ExportSummary>& songs);

// The one sentence for an export that wrote nothing: "Nothing was exported: " and why.
std::string NothingExported(const Failure& failure);

}  // namespace core
