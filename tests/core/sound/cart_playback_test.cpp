// A cartridge rendered as sound: streaming in any block size, the tick TIC-80 waits before it is
// heard, the player's position, solo channels, and an exported module.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "core/sound/cart_playback.h"
#include "support/four_channel_song.h"
#include "support/sound_bank.h"

namespace {

// An empty span counts as silent too, since all_of holds for no elements, so a check for silence
// says nothing about how much was rendered.
bool Silent(std::span<const std::int16_t> values) {
    return std::all_of(values.begin(), values.end(), [](std::int16_t v) { return v == 0; });
}

TEST(CartPlayback, RendersTheSameInAnyBlockSizeAsAtOnce) {
    const core::Cartridge cart = test_support::SquareCartWith("function BOOT() music(0) end function TIC() end");
    const core::CartRender whole = core::RenderCart(cart, 0.5);
    ASSERT_FALSE(whole.failure);
    ASSERT_EQ(whole.audio.Frames(), 22050u);
    EXPECT_EQ(whole.ticks.size(), 30u);
    // Blocks are counted in stereo frames. At 735 frames a tick, 1 and 100 stop inside a tick, 735
    // matches it exactly, and 4096 covers more than five ticks in one call.
    for (const std::size_t block : {1u, 100u, 735u, 4096u}) {
        SCOPED_TRACE(block);
        core::CartPlayback playback(cart);
        std::vector<std::int16_t> streamed;
        std::vector<std::int16_t> buffer(block * 2);
        // The whole buffer is appended each time, so the last block can overshoot: blocks of 100
        // reach 22100 frames where 22050 are wanted. The resize below cuts the surplus before
        // comparing.
        while (streamed.size() < whole.audio.samples.size()) {
            EXPECT_EQ(playback.Render(buffer), block);
            streamed.insert(streamed.end(), buffer.begin(), buffer.end());
        }
        streamed.resize(whole.audio.samples.size());
        EXPECT_EQ(streamed, whole.audio.samples);
    }
}

TEST(CartPlayback, ATicksRegistersAreHeardOneTickLaterAsOnTic80) {
    // music() in BOOT: the first row plays in frame 1's sound step, and is heard in frame 2.
    const core::CartRender render = core::RenderCart(test_support::SquareCartWith("function BOOT() music(0) end function TIC() end"), 0.1);
    const std::span<const std::int16_t> audio(render.audio.samples);
    // Ticks count from 0, so this is the second one. Two ticks of 735 stereo frames are 2940
    // samples, which must be silent; the 1470 samples after them carry the note.
    EXPECT_EQ(render.ticks[1].Frequency(0), 440);
    EXPECT_TRUE(Silent(audio.first(2 * 2 * 735)));
    EXPECT_FALSE(Silent(audio.subspan(2 * 2 * 735, 2 * 735)));
}

TEST(CartPlayback, OrderAndRowComeFromTheCartsVantrelTable) {
    // Two ticks are rendered in each case, so row 7 becomes 9. For the played song, s=2 and o=5
    // give 2*100+5=205. A missing or non-numeric field reads as -1.
    const struct { const char* name; const char* code; std::optional<int> song; int order, row; } cases[] = {
        {"numbers", "Vantrel={order=3,row=7} function TIC() Vantrel.row=Vantrel.row+1 end", {}, 3, 9},
        {"no table", "function TIC() end", {}, -1, -1},
        {"not numbers", "Vantrel={order='x'} function TIC() end", {}, -1, -1},
        {"Vantrel.play starts a song at an order",
         "Vantrel={order=0,row=0,play=function(s,o) Vantrel.order=s*100+o end} function TIC() end", 2, 205, 0},
        {"a song asked of a cart without Vantrel.play", "function TIC() end", 2, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::CartPlayback playback(test_support::SquareCartWith(c.code), {.song = c.song, .order = 5});
        // Nothing has run before the first Render, so the order is -1 even for a cart that sets
        // one.
        EXPECT_EQ(playback.Order(), -1);
        std::vector<std::int16_t> buffer(2 * 735 * 2);
        EXPECT_EQ(playback.Render(buffer), 1470u);
        EXPECT_EQ(playback.Ticks(), 2);
        EXPECT_EQ(playback.Order(), c.order);
        EXPECT_EQ(playback.Row(), c.row);
    }
}

TEST(CartPlayback, AFailureStopsTheSoundAndSaysWhy) {
    // n counts the TIC calls, and the error comes in the fourth, leaving three ticks of sound.
    core::CartPlayback playback(test_support::SquareCartWith("function BOOT() music(0) end function TIC() n=(n or 0)+1 if n==4 then error('stop') end end"));
    // Filled with 1 so that the silence check below proves Render wrote zeros over the unused
    // rest, rather than leaving it untouched.
    std::vector<std::int16_t> buffer(2 * 735 * 10, 1);
    EXPECT_EQ(playback.Render(buffer), 3u * 735);
    EXPECT_TRUE(Silent(std::span(buffer).subspan(2 * 3 * 735)));
    ASSERT_TRUE(playback.HasFailed());
    ASSERT_TRUE(playback.Failed());
    EXPECT_NE(playback.Failed()->message.find("stop"), std::string::npos);
    EXPECT_EQ(playback.Render(buffer), 0u);

    const core::CartRender render = core::RenderCart(test_support::SquareCartWith("function TIC() error('x') end"), 1.0);
    EXPECT_TRUE(render.failure);
    EXPECT_TRUE(render.audio.samples.empty());
}

TEST(CartPlayback, AnExportedSongPlaysAllFourChannelsAndEachSolosAlone) {
    const core::ExportResult song = test_support::ExportFourChannelSong();
    ASSERT_FALSE(song.failure);
    const core::CartRender full = core::RenderCart(song.cart, 2.0);
    ASSERT_FALSE(full.failure) << full.failure->message;
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(std::any_of(full.ticks.begin(), full.ticks.end(), [c](const core::TickRegisters& r) { return r.Volume(c) > 0; }));
    }
    // Wider than a sample, because four 16-bit values added together can exceed 16 bits.
    std::vector<long> sum(full.audio.samples.size(), 0);
    for (int c = 0; c < 4; ++c) {
        // The mask has one bit per channel: c=2 gives 4, which leaves only channel 2 audible.
        const core::CartRender solo = core::RenderCart(song.cart, 2.0, {.audible = 1u << c});
        ASSERT_EQ(solo.audio.samples.size(), sum.size());
        EXPECT_FALSE(Silent(solo.audio.samples));
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += solo.audio.samples[i];
    }
    long worst = 0;
    for (std::size_t i = 0; i < sum.size(); ++i) worst = std::max(worst, std::abs(sum[i] - full.audio.samples[i]));
    EXPECT_LE(worst, 8);  // the solos add up to the whole, but for rounding
}

}  // namespace

namespace {

// A song of one order, 64 rows of 6 ticks at tempo 125 (7.68 s, 461 of TIC-80's frames): it ends
// there without the loop.
TEST(CartPlayback, WithoutTheLoopASongEndsWhereItsPlayerStopsWithItAndTheLoopCanBeSetWhileItPlays) {
    const core::ExportResult song = test_support::ExportFourChannelSong(1);
    ASSERT_FALSE(song.failure);
    // An empty loop leaves the choice to the cart, while true or false overrides it. With
    // loopLater, playback starts without the loop and gets it after the first block.
    const struct { const char* name; std::optional<bool> loop; bool loopLater; bool ends; } cases[] = {
        {"no loop", false, false, true},
        {"the loop", true, false, false},
        {"the cart's own Vantrel.loop, true", std::nullopt, false, false},
        {"the loop set while it plays", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::CartPlayback playback(song.cart, {.song = 1, .order = 0, .loop = c.loop});
        // Each block holds 100 ticks, so eight blocks ask for 800, well past the 461 of a single
        // pass.
        std::vector<std::int16_t> block(2 * 735 * 100);
        std::size_t frames = 0;
        for (int i = 0; i < 8; ++i) {
            // This comes after 100 ticks, while the song is still playing; the change has to
            // arrive before the end at about tick 461 to keep it going.
            if (c.loopLater && i == 1) playback.SetLoop(true);
            // Render returns the frames it really produced, so the total stops growing once the
            // song has ended.
            frames += playback.Render(block);
        }
        EXPECT_EQ(playback.Ended(), c.ends);
        EXPECT_FALSE(playback.HasFailed());
        if (c.ends) {
            EXPECT_GE(frames, 455u * 735);  // the whole song, and not twice
            EXPECT_LE(frames, 470u * 735);
        } else {
            // A looping song fills every block, so all 8 * 100 ticks are counted.
            EXPECT_EQ(frames, 800u * 735);
        }
    }
}

}  // namespace
