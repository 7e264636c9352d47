// player_check.h: runs a cartridge's player against the engine model and compares the rows the
// engine plays with the song's own rows and times.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/cart/lua_player.h"
#include "support/lua_cart_runner.h"

namespace test_support {

struct ExpectedRow {
    int bank = 0;
    int slot = 0;
    int row = 0;
    double time = 0;  // in 60 Hz ticks from the song's start
};

// The song's rows in play order, through its loop, until `count` rows.
inline std::vector<ExpectedRow> ExpectedRows(const core::PlayerSong& song, std::size_t count) {
    std::vector<ExpectedRow> rows;
    double time = 0;
    for (std::size_t run = 0; rows.size() < count; run = run + 1 < song.runs.size() ? run + 1 : song.loopRun)
        for (int i = 0; i < song.runs[run].rowCount && rows.size() < count; ++i) {
            rows.push_back({song.runs[run].bank, song.runs[run].slot, song.runs[run].firstRow + i, time});
            time += song.runs[run].ticks * 150.0 / song.runs[run].tempo;
        }
    return rows;
}

// Plays `frames` 60 Hz frames and checks that the engine plays the song's rows in order, each
// from its bank and within one frame of its time, with no reset of the channels after the start.
inline void ExpectPlaysOnTime(const core::Cartridge& cart, const core::PlayerSong& song, long frames) {
    LuaCartRunner runner(cart);
    runner.RunFrames(frames);
    ASSERT_EQ(runner.error, "");
    const auto& played = runner.engine.played;
    ASSERT_FALSE(played.empty());
    const auto expected = ExpectedRows(song, played.size());
    const long start = played.front().tick;
    int late = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " of the song");
        ASSERT_EQ(played[i].musicBank, expected[i].bank);
        ASSERT_EQ(played[i].track * core::kTrackFrames + played[i].frame, expected[i].slot);
        ASSERT_EQ(played[i].soundBank, song.soundBank);
        ASSERT_EQ(played[i].row, expected[i].row);
        if (std::abs(double(played[i].tick - start) - expected[i].time) > 1.0 && ++late < 5)
            ADD_FAILURE() << "played at tick " << played[i].tick - start << ", due at " << expected[i].time;
    }
    EXPECT_EQ(late, 0);
    EXPECT_EQ(runner.engine.channelResets, 1) << "only the first music() may stop the channels";
}

}  // namespace test_support
