// Several songs in one cartridge, and a game steering them: play, stop, loop, its own sfx().
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "core/cart/song_export.h"
#include "core/cart/song_packing.h"
#include "core/cart/tic_file.h"
#include "core/module/load_module.h"
#include "support/cells.h"
#include "support/lua_cart_runner.h"
#include "support/mod_builder.h"
#include "support/player_check.h"

namespace {

using test_support::CellBytes;
using test_support::CellOf;
using test_support::LuaCartRunner;
using test_support::ModRecipe;
using test_support::SampleRecipe;
using test_support::TicMusicEngine;

CellBytes At(int pattern, int row, int channel, std::array<std::uint8_t, 4> bytes) {
    return {.pattern = pattern, .row = row, .channel = channel, .bytes = bytes};
}

// A looped sample of 32 bytes whose one cycle has the given shape: 0 square, 1 saw, 2 triangle...
SampleRecipe Looped(int shape) {
    std::vector<std::int8_t> data(32);
    for (int i = 0; i < 32; ++i)
        data[i] = static_cast<std::int8_t>(shape == 0 ? (i < 16 ? 100 : -100)
                                           : shape == 1 ? -120 + 7 * i
                                                        : (i < 16 ? -120 + 15 * i : 120 - 15 * (i - 16)) + 3 * shape);
    return {.volume = 64, .loopStartWords = 0, .loopLengthWords = 16, .data = data};
}

// A song of `orders` orders (order k plays pattern k) with a note on every fourth row of every
// channel, each song with samples of its own shapes, at ProTracker's tempo and the given speed.
ModRecipe Piece(int orders, int firstShape, int speed = 6, int channels = 4) {
    ModRecipe recipe{.title = "piece " + std::to_string(firstShape), .songLength = orders, .restartByte = 127,
                     .channels = channels, .patterns = orders};
    if (channels != 4) recipe.mark = std::to_string(channels) + "CHN";
    static constexpr int kPeriods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int p = 0; p < orders; ++p) {
        recipe.order.push_back(static_cast<std::uint8_t>(p));
        for (int row = 0; row < 64; row += 4)
            for (int channel = 0; channel < channels; ++channel)
                recipe.cells.push_back(At(p, row, channel, CellOf(kPeriods[(row / 4 + p + channel) % 8], 1 + channel % 2)));
        for (int channel = 0; channel < channels; ++channel) recipe.cells.push_back(At(p, 1 + p % 63, channel, CellOf(170, 1)));
    }
    recipe.cells.push_back(At(0, 0, 3, CellOf(kPeriods[0], 1, 0xF, speed)));
    recipe.samples = {Looped(firstShape), Looped(firstShape + 1)};
    return recipe;
}

struct Module {
    std::unique_ptr<core::ModuleImage> image = std::make_unique<core::ModuleImage>();
};

Module Load(const ModRecipe& recipe) {
    Module module;
    const auto bytes = test_support::BuildMod(recipe);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    core::ReadModule(in, bytes.size(), *module.image);
    return module;
}

// Title music, a level song of 6 orders and a one-order jingle at speed 3.
struct ThreeSongs {
    Module title = Load(Piece(2, 0));
    Module level = Load(Piece(6, 2));
    Module jingle = Load(Piece(1, 4, 3));
    core::ExportResult result = core::ExportSongs({{.name = "title.mod", .image = title.image.get()},
                                                   {.name = "level.mod", .image = level.image.get()},
                                                   {.name = "jingle.mod", .image = jingle.image.get()}});
};

const ThreeSongs& Songs() {
    static const auto songs = std::make_unique<ThreeSongs>();
    return *songs;
}

// What a channel's row makes TIC-80 play: the row's fields and, for a note, its SFX with the
// wave it plays in place of the wave's number.
std::vector<int> Sound(const core::CartBank& sounds, const std::array<std::uint8_t, 3>& bytes) {
    const core::TicRow row = core::UnpackTicRow(bytes.data());
    std::vector<int> sound{row.note, row.octave, row.command, row.param1, row.param2};
    if (row.note < 4) return sound;
    auto sfx = sounds.sfx[static_cast<std::size_t>(row.sfx)];
    const int wave = sfx[0] >> 4;
    for (int step = 0; step < 30; ++step) sfx[2 * step] &= 0x0F;
    sound.insert(sound.end(), sfx.begin(), sfx.end());
    sound.insert(sound.end(), sounds.waves[static_cast<std::size_t>(wave)].begin(), sounds.waves[static_cast<std::size_t>(wave)].end());
    return sound;
}

// The module order of a slot of a bank, as the song's runs place it.
int OrderAt(const core::PlayerSong& song, int bank, int slot) {
    for (const auto& run : song.runs)
        if (run.bank == bank && run.slot == slot) return run.order;
    return -1;
}

// The sound of each channel of `order`'s row `row` in a cartridge of the song alone.
std::vector<std::vector<int>> AloneSounds(const core::ExportResult& alone, int order, int row) {
    const auto& player = alone.songs[0].player;
    const auto run = std::find_if(player.runs.begin(), player.runs.end(), [&](const auto& r) { return r.order == order; });
    std::vector<std::vector<int>> sounds;
    for (int channel = 0; channel < 4; ++channel) {
        const auto& bank = alone.cart.banks[run->bank];
        const int id = core::FramePatternId(bank.tracks[run->slot / 16], run->slot % 16, channel);
        std::array<std::uint8_t, 3> bytes{};
        if (id > 0) std::copy_n(bank.patterns[id - 1].begin() + row * 3, 3, bytes.begin());
        sounds.push_back(Sound(alone.cart.banks[player.soundBank], bytes));
    }
    return sounds;
}

// Checks that every row played from `from` on (until `until`) is a row of song `song` (from 1)
// and sounds on every channel as that song's own cartridge has it.
void ExpectSongsOwnRows(const TicMusicEngine& engine, std::size_t from, std::size_t until, int song, const Module& module) {
    const core::ExportResult& cart = Songs().result;
    const core::ExportResult alone = core::ExportSong(*module.image);
    const auto& player = cart.songs[song - 1].player;
    ASSERT_GT(until, from);
    for (std::size_t i = from; i < until; ++i) {
        const auto& played = engine.played[i];
        SCOPED_TRACE("played row " + std::to_string(i));
        const int order = OrderAt(player, played.musicBank, played.track * 16 + played.frame);
        ASSERT_GE(order, 0) << "not a slot of song " << song;
        EXPECT_EQ(played.soundBank, player.soundBank);
        const auto expected = AloneSounds(alone, order, played.row);
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_EQ(Sound(cart.cart.banks[played.soundBank], played.rows[channel]), expected[channel]) << "channel " << channel;
    }
}

TEST(ExportSongs, SongsShareBanksWhenTheyFitAndNumberTheirSfxApart) {
    const auto& result = Songs().result;
    ASSERT_FALSE(result.failure) << result.failure->message;
    ASSERT_EQ(result.songs.size(), 3u);
    const struct {
        int firstMusicBank, lastMusicBank, soundBank, firstSfx;
    } expected[] = {{0, 0, 0, 1}, {0, 0, 0, 3}, {0, 0, 0, 5}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& summary = result.songs[i].summary;
        EXPECT_EQ(summary.firstMusicBank, expected[i].firstMusicBank);
        EXPECT_EQ(summary.lastMusicBank, expected[i].lastMusicBank);
        EXPECT_EQ(summary.soundBank, expected[i].soundBank);
        EXPECT_EQ(summary.firstSfx, expected[i].firstSfx);
        EXPECT_EQ(result.songs[i].player.soundBank, expected[i].soundBank);
    }
    // Song 2 follows song 1 in bank 0: its first order at slot 2.
    EXPECT_EQ(result.songs[1].player.runs.front().slot, 2);
    EXPECT_EQ(result.songs[2].player.runs.front().slot, 8);
    EXPECT_EQ(core::ReadTicFile(core::WriteTicFile(result.cart)).cart, result.cart);
}

TEST(ExportSongs, SongsThatDoNotFitTogetherGoOnInLaterBanksOrFailNamingTheSong) {
    // Each song holds 32 orders of four patterns of their own: two bank's worth and more.
    std::vector<Module> modules;
    for (int i = 0; i < 5; ++i) modules.push_back(Load(Piece(32, i % 3 * 2)));
    std::vector<core::SongSource> sources;
    for (int i = 0; i < 5; ++i)
        sources.push_back({.name = "song" + std::to_string(i + 1) + ".mod", .image = modules[i].image.get()});

    const auto two = core::ExportSongs({sources[0], sources[1]});
    ASSERT_FALSE(two.failure) << two.failure->message;
    EXPECT_EQ(two.songs[1].summary.firstMusicBank, two.songs[0].summary.lastMusicBank);  // they share a bank
    EXPECT_GT(two.songs[1].summary.lastMusicBank, two.songs[1].summary.firstMusicBank);

    const auto five = core::ExportSongs(sources);
    ASSERT_TRUE(five.failure);
    EXPECT_TRUE(five.songs.empty());
    EXPECT_NE(five.failure->message.find("does not fit"), std::string::npos) << five.failure->message;
    // 8 banks hold 480 patterns; each song needs 128, so the fourth does not fit.
    EXPECT_NE(five.failure->message.find("Song 4 (song4.mod)"), std::string::npos) << five.failure->message;
}

TEST(ExportSongs, ASmallerCartridgeMovesOrdersAndSoundsToLaterBanksAndCutsWhereItIsFull) {
    // The six orders of the first piece need 20 patterns (8 for orders 0-2, 8 for 3-4, 4 for 5),
    // the second piece's two orders 4 more, and each piece two SFX.
    const Module six = Load(Piece(6, 0));
    const Module two = Load(Piece(2, 2));
    const struct {
        const char* name;
        core::CartCapacity capacity;
        bool withSecondSong;
        int lastOrder, lastMusicBank, secondFirstMusicBank, secondSoundBank;
        const char* failure;
    } cases[] = {
        {"eight patterns a bank", {.patterns = 8, .tracks = 1}, false, 5, 2, 0, 0, nullptr},
        {"sixteen slots a bank", {.patterns = 60, .tracks = 1}, false, 5, 0, 0, 0, nullptr},
        {"a single song is cut", {.banks = 2, .patterns = 8}, false, 4, 1, 0, 0, nullptr},
        {"songs share a bank", {.patterns = 32}, true, 5, 0, 0, 0, nullptr},
        {"the next song goes on in the last one's bank", {.patterns = 8}, true, 5, 2, 2, 0, nullptr},
        {"the next song's SFX go on in the next bank", {.sfx = 4}, true, 5, 0, 0, 1, nullptr},
        {"one of several songs is never cut", {.banks = 2, .patterns = 8}, true, 0, 0, 0, 0, "Song 1 (six.mod) does not fit"},
        {"the next song's SFX do not fit", {.banks = 1, .sfx = 4}, true, 0, 0, 0, 0, "Song 2 (two.mod) does not fit"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<core::SongSource> sources{{.name = "six.mod", .image = six.image.get()}};
        if (test.withSecondSong) sources.push_back({.name = "two.mod", .image = two.image.get()});
        const auto result = core::ExportSongs(sources, test.capacity);
        if (test.failure) {
            ASSERT_TRUE(result.failure);
            EXPECT_NE(result.failure->message.find(test.failure), std::string::npos) << result.failure->message;
            continue;
        }
        ASSERT_FALSE(result.failure) << result.failure->message;
        const auto& first = result.songs.front().summary;
        EXPECT_EQ(first.lastOrder, test.lastOrder);
        EXPECT_EQ(first.lastMusicBank, test.lastMusicBank);
        EXPECT_EQ(first.leftOut.empty(), test.lastOrder == 5);
        if (test.withSecondSong) {
            EXPECT_EQ(result.songs[1].summary.firstMusicBank, test.secondFirstMusicBank);
            EXPECT_EQ(result.songs[1].summary.soundBank, test.secondSoundBank);
        }
        for (const auto& song : result.songs)
            for (const core::FlowRun& run : song.player.runs) {
                EXPECT_LT(run.bank, test.capacity.banks);
                EXPECT_LT(run.slot, test.capacity.tracks * core::kTrackFrames);
            }
    }
}

TEST(PackSongs, ASongThatPlaysAnSfxNoRowCanNameOrNoBankHoldsIsNeverWritten) {
    // A row names SFX 0 to 63, and a bank holds 64: a song whose notes play SFX 64 or more, or
    // an SFX it has no instrument for, fails rather than write past them; SFX 63 is the last.
    const auto songPlaying = [](int sfx, int instruments) {
        core::SongParts song;
        song.summary.name = "wide.it";
        song.instruments.resize(static_cast<std::size_t>(instruments));
        core::SongSlot slot;
        slot.notesPerSample = {{1, 4}, {sfx, 1}};
        song.orders.push_back(slot);
        song.rows.push_back({0, 0, 6, 125, 6});
        return song;
    };
    const struct {
        const char* name;
        int sfx, instruments;
        core::CartCapacity capacity;
        const char* failure;
    } cases[] = {
        {"SFX 63", 63, 63, {}, nullptr},
        {"SFX 64", 64, 80, {}, "Song 1 (wide.it) does not fit: it plays SFX 64, past the 63 it may have."},
        {"SFX 70 in a cartridge asked to hold 100 a bank", 70, 80, {.sfx = 100}, "it plays SFX 70, past the 63"},
        {"SFX 9 of a song of 8 instruments", 9, 8, {}, "it plays SFX 9, past the 8"},
        {"SFX 5 where a bank holds 4", 5, 8, {.sfx = 4}, "it plays SFX 5, past the 3"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const core::ExportResult result = core::PackSongs({songPlaying(test.sfx, test.instruments)}, test.capacity);
        if (!test.failure) {
            ASSERT_FALSE(result.failure) << result.failure->message;
            EXPECT_NE(result.cart.banks[0].sfx[static_cast<std::size_t>(test.sfx)], decltype(result.cart.banks[0].sfx[0]){});
            continue;
        }
        ASSERT_TRUE(result.failure);
        EXPECT_NE(result.failure->message.find(test.failure), std::string::npos) << result.failure->message;
        EXPECT_TRUE(result.songs.empty());
    }
}

TEST(ExportSongs, AGameHearsEachSongsOwnRowsAndInstruments) {
    const auto& songs = Songs();
    ASSERT_FALSE(songs.result.failure);
    core::Cartridge cart = songs.result.cart;
    std::vector<core::PlayerSong> players;
    for (const auto& song : songs.result.songs) players.push_back(song.player);
    cart.code = core::PlayerBlock(players) + R"LUA(
frame=0
function TIC()
 frame=frame+1
 if frame==1 then Vantrel.play(2,3) end
 if frame==400 then Vantrel.stop() end
 if frame==420 then Vantrel.play(1) end
 Vantrel.update()
end
)LUA";
    LuaCartRunner runner(cart);
    runner.RunFrames(399);
    ASSERT_EQ(runner.error, "");
    const std::size_t secondSong = runner.engine.played.size();
    EXPECT_EQ(runner.Field("Vantrel", "song"), 2);
    ASSERT_GT(secondSong, 0u);
    EXPECT_EQ(OrderAt(songs.result.songs[1].player, runner.engine.played[0].musicBank,
                      runner.engine.played[0].track * 16 + runner.engine.played[0].frame),
              3);
    EXPECT_EQ(runner.engine.played[0].row, 0);
    ExpectSongsOwnRows(runner.engine, 0, secondSong, 2, songs.level);

    runner.RunFrames(21);  // stop, then play song 1 on frame 420
    EXPECT_EQ(runner.engine.played.size(), secondSong) << "nothing plays while stopped";
    runner.RunFrames(400);
    ASSERT_EQ(runner.error, "");
    EXPECT_EQ(runner.Field("Vantrel", "song"), 1);
    ExpectSongsOwnRows(runner.engine, secondSong, runner.engine.played.size(), 1, songs.title);
}

// The sounds of the four channels on each tick from `from` on.
bool AllSilentFrom(const TicMusicEngine& engine, std::size_t from) {
    for (std::size_t tick = from; tick < engine.sounds.size(); ++tick)
        for (const auto& channel : engine.sounds[tick])
            if (channel.source != TicMusicEngine::Source::Silent) return false;
    return true;
}

TEST(ExportSongs, StopAndTheEndOfASongThatDoesNotLoopSilenceEveryChannel) {
    const auto& songs = Songs();
    std::vector<core::PlayerSong> players;
    for (const auto& song : songs.result.songs) players.push_back(song.player);
    const struct {
        const char* name;
        const char* game;
        long frames;
        long silentFrom;  // -1: once the jingle's last row is over
    } cases[] = {
        {"stop", "if frame==1 then Vantrel.play(2) end if frame==100 then Vantrel.stop() end", 200, 100},
        {"a song that does not loop", "if frame==1 then Vantrel.loop=false Vantrel.play(3) end", 300, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::Cartridge cart = songs.result.cart;
        cart.code = core::PlayerBlock(players) + "frame=0\nfunction TIC()\n frame=frame+1\n " + c.game +
                    "\n Vantrel.update()\nend\n";
        LuaCartRunner runner(cart);
        runner.RunFrames(c.frames);
        ASSERT_EQ(runner.error, "");
        EXPECT_FALSE(runner.Flag("Vantrel", "playing"));
        EXPECT_EQ(runner.engine.channelResets, 2) << "play and the stop, nothing more";
        long silentFrom = c.silentFrom;
        if (silentFrom < 0) {
            // The jingle: 64 rows at speed 3, 125 BPM, from the second frame.
            EXPECT_EQ(runner.engine.played.size(), 64u);
            silentFrom = 1 + static_cast<long>(std::ceil(64 * 3 * 150.0 / 125)) + 1;
        }
        bool soundBefore = false;
        for (std::size_t tick = 2; tick + 1 < static_cast<std::size_t>(silentFrom); ++tick)
            for (const auto& channel : runner.engine.sounds[tick]) soundBefore |= channel.source != TicMusicEngine::Source::Silent;
        EXPECT_TRUE(soundBefore);
        // TIC() of frame f runs after tick f - 1, so the tick after it is the first silent one.
        EXPECT_TRUE(AllSilentFrom(runner.engine, static_cast<std::size_t>(silentFrom)));
    }
}

TEST(ExportSongs, AGamesSfxCoversOneChannelAndTheMusicGoesOnUnderIt) {
    const auto& songs = Songs();
    std::vector<core::PlayerSong> players;
    for (const auto& song : songs.result.songs) players.push_back(song.player);
    const auto run = [&](const std::string& game) {
        core::Cartridge cart = songs.result.cart;
        cart.code = core::PlayerBlock(players) + "frame=0\nfunction TIC()\n frame=frame+1\n if frame==1 then Vantrel.play(2) end\n " +
                    game + "\n Vantrel.update()\nend\n";
        auto runner = std::make_unique<LuaCartRunner>(cart);
        runner->RunFrames(600);
        EXPECT_EQ(runner->error, "");
        return runner;
    };
    const auto quiet = run("");
    const auto withSfx = run("if frame==100 then sfx(40,48,30,3) end");
    // The player plays the same rows at the same ticks, and no channel is reset.
    ASSERT_EQ(withSfx->engine.played.size(), quiet->engine.played.size());
    for (std::size_t i = 0; i < quiet->engine.played.size(); ++i) {
        EXPECT_EQ(withSfx->engine.played[i].tick, quiet->engine.played[i].tick);
        EXPECT_EQ(withSfx->engine.played[i].rows, quiet->engine.played[i].rows);
    }
    EXPECT_EQ(withSfx->engine.channelResets, 1);
    // Channel 3 sounds the game's SFX 40 for 29 ticks, then the music's note again; the others
    // go on with the music.
    const auto& heard = withSfx->engine.sounds;
    for (std::size_t tick = 100; tick < 129; ++tick) {
        EXPECT_EQ(heard[tick][3].source, TicMusicEngine::Source::Game) << tick;
        EXPECT_EQ(heard[tick][3].sfx, 40);
        EXPECT_EQ(heard[tick][0].source, TicMusicEngine::Source::Music) << tick;
    }
    EXPECT_EQ(heard[129][3].source, TicMusicEngine::Source::Music);
    EXPECT_EQ(heard[129][3].sfx, quiet->engine.sounds[129][3].sfx);
}

// The README's example game, as it is written there.
std::string ReadmeExample() {
    std::ifstream in(VANTREL_README, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto section = text.find("## Music for your game");
    const auto start = text.find("```lua\n", section);
    const auto end = text.find("```", start + 7);
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos) return {};
    return text.substr(start + 7, end - start - 7);
}

TEST(ExportSongs, TheReadmesExampleGameRunsAsWritten) {
    const std::string game = ReadmeExample();
    ASSERT_FALSE(game.empty());
    const auto& songs = Songs();
    std::vector<core::PlayerSong> players;
    for (const auto& song : songs.result.songs) players.push_back(song.player);
    core::Cartridge cart = songs.result.cart;
    cart.code = core::PlayerBlock(players) + game;
    LuaCartRunner runner(cart);
    runner.presses = {{100, 4}, {1400, 4}, {1500, 5}};  // start, start again after the jingle, game over
    const auto songAt = [&](long frames) {
        runner.RunFrames(frames - runner.frame);
        EXPECT_EQ(runner.error, "");
        return runner.Flag("Vantrel", "playing") ? runner.Field("Vantrel", "song") : 0;
    };
    EXPECT_EQ(songAt(50), 1);    // the title
    EXPECT_EQ(songAt(150), 2);   // the level, from order 3
    EXPECT_EQ(runner.Field("Vantrel", "order"), 3);
    EXPECT_EQ(songAt(710), 3);   // cleared: the jingle, once
    EXPECT_EQ(songAt(1000), 1);  // the jingle is over: the title again
    EXPECT_EQ(songAt(1450), 2);
    const std::size_t ticks = runner.engine.sounds.size();
    EXPECT_EQ(songAt(1600), 0);  // game over
    EXPECT_TRUE(AllSilentFrom(runner.engine, ticks + 52));
}

}  // namespace
