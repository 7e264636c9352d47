// text_cart.h: the text cartridge (.lua), TIC-80's project form: the code, then one section per
// part with a line for each item that is not all zero.
#pragma once
#include <string>

#include "core/cart/cartridge.h"

namespace core {

// The code, then the WAVES, SFX, PATTERNS and TRACKS sections of every bank (WAVES, WAVES1 ..
// WAVES7, then SFX, SFX1 ..., as TIC-80 saves them) and PALETTE, each "-- <NAME>" ...
// "-- </NAME>" around lines "-- NNN:" + the item's bytes as hexadecimal digits, low nibble of
// each byte first (the palette: two digits per byte, high first).
std::string WriteTextCart(const Cartridge& cart);

}  // namespace core
