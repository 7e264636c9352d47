// cells.h: pattern cells of module files, as their four bytes, for fixtures.
#pragma once
#include <array>
#include <cstdint>

namespace test_support {

// period 0..4095, sample 0..255, effect 0..15, parameter 0..255
inline std::array<std::uint8_t, 4> CellOf(int period, int sample, int effect = 0, int parameter = 0) {
    return {static_cast<std::uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F)), static_cast<std::uint8_t>(period & 0xFF),
            static_cast<std::uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F)), static_cast<std::uint8_t>(parameter)};
}

}  // namespace test_support
