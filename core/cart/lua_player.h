// lua_player.h: the cartridge code that plays an exported song: a self-contained player block
// that steers TIC-80's music engine from tick to tick, and a TIC() that shows what plays.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace core {

// A stretch of rows played one after another in one slot of a music bank (slot s is track
// s / 16, frame s % 16), each lasting the same time.
struct FlowRun {
    int order = 0;    // the module order the rows belong to, as Vantrel.order shows it
    int bank = 0;     // the music bank holding the slot; the player syncs it in before its first row
    int slot = 0;
    int firstRow = 0;
    int rowCount = 0;
    int ticks = 6;    // module ticks per row
    int tempo = 125;  // a module tick lasts 2.5 / tempo seconds
    bool operator==(const FlowRun&) const = default;
};

struct PlayerSong {
    std::string title;           // shown by the cartridge; any bytes
    int soundBank = 0;           // the bank whose SFX and waves the song plays with
    std::vector<FlowRun> runs;   // the song in play order, at least one
    int loopRun = 0;             // where playback goes on after the last run
};

constexpr std::string_view kPlayerStart = "-- Vantrel player: start";
constexpr std::string_view kPlayerEnd = "-- Vantrel player: end";

// The player block alone, from its start line to its end line: it defines the one global table
// Vantrel, numbering the songs from 1: Vantrel.play(song, order), stop(), update() once per TIC(),
// loop, and playing, song, order and row to read.
std::string PlayerBlock(const std::vector<PlayerSong>& songs);

// A whole cartridge program: header comments, the player block and a TIC() that starts song 1
// once and shows the title, order and row.
std::string PlayerProgram(const std::vector<PlayerSong>& songs);

// A title as a Lua string literal, quoted; bytes outside printable ASCII become "?".
std::string LuaStringLiteral(std::string_view text);

}  // namespace core
