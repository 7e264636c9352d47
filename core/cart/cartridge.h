// cartridge.h: the parts of a TIC-80 cartridge that a song export fills, as TIC-80 lays them out.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/tic/cart_model.h"
#include "core/tic/codecs.h"

namespace core {

using Bytes = std::vector<std::uint8_t>;

// Whether every byte is 0, as an item or a part that TIC-80 leaves out of a cartridge file.
bool AllZero(std::span<const std::uint8_t> bytes);

// The sound and music of one memory bank; the cart's code copies a bank's into RAM with sync().
struct CartBank {
    std::array<std::array<std::uint8_t, kWaveBytes>, kCartWaves> waves{};
    std::array<std::array<std::uint8_t, kSfxBytes>, kCartSfx> sfx{};
    std::array<std::array<std::uint8_t, kPatternBytes>, kCartPatterns> patterns{};
    std::array<std::array<std::uint8_t, kTrackBytes>, kCartTracks> tracks{};

    bool operator==(const CartBank&) const = default;
};

struct Cartridge {
    std::string code;  // Lua source
    std::array<CartBank, kCartBanks> banks{};  // bank 0 is what TIC-80 holds in RAM at start
    std::array<std::uint8_t, kPaletteBytes> palette{};

    bool operator==(const Cartridge&) const = default;
};

}  // namespace core
