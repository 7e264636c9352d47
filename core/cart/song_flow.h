// song_flow.h: the order, row, speed and tempo of every row a tracker plays of a song, in play
// order, as libopenmpt plays the module.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/failure.h"

namespace core {

struct PlayedRow {
    int order = 0;        // song position, from 0
    int row = 0;          // 0..63
    int speed = 6;        // module ticks per row
    int tempo = 125;      // beats per minute; a module tick lasts 2.5 / tempo seconds
    int ticks = 6;        // module ticks the row lasts (more than speed under a pattern delay)

    bool operator==(const PlayedRow&) const = default;
};

struct SongFlow {
    std::vector<PlayedRow> rows;  // one pass of the song
    int loopRow = 0;              // where playback goes on after the last row (an index in rows)
    bool followed = false;        // false: libopenmpt could not play the file (see FollowSong)
    std::string reason;           // why it was not followed
};

struct FlowResult {
    SongFlow flow;
    std::optional<Failure> failure;  // the file is a module of another format
};

constexpr int kMaxFollowedRows = 65536;  // the longest pass followed unless asked otherwise

// Plays the module file through libopenmpt, without sound, and notes every row at its start.
// A file libopenmpt reads as another format than MOD fails, naming that format. A file it cannot
// read at all gives the orders 0..songLength-1 in sequence, 64 rows each at speed 6 and 125 BPM.
// A pass longer than `longestPass` rows (a song that never ends) is cut there and loops to its start.
FlowResult FollowSong(std::span<const std::uint8_t> file, int songLength, int longestPass = kMaxFollowedRows);

// The same for a module of any format libopenmpt plays (XM, S3M, IT...): rows are counted
// within each pattern, up to its own length.
FlowResult FollowModuleSong(std::span<const std::uint8_t> file, int songLength, int longestPass = kMaxFollowedRows);

// The same plain sequence of orders that FollowSong falls back to.
SongFlow SequentialFlow(int songLength);

}  // namespace core
