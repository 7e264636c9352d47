/*
 * Checks the four chosen module channels in TIC-80 order and words a message for the first one
 * that is out of range or already taken.
 */
#include "core/module/channel_choice.h"

#include <string>

namespace core {

std::optional<Failure> CheckChannelChoice(const ChannelChoice& choice, int moduleChannels) {
    for (std::size_t tic = 0; tic < choice.size(); ++tic) {
        const int channel = choice[tic];
        if (channel < 0 || channel >= moduleChannels)
            return Failure{"TIC-80 channel " + std::to_string(tic) + " is given module channel " + std::to_string(channel) +
                           ", but the module's channels are 0 to " + std::to_string(moduleChannels - 1) + "."};
        // Only earlier entries need comparing, as each pair is met once: {0, 1, 1, 9} stops at
        // TIC-80 channel 2 for the repeat, before 9 is range-checked.
        for (std::size_t earlier = 0; earlier < tic; ++earlier)
            if (choice[earlier] == channel)
                return Failure{"Module channel " + std::to_string(channel) + " is chosen for both TIC-80 channel " +
                               std::to_string(earlier) + " and TIC-80 channel " + std::to_string(tic) +
                               ": choose four different module channels."};
    }
    return std::nullopt;
}

}  // namespace core
