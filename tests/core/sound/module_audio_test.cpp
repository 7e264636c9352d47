/*
 * Checks core::RenderModule, which renders a module in one go, and core::ModulePlayback, which
 * delivers it block by block and can seek. The modules are built in memory by ModuleWithNotes,
 * with a looped square wave on chosen channels, so which channels sound is known in advance. Rms
 * reduces a result to one level per side, and the tests compare those levels for audibility and
 * stereo placing. Timing tests rest on one pattern lasting 7.68 seconds.
 */
#include "core/sound/module_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/cells.h"
#include "support/mod_builder.h"

namespace {

using test_support::BuildMod;
using test_support::CellBytes;
using test_support::CellOf;
using test_support::ModRecipe;

constexpr int kPeriodC2 = 428;

// A looped square wave, loud enough to tell from silence at once.
test_support::SampleRecipe Square() {
    // The 32 bytes are 16 words, so the loop covers the whole sample and a note keeps sounding
    // until the song ends. The level tests need that, as they average over the whole render.
    std::vector<std::int8_t> data(32);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = i < 16 ? 100 : -100;
    return {.name = "square", .loopStartWords = 0, .loopLengthWords = 16, .data = data};
}

// One pattern per order; a note at row 0 of every pattern on each of `noteChannels`.
std::vector<std::uint8_t> ModuleWithNotes(int channels, const std::vector<int>& noteChannels, int orders = 1) {
    // Four channels use the mark "M.K."; other counts are written out, such as "6CHN" for six.
    ModRecipe recipe{.mark = channels == 4 ? "M.K." : std::to_string(channels) + "CHN",
                     .songLength = orders,
                     .restartByte = 127,
                     .channels = channels,
                     .patterns = orders,
                     .samples = {Square()}};
    // Drops whatever order list the recipe starts with, so that order n plays pattern n and the
    // list has exactly one entry per order.
    recipe.order.clear();
    for (int order = 0; order < orders; ++order) {
        recipe.order.push_back(static_cast<std::uint8_t>(order));
        for (const int channel : noteChannels)
            recipe.cells.push_back(CellBytes{.pattern = order, .row = 0, .channel = channel, .bytes = CellOf(kPeriodC2, 1)});
    }
    return BuildMod(recipe);
}

struct SideLevels {
    double left = 0;
    double right = 0;
};

// Samples alternate left and right, so frame i sits at 2i and 2i + 1.
SideLevels Rms(const core::StereoAudio& audio) {
    SideLevels sums;
    for (std::size_t i = 0; i < audio.Frames(); ++i) {
        sums.left += double(audio.samples[2 * i]) * audio.samples[2 * i];
        sums.right += double(audio.samples[2 * i + 1]) * audio.samples[2 * i + 1];
    }
    // At least 1, so that empty audio gives a level of 0 and not a division by zero. The type is
    // spelled out because the two arguments differ in type.
    const double frames = std::max<double>(1, audio.Frames());
    return {std::sqrt(sums.left / frames), std::sqrt(sums.right / frames)};
}

constexpr double kAudible = 300;  // RMS in 16-bit steps; the fixtures' notes are far above it

TEST(RenderModule, SoundsOnlyTheChosenChannels) {
    // The notes leave channels 1 and 3 silent here, and the six-channel module has them only on 4
    // and 5, outside the first four that play by default.
    const auto fourChannels = ModuleWithNotes(4, {0, 2});
    const auto sixChannels = ModuleWithNotes(6, {4, 5});
    const struct {
        const char* name;
        // A reference, so the files have to be named variables that outlive the table; a temporary
        // would be gone before the loop.
        const std::vector<std::uint8_t>& file;
        core::ModuleRenderOptions options;
        bool audible;
    } cases[] = {
        {"the first four, notes on 0 and 2", fourChannels, {}, true},
        {"solo on a channel with notes", fourChannels, {.solo = 2}, true},
        {"solo on a silent channel", fourChannels, {.solo = 1}, false},
        {"solo on the last silent channel", fourChannels, {.solo = 3}, false},
        {"the first four of six, notes on 4 and 5", sixChannels, {}, false},
        {"channels 4 and 5 taken", sixChannels, {.channels = {4, 5, 0, 1}}, true},
        {"channel 5 alone", sixChannels, {.solo = 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the table is const and each case needs the same length of one second.
        core::ModuleRenderOptions options = c.options;
        options.seconds = 1.0;
        const core::ModuleAudio result = core::RenderModule(c.file, options);
        ASSERT_FALSE(result.failure) << result.failure->message;
        EXPECT_EQ(result.audio.Frames(), std::size_t(core::kSampleRate));
        const SideLevels level = Rms(result.audio);
        if (c.audible) {
            EXPECT_GT(level.left + level.right, kAudible);
        } else {
            // Exactly zero, not merely quiet: a channel left out may not leak into the mix at all.
            EXPECT_EQ(level.left + level.right, 0.0);
        }
    }
}

TEST(RenderModule, SeparationPlacesAChannelBetweenTheSides) {
    const auto file = ModuleWithNotes(4, {0, 1, 2, 3});
    const struct {
        int solo;
        int separation;
        // A share of 0.75 means the left level is three times the right one. Being a ratio, it
        // does not depend on how loud the note is, so one tolerance fits all the cases.
        double leftShare;  // of the two sides' RMS
    } cases[] = {
        {0, core::kAmigaSeparation, 1.0},  // Amiga channels 1 and 4 are on the left, 2 and 3 on the right
        {1, core::kAmigaSeparation, 0.0},
        {2, core::kAmigaSeparation, 0.0},
        {3, core::kAmigaSeparation, 1.0},
        {0, core::kLibopenmptSeparation, 0.75},
        {1, core::kLibopenmptSeparation, 0.25},
        {0, core::kCentredSeparation, 0.5},
        {1, core::kCentredSeparation, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("solo " + std::to_string(c.solo) + ", separation " + std::to_string(c.separation));
        const auto result = core::RenderModule(file, {.solo = c.solo, .seconds = 0.5, .stereoSeparation = c.separation});
        ASSERT_FALSE(result.failure);
        const SideLevels level = Rms(result.audio);
        // Also keeps the division below from being 0 / 0 when nothing sounds.
        ASSERT_GT(level.left + level.right, kAudible);
        EXPECT_NEAR(level.left / (level.left + level.right), c.leftShare, 0.01);
    }
}

TEST(RenderModule, StopsAtTheSongsEnd) {
    // One pattern of 64 rows at speed 6 and 125 BPM: 64 x 6 x 2.5 / 125 = 7.68 s.
    const auto result = core::RenderModule(ModuleWithNotes(4, {0}), {.seconds = 20});
    ASSERT_FALSE(result.failure);
    EXPECT_NEAR(double(result.audio.Frames()) / core::kSampleRate, 7.68, 0.05);
}

TEST(RenderModule, StartsAtTheOrderAsked) {
    const auto file = ModuleWithNotes(4, {0}, 3);
    const auto fromStart = core::RenderModule(file, {.seconds = 30});
    // Starting at the last of three orders leaves one pattern to play. The 30-second limit lies
    // above the full 23.04 seconds, so it cuts neither render short.
    const auto fromThird = core::RenderModule(file, {.startOrder = 2, .seconds = 30});
    ASSERT_FALSE(fromStart.failure);
    ASSERT_FALSE(fromThird.failure);
    EXPECT_NEAR(double(fromStart.audio.Frames()) / core::kSampleRate, 3 * 7.68, 0.05);
    EXPECT_NEAR(double(fromThird.audio.Frames()) / core::kSampleRate, 7.68, 0.05);
}

TEST(RenderModule, FailsOnWhatItCannotPlay) {
    const auto file = ModuleWithNotes(4, {0});
    const std::vector<std::uint8_t> notAModule(100, 0x55);
    // Messages count channels from 1, so index 4 is reported as "channel 5" and index -1 as
    // "channel 0", while orders and rows keep their numbering from 0. The file has one order and
    // 64 rows, which makes order 1 and row 64 the first values out of range.
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
        core::ModuleRenderOptions options;
        const char* says;
    } cases[] = {
        {"bytes of no module", notAModule, {}, "libopenmpt"},
        {"a channel past the module's", file, {.channels = {0, 1, 2, 4}}, "channel 5"},
        {"a negative channel", file, {.channels = {-1, 1, 2, 3}}, "channel 0"},
        {"a solo past the module's", file, {.solo = 7}, "channel 8"},
        {"an order past the song", file, {.startOrder = 1}, "order 1"},
        {"a row past the pattern", file, {.startRow = 64}, "row 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = core::RenderModule(c.bytes, c.options);
        ASSERT_TRUE(result.failure);
        EXPECT_NE(result.failure->message.find(c.says), std::string::npos) << result.failure->message;
        EXPECT_TRUE(result.audio.samples.empty());
    }
}

TEST(ModulePlayback, SeeksToAnOrderAndReportsWhereItPlays) {
    const auto file = ModuleWithNotes(4, {0}, 3);
    core::OpenedPlayback opened = core::OpenModulePlayback(file);
    ASSERT_FALSE(opened.failure);
    // The playback belongs to opened, which therefore has to outlive this reference.
    core::ModulePlayback& playback = *opened.playback;
    // Two values per frame, so a block is 1024 frames.
    std::vector<std::int16_t> block(2 * 1024);

    EXPECT_EQ(playback.Render(block), 1024u);
    EXPECT_EQ(playback.Order(), 0);
    ASSERT_TRUE(playback.Seek(2, 16));
    playback.Render(block);
    EXPECT_EQ(playback.Order(), 2);
    EXPECT_EQ(playback.Row(), 16);
    // Two full patterns are 15.36 s and 16 rows of 0.12 s add 1.92 s; the block rendered since the
    // seek comes on top. That block is shorter than a row, so the row is still 16.
    EXPECT_NEAR(playback.PositionSeconds(), 2 * 7.68 + 16 * 0.12 + 1024.0 / core::kSampleRate, 0.02);
    EXPECT_NEAR(playback.LengthSeconds(), 3 * 7.68, 0.05);

    // A refused seek must leave the position alone: order 3 does not exist and rows end at 63, and
    // the next block still comes from order 2.
    EXPECT_FALSE(playback.Seek(3, 0));
    EXPECT_FALSE(playback.Seek(1, 64));
    playback.Render(block);
    EXPECT_EQ(playback.Order(), 2);
}

TEST(ModulePlayback, FillsSilenceAfterTheEndUntilSoughtBack) {
    const auto file = ModuleWithNotes(4, {0});
    core::OpenedPlayback opened = core::OpenModulePlayback(file);
    ASSERT_FALSE(opened.failure);
    core::ModulePlayback& playback = *opened.playback;
    // Row 63 is the last one, so 0.12 s of sound remains and the song ends inside the first block.
    ASSERT_TRUE(playback.Seek(0, 63));

    // Room for one second, filled with 1 so that zeros after the end prove that Render cleared the
    // rest.
    std::vector<std::int16_t> block(2 * core::kSampleRate, 1);
    const std::size_t frames = playback.Render(block);
    EXPECT_NEAR(double(frames) / core::kSampleRate, 0.12, 0.01);  // the last row
    EXPECT_TRUE(playback.Ended());
    // The returned count is in frames, so the silent part starts at twice that index.
    EXPECT_TRUE(std::all_of(block.begin() + 2 * frames, block.end(), [](std::int16_t s) { return s == 0; }));
    // The end is lasting: more calls give no frames until a seek moves the position back.
    EXPECT_EQ(playback.Render(block), 0u);

    ASSERT_TRUE(playback.Seek(0, 0));
    // Seeking clears the ended state, so the same object can play on without being opened again.
    EXPECT_FALSE(playback.Ended());
    EXPECT_EQ(playback.Render(block), std::size_t(core::kSampleRate));
    EXPECT_GT(Rms({block}).left, kAudible);
}

TEST(ModulePlayback, FailsOnAChannelTheModuleLacks) {
    const auto opened = core::OpenModulePlayback(ModuleWithNotes(4, {0}), {0, 1, 2, 5});
    ASSERT_TRUE(opened.failure);
    // On failure the playback is left empty, so callers must check for a failure before
    // dereferencing it.
    EXPECT_FALSE(opened.playback);
    EXPECT_NE(opened.failure->message.find("channel 6"), std::string::npos);
}

}  // namespace
