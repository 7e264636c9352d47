// tic_ram.h: TIC-80's 96 KiB of RAM at its own addresses, as a cart's code peeks and pokes it.
#pragma once
#include <array>
#include <cstdint>

#include "core/tic/ram_map.h"

namespace core {

struct TicRam {
    std::array<std::uint8_t, kTicRamBytes> bytes{};

    // A byte, or 0 outside RAM: the engine reads what the state points at, whatever a cart wrote there.
    std::uint8_t At(long address) const {
        return address >= 0 && address < kTicRamBytes ? bytes[static_cast<std::size_t>(address)] : 0;
    }
    std::int8_t SignedAt(long address) const { return static_cast<std::int8_t>(At(address)); }
    void Set(long address, int value) {
        if (address >= 0 && address < kTicRamBytes) bytes[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(value);
    }

    // peek/poke of TIC-80: `address` counts units of `bits` (1, 2, 4 or 8), low bits of a byte first;
    // outside RAM or with other sizes a peek gives 0 and a poke does nothing.
    int Peek(long address, int bits = 8) const;
    void Poke(long address, int value, int bits = 8);
};

}  // namespace core
