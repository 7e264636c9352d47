/*
 * Checks which samples of a module are offered as waves, by loading a module built in memory and
 * by asking an image that was never loaded.
 */
#include "core/tools/sample_wave.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core/module/load_module.h"
#include "support/mod_builder.h"

namespace {

TEST(SampleWaveChoices, ListsTheSamplesWithDataAndTheirWaves) {
    std::vector<std::int8_t> square(32, 100);
    std::fill(square.begin() + 16, square.end(), -100);
    // A loop of 16 words covers all 32 bytes of the square. Slot 2 has no data and gives no
    // choice, yet slot 3 keeps its number.
    const test_support::ModRecipe recipe{
        .samples = {{.name = "lead", .loopLengthWords = 16, .data = square}, {.name = "empty"}, {.data = square}}};
    const auto bytes = test_support::BuildMod(recipe);
    // On the heap, as the image takes 512 KiB.
    auto image = std::make_unique<core::ModuleImage>();
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    core::ReadModule(in, bytes.size(), *image);

    const auto choices = core::SampleWaveChoices(*image);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].number, 1);
    EXPECT_EQ(choices[0].label, "01 lead");
    EXPECT_EQ(choices[0].digits, std::string(16, 'f') + std::string(16, '0'));  // the loop's square, stretched
    EXPECT_EQ(choices[1].number, 3);
    EXPECT_EQ(choices[1].label, "03");
}

TEST(SampleWaveChoices, NoneBeforeAModuleIsLoaded) {
    EXPECT_TRUE(core::SampleWaveChoices(test_support::EmptyImage()).empty());
}

}  // namespace
