// channel_choice.h: which module channels a cartridge takes.
#pragma once
#include <array>
#include <optional>

#include "core/failure.h"

namespace core {

// Module channels (from 0) for TIC-80 channels 0 to 3, in that order.
using ChannelChoice = std::array<int, 4>;
constexpr ChannelChoice kFirstChannels = {0, 1, 2, 3};

// Why a choice cannot be exported, or nothing when it can: every chosen channel must be one of
// the module's `moduleChannels`, and no module channel may be chosen twice.
std::optional<Failure> CheckChannelChoice(const ChannelChoice& choice, int moduleChannels);

}  // namespace core
