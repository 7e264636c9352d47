/*
 * Checks how samples are read out of a module file and when a sample counts as looped. Most tests
 * fill in a recipe, have BuildMod turn it into file bytes, load those into a module image and
 * compare what ReadSamples returns. Two tests resize the bytes before loading, to get a file
 * shorter or longer than the recipe made. The loop test needs no file and sets the fields of a
 * sample directly.
 */
#include "core/cart/samples.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core/module/load_module.h"
#include "support/mod_builder.h"

namespace {

using test_support::ModRecipe;
using test_support::SampleRecipe;

std::unique_ptr<core::ModuleImage> Load(const std::vector<std::uint8_t>& bytes) {
    auto image = std::make_unique<core::ModuleImage>();
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    core::ReadModule(in, bytes.size(), *image);
    return image;
}

// The loaded image is freed at the end of this statement, so the samples must hold their own
// copies of the bytes.
std::vector<core::ModuleSample> SamplesOf(const ModRecipe& recipe) { return core::ReadSamples(*Load(test_support::BuildMod(recipe))); }

// Counts up from first, so samples given different starts reveal data read from the wrong offset:
// Bytes(4, 10) is 10 to 13 and Bytes(6, 20) is 20 to 25.
std::vector<std::int8_t> Bytes(int count, int first) {
    std::vector<std::int8_t> bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::int8_t>(first + i));
    return bytes;
}

}  // namespace

TEST(ReadSamples, ReadsTheHeaderFieldsInBytes) {
    ModRecipe recipe;
    // The file counts in 2-byte words, so the 3, 1 and 2 here come back as 6, 2 and 4 bytes.
    recipe.samples = {{.name = "bass", .lengthWords = 3, .finetuneByte = 5, .volume = 40, .loopStartWords = 1,
                       .loopLengthWords = 2, .data = Bytes(6, 1)}};
    const auto samples = SamplesOf(recipe);
    const core::ModuleSample& bass = samples[0];
    EXPECT_EQ(bass.name, "bass");
    EXPECT_EQ(bass.length, 6);
    EXPECT_EQ(bass.finetune, 5);
    EXPECT_EQ(bass.volume, 40);
    EXPECT_EQ(bass.loopStart, 2);
    EXPECT_EQ(bass.loopLength, 4);
    EXPECT_EQ(bass.data, Bytes(6, 1));
}

TEST(ReadSamples, LeavesZeroBytesOutOfTheName) {
    ModRecipe recipe;
    // The explicit length 5 keeps the zero byte and what follows it; a plain literal would end at
    // "ab". The second name fills all 22 bytes of its field and so has no zero to end it.
    recipe.samples = {{.name = std::string("ab\0cd", 5)}, {.name = "0123456789012345678901"}};
    const auto samples = SamplesOf(recipe);
    EXPECT_EQ(samples[0].name, "abcd");
    EXPECT_EQ(samples[1].name, "0123456789012345678901");
}

TEST(ReadSamples, ReadsFinetuneNibblesAsSignedAndCapsTheVolume) {
    // Finetune is a signed 4-bit number: 8 to 15 stand for -8 to -1. Volumes over 64 come back as
    // 64.
    const struct { int finetuneByte; int finetune; int volumeByte; int volume; } cases[] = {
        {0, 0, 0, 0},        {7, 7, 64, 64},     {8, -8, 65, 64},
        {15, -1, 255, 64},   {0x1F, -1, 1, 1},   // the high nibble is not part of the finetune
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finetuneByte);
        ModRecipe recipe;
        recipe.samples = {{.finetuneByte = c.finetuneByte, .volume = c.volumeByte}};
        const auto samples = SamplesOf(recipe);
        EXPECT_EQ(samples[0].finetune, c.finetune);
        EXPECT_EQ(samples[0].volume, c.volume);
    }
}

TEST(ReadSamples, GivesEverySlotOfTheFormat) {
    ModRecipe thirtyOne;
    thirtyOne.samples = {{.data = Bytes(4, 1)}};
    ModRecipe fifteen = thirtyOne;
    fifteen.fifteenSamples = true;
    EXPECT_EQ(SamplesOf(thirtyOne).size(), 31u);
    EXPECT_EQ(SamplesOf(fifteen).size(), 15u);
    // Slots the recipe leaves out are still returned, with empty data, so an index in the result
    // is a slot number.
    EXPECT_TRUE(SamplesOf(thirtyOne)[30].data.empty());
}

TEST(ReadSamples, FindsTheDataAfterTheHighestPatternInSlotOrder) {
    // Sample data starts behind the patterns, so each layout moves it. Orders 0 and 2 mean three
    // stored patterns although pattern 1 is never named: the highest number counts, not the number
    // of entries.
    const struct { const char* what; ModRecipe recipe; } cases[] = {
        {"one pattern", {}},
        {"order table up to pattern 2", {.songLength = 2, .order = {0, 2}, .patterns = 3}},
        {"an order entry past the song length counts", {.songLength = 1, .order = {0, 1}, .patterns = 2}},
        {"fifteen-sample layout", {.fifteenSamples = true, .patterns = 1}},
        {"six channels", {.mark = "6CHN", .channels = 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModRecipe recipe = c.recipe;
        // The empty slot in the middle takes no room, so the third sample's bytes directly follow
        // the first's.
        recipe.samples = {{.data = Bytes(4, 10)}, {}, {.data = Bytes(6, 20)}};
        const auto samples = SamplesOf(recipe);
        EXPECT_EQ(samples[0].data, Bytes(4, 10));
        EXPECT_TRUE(samples[1].data.empty());
        EXPECT_EQ(samples[2].data, Bytes(6, 20));
    }
}

TEST(ReadSamples, KeepsWhatAFileCutShortHolds) {
    ModRecipe recipe;
    recipe.samples = {{.data = Bytes(8, 1)}, {.data = Bytes(8, 50)}, {.data = Bytes(8, 90)}};
    std::vector<std::uint8_t> bytes = test_support::BuildMod(recipe);
    // The samples take up the last 24 bytes; 11 remain, which are 8 for the first and 3 for the
    // second.
    bytes.resize(bytes.size() - 13);  // the third sample gone, the second cut to 3 bytes
    const auto samples = core::ReadSamples(*Load(bytes));
    EXPECT_EQ(samples[0].data, Bytes(8, 1));
    EXPECT_EQ(samples[1].data, Bytes(3, 50));
    // The length stays as the header states it, so it can exceed the size of the data.
    EXPECT_EQ(samples[1].length, 8);
    EXPECT_TRUE(samples[2].data.empty());
}

TEST(ReadSamples, TakesAHeaderClaimingMoreThanAnyFileHolds) {
    ModRecipe recipe;
    recipe.samples = {{.lengthWords = 0xFFFF, .loopStartWords = 0xFFFF, .loopLengthWords = 0xFFFF, .data = Bytes(4, 1)},
                      {.lengthWords = 0xFFFF}, {.lengthWords = 0xFFFF}, {.lengthWords = 0xFFFF}, {.lengthWords = 0xFFFF}};
    std::vector<std::uint8_t> bytes = test_support::BuildMod(recipe);
    // Growing the vector pads the file with zeros, which lets the first three samples get their
    // full 0xFFFF * 2 = 131070 bytes.
    bytes.resize(core::kImageSize);  // what the program takes at most
    const auto samples = core::ReadSamples(*Load(bytes));
    EXPECT_EQ(samples[0].length, 131070);
    EXPECT_EQ(samples[0].data.size(), 131070u);
    // What is left after the 1084-byte header, one pattern of 1024 bytes and three full samples
    // goes to the fourth; the fifth finds nothing.
    EXPECT_EQ(samples[3].data.size(), static_cast<std::size_t>(core::kImageSize - 1084 - 1024 - 3 * 131070));
    EXPECT_TRUE(samples[4].data.empty());
    EXPECT_FALSE(samples[0].Looped());  // its loop starts past the data
}

TEST(ModuleSample, LoopsOnlyOverMoreThanTwoBytesInsideTheData) {
    // The loop is first cut to the 16 bytes of data and then has to be longer than two: start 8
    // with length 100 ends at 16 and loops, while start 14 with length 8 keeps only two bytes and
    // does not.
    const struct { const char* what; int loopStart; int loopLength; bool looped; int loopEnd; } cases[] = {
        {"no loop", 0, 0, false, 0},
        {"one word: the trackers' mark of no loop", 0, 2, false, 2},
        {"two words", 0, 4, true, 4},
        {"the whole sample", 0, 16, true, 16},
        {"runs past the data: cut at its end", 8, 100, true, 16},
        {"starts at the data's end", 16, 8, false, 16},
        {"starts past the data", 40, 8, false, 16},
        {"only two bytes left inside", 14, 8, false, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core::ModuleSample sample;
        sample.length = 16;
        sample.data.assign(16, 1);
        sample.loopStart = c.loopStart;
        sample.loopLength = c.loopLength;
        EXPECT_EQ(sample.Looped(), c.looped);
        // The end is compared only where there is a loop.
        if (c.looped) {
            EXPECT_EQ(sample.LoopEnd(), c.loopEnd);
        }
    }
}
