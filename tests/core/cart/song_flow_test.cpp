/*
 * Builds small modules in memory, has core::FollowSong follow them, and compares the rows it
 * reports with ranges written out by hand. Follow completes a recipe and passes on the song length
 * that the file was built with. Positions then reduces the result to order and row pairs, which
 * RowsOf and Joined spell out for the expected side. The last two tests call core::FollowSong
 * directly, since their bytes are not built from a recipe.
 */
#include "core/cart/song_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "support/cells.h"
#include "support/mod_builder.h"
#include "support/other_formats.h"

namespace {

using test_support::BuildMod;
using test_support::CellBytes;
using test_support::CellOf;
using test_support::ModRecipe;

// An effect on channel 0 of a pattern row.
CellBytes Effect(int pattern, int row, int effect, int parameter) {
    return {.pattern = pattern, .row = row, .channel = 0, .bytes = CellOf(0, 0, effect, parameter)};
}

// libopenmpt plays a module as the tracker that wrote it would, and takes one with no tempo
// command (F20 and above) for an older tracker's, whose breaks always go to row 0: the fixtures
// set ProTracker's usual tempo on the first row of the last channel.
core::FlowResult Follow(ModRecipe recipe, int longestPass = core::kMaxFollowedRows) {
    recipe.restartByte = 127;
    // Effect writes to channel 0, so this cell on channel 3 leaves a test's own effect on row 0
    // alone. The recipe is a copy, and the caller's stays as it was.
    recipe.cells.push_back({.pattern = 0, .row = 0, .channel = 3, .bytes = CellOf(0, 0, 0xF, 125)});
    const auto bytes = BuildMod(recipe);
    return core::FollowSong(bytes, recipe.songLength, longestPass);
}

struct OrderRow {
    int order;
    int row;
    // EXPECT_EQ on two vectors of rows needs this comparison.
    bool operator==(const OrderRow&) const = default;
};

std::vector<OrderRow> Positions(const core::SongFlow& flow) {
    std::vector<OrderRow> positions;
    for (const auto& played : flow.rows) positions.push_back({played.order, played.row});
    return positions;
}

// Both ends are included: RowsOf(0, 0, 5) gives six rows.
std::vector<OrderRow> RowsOf(int order, int first, int last) {
    std::vector<OrderRow> rows;
    for (int row = first; row <= last; ++row) rows.push_back({order, row});
    return rows;
}

template <typename... Parts>
std::vector<OrderRow> Joined(const Parts&... parts) {
    // The fold appends the parts from left to right, so the arguments must stand in playing order.
    std::vector<OrderRow> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

TEST(FollowSong, PlaysTheOrdersInSequenceAndLoopsToTheStart) {
    const auto result = Follow({.songLength = 3, .order = {0, 1, 0}, .patterns = 2});
    ASSERT_FALSE(result.failure);
    const core::SongFlow& flow = result.flow;
    EXPECT_TRUE(flow.followed);
    // Order 2 plays pattern 0 again but is reported as order 2: a position names the place in the
    // order list, not the pattern.
    EXPECT_EQ(Positions(flow), Joined(RowsOf(0, 0, 63), RowsOf(1, 0, 63), RowsOf(2, 0, 63)));
    EXPECT_EQ(flow.loopRow, 0);
    for (const auto& played : flow.rows) {
        EXPECT_EQ(played.speed, 6);
        EXPECT_EQ(played.tempo, 125);
        // Without a delay a row lasts as many ticks as the speed says.
        EXPECT_EQ(played.ticks, 6);
    }
}

TEST(FollowSong, APassLongerThanAskedIsCutThereAndLoopsToTheStart) {
    const auto result = Follow({.songLength = 3, .order = {0, 1, 0}, .patterns = 2}, 100);
    ASSERT_FALSE(result.failure);
    // 100 rows are the 64 of order 0 and 36 of order 1, so the last one kept is row 35.
    EXPECT_EQ(Positions(result.flow), Joined(RowsOf(0, 0, 63), RowsOf(1, 0, 35)));
    EXPECT_EQ(result.flow.loopRow, 0);
}

TEST(FollowSong, BreaksGoOnAtTheirRowOfTheNextOrder) {
    // Protracker reads the break's parameter as two decimal digits: D12 is row 12.
    const struct {
        const char* name;
        int parameter;
        int nextRow;
    } cases[] = {{"break to row 0", 0x00, 0}, {"break to a later row", 0x12, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row with the break is still played in full, so order 0 gives rows 0 to 5 before
        // order 1 begins.
        const auto result = Follow({.songLength = 2, .order = {0, 1}, .patterns = 2, .cells = {Effect(0, 5, 0xD, c.parameter)}});
        ASSERT_FALSE(result.failure);
        EXPECT_EQ(Positions(result.flow), Joined(RowsOf(0, 0, 5), RowsOf(1, c.nextRow, 63)));
    }
}

TEST(FollowSong, AJumpBackwardsEndsThePassAndIsWhereTheSongLoops) {
    // Row 10 of order 2 jumps to order 1, which has already been played, so the pass stops there
    // instead of running on.
    const auto result = Follow({.songLength = 3, .order = {0, 1, 2}, .patterns = 3, .cells = {Effect(2, 10, 0xB, 1)}});
    ASSERT_FALSE(result.failure);
    EXPECT_EQ(Positions(result.flow), Joined(RowsOf(0, 0, 63), RowsOf(1, 0, 63), RowsOf(2, 0, 10)));
    // loopRow is an index into the rows of the pass, not an order: order 1 starts after the 64
    // rows of order 0.
    EXPECT_EQ(result.flow.loopRow, 64);
}

// libopenmpt, like ProTracker, changes the tempo from the row after the command's.
TEST(FollowSong, SpeedTempoAndDelaysSetEachRowsLength) {
    const auto result = Follow({.songLength = 1,
                                .order = {0},
                                .cells = {Effect(0, 2, 0xF, 3), Effect(0, 4, 0xF, 150), Effect(0, 6, 0xE, 0xE2)}});
    ASSERT_FALSE(result.failure);
    const auto& rows = result.flow.rows;
    ASSERT_EQ(rows.size(), 64u);
    const struct {
        // A speed counts from its own row, so row 2 already has 3. Row 4 is left out, and the new
        // tempo is checked from row 5. On row 6 the delay of 2 adds two more lengths of the row: 3
        // * (1 + 2) = 9 ticks.
        int row, speed, tempo, ticks;
    } expected[] = {{0, 6, 125, 6}, {2, 3, 125, 3}, {3, 3, 125, 3}, {5, 3, 150, 3}, {6, 3, 150, 9}, {7, 3, 150, 3}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(rows[e.row].speed, e.speed);
        EXPECT_EQ(rows[e.row].tempo, e.tempo);
        EXPECT_EQ(rows[e.row].ticks, e.ticks);
    }
}

TEST(FollowSong, APatternLoopPlaysItsRowsAgain) {
    // E60 marks row 2 as the loop's start and E62 on row 4 goes back to it twice, so rows 2 to 4
    // are heard three times. Coming back to a played row in this way must not end the pass, as a
    // jump backwards does.
    const auto result = Follow({.songLength = 1, .order = {0}, .cells = {Effect(0, 2, 0xE, 0x60), Effect(0, 4, 0xE, 0x62)}});
    ASSERT_FALSE(result.failure);
    EXPECT_EQ(Positions(result.flow), Joined(RowsOf(0, 0, 4), RowsOf(0, 2, 4), RowsOf(0, 2, 63)));
}

TEST(FollowSong, AFileLibopenmptCannotReadPlaysTheOrdersInSequence) {
    const std::vector<std::uint8_t> noise(700, 0x5A);
    const auto result = core::FollowSong(noise, 2);
    // Unreadable bytes are not a failure: the caller gets a usable flow, with followed unset and a
    // reason to show.
    ASSERT_FALSE(result.failure);
    EXPECT_FALSE(result.flow.followed);
    EXPECT_FALSE(result.flow.reason.empty());
    EXPECT_EQ(result.flow.rows, core::SequentialFlow(2).rows);
}

TEST(FollowSong, RefusesAModuleOfAnotherFormatByItsName) {
    const auto result = core::FollowSong(test_support::EmptyXm(), 1);
    // Here the failure is set, unlike for noise: a module known to be of another format is refused
    // rather than played in sequence.
    ASSERT_TRUE(result.failure);
    EXPECT_NE(result.failure->message.find("FastTracker"), std::string::npos) << result.failure->message;
}

}  // namespace
