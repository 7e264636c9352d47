// lua_player.h: the cartridge code that plays an exported song: a self-contained player block
// that steers TIC-80's music engine from tick to tick, and a TIC() that shows what plays.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace core {

// A stretch of rows played one after another in one cartridge slot (slot s is track s / 16,
// frame s % 16), each lasting the same time.
struct FlowRun {
    int slot = 0;
    int firstRow = 0;
    int rowCount = 0;
    int ticks = 6;    // module ticks per row
    int tempo = 125;  // a module tick lasts 2.5 / tempo seconds
    bool operator==(const FlowRun&) const = default;
};

struct PlayerSong {
    std::string title;           // shown by the cartridge; any bytes
    int firstOrder = 0;          // the module order in slot 0, for the order shown
    std::vector<FlowRun> runs;   // the song in play order, at least one
    int loopRun = 0;             // where playback goes on after the last run
};

constexpr std::string_view kPlayerStart = "-- Vantrel player: start";
constexpr std::string_view kPlayerEnd = "-- Vantrel player: end";

// The player block alone, from its start line to its end line: it defines the one global table
// Vantrel, whose update() is called once per TIC().
std::string PlayerBlock(const PlayerSong& song);

// A whole cartridge program: header comments, the player block and a TIC() showing the title,
// order and row.
std::string PlayerProgram(const PlayerSong& song);

// A title as a Lua string literal, quoted; bytes outside printable ASCII become "?".
std::string LuaStringLiteral(std::string_view text);

}  // namespace core
