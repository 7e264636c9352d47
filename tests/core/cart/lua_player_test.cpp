/*
 * Plays songs through the generated Lua player and checks what comes out. The playing tests
 * describe a song as flow runs, build a cartridge around the player program and run it, comparing
 * either the timing or the order and row that the player shows in its Lua table. The last test
 * inspects the text of the player block, then runs it without a song cartridge to count the
 * globals it adds.
 */
#include "core/cart/lua_player.h"

#include <gtest/gtest.h>

#include "support/lua_cart_runner.h"
#include "support/player_check.h"

namespace {

core::FlowRun InBank(int bank, core::FlowRun run) {
    run.bank = bank;
    return run;
}

// A cartridge whose frames name a pattern for every slot the song plays, and its player.
core::Cartridge CartFor(const std::vector<core::PlayerSong>& songs) {
    // A slot counts frames through a whole bank, so the division picks the track and the remainder
    // the frame within it.
    core::Cartridge cart;
    for (const auto& song : songs)
        for (const auto& run : song.runs)
            core::SetFramePatternId(cart.banks[run.bank].tracks[run.slot / core::kTrackFrames], run.slot % core::kTrackFrames,
                                    0, 1);
    // Every track gets the tempo and speed that Stretch has as defaults, so a run with other
    // values departs from its track's own timing.
    for (auto& bank : cart.banks)
        for (auto& track : bank.tracks) core::SetTrackTiming(track, 125, 6);
    cart.code = core::PlayerProgram(songs);
    return cart;
}

// Rows first..last of the order in slot `slot` of bank 0 (order = slot).
core::FlowRun Stretch(int slot, int first, int last, int ticks = 6, int tempo = 125) {
    // Both ends count: rows 12 to 63 give a rowCount of 52.
    return {.order = slot, .bank = 0, .slot = slot, .firstRow = first, .rowCount = last - first + 1, .ticks = ticks, .tempo = tempo};
}

TEST(LuaPlayer, PlaysEveryRowInOrderWithinOneFrameOfItsTime) {
    const struct {
        const char* name;
        std::vector<core::FlowRun> runs;
        int loopRun;
    } cases[] = {
        {"orders in sequence", {Stretch(0, 0, 63), Stretch(1, 0, 63)}, 0},
        {"a speed change inside a pattern", {Stretch(0, 0, 31), Stretch(0, 32, 63, 3)}, 0},
        {"tempo changes", {Stretch(0, 0, 15, 6, 255), Stretch(0, 16, 47, 6, 32), Stretch(0, 48, 63, 2, 255)}, 0},
        {"a break to a later row", {Stretch(0, 0, 5), Stretch(1, 12, 63)}, 0},
        {"a break in the last frame of a track", {Stretch(14, 0, 63), Stretch(15, 0, 20), Stretch(16, 40, 63)}, 0},
        {"a jump backwards that loops", {Stretch(0, 0, 63), Stretch(1, 0, 63), Stretch(2, 0, 10)}, 1},
        {"a pattern delay", {Stretch(0, 0, 6), Stretch(0, 7, 7, 18), Stretch(0, 8, 63)}, 0},
        {"a pattern loop", {Stretch(0, 0, 4), Stretch(0, 2, 4), Stretch(0, 2, 63)}, 0},
        {"a slow song where rows last seconds", {Stretch(0, 0, 63, 31, 32), Stretch(1, 0, 63, 31, 32)}, 0},
        {"a long song across all tracks", {Stretch(0, 0, 63), Stretch(37, 0, 63), Stretch(127, 0, 63), Stretch(64, 30, 63)}, 0},
        {"a song across banks",
         {Stretch(0, 0, 63), InBank(1, Stretch(0, 0, 63)), InBank(1, Stretch(1, 0, 40)), InBank(7, Stretch(127, 0, 63)),
          Stretch(1, 0, 63)},
         1},
        {"a bank change in the middle of a held row", {Stretch(0, 0, 0, 31, 32), InBank(2, Stretch(5, 0, 63))}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::PlayerSong song{.title = "t", .runs = c.runs, .loopRun = c.loopRun};
        long frames = 0;
        // A tick lasts 2.5 / tempo seconds, or 150 / tempo frames at 60 frames a second. 64 rows
        // of 6 ticks at tempo 125 give 460.8, cut to 460; doubling the sum and adding 60 covers
        // the lost fractions and leaves time for the loop.
        for (const auto& run : c.runs) frames += static_cast<long>(run.rowCount * run.ticks * 150.0 / run.tempo);
        test_support::ExpectPlaysOnTime(CartFor({song}), song, frames * 2 + 60);
    }
}

TEST(LuaPlayer, ShowsTheOrderAndRowPlaying) {
    core::PlayerSong song{.title = "t", .runs = {Stretch(0, 0, 63), Stretch(1, 0, 63)}};
    // Orders unlike the slots 0 and 1 show that the field reports the run's order, not its slot.
    song.runs[0].order = 7;
    song.runs[1].order = 8;
    test_support::LuaCartRunner runner(CartFor({song}));
    // A row takes 6 * 150 / 125 = 7.2 frames, so 504 frames are 70 rows: 64 of the first run, then
    // row 6 of the second, counted from 0.
    runner.RunFrames(1 + 70 * 6 * 150 / 125);  // the music starts on the second frame
    ASSERT_EQ(runner.error, "");
    EXPECT_EQ(runner.Field("Vantrel", "order"), 8);
    EXPECT_EQ(runner.Field("Vantrel", "row"), 6);
}

TEST(LuaPlayer, TheBlockIsMarkedAndDefinesOneGlobal) {
    const core::PlayerSong song{.title = "a \"quoted\"\\ title\n\x80", .runs = {Stretch(0, 0, 63)}};
    const std::string block = core::PlayerBlock({song});
    EXPECT_EQ(block.rfind(core::kPlayerStart, 0), 0u);
    EXPECT_NE(block.find(std::string(core::kPlayerEnd) + "\n"), std::string::npos);
    EXPECT_EQ(block.find("\n-- <"), std::string::npos);  // would end a text cartridge's code
    // Quotes and backslashes are escaped, while the newline and the byte 0x80 each turn into a
    // question mark.
    EXPECT_NE(block.find(R"(title="a \"quoted\"\\ title??")"), std::string::npos);

    // Run alone, the block adds the table Vantrel and nothing else to the globals.
    core::Cartridge cart;
    cart.code = "BEFORE={} for k in pairs(_G) do BEFORE[k]=true end BEFORE.BEFORE=true\n" + block +
                "COUNT=0 for k in pairs(_G) do if not BEFORE[k] then COUNT=COUNT+1 end end\n";
    test_support::LuaCartRunner runner(cart);
    ASSERT_EQ(runner.error, "");
    EXPECT_EQ(runner.Field("_G", "COUNT"), 2);  // Vantrel and COUNT itself
}

}  // namespace
