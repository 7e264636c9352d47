// text_cart_reader.h: reads a text cartridge (.lua), TIC-80's project form, as TIC-80 loads it.
#pragma once
#include <optional>
#include <string_view>

#include "core/cart/cartridge.h"
#include "core/failure.h"

namespace core {

struct TextCartReading {
    Cartridge cart;                  // what was read; the parts a cart leaves out are zeros
    std::optional<Failure> failure;  // e.g. "line 12: a row of <SFX> has 130 hexadecimal digits, not 132"
};

// The code is the text up to the first line that opens a section ("-- <"), less that line's
// line end; each WAVES, SFX, PATTERNS and TRACKS section (bank b's named with b after the part's
// name, bank 0's without) and bank 0's PALETTE fill their items from lines "-- NNN:" + the item's
// bytes in hexadecimal, low nibble first (the palette high first). Carriage returns are ignored,
// and so are the sections of parts the sound does not use (TILES, MAP, SCREEN...). A text with no
// code, a row that is not of that form, or a row number past the part's items fails.
TextCartReading ReadTextCart(std::string_view text);

}  // namespace core
