// start_songs.h: small songs of a steady square beside one sample whose note's start an SFX holds
// otherwise than the module does, for the level each note starts at.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/cells.h"
#include "support/mod_builder.h"

namespace test_support {

using Bytes = std::vector<std::int8_t>;

// Bytes of a square of 32 bytes a cycle, `amplitude` high, times `envelope(i)` at byte i.
template <typename Envelope>
Bytes SquareBytes(int bytes, double amplitude, Envelope envelope) {
    Bytes data(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(std::lround((i % 32 < 16 ? amplitude : -amplitude) * envelope(i)));
    return data;
}
inline Bytes SquareBytes(int bytes, double amplitude) {
    return SquareBytes(bytes, amplitude, [](int) { return 1.0; });
}

// The sample the song sets beside its square, and the period it plays at.
struct StartCase {
    std::string name;
    SampleRecipe sample;
    int period = 214;
};

// A click of a few milliseconds: 96 bytes of a square at a third of the range, 5.8 ms at
// period 214, under one 60 Hz tick, which the SFX holds for a whole tick at its level.
inline StartCase Click() {
    return {"a click shorter than a tick", {.volume = 64, .data = SquareBytes(96, 40)}, 214};
}

// A drum of 0.6 s at period 214 (so its SFX's steps last two ticks each): a square falling
// to a tenth in 35 ms, then a faint tail; its SFX's first step holds the attack's mean over
// 33 ms flat, where the module's first 20 ms fall from its loudest 256 bytes.
inline StartCase LongDrum() {
    return {"a drum whose SFX's first step holds its attack flat for two ticks",
            {.volume = 64, .data = SquareBytes(10000, 120, [](int i) { return std::max(0.04, std::exp(-double(i) / 252)); })},
            214};
}

// A looped square at a quarter of the range: its SFX holds it as the module does.
inline StartCase QuietLoop() {
    return {"a held square at a quarter of the range",
            {.volume = 64, .loopStartWords = 0, .loopLengthWords = 16, .data = SquareBytes(32, 25)},
            214};
}

// One pattern at speed 6: on channel 0 a full square (a loop, ±100) every two rows at period
// 214, on channel 1 the case's sample every two rows from row 1, between the square's notes.
inline ModRecipe StartSong(const StartCase& c) {
    ModRecipe recipe{.title = "starts", .songLength = 1, .restartByte = 127, .order = {0}};
    recipe.samples = {{.volume = 64, .loopStartWords = 0, .loopLengthWords = 16, .data = SquareBytes(32, 100)}, c.sample};
    for (int i = 0; i < 16; ++i) {
        recipe.cells.push_back({.row = 2 * i, .channel = 0, .bytes = CellOf(214, 1)});
        recipe.cells.push_back({.row = 2 * i + 1, .channel = 1, .bytes = CellOf(c.period, 2)});
    }
    return recipe;
}

}  // namespace test_support
