#include "core/cart/song_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "core/module/load_module.h"
#include "support/cells.h"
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
    std::vector<std::int8_t> data(32, 100);
    std::fill(data.begin() + 16, data.end(), -100);
    return {.volume = volume, .loopStartWords = 0, .loopLengthWords = 16, .data = data};
}

CellBytes At(int pattern, int row, int channel, std::array<std::uint8_t, 4> bytes) {
    return {.pattern = pattern, .row = row, .channel = channel, .bytes = bytes};
}

// ProTracker's tempo command on the first row, so libopenmpt plays the fixture as ProTracker.
ModRecipe Song(ModRecipe recipe) {
    recipe.restartByte = 127;
    recipe.cells.push_back(At(0, 0, 3, CellOf(0, 0, 0xF, 125)));
    if (recipe.samples.empty()) recipe.samples = {Square()};
    return recipe;
}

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

std::string LinesText(const core::ExportSummary& summary) {
    std::string text;
    for (const auto& line : summary.Lines()) text += line + "\n";
    return text;
}

core::TicRow RowOf(const core::Cartridge& cart, int patternId, int row) {
    return core::UnpackTicRow(&cart.banks[0].patterns[patternId - 1][row * core::kTicRowBytes]);
}

int IdAt(const core::Cartridge& cart, int slot, int channel) {
    return core::FramePatternId(cart.banks[0].tracks[slot / 16], slot % 16, channel);
}

TEST(ExportSong, PlacesOrderKAtTrackKDiv16FrameKMod16AndSharesEqualPatterns) {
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
    EXPECT_EQ(result.songs[0].summary.patternsUsed, 3);
    EXPECT_EQ(result.songs[0].summary.OrdersExported(), 20);
    EXPECT_EQ(IdAt(cart, 20, 0), 0);  // past the song
}

TEST(ExportSong, NoFrameInsideTheSongHasFourEmptyPatterns) {
    const auto exported = Export(Song({.songLength = 3, .order = {0, 1, 0}, .patterns = 2,
                                       .cells = {At(0, 0, 0, CellOf(428, 1))}}));
    const auto& cart = exported.result.cart;
    // Pattern 1 holds nothing at all (the tempo command is on pattern 0).
    int ids = 0;
    for (int channel = 0; channel < 4; ++channel) ids += IdAt(cart, 1, channel);
    ASSERT_NE(ids, 0);
    EXPECT_EQ(cart.banks[0].patterns[ids - 1], (std::array<std::uint8_t, core::kPatternBytes>{}));
}

// A song of `orders` orders, order k playing pattern k, whose four channels each hold a note of
// their own: four new TIC-80 patterns per order.
ModRecipe DistinctOrders(int orders) {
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
    EXPECT_EQ(core::FramePatternId(result.cart.banks[4].tracks[0], 9, 3), 40);
    const auto& runs = result.songs[0].player.runs;
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().order, 69);
    EXPECT_EQ(runs.back().bank, 4);
    EXPECT_EQ(runs.back().slot, 9);
    EXPECT_NE(LinesText(summary).find("the music uses 5 (banks 0 to 4)"), std::string::npos) << LinesText(summary);
    test_support::ExpectPlaysOnTime(result.cart, result.songs[0].player, 16 * 64 * 6 * 150 / 125 + 60);
}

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
        recipe.cells.push_back(At(0, 2, c.channels - 1, CellOf(856, 1)));  // a channel TIC-80 has no room for
        const auto exported = Export(recipe);
        ASSERT_FALSE(exported.result.failure) << exported.result.failure->message;
        const auto& cart = exported.result.cart;
        EXPECT_EQ(RowOf(cart, IdAt(cart, 0, 0), 0).octave, 4);
        EXPECT_EQ(RowOf(cart, IdAt(cart, 0, 3), 1).octave, 5);
        EXPECT_EQ(exported.result.songs[0].summary.OrdersExported(), 1);
    }
}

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        const auto exported = Export(Song({.cells = {At(0, 0, 0, CellOf(c.period, 1))}}));
        const core::TicRow row = RowOf(exported.result.cart, IdAt(exported.result.cart, 0, 0), 0);
        EXPECT_EQ(row.note, c.note);
        EXPECT_EQ(row.octave, c.octave);
        EXPECT_EQ(row.sfx, 1);
    }
}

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
        {"ED3 note delay: D with 3 ticks at 125 BPM", CellOf(428, 1, 0xE, 0xD3), 7, 0, 4},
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

TEST(ExportSong, SlidesAndVibratoFollowTheModulesSpeedAndStopWithTheirRows) {
    const auto exported = Export(Song({.cells = {At(0, 0, 0, CellOf(428, 1)), At(0, 1, 0, CellOf(214, 1, 0x3, 0x20)),
                                                 At(0, 2, 0, CellOf(428, 1)), At(0, 3, 0, CellOf(0, 0, 0x4, 0x44)),
                                                 At(0, 4, 0, CellOf(0, 0))}}));
    const auto& cart = exported.result.cart;
    const int id = IdAt(cart, 0, 0);
    // 214 periods at 32 per tick: 7 slide ticks, 5 in each row of 6 ticks: 8.4 module ticks, 10 TIC-80 ticks.
    const core::TicRow slide = RowOf(cart, id, 1);
    EXPECT_EQ(slide.command, 4);
    EXPECT_EQ(slide.param1 << 4 | slide.param2, 10);
    // The next note without a slide clears it (its volume is already full).
    const core::TicRow next = RowOf(cart, id, 2);
    EXPECT_EQ(next.command, 4);
    EXPECT_EQ(next.param1 << 4 | next.param2, 0);
    // 444: a cycle of 16 steps of 1.2 ticks at 125 BPM is 23 TIC-80 ticks, period 12 (X = ticks / 2);
    // depth 4 swings 428 by 8, 259 Hz by 5 Hz.
    const core::TicRow vibrato = RowOf(cart, id, 3);
    EXPECT_EQ(vibrato.command, 6);
    EXPECT_EQ(vibrato.param1, 12);
    EXPECT_EQ(vibrato.param2, 5);
    const core::TicRow after = RowOf(cart, id, 4);
    EXPECT_EQ(after.command, 6);
    EXPECT_EQ(after.param1 << 4 | after.param2, 0);
}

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
    const auto exported = Export(Song({.cells = {At(0, 1, 0, CellOf(0, 0, 0x1, 0x10)), At(0, 2, 0, CellOf(0, 0, 0x1, 0x10)),
                                                 At(0, 3, 1, CellOf(0, 0, 0xA, 0x01)), At(0, 4, 1, CellOf(428, 1, 0xE, 0xC2))}}));
    const auto& summary = exported.result.songs[0].summary;
    EXPECT_EQ(summary.effectsDropped.at("1xx portamento up"), 2);
    EXPECT_EQ(summary.effectsDropped.at("Axy volume slide"), 1);
    EXPECT_EQ(summary.effectsApproximated.at("ECx note cut"), 1);
    EXPECT_FALSE(summary.effectsDropped.count("Fxx speed"));
    const auto& cart = exported.result.cart;
    EXPECT_EQ(RowOf(cart, IdAt(cart, 0, 1), 5).note, 1) << "the cut lands as a note-off on the next row";
}

TEST(ExportSong, EachTrackTakesTheSongsTempoAndSpeedAtItsFirstOrder) {
    std::vector<std::uint8_t> order(18, 0);
    order[16] = 1;
    const auto exported = Export(Song({.songLength = 18, .order = order, .patterns = 2,
                                       .cells = {At(1, 0, 0, CellOf(0, 0, 0xF, 3)), At(1, 0, 1, CellOf(0, 0, 0xF, 150))}}));
    const auto& tracks = exported.result.cart.banks[0].tracks;
    EXPECT_EQ(static_cast<std::int8_t>(tracks[0][core::kTrackTempoByte]) + 150, 125);
    EXPECT_EQ(static_cast<std::int8_t>(tracks[0][core::kTrackSpeedByte]) + 6, 6);
    EXPECT_EQ(tracks[0][core::kTrackRowsByte], 0);
    EXPECT_EQ(static_cast<std::int8_t>(tracks[1][core::kTrackSpeedByte]) + 6, 3);
}

TEST(ExportSong, TheCartridgePlaysTheSongOnTime) {
    const auto exported = Export(Song({.songLength = 3, .order = {0, 1, 2}, .patterns = 3,
                                       .cells = {At(0, 0, 0, CellOf(428, 1)), At(0, 10, 1, CellOf(0, 0, 0xF, 3)),
                                                 At(0, 20, 1, CellOf(0, 0, 0xD, 0x16)), At(1, 30, 0, CellOf(0, 0, 0xB, 0)),
                                                 At(2, 5, 0, CellOf(428, 1))}}));
    ASSERT_FALSE(exported.result.failure);
    test_support::ExpectPlaysOnTime(exported.result.cart, exported.result.songs[0].player, 2000);
}

// The real modules kept beside the repository, when they are there.
std::vector<std::filesystem::path> RealModules() {
    std::vector<std::filesystem::path> modules;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(VANTREL_SHARED_MODS, error))
        if (entry.path().extension() == ".mod") modules.push_back(entry.path());
    return modules;
}

TEST(ExportSong, RealModulesExportToBothFormsAndPlayOnTime) {
    const auto modules = RealModules();
    if (modules.empty()) GTEST_SKIP() << "no modules beside the repository";
    for (const auto& path : modules) {
        SCOPED_TRACE(path.filename().string());
        auto image = std::make_unique<core::ModuleImage>();
        ASSERT_EQ(core::LoadModule(path, *image).outcome, core::LoadOutcome::Loaded);
        const core::ExportResult result = core::ExportSong(*image);
        ASSERT_FALSE(result.failure);
        EXPECT_EQ(core::ReadTicFile(core::WriteTicFile(result.cart)).cart, result.cart);
        EXPECT_FALSE(core::WriteTextCart(result.cart).empty());
        test_support::ExpectPlaysOnTime(result.cart, result.songs[0].player, 60 * 60);
    }
}

}  // namespace
