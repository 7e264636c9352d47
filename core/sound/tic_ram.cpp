/*
 * Translates addresses counted in units of 1, 2, 4 or 8 bits into a byte, a shift and a mask,
 * through which Peek and Poke reach just those bits. A negative address or another unit size gives
 * byte -1, which both turn away with the same range check that catches addresses past the end.
 */
#include "core/sound/tic_ram.h"

namespace core {

namespace {

struct BitPlace {
    long byte = -1;
    int shift = 0;
    int mask = 0;
};

BitPlace PlaceOf(long address, int bits) {
    if (address < 0) return {};
    switch (bits) {
        case 1: return {address >> 3, static_cast<int>(address & 7), 0x1};
        case 2: return {address >> 2, static_cast<int>(address & 3) * 2, 0x3};
        case 4: return {address >> 1, static_cast<int>(address & 1) * 4, 0xF};
        case 8: return {address, 0, 0xFF};
        default: return {};
    }
}

}  // namespace

int TicRam::Peek(long address, int bits) const {
    const BitPlace place = PlaceOf(address, bits);
    if (place.byte < 0 || place.byte >= kTicRamBytes) return 0;
    return (bytes[static_cast<std::size_t>(place.byte)] >> place.shift) & place.mask;
}

void TicRam::Poke(long address, int value, int bits) {
    const BitPlace place = PlaceOf(address, bits);
    if (place.byte < 0 || place.byte >= kTicRamBytes) return;
    std::uint8_t& byte = bytes[static_cast<std::size_t>(place.byte)];
    // Writing 0xA to 4-bit address 13 changes the high half of byte 6: 0x3C becomes 0xAC.
    byte = static_cast<std::uint8_t>((byte & ~(place.mask << place.shift)) | ((value & place.mask) << place.shift));
}

}  // namespace core
