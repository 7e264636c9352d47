/*
 * Checks the rule for mapping four TIC-80 channels onto a module's channels: nullopt means the
 * choice is accepted, and a refusal carries a message compared word for word.
 */
#include "core/module/channel_choice.h"

#include <gtest/gtest.h>

TEST(CheckChannelChoice, TakesFourDifferentChannelsOfTheModule) {
    const struct { core::ChannelChoice choice; int channels; } cases[] = {
        {{0, 1, 2, 3}, 4}, {{3, 2, 1, 0}, 4}, {{2, 3, 4, 5}, 6}, {{31, 0, 17, 5}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.choice));
        EXPECT_EQ(core::CheckChannelChoice(c.choice, c.channels), std::nullopt);
    }
}

TEST(CheckChannelChoice, RefusesRepeatsAndChannelsTheModuleLacks) {
    // Channels count from 0, so a 6-channel module allows 0 to 5 and channel 6 is already refused.
    // A repeat is reported with the lower TIC-80 channel first.
    const struct { core::ChannelChoice choice; int channels; const char* message; } cases[] = {
        {{0, 1, 2, 0}, 6, "Module channel 0 is chosen for both TIC-80 channel 0 and TIC-80 channel 3: "
                          "choose four different module channels."},
        {{5, 2, 2, 1}, 6, "Module channel 2 is chosen for both TIC-80 channel 1 and TIC-80 channel 2: "
                          "choose four different module channels."},
        {{0, 1, 2, 6}, 6, "TIC-80 channel 3 is given module channel 6, but the module's channels are 0 to 5."},
        {{-1, 1, 2, 3}, 4, "TIC-80 channel 0 is given module channel -1, but the module's channels are 0 to 3."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.choice));
        const auto failure = core::CheckChannelChoice(c.choice, c.channels);
        // Ends the test when there is no failure, because the next line dereferences the optional.
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->message, c.message);
    }
}
