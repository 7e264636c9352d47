#include "core/cart/song_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "core/cart/song_flow.h"
#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "core/module/load_module.h"
#include "core/sound/cart_machine.h"
#include "support/cells.h"
#include "support/shared_modules.h"
#include "support/heard_check.h"
#include "support/mod_builder.h"
#include "support/player_check.h"

namespace {

using test_support::BuildMod;
using test_support::CellBytes;
using test_support::CellOf;
using test_support::ModRecipe;
using test_support::SampleRecipe;

// A looped square of 32 bytes: one cycle per loop, heard at 3546895 / (period x 32) Hz.
SampleRecipe Square(int volume = 64) {
    // Half the cycle is high and half is low. The loop is given in words of two bytes, so 16 words
    // cover all 32 bytes and the loop has no seam inside the cycle.
    std::vector<std::int8_t> data(32, 100);
    std::fill(data.begin() + 16, data.end(), -100);
    return {.volume = volume, .loopStartWords = 0, .loopLengthWords = 16, .data = data};
}

// Patterns, rows and channels count from 0, so channel 3 is the last one of a four-channel module.
CellBytes At(int pattern, int row, int channel, std::array<std::uint8_t, 4> bytes) {
    return {.pattern = pattern, .row = row, .channel = channel, .bytes = bytes};
}

// ProTracker's tempo command on the first row, so libopenmpt plays the fixture as ProTracker.
ModRecipe Song(ModRecipe recipe) {
    // Expects a recipe that already holds the test's own cells and adds to it. Pattern 0, row 0,
    // channel 3 is taken by the tempo cell, so a test that puts a cell of its own there would
    // clash with it.
    recipe.restartByte = 127;
    recipe.cells.push_back(At(0, 0, 3, CellOf(0, 0, 0xF, 125)));
    // The default sample is added just when the recipe brings none, so a cell that names sample 1
    // has something to play in either case.
    if (recipe.samples.empty()) recipe.samples = {Square()};
    return recipe;
}

// The image lives on the heap and stays with the result, so it keeps its address when an Exported
// is returned or moved.
struct Exported {
    std::unique_ptr<core::ModuleImage> image = std::make_unique<core::ModuleImage>();
    core::ExportResult result;
};

Exported Export(const ModRecipe& recipe, core::ExportOptions options = {}) {
    Exported exported;
    const auto bytes = BuildMod(recipe);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    core::ReadModule(in, bytes.size(), *exported.image);
    exported.result = core::ExportSong(*exported.image, options);
    return exported;
}

// Joins the summary's lines so a test can search them all at once. Each line ends in a newline, so
// a phrase is found only if it stands whole within one line.
std::string LinesText(const core::ExportSummary& summary) {
    std::string text;
    for (const auto& line : summary.Lines()) text += line + "\n";
    return text;
}

// Looks in bank 0 only. Pattern ids count from 1, since 0 in a track means no pattern, so id 2 at
// row 5 reads patterns[1] from byte 5 x kTicRowBytes. An id of 0 would index before the first
// pattern: pass an id that is known to be set.
core::TicRow RowOf(const core::Cartridge& cart, int patternId, int row) {
    return core::UnpackTicRow(&cart.banks[0].patterns[patternId - 1][row * core::kTicRowBytes]);
}

// A slot is a frame counted from the start of bank 0, with 16 frames to a track: slot 17 is track
// 1, frame 1. The result is 0 where the channel has no pattern there. Orders that went to a later
// bank can't be looked up here; those tests call FramePatternId on the bank itself.
int IdAt(const core::Cartridge& cart, int slot, int channel) {
    return core::FramePatternId(cart.banks[0].tracks[slot / 16], slot % 16, channel);
}

TEST(ExportSong, PlacesOrderKAtTrackKDiv16FrameKMod16AndSharesEqualPatterns) {
    // Twenty orders run past the 16 frames of one track, so the placing is checked across the step
    // into track 1 as well.
    std::vector<std::uint8_t> order(20);
    for (int k = 0; k < 20; ++k) order[k] = static_cast<std::uint8_t>(k % 3);
    const auto exported = Export(Song({.songLength = 20, .order = order, .patterns = 3,
                                       .cells = {At(0, 0, 0, CellOf(428, 1)), At(1, 0, 0, CellOf(214, 1)),
                                                 At(2, 0, 0, CellOf(428, 1)), At(2, 1, 1, CellOf(428, 1))}}));
    const auto& result = exported.result;
    ASSERT_FALSE(result.failure) << result.failure->message;
    const auto& cart = result.cart;
    // Pattern 0 and 2 share channel 0; pattern 2 alone has channel 1.
    EXPECT_EQ(IdAt(cart, 0, 0), IdAt(cart, 2, 0));
    EXPECT_NE(IdAt(cart, 0, 0), IdAt(cart, 1, 0));
    EXPECT_EQ(IdAt(cart, 0, 1), 0);
    EXPECT_NE(IdAt(cart, 2, 1), 0);
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(IdAt(cart, k, 0), IdAt(cart, k % 3, 0)) << "order " << k << " plays pattern " << k % 3;
    }
    EXPECT_EQ(IdAt(cart, 17, 0), core::FramePatternId(cart.banks[0].tracks[1], 1, 0));
    // One TIC-80 pattern is for the note at period 428 on row 0, which two module patterns share,
    // one for the note at 214, and one for channel 1's note on row 1. The tempo cell on channel 3
    // makes none.
    EXPECT_EQ(result.songs[0].summary.patternsUsed, 3);
    EXPECT_EQ(result.songs[0].summary.OrdersExported(), 20);
    EXPECT_EQ(IdAt(cart, 20, 0), 0);  // past the song
}

// TIC-80 takes a frame whose four channels are all empty as the end of the track. A silent order
// in the middle of a song therefore needs a pattern on some channel, or the music would stop or
// loop there.
TEST(ExportSong, NoFrameInsideTheSongHasFourEmptyPatterns) {
    const auto exported = Export(Song({.songLength = 3, .order = {0, 1, 0}, .patterns = 2,
                                       .cells = {At(0, 0, 0, CellOf(428, 1))}}));
    const auto& cart = exported.result.cart;
    // Pattern 1 holds nothing at all (the tempo command is on pattern 0).
    int ids = 0;
    // The test doesn't care which channel gets the filler. The sum equals the filler's id because
    // the other channels hold 0; with two patterns in the frame it would point at a wrong one.
    for (int channel = 0; channel < 4; ++channel) ids += IdAt(cart, 1, channel);
    ASSERT_NE(ids, 0);
    // The filler must hold nothing but zero bytes, so it adds neither a note nor a command to the
    // silent order.
    EXPECT_EQ(cart.banks[0].patterns[ids - 1], (std::array<std::uint8_t, core::kPatternBytes>{}));
}

// A song of `orders` orders, order k playing pattern k, whose four channels each hold a note of
// their own: four new TIC-80 patterns per order.
ModRecipe DistinctOrders(int orders) {
    // The row and the period together make each pattern unique. Orders 0 to 62 use rows 1 to 63
    // with the first four periods; order 63 starts again at row 1 with the next four, and order
    // 126 with the last four. Twelve periods thus last for the 128 orders asked for below, and row
    // 0 stays free for Song's tempo cell.
    static constexpr int kPeriods[] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
    std::vector<std::uint8_t> order(static_cast<std::size_t>(orders));
    std::vector<CellBytes> cells;
    for (int p = 0; p < orders; ++p) {
        order[p] = static_cast<std::uint8_t>(p);
        for (int channel = 0; channel < 4; ++channel)
            cells.push_back(At(p, 1 + p % 63, channel, CellOf(kPeriods[channel + 4 * (p / 63)], 1)));
    }
    return Song({.songLength = orders, .order = order, .patterns = orders, .cells = cells});
}

// Each order needs four new patterns, so a bank of 60 patterns is full after 15 orders. Seventy
// orders make 280 patterns: four full banks and ten orders in a fifth, which is bank 4.
TEST(ExportSong, OrdersPastABanksSixtyPatternsGoOnInTheNextBanks) {
    const auto exported = Export(DistinctOrders(70));
    const auto& result = exported.result;
    ASSERT_FALSE(result.failure) << result.failure->message;
    const auto& summary = result.songs[0].summary;
    EXPECT_EQ(summary.OrdersExported(), 70);
    EXPECT_TRUE(summary.leftOut.empty());
    EXPECT_EQ(summary.patternsUsed, 280);
    EXPECT_EQ(summary.firstMusicBank, 0);
    EXPECT_EQ(summary.lastMusicBank, 4);
    // Bank 0 keeps order k at track k div 16, frame k mod 16; order 15 starts bank 1 at slot 0.
    EXPECT_NE(IdAt(result.cart, 14, 3), 0);
    EXPECT_EQ(IdAt(result.cart, 15, 0), 0);
    EXPECT_EQ(core::FramePatternId(result.cart.banks[1].tracks[0], 0, 0), 1);
    // Order 69 is the tenth order of bank 4, so it sits at frame 9, and its last channel has the
    // bank's 40th pattern. Ids start again from 1 in each bank.
    EXPECT_EQ(core::FramePatternId(result.cart.banks[4].tracks[0], 9, 3), 40);
    const auto& runs = result.songs[0].player.runs;
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().order, 69);
    EXPECT_EQ(runs.back().bank, 4);
    EXPECT_EQ(runs.back().slot, 9);
    EXPECT_NE(LinesText(summary).find("the music uses 5 (banks 0 to 4)"), std::string::npos) << LinesText(summary);
    // A row of 6 ticks at 125 BPM lasts 6 x 150 / 125 = 7.2 TIC-80 frames. Sixteen orders make
    // 7372 frames, and 60 more are added. Order 15 begins at frame 6912, so the check plays across
    // the change from bank 0 to bank 1.
    test_support::ExpectPlaysOnTime(result.cart, result.songs[0].player, 16 * 64 * 6 * 150 / 125 + 60);
}

// 128 orders ask for 512 patterns where eight banks hold 480. The song is cut at a whole order and
// the export still succeeds; what is missing is told in the summary, not as a failure.
TEST(ExportSong, ASongTheEightBanksCannotHoldIsCutAndSaysWhatWasLeftOut) {
    const auto exported = Export(DistinctOrders(128));
    const auto& summary = exported.result.songs[0].summary;
    ASSERT_FALSE(exported.result.failure);
    EXPECT_EQ(summary.lastOrder, 119);  // 15 orders of 4 patterns in each of 8 banks
    EXPECT_EQ(summary.lastMusicBank, 7);
    ASSERT_EQ(summary.leftOut.size(), 1u);
    EXPECT_NE(summary.leftOut[0].find("orders 120 to 127"), std::string::npos) << summary.leftOut[0];
    // The player never goes past the last order exported.
    for (const auto& run : exported.result.songs[0].player.runs) EXPECT_LE(run.order, summary.lastOrder);
}

// Both ends of the range are included, so orders 2 to 3 are two orders. Slots count from the first
// exported order, while the player's runs keep the module's own order numbers: the first run is
// order 2 at slot 0. The octaves tell the orders apart, 5 for period 214 and 4 for 428.
TEST(ExportSong, APartOfTheSongStartsAtTrackZero) {
    const auto exported = Export(Song({.songLength = 4, .order = {0, 1, 2, 3}, .patterns = 4,
                                       .cells = {At(2, 0, 0, CellOf(214, 1)), At(3, 0, 0, CellOf(428, 1))}}),
                                 {.firstOrder = 2, .lastOrder = 3});
    const auto& result = exported.result;
    ASSERT_FALSE(result.failure);
    EXPECT_EQ(result.songs[0].summary.OrdersExported(), 2);
    EXPECT_EQ(RowOf(result.cart, IdAt(result.cart, 0, 0), 0).octave, 5);  // order 2's note
    EXPECT_EQ(RowOf(result.cart, IdAt(result.cart, 1, 0), 0).octave, 4);
    EXPECT_EQ(result.songs[0].player.runs.front().order, 2);
    EXPECT_EQ(result.songs[0].player.runs.front().slot, 0);
}

TEST(ExportSong, EveryLayoutTheLoaderTakesExportsItsFirstFourChannels) {
    const struct {
        const char* name;
        bool fifteenSamples;
        const char* mark;
        int channels;
    } cases[] = {{"Soundtracker, 15 samples", true, "", 4}, {"six channels", false, "6CHN", 6},
                 {"eight channels", false, "8CHN", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModRecipe recipe = Song({.mark = c.mark, .fifteenSamples = c.fifteenSamples, .channels = c.channels,
                                 .cells = {At(0, 0, 0, CellOf(428, 1)), At(0, 1, 3, CellOf(214, 1))}});
        // With four channels this is channel 3, which is exported like the others; with six or
        // eight it is channel 5 or 7. The export must succeed either way, and the rows checked
        // below must stay as they were.
        recipe.cells.push_back(At(0, 2, c.channels - 1, CellOf(856, 1)));  // a channel TIC-80 has no room for
        const auto exported = Export(recipe);
        ASSERT_FALSE(exported.result.failure) << exported.result.failure->message;
        const auto& cart = exported.result.cart;
        EXPECT_EQ(RowOf(cart, IdAt(cart, 0, 0), 0).octave, 4);
        EXPECT_EQ(RowOf(cart, IdAt(cart, 0, 3), 1).octave, 5);
        EXPECT_EQ(exported.result.songs[0].summary.OrdersExported(), 1);
    }
}

TEST(ExportSong, PlaysTheFourModuleChannelsChosenAndNamesTheOthers) {
    // Six channels; channel k has a note on row k, an octave higher on channel 4.
    ModRecipe recipe = Song({.mark = "6CHN", .channels = 6});
    // The row tells which module channel a pattern came from: module channel 5 has its note on row
    // 6, channel 0 on row 1. The note added on row 20 gives channel 2 a second one, so the
    // summary's plural is tested too.
    for (int channel = 0; channel < 6; ++channel)
        recipe.cells.push_back(At(0, channel + 1, channel, CellOf(channel == 4 ? 214 : 428, 1)));
    recipe.cells.push_back(At(0, 20, 2, CellOf(428, 1)));
    // The index is the TIC-80 channel and the value the module channel it plays, so TIC-80 channel
    // 0 plays module channel 5 here. The order given is kept, not sorted.
    const auto exported = Export(recipe, {.channels = {5, 0, 4, 3}});
    ASSERT_FALSE(exported.result.failure) << exported.result.failure->message;
    const auto& cart = exported.result.cart;
    const struct {
        int ticChannel, row, octave;
    } cases[] = {{0, 6, 4}, {1, 1, 4}, {2, 5, 5}, {3, 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticChannel);
        ASSERT_NE(IdAt(cart, 0, c.ticChannel), 0);
        const core::TicRow row = RowOf(cart, IdAt(cart, 0, c.ticChannel), c.row);
        // Stored notes start at 4 for C. Lower values are not pitches; 1 is a note-off.
        EXPECT_GE(row.note, 4);
        EXPECT_EQ(row.octave, c.octave);
    }
    // Channels are numbered from 0 and listed in rising order, whatever order the chosen ones were
    // given in.
    EXPECT_EQ(exported.result.songs[0].summary.channelsLeftOut,
              (std::vector<std::string>{"channel 1 (1 note)", "channel 2 (2 notes)"}));
    EXPECT_NE(LinesText(exported.result.songs[0].summary).find("Module channels left out: channel 1 (1 note), channel 2 (2 notes)."),
              std::string::npos);
}

// The choice may come in any order and from anywhere in the module, but each channel must exist
// and may be named once. With 4 channels, 4 is already out of range, as the numbers end at 3.
TEST(ChannelsProblem, NamesAChannelTheModuleLacksOrOneNamedTwice) {
    const struct {
        std::array<int, 4> channels;
        int moduleChannels;
        const char* problem;  // empty: none
    } cases[] = {
        {{0, 1, 2, 3}, 4, ""},
        {{3, 2, 1, 0}, 4, ""},
        {{0, 1, 6, 7}, 8, ""},
        {{0, 1, 2, 4}, 4, "the module has 4 channels (0 to 3), not channel 4"},
        {{0, -1, 2, 3}, 6, "not channel -1"},
        {{0, 1, 1, 2}, 4, "channel 1 is named twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        // value_or keeps the checks from dereferencing an empty optional: when no problem is
        // reported where one is expected, the search fails and the test says so.
        const auto problem = core::ChannelsProblem(c.channels, c.moduleChannels);
        if (*c.problem == 0)
            EXPECT_FALSE(problem) << *problem;
        else
            EXPECT_NE(problem.value_or("").find(c.problem), std::string::npos) << problem.value_or("");
    }
    // The same rule must hold through ExportSong itself, which gives the problem back as a
    // failure.
    const auto refused = Export(Song({}), {.channels = {0, 1, 2, 2}});
    ASSERT_TRUE(refused.result.failure);
    EXPECT_NE(refused.result.failure->message.find("named twice"), std::string::npos);
}

// A range that reaches outside the song is refused, not clipped: last order 5 of a song of two
// orders fails, and the message names the range that would do, 0-1.
TEST(ExportSong, RefusesEmptySongsAndOrdersOutsideTheSong) {
    EXPECT_TRUE(Export(Song({.songLength = 0})).result.failure);
    const auto outside = Export(Song({.songLength = 2, .order = {0, 0}}), {.firstOrder = 1, .lastOrder = 5});
    ASSERT_TRUE(outside.result.failure);
    EXPECT_NE(outside.result.failure->message.find("0-1"), std::string::npos);
}

TEST(ExportSong, NotesSoundAtThePitchHeardInTheModule) {
    // A 32-byte cycle at period 428 is 259 Hz: TIC-80's C of stored octave 4 (262 Hz).
    const struct {
        int period;
        int note;
        int octave;
    } cases[] = {{428, 4, 4}, {214, 4, 5}, {856, 4, 3}, {404, 5, 4}, {1712, 4, 2}};
    // Halving the period doubles the frequency: 214 gives 518 Hz and so octave 5, 856 gives 129 Hz
    // and octave 3. Period 404 gives 274 Hz, nearest to C sharp at 277 Hz, which is note 5. Sample
    // 1 keeps its number as sfx 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        const auto exported = Export(Song({.cells = {At(0, 0, 0, CellOf(c.period, 1))}}));
        const core::TicRow row = RowOf(exported.result.cart, IdAt(exported.result.cart, 0, 0), 0);
        EXPECT_EQ(row.note, c.note);
        EXPECT_EQ(row.octave, c.octave);
        EXPECT_EQ(row.sfx, 1);
    }
}

// One module pattern may need two TIC-80 patterns, because a TIC-80 row stores its sfx while the
// module's bare note relies on what played before. Patterns can therefore be shared only after the
// sample of each note is known.
TEST(ExportSong, ANoteWithoutSampleGetsTheSampleTheChannelPlays) {
    // Order 0 sets sample 2 before pattern 1's bare note; order 2 reaches it after sample 1.
    const auto exported = Export(Song({.songLength = 4, .order = {0, 1, 2, 1}, .patterns = 3,
                                       .cells = {At(0, 0, 0, CellOf(428, 2)), At(1, 0, 0, CellOf(428, 0)),
                                                 At(2, 0, 0, CellOf(428, 1))},
                                       .samples = {Square(), Square()}}));
    const auto& cart = exported.result.cart;
    EXPECT_EQ(RowOf(cart, IdAt(cart, 1, 0), 0).sfx, 2);
    EXPECT_EQ(RowOf(cart, IdAt(cart, 3, 0), 0).sfx, 1);
    EXPECT_NE(IdAt(cart, 1, 0), IdAt(cart, 3, 0));
    // Both samples hold the same data, and each still becomes an sfx of its own.
    EXPECT_EQ(exported.result.songs[0].summary.sfxMade, 2);
}

TEST(ExportSong, EffectsTakeTheirTicEightyMeaning) {
    // Sample 1 at volume 32; rows of channel 0, each row's cell and the command it becomes.
    const struct {
        const char* name;
        std::array<std::uint8_t, 4> cell;
        int command;
        int param1;
        int param2;
    } cases[] = {
        {"note with no effect: M FF", CellOf(428, 1), 1, 15, 15},
        {"C20 at the sample's own volume: M FF", CellOf(428, 1, 0xC, 0x20), 1, 15, 15},
        {"C10, half the sample's volume: M 88", CellOf(428, 1, 0xC, 0x10), 1, 8, 8},
        {"C40, above the sample's volume: M FF", CellOf(428, 1, 0xC, 0x40), 1, 15, 15},
        {"037 arpeggio: C 3 7", CellOf(428, 1, 0x0, 0x37), 2, 3, 7},
        {"ED3 note delay: the note at its row's start, at the sample's volume", CellOf(428, 1, 0xE, 0xD3), 1, 15, 15},
        {"1xx dropped: no command", CellOf(0, 0, 0x1, 0x10), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exported = Export(Song({.cells = {At(0, 5, 0, c.cell)}, .samples = {Square(32)}}));
        const core::TicRow row = RowOf(exported.result.cart, IdAt(exported.result.cart, 0, 0), 5);
        EXPECT_EQ(row.command, c.command);
        EXPECT_EQ(row.param1, c.param1);
        EXPECT_EQ(row.param2, c.param2);
    }
}

// S and V stay in force in TIC-80 until another command of their kind, whereas the module's
// effects end with their rows. The exporter must therefore write the end as well as the start, as
// a command with both parameters 0.
TEST(ExportSong, SlidesAndVibratoFollowTheModulesSpeedAndStopWithTheirRows) {
    const auto exported = Export(Song({.cells = {At(0, 0, 0, CellOf(428, 1)), At(0, 1, 0, CellOf(214, 1, 0x3, 0x20)),
                                                 At(0, 2, 0, CellOf(428, 1)), At(0, 3, 0, CellOf(0, 0, 0x4, 0x44)),
                                                 At(0, 4, 0, CellOf(0, 0))}}));
    const auto& cart = exported.result.cart;
    const int id = IdAt(cart, 0, 0);
    // 214 periods at 32 per tick: 7 slide ticks, 5 in each row of 6 ticks: 8.4 module ticks, 10 TIC-80 ticks.
    const core::TicRow slide = RowOf(cart, id, 1);
    EXPECT_EQ(slide.command, 4);
    // The module does not slide on a row's first tick, so 7 slide ticks at speed 6 take 7 x 6 / 5
    // = 8.4 ticks. Times 150 / 125 that is 10.08, stored as 10 with its high four bits in param1
    // and its low four in param2.
    EXPECT_EQ(slide.param1 << 4 | slide.param2, 10);
    // The next note without a slide clears it (its volume is already full).
    const core::TicRow next = RowOf(cart, id, 2);
    EXPECT_EQ(next.command, 4);
    EXPECT_EQ(next.param1 << 4 | next.param2, 0);
    // 444: a cycle of 16 steps of 1.2 ticks at 125 BPM is 23 TIC-80 ticks, period 12 (X = ticks / 2);
    // depth 4 swings 428 by 8, 259 Hz by 5 Hz.
    const core::TicRow vibrato = RowOf(cart, id, 3);
    EXPECT_EQ(vibrato.command, 6);
    // Sixteen steps, five to a row of six ticks, take 19.2 module ticks, or 23.04 TIC-80 ticks.
    // Half of that, 11.52, is stored as 12. The depth is 259 x 8 / 428, about 4.8 Hz, stored as 5.
    EXPECT_EQ(vibrato.param1, 12);
    EXPECT_EQ(vibrato.param2, 5);
    // Row 4 has neither a note nor an effect in the module, yet it must carry the V that stops the
    // vibrato of row 3.
    const core::TicRow after = RowOf(cart, id, 4);
    EXPECT_EQ(after.command, 6);
    EXPECT_EQ(after.param1 << 4 | after.param2, 0);
}

// Order 1 has no cell on channel 0 until row 4, but its pattern must open with the level that
// order 0 left behind. Two orders can thus play equal module patterns and still need different
// TIC-80 patterns.
TEST(ExportSong, AVolumeCarriesIntoTheNextFrame) {
    const auto exported = Export(Song({.songLength = 2, .order = {0, 1}, .patterns = 2,
                                       .cells = {At(0, 0, 0, CellOf(428, 1, 0xC, 0x10)), At(1, 4, 0, CellOf(428, 1))}}));
    const auto& cart = exported.result.cart;
    const core::TicRow first = RowOf(cart, IdAt(cart, 1, 0), 0);
    EXPECT_EQ(first.command, 1);
    EXPECT_EQ(first.param1, 4);  // 16 of 64 is 4 of 15 after a round
    EXPECT_EQ(first.param2, 4);
}

TEST(ExportSong, CountsWhatItDropsAndApproximates) {
    const auto exported = Export(Song({.cells = {At(0, 1, 0, CellOf(0, 0, 0x8, 0x10)), At(0, 2, 0, CellOf(0, 0, 0x8, 0x10)),
                                                 At(0, 3, 1, CellOf(0, 0, 0xA, 0x01)), At(0, 4, 1, CellOf(428, 1, 0xE, 0xC2))}}));
    const auto& summary = exported.result.songs[0].summary;
    EXPECT_EQ(summary.effectsDropped.at("8xx panning"), 2);
    EXPECT_FALSE(summary.effectsDropped.count("Axy volume slide")) << "volume slides become M steps";
    EXPECT_EQ(summary.effectsApproximated.at("ECx note cut"), 1);
    EXPECT_FALSE(summary.effectsDropped.count("Fxx speed"));
    const auto& cart = exported.result.cart;
    EXPECT_EQ(RowOf(cart, IdAt(cart, 0, 1), 5).note, 1) << "the cut lands as a note-off on the next row";
}

TEST(ExportSong, EachTrackTakesTheSongsTempoAndSpeedAtItsFirstOrder) {
    // Order 16 is the first frame of track 1 and the only one that plays pattern 1. That pattern
    // sets speed 3 on its first row, so track 1 must start at that speed while track 0 keeps 6.
    std::vector<std::uint8_t> order(18, 0);
    order[16] = 1;
    const auto exported = Export(Song({.songLength = 18, .order = order, .patterns = 2,
                                       .cells = {At(1, 0, 0, CellOf(0, 0, 0xF, 3)), At(1, 0, 1, CellOf(0, 0, 0xF, 150))}}));
    const auto& tracks = exported.result.cart.banks[0].tracks;
    // Tempo and speed are stored as signed differences from 150 and 6. 125 BPM is -25, byte 231;
    // read without the cast to int8_t it would come out as 381. The rows byte counts the rows
    // taken away from 64, so 0 means full patterns.
    EXPECT_EQ(static_cast<std::int8_t>(tracks[0][core::kTrackTempoByte]) + 150, 125);
    EXPECT_EQ(static_cast<std::int8_t>(tracks[0][core::kTrackSpeedByte]) + 6, 6);
    EXPECT_EQ(tracks[0][core::kTrackRowsByte], 0);
    EXPECT_EQ(static_cast<std::int8_t>(tracks[1][core::kTrackSpeedByte]) + 6, 3);
}

// libopenmpt's own row sequence of the module, as the truth the cartridge is checked against.
core::SongFlow FlowOf(const std::vector<std::uint8_t>& bytes, int songLength) {
    // Takes the module's raw bytes, not the image the exporter worked from, so a mistake in
    // reading the module can't hide in both sides of the comparison.
    return core::FollowSong(std::span(bytes.data(), bytes.size()), songLength).flow;
}

// In the first case, D16 on row 20 leaves for order 1 at row 16, as the parameter is read in
// decimal digits. B00 on row 30 then jumps back to order 0, which now starts at the speed 3 set on
// row 10. In the second, the speed comes from a different channel each time. In the third, order 1
// jumps over order 2, which is inside the exported range but not heard.
TEST(ExportSong, TheCartridgePlaysLibopenmptsRowsOnTime) {
    const struct {
        const char* name;
        ModRecipe recipe;
        core::ExportOptions options;
    } cases[] = {
        {"breaks, jumps and a speed change",
         Song({.songLength = 3, .order = {0, 1, 2}, .patterns = 3,
               .cells = {At(0, 0, 0, CellOf(428, 1)), At(0, 10, 1, CellOf(0, 0, 0xF, 3)),
                         At(0, 20, 1, CellOf(0, 0, 0xD, 0x16)), At(1, 30, 0, CellOf(0, 0, 0xB, 0)),
                         At(2, 5, 0, CellOf(428, 1))}}),
         {}},
        {"a speed set on each channel in turn",
         Song({.songLength = 2, .order = {0, 1}, .patterns = 2,
               .cells = {At(0, 4, 0, CellOf(0, 0, 0xF, 3)), At(0, 20, 1, CellOf(0, 0, 0xF, 5)),
                         At(0, 40, 2, CellOf(0, 0, 0xF, 2)), At(1, 8, 3, CellOf(0, 0, 0xF, 7)),
                         At(1, 9, 0, CellOf(0, 0, 0xF, 150))}}),
         {}},
        {"a part of the song with an order the flow jumps over",
         Song({.songLength = 4, .order = {0, 1, 2, 3}, .patterns = 4,
               .cells = {At(1, 2, 0, CellOf(0, 0, 0xB, 3)), At(3, 0, 0, CellOf(428, 1))}}),
         {.firstOrder = 1, .lastOrder = 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built again for FlowOf, since Export gives back the image and not the bytes.
        const auto bytes = BuildMod(c.recipe);
        const auto exported = Export(c.recipe, c.options);
        ASSERT_FALSE(exported.result.failure);
        // A negative lastOrder stands for the song's end, so a song of 3 orders is followed up to
        // order 2.
        const int last = c.options.lastOrder < 0 ? c.recipe.songLength - 1 : c.options.lastOrder;
        test_support::ExpectPlaysAsFollowed(exported.result.cart, exported.result.songs[0].player,
                                            FlowOf(bytes, c.recipe.songLength), c.options.firstOrder, last, 2000);
    }
}

// The MODs kept beside the repository (".mod" or ".MOD"), when they are there.
std::vector<std::filesystem::path> RealModules() { return test_support::SharedModules(VANTREL_SHARED_MODS, {".mod"}); }

// A real module loaded into `image` and exported whole.
core::ExportResult LoadAndExport(const std::filesystem::path& path, core::ModuleImage& image, bool fold = false) {
    EXPECT_EQ(core::LoadModule(path, image).outcome, core::LoadOutcome::Loaded);
    core::ExportResult result = core::ExportSong(image, {.fold = fold});
    EXPECT_FALSE(result.failure);
    return result;
}

// A real module exported (folded when asked), in both forms, plays every order it plays, from its
// bank, on time, and on into its loop.
void ExpectExportsAndPlaysOnTime(const std::filesystem::path& path, bool fold) {
    SCOPED_TRACE(path.filename().string() + (fold ? ", folded" : ""));
    auto image = std::make_unique<core::ModuleImage>();
    const core::ExportResult result = LoadAndExport(path, *image, fold);
    if (result.failure) return;
    EXPECT_EQ(result.songs[0].summary.folded, fold);
    EXPECT_EQ(core::ReadTicFile(core::WriteTicFile(result.cart)).cart, result.cart);
    EXPECT_FALSE(core::WriteTextCart(result.cart).empty());
    const auto& summary = result.songs[0].summary;
    for (const std::string& sentence : summary.leftOut)
        EXPECT_EQ(sentence.rfind("the notes of sample", 0), 0u) << sentence;  // only tones one wave cannot play
    EXPECT_EQ(summary.OrdersExported(), image->songLength);
    double ticks = 0;
    for (const auto& run : result.songs[0].player.runs) ticks += run.rowCount * run.ticks * 150.0 / run.tempo;
    test_support::ExpectPlaysOnTime(result.cart, result.songs[0].player, static_cast<long>(ticks) + 120);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    test_support::ExpectPlaysAsFollowed(result.cart, result.songs[0].player, FlowOf(bytes, std::min(image->songLength, 128)), 0,
                                        summary.lastOrder, static_cast<long>(ticks) + 120);
    test_support::LuaCartRunner runner(result.cart);
    runner.RunFrames(static_cast<long>(ticks));
    std::set<int> banks;
    for (const auto& played : runner.engine.played) banks.insert(played.musicBank);
    EXPECT_EQ(static_cast<int>(banks.size()), summary.MusicBanks()) << "every bank of the song played";
}

TEST(ExportSong, RealModulesExportToBothFormsAndPlayOnTime) {
    const auto modules = RealModules();
    if (modules.empty()) GTEST_SKIP() << "no modules beside the repository";
    for (const auto& path : modules) ExpectExportsAndPlaysOnTime(path, false);
}

// Every real MOD of more than four channels, folded: the same flow and timing, in the same banks.
TEST(ExportSong, RealModulesOfMoreThanFourChannelsFoldAndPlayOnTime) {
    int folded = 0;
    for (const auto& path : RealModules()) {
        auto image = std::make_unique<core::ModuleImage>();
        if (core::LoadModule(path, *image).outcome != core::LoadOutcome::Loaded || image->layout.channels <= 4) continue;
        ExpectExportsAndPlaysOnTime(path, true);
        ++folded;
    }
    if (folded == 0) GTEST_SKIP() << "no modules of more than four channels beside the repository";
}

// Played through the engine model, nearly every note of a real module starts at the module's
// level, and a note that starts with a chord, vibrato or slide of an earlier row is counted.
TEST(ExportSong, RealModulesAreHeardAtTheirVolumes) {
    const auto modules = RealModules();
    if (modules.empty()) GTEST_SKIP() << "no modules beside the repository";
    for (const auto& path : modules) {
        SCOPED_TRACE(path.filename().string());
        auto image = std::make_unique<core::ModuleImage>();
        const core::ExportResult result = LoadAndExport(path, *image);
        if (result.failure) continue;
        // The limit passed is 60 x 60 x 10 = 36000 frames, ten minutes at 60 frames a second.
        const auto figures = test_support::MeasureHeard(*image, result, test_support::SongFrames(result.songs[0].player, 60L * 60 * 10));
        // An ASSERT, because the figures mean nothing after an error. It ends the whole test, so
        // later modules are not measured either.
        ASSERT_EQ(figures.error, "");
        std::printf("%-24s %5d of %5d heard within 2 levels (%.1f%%); held into a note: %d, counted %d\n",
                    path.filename().string().c_str(), figures.withinTwo, figures.judged, 100 * figures.Share(),
                    figures.heldUnwanted, test_support::CountedHeld(result.songs[0].summary));
        EXPECT_GE(figures.Share(), 0.9);
        // The summary may count more held notes than are heard, but not fewer: a chord, vibrato or
        // slide heard running into a note must have been reported.
        EXPECT_LE(figures.heldUnwanted, test_support::CountedHeld(result.songs[0].summary));
    }
}

// Each channel of slot 0's rows as the engine model plays them from the cartridge (the first
// time each row plays).
std::array<std::array<test_support::TicMusicEngine::HeardChannel, 64>, 4> HeardRows(const core::ExportResult& result,
                                                                                      long frames = 1500) {
    // A single order of 64 rows at the default timing lasts about 461 frames, so 1500 frames play
    // it about three times. Only the first pass is kept, as later ones start with whatever the end
    // of the song left in the engine. The result is indexed by channel and then by row; rows that
    // did not play within `frames` keep their zero values.
    test_support::LuaCartRunner runner(result.cart);
    runner.RunFrames(frames);
    EXPECT_EQ(runner.error, "");
    std::array<std::array<test_support::TicMusicEngine::HeardChannel, 64>, 4> rows{};
    std::array<bool, 64> seen{};
    for (std::size_t i = 0; i < runner.engine.played.size(); ++i) {
        // played and heard run in step: entry i of one belongs to entry i of the other.
        const auto& played = runner.engine.played[i];
        if (played.track != 0 || played.frame != 0 || seen[played.row]) continue;
        seen[played.row] = true;
        for (int c = 0; c < 4; ++c) rows[c][played.row] = runner.engine.heard[i].channels[c];
    }
    return rows;
}

// A kind missing from the map means it did not occur, so it counts as 0. The lookup uses find
// because operator[] does not exist on a const map.
int Approximated(const core::ExportSummary& summary, const std::string& kind) {
    const auto found = summary.effectsApproximated.find(kind);
    return found == summary.effectsApproximated.end() ? 0 : found->second;
}

TEST(ExportSong, ANoteWithItsSampleStartsAtTheSamplesVolumeWhateverItsRowCarries) {
    // Row 2 plays at C20, half the sample's volume; row 4's note comes with its sample number
    // and the case's effect. `late`: rows after the note that the level is right from, when the
    // row's one command slot goes to something the ear would miss more.
    const struct {
        const char* name;
        int effect;
        int parameter;
        int volume;  // the module's, 0..64, at the note's start
        int late;
    } cases[] = {
        {"no effect", 0x0, 0x00, 64, 0},          {"037 arpeggio", 0x0, 0x37, 64, 0},
        {"1xx portamento up", 0x1, 0x02, 64, 0},  {"2xx portamento down", 0x2, 0x02, 64, 0},
        {"320 tone portamento: the C20 note before it plays a level copy", 0x3, 0x20, 64, 0},
        {"444 vibrato", 0x4, 0x44, 64, 0},
        {"504 volume slide, with no slide to go on", 0x5, 0x04, 64, 0}, {"604 vibrato and volume slide", 0x6, 0x04, 64, 0},
        {"7xy tremolo", 0x7, 0x44, 64, 0},        {"8xx panning", 0x8, 0x80, 64, 0},
        {"901 sample offset", 0x9, 0x01, 64, 0},  {"A04 volume slide", 0xA, 0x04, 64, 0},
        {"C30 volume", 0xC, 0x30, 48, 0},         {"E1x fine portamento", 0xE, 0x12, 64, 0},
        {"E92 retrigger", 0xE, 0x92, 64, 0},      {"EA4 fine volume up", 0xE, 0xA4, 64, 0},
        {"EB8 fine volume down", 0xE, 0xB8, 56, 0}, {"EC3 note cut", 0xE, 0xC3, 64, 0},
        {"ED2 note delay", 0xE, 0xD2, 64, 0},     {"F03 speed", 0xF, 0x03, 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exported = Export(Song({.cells = {At(0, 0, 0, CellOf(428, 1)), At(0, 2, 0, CellOf(428, 1, 0xC, 0x20)),
                                                     At(0, 4, 0, CellOf(404, 1, c.effect, c.parameter))}}));
        ASSERT_FALSE(exported.result.failure);
        const auto rows = HeardRows(exported.result);
        EXPECT_NEAR(rows[0][2].PeakLevel(), 15.0 * 32 / 64, 0.6);
        EXPECT_TRUE(rows[0][4].noteStarts);
        EXPECT_NEAR(rows[0][4 + c.late].PeakLevel(), 15.0 * c.volume / 64, 1.0);
        EXPECT_EQ(Approximated(exported.result.songs[0].summary, "volume set after its row"), c.late);
    }
}

TEST(ExportSong, ChordsVibratoAndSlidesEndWhereTheModulesDo) {
    // Channel 0's cells from row 1, after a plain note (the song's end comes back to row 0 with
    // another M); at `noteRow` a note starts, and the engine holds the case's C, V and S there
    // (0: none); `counted`: notes the summary says start with an earlier row's.
    const struct {
        const char* name;
        std::vector<std::array<std::uint8_t, 4>> cells;
        int noteRow;
        int chord;
        int vibrato;
        int slide;
        int counted;
    } cases[] = {
        {"arpeggio, then a bare note", {CellOf(428, 1, 0x0, 0x37), CellOf(428, 1)}, 1, 0, 0, 0, 0},
        {"arpeggio, then a note at C20", {CellOf(428, 1, 0x0, 0x37), CellOf(428, 1, 0xC, 0x20)}, 1, 0, 0, 0, 0},
        {"arpeggio on a row without a note, then a note",
         {CellOf(428, 1, 0x0, 0x37), CellOf(0, 0, 0x0, 0x37), CellOf(404, 1)}, 2, 0, 0, 0, 0},
        {"arpeggio, then another", {CellOf(428, 1, 0x0, 0x37), CellOf(404, 1, 0x0, 0x47)}, 1, 0x47, 0, 0, 0},
        {"vibrato, a free row, then a note at C20",
         {CellOf(428, 1, 0x4, 0x44), CellOf(0, 0), CellOf(428, 1, 0xC, 0x20)}, 2, 0, 0, 0, 0},
        {"vibrato, then a note at C20 at once", {CellOf(428, 1, 0x4, 0x44), CellOf(428, 1, 0xC, 0x20)}, 1, 0, 0x55, 0, 1},
        {"a slide, free rows, then a note at C20",
         {CellOf(428, 1), CellOf(214, 1, 0x3, 0x20), CellOf(0, 0), CellOf(0, 0), CellOf(0, 0), CellOf(428, 1, 0xC, 0x20)},
         5, 0, 0, 0, 0},
        {"a slide, then a plain note", {CellOf(428, 1), CellOf(214, 1, 0x3, 0x20), CellOf(428, 1)}, 2, 0, 0, 0, 0},
        {"a slide, then another", {CellOf(428, 1), CellOf(214, 1, 0x3, 0x20), CellOf(428, 1, 0x3, 0x00)}, 2, 0, 0, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModRecipe recipe = Song({.cells = {At(0, 0, 0, CellOf(428, 1))}});
        // Row 0 has the plain note, so cell i lands on row i + 1. `noteRow` is an index into the
        // cells, which is why 1 is added again when the heard rows are read.
        for (std::size_t row = 0; row < c.cells.size(); ++row) recipe.cells.push_back(At(0, static_cast<int>(row) + 1, 0, c.cells[row]));
        const auto exported = Export(recipe);
        ASSERT_FALSE(exported.result.failure);
        const auto rows = HeardRows(exported.result);
        const auto& heard = rows[0][c.noteRow + 1];
        EXPECT_TRUE(heard.noteStarts);
        EXPECT_EQ(heard.chord, c.chord);
        // Only whether a vibrato is held is compared, so 0x55 in the table stands for any value
        // but 0. Chord and slide must match exactly; 10 is the length of a slide of 214 periods at
        // 32 a tick and speed 6.
        EXPECT_EQ(heard.vibrato != 0, c.vibrato != 0);
        EXPECT_EQ(heard.slide, c.slide);
        // A row has one command slot. When a note at C20 follows a vibrato at once, M takes the
        // slot, the vibrato runs into the note, and the summary must count it. With a free row
        // between them, the command that ends the vibrato goes there and the count is 0.
        EXPECT_EQ(test_support::CountedHeld(exported.result.songs[0].summary), c.counted);
    }
}

TEST(ExportSong, ADelayedNoteStartsLateInItsRowAndLeavesTheNextRowsNote) {
    // Played by the core's TIC-80 model, whose D holds a row back until the engine's next row and
    // plays it there in place of that row's own: ED3 becomes a copy of the SFX that starts 4 ticks
    // (3 module ticks at 125 BPM) late.
    const auto exported = Export(Song({.cells = {At(0, 0, 0, CellOf(428, 1, 0xE, 0xD3)), At(0, 1, 0, CellOf(214, 1))}}));
    ASSERT_FALSE(exported.result.failure);
    core::CartMachine machine(exported.result.cart);
    std::vector<int> frequencies;  // of channel 0, each frame
    for (int frame = 0; frame < 16 && machine.Frame(); ++frame) frequencies.push_back(machine.Registers().Frequency(0));
    ASSERT_EQ(frequencies.size(), 16u);
    const auto first = std::find_if(frequencies.begin(), frequencies.end(), [](int f) { return f > 0; });
    ASSERT_NE(first, frequencies.end());
    EXPECT_EQ(first - frequencies.begin(), 5) << "row 0 plays from frame 1, its note 4 ticks later";
    EXPECT_EQ(frequencies[7], *first);
    EXPECT_NEAR(frequencies[13], 2 * *first, 2) << "row 1's note, an octave up, sounds on row 1";
    const core::ExportSummary& summary = exported.result.songs[0].summary;
    EXPECT_EQ(summary.notesOnDelayCopies, 1);
    EXPECT_EQ(Approximated(summary, "EDx note delay"), 0);
}

TEST(ExportSong, ANoteIsHeardAtItsLevelWhenItsRowsCommandGoesElsewhere) {
    // Channel 0 from row 0, sample 1 at volume 64 and sample 2 at 32; at `noteRow` a note starts
    // whose row's one command goes to clearing a chord or a slide, and the level heard there
    // (M times its SFX's loudest step) is within `within` of the module's `volume` (of 64, the
    // sample's own included). `copies`: SFX made as level copies; `late`: notes whose M waits
    // for a later row.
    const struct {
        const char* name;
        std::vector<std::array<std::uint8_t, 4>> cells;
        int noteRow;
        int volume;
        double within;
        int copies;
        int late;
    } cases[] = {
        {"an echo: a note with 0CC, then the same note at C20", {CellOf(428, 1, 0x0, 0xCC), CellOf(428, 1, 0xC, 0x20)}, 1, 32, 1.0, 1, 0},
        {"an echo at C08 after an arpeggio", {CellOf(428, 1, 0x0, 0x37), CellOf(428, 0, 0xC, 0x08)}, 1, 8, 1.0, 1, 0},
        {"a note at C10 after a slide", {CellOf(428, 1), CellOf(214, 1, 0x3, 0x20), CellOf(428, 1, 0xC, 0x10)}, 2, 16, 1.0, 1, 0},
        {"a quieter sample's note after C10, onto a slide", {CellOf(428, 2, 0xC, 0x10), CellOf(214, 2, 0x3, 0x20)}, 1, 32, 1.0, 1, 0},
        {"EB8 after an arpeggio: near enough to wait for M",
         {CellOf(428, 1), CellOf(428, 1, 0x0, 0x37), CellOf(428, 0, 0xE, 0xB8)}, 2, 56, 2.0, 0, 1},
        {"two echoes at one level share a copy",
         {CellOf(428, 1, 0x0, 0xCC), CellOf(428, 1, 0xC, 0x20), CellOf(428, 1, 0x0, 0xCC), CellOf(428, 1, 0xC, 0x20)}, 3, 32, 1.0, 1, 0},
        {"the echo's next row goes on at the echo's level", {CellOf(428, 1, 0x0, 0xCC), CellOf(428, 1, 0xC, 0x20), CellOf(0, 0)}, 2, 32, 1.0, 1, 0},
        {"a slide back to the sample's level after a note at C10: the C10 note plays a copy",
         {CellOf(428, 1), CellOf(428, 1, 0xC, 0x10), CellOf(214, 1, 0x3, 0x20)}, 2, 64, 1.0, 1, 0},
        {"the note at C10 before that slide is heard at C10", {CellOf(428, 1), CellOf(428, 1, 0xC, 0x10), CellOf(214, 1, 0x3, 0x20)}, 1, 16, 1.0, 1, 0},
        {"a note at C10, an arpeggio on it, then a note back at the sample's level",
         {CellOf(428, 1), CellOf(428, 1, 0xC, 0x10), CellOf(0, 0, 0x0, 0x47), CellOf(404, 1)}, 3, 64, 1.0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModRecipe recipe = Song({.samples = {Square(64), Square(32)}});
        for (std::size_t row = 0; row < c.cells.size(); ++row) recipe.cells.push_back(At(0, static_cast<int>(row), 0, c.cells[row]));
        const auto exported = Export(recipe);
        ASSERT_FALSE(exported.result.failure);
        const auto rows = HeardRows(exported.result);
        const auto& heard = rows[0][c.noteRow];
        EXPECT_EQ(heard.chord, 0);
        EXPECT_NEAR(heard.PeakLevel(), 15.0 * c.volume / 64, c.within);
        const core::ExportSummary& summary = exported.result.songs[0].summary;
        EXPECT_EQ(summary.sfxMade, 1);
        EXPECT_EQ(summary.levelCopies, c.copies);
        EXPECT_EQ(Approximated(summary, "volume set after its row"), c.late);
    }
}

TEST(ExportSong, LevelCopiesStopAtTheBanksLastSfxAndTheSummarySaysSo) {
    // 31 samples, sample 31 named once: copies go in SFX 32 to 63. Channels 0 to 2 play echoes of
    // samples 1 to 3 at 14 levels each: a plain note, a note with 0CC, then one at Cxx (36 copies
    // wanted, the 12 levels more than 2 of 15 below full).
    ModRecipe recipe = Song({.songLength = 2, .order = {0, 1}, .patterns = 2});
    recipe.samples.assign(31, Square());
    recipe.cells.push_back(At(1, 63, 3, CellOf(428, 31)));
    for (int channel = 0; channel < 3; ++channel)
        for (int level = 1; level <= 14; ++level) {
            const int row = 3 * (level - 1) + (channel == 2 ? 21 : 0);
            recipe.cells.push_back(At(0, row, channel, CellOf(428, channel + 1)));
            recipe.cells.push_back(At(0, row + 1, channel, CellOf(428, channel + 1, 0x0, 0xCC)));
            recipe.cells.push_back(At(0, row + 2, channel, CellOf(428, channel + 1, 0xC, level * 64 / 15)));
        }
    const auto exported = Export(recipe);
    ASSERT_FALSE(exported.result.failure);
    const core::ExportSummary& summary = exported.result.songs[0].summary;
    EXPECT_EQ(summary.levelCopies, 32);
    EXPECT_EQ(summary.notesOnLevelCopies + summary.notesWithoutLevelCopy, 36) << "levels 13 and 14 wait for M";
    EXPECT_GT(summary.notesWithoutLevelCopy, 0);
    EXPECT_NE(LinesText(summary).find("found the bank's 64 SFX taken"), std::string::npos) << LinesText(summary);
    const auto& bank = exported.result.cart.banks[0];
    EXPECT_FALSE(core::AllZero(bank.sfx[63])) << "the last SFX holds a copy";
    EXPECT_FALSE(core::AllZero(bank.sfx[31])) << "sample 31 keeps its own";

    // A cartridge of 32 SFX a bank has no room for copies: the notes play their samples' own,
    // at the level before them.
    const core::ExportResult small =
        core::ExportSongs({{.name = "echoes.mod", .image = exported.image.get()}}, {.sfx = 32});
    ASSERT_FALSE(small.failure);
    EXPECT_EQ(small.songs[0].summary.levelCopies, 0);
    EXPECT_EQ(small.songs[0].summary.notesOnLevelCopies, 0);
    EXPECT_EQ(small.songs[0].summary.notesWithoutLevelCopy, 36);
    EXPECT_EQ(Approximated(small.songs[0].summary, "volume set after its row"), 42) << "and the 6 near ones";
    for (const auto& pattern : small.cart.banks[0].patterns)
        for (int row = 0; row < core::kTicPatternRows; ++row) {
            const core::TicRow values = core::UnpackTicRow(&pattern[row * core::kTicRowBytes]);
            if (values.note >= core::kFirstNote) {
                EXPECT_LE(values.sfx, 31);
            }
        }
    EXPECT_TRUE(core::AllZero(small.cart.banks[0].sfx[32]));
}

TEST(ExportSong, ASecondSongsLevelCopiesComeAfterItsSamplesInTheSharedBank) {
    // Two songs of two samples, each with an echo at C20 on sample 1: song 2's SFX start at 4
    // (sample n is SFX 3 + n), its copy is SFX 6, and its echo row names it.
    const ModRecipe echo = Song({.cells = {At(0, 0, 0, CellOf(428, 1)), At(0, 1, 0, CellOf(428, 1, 0x0, 0xCC)),
                                           At(0, 2, 0, CellOf(428, 1, 0xC, 0x20)), At(0, 3, 1, CellOf(428, 2))},
                                 .samples = {Square(), Square()}});
    const auto first = Export(echo);
    const auto second = Export(echo);
    const core::ExportResult result =
        core::ExportSongs({{.name = "a.mod", .image = first.image.get()}, {.name = "b.mod", .image = second.image.get()}});
    ASSERT_FALSE(result.failure);
    ASSERT_EQ(result.songs.size(), 2u);
    const core::ExportSummary& two = result.songs[1].summary;
    EXPECT_EQ(two.soundBank, 0);
    EXPECT_EQ(two.firstSfx, 4);
    EXPECT_EQ(two.sfxMade, 2);
    EXPECT_EQ(two.levelCopies, 1);
    const auto& bank = result.cart.banks[0];
    const auto volumes = [&](int sfx) { return core::UnpackSfx(bank.sfx[sfx].data()).volumes; };
    EXPECT_EQ(volumes(6), volumes(3)) << "song 1's copy and song 2's have one envelope";
    EXPECT_NE(volumes(6), volumes(4)) << "a copy is not its sample's own SFX";
    const int slot = static_cast<int>(result.songs[1].player.runs.front().slot);
    const int id = core::FramePatternId(bank.tracks[slot / 16], slot % 16, 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(core::UnpackTicRow(&bank.patterns[id - 1][2 * core::kTicRowBytes]).sfx, 6);
    EXPECT_EQ(core::UnpackTicRow(&bank.patterns[id - 1][0]).sfx, 4);
}

TEST(ExportSong, VolumeSlidesBecomeOneMStepPerRowAtTheRowsMiddleWhereNoCopyFades) {
    // Sample 1 at volume 64; channel 0 from row 0, and the M level the engine holds on each row
    // from row 1: the volume the module reaches after speed / 2 of the row's ticks, of 64, in 15ths.
    // The slides end in an EA1, which raises the volume past where a copy that fades with the
    // slide would stay: so M follows them.
    const struct {
        const char* name;
        std::vector<std::array<std::uint8_t, 4>> cells;
        std::vector<int> levels;
        int speedOnChannel2;  // 0: speed 6
    } cases[] = {
        {"A04 down, 4 a tick", {CellOf(428, 1), CellOf(0, 0, 0xA, 0x04), CellOf(0, 0, 0xA, 0x04), CellOf(0, 0, 0xA, 0x04), CellOf(0, 0, 0xE, 0xA1)},
         {12, 8, 3, 1}, 0},
        {"A20 up from C10", {CellOf(428, 1, 0xC, 0x10), CellOf(0, 0, 0xA, 0x20), CellOf(0, 0, 0xA, 0x20), CellOf(0, 0, 0xE, 0xA1)}, {5, 8}, 0},
        {"A04 at speed 3", {CellOf(428, 1), CellOf(0, 0, 0xA, 0x04), CellOf(0, 0, 0xA, 0x04), CellOf(0, 0, 0xA, 0x04), CellOf(0, 0, 0xE, 0xA1)},
         {14, 12, 10}, 3},
        {"EA8 and EB8 after C20", {CellOf(428, 1, 0xC, 0x20), CellOf(0, 0, 0xE, 0xA8), CellOf(0, 0, 0xE, 0xB8)}, {9, 8}, 0},
        {"604 on a vibrato", {CellOf(428, 1, 0x4, 0x44), CellOf(0, 0, 0x6, 0x04), CellOf(0, 0, 0x6, 0x04), CellOf(0, 0, 0xE, 0xA1)}, {12, 8}, 0},
        {"504 on a slide", {CellOf(428, 1), CellOf(214, 1, 0x3, 0x20), CellOf(0, 0, 0x5, 0x04), CellOf(0, 0, 0xE, 0xA1)}, {15, 12}, 0},
        {"C20 on a row without a note", {CellOf(428, 1), CellOf(0, 0, 0xC, 0x20)}, {8}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModRecipe recipe = Song({});
        for (std::size_t row = 0; row < c.cells.size(); ++row) recipe.cells.push_back(At(0, static_cast<int>(row), 0, c.cells[row]));
        if (c.speedOnChannel2) recipe.cells.push_back(At(0, 0, 2, CellOf(0, 0, 0xF, c.speedOnChannel2)));
        const auto exported = Export(recipe);
        ASSERT_FALSE(exported.result.failure);
        const auto rows = HeardRows(exported.result);
        for (std::size_t i = 0; i < c.levels.size(); ++i) EXPECT_EQ(rows[0][i + 1].volume, c.levels[i]) << "row " << i + 1;
    }
}

TEST(ExportSong, EveryChannelTimesItsEffectsWithTheRowsSpeedWhereverFxxIs) {
    // A slide of 214 periods at 32 a tick at speed 3: 7 ticks, 2 in each row of 3: 10.5 module
    // ticks, 13 TIC-80 ticks (at speed 6 it would be 10), whichever channel sets the speed.
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        // The speed is set on row 1 and the notes come on rows 3 and 4, so the two don't collide
        // when the speed sits on channel 1 itself.
        const auto exported = Export(Song({.cells = {At(0, 1, channel, CellOf(0, 0, 0xF, 3)), At(0, 3, 1, CellOf(428, 1)),
                                                     At(0, 4, 1, CellOf(214, 1, 0x3, 0x20))}}));
        const core::TicRow slide = RowOf(exported.result.cart, IdAt(exported.result.cart, 0, 1), 4);
        EXPECT_EQ(slide.command, 4);
        // 7 slide ticks at 2 in each row of 3 take 10.5 module ticks; times 150 / 125 that is
        // 12.6, stored as 13.
        EXPECT_EQ(slide.param1 << 4 | slide.param2, 13);
    }
}

TEST(ExportSong, AnOrderTheSongNeverPlaysTakesTheLastTimingKnown) {
    // Order 0 sets speed 3 and jumps over order 1 to order 2; order 1's slide is timed at speed 3.
    const auto exported = Export(Song({.songLength = 3, .order = {0, 1, 2}, .patterns = 3,
                                       .cells = {At(0, 0, 2, CellOf(0, 0, 0xF, 3)), At(0, 10, 0, CellOf(0, 0, 0xB, 2)),
                                                 At(1, 0, 0, CellOf(428, 1)), At(1, 1, 0, CellOf(214, 1, 0x3, 0x20)),
                                                 At(2, 0, 0, CellOf(428, 1))}}));
    ASSERT_FALSE(exported.result.failure);
    // Order 1 keeps its slot although the song jumps over it, so slot 1 can be read as usual. A
    // length of 10 here would mean it was timed at the default speed 6.
    const core::TicRow slide = RowOf(exported.result.cart, IdAt(exported.result.cart, 1, 0), 1);
    EXPECT_EQ(slide.command, 4);
    EXPECT_EQ(slide.param1 << 4 | slide.param2, 13);
}

TEST(ExportSong, ThePlayersCodeStaysWithinOneCodeBank) {
    // A tempo change on every row of 128 orders: each row a stretch of its own, too many for 64 KiB.
    std::vector<CellBytes> cells;
    // The tempo climbs with each row, and the last row differs from the first, so no two rows in
    // succession can share a stretch: 128 x 64 = 8192 of them. All the orders play pattern 0, so
    // it is the code that runs out of room, not the patterns.
    for (int row = 0; row < 64; ++row) cells.push_back(At(0, row, 2, CellOf(0, 0, 0xF, 100 + row)));
    cells.push_back(At(0, 0, 0, CellOf(428, 1)));
    const auto exported = Export(Song({.songLength = 128, .order = std::vector<std::uint8_t>(128, 0), .cells = cells}));
    const auto& result = exported.result;
    ASSERT_FALSE(result.failure);
    EXPECT_LE(result.cart.code.size(), 65536u);
    ASSERT_FALSE(result.songs[0].summary.leftOut.empty());
    // The limit is reported as the last entry of what was left out, and the export itself still
    // succeeds.
    EXPECT_NE(result.songs[0].summary.leftOut.back().find("64 KiB"), std::string::npos) << result.songs[0].summary.leftOut.back();
    // The shortened player must still run correctly, so the first 3000 frames are played as well.
    test_support::ExpectPlaysOnTime(result.cart, result.songs[0].player, 3000);
}

}  // namespace
