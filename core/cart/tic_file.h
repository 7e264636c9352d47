// tic_file.h: the binary .tic cartridge file, written as TIC-80 saves one and read back.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/failure.h"

namespace core {

// Chunk types of a .tic file that the program writes or reads.
enum class TicChunkType : int {
    Code = 5,
    Sfx = 9,
    Waveforms = 10,
    Palette = 12,
    Tracks = 14,
    Patterns = 15,
    Default = 17,
};

// The file: the palette of bank 0, then each bank's waveforms, SFX, patterns and tracks (bank 0
// first, the bank in bits 5-7 of the chunk type byte), each chunk without its trailing zero bytes
// and left out when empty, then the code. Code longer than one 64 KiB chunk is split over banks as
// TIC-80 does (its first 64 KiB in the highest bank).
Bytes WriteTicFile(const Cartridge& cart);

struct TicChunk {
    int type = 0;
    int bank = 0;
    int size = 0;  // the size field as stored (0 means 65536 for code)
};

// What a .tic file holds for the parts above, every bank's. A chunk that runs past the end of the file stops
// the reading with a failure; what was read before it stays.
struct TicReading {
    Cartridge cart;
    std::vector<TicChunk> chunks;
    std::optional<Failure> failure;
};

TicReading ReadTicFile(std::span<const std::uint8_t> bytes);

}  // namespace core
