/*
 * Turns a cartridge into a flat run of chunks, each a four-byte header and its data, and rebuilds
 * a cartridge from such a run. Writing views each table as raw bytes, trims it and appends what is
 * left. Reading takes the chunks in whatever order they come, copies the known ones into the
 * tables of their bank and gathers code by bank until the end. Both directions must agree on the
 * header layout.
 */
#include "core/cart/tic_file.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace core {

namespace {

// One byte for type and bank, two for the size, low byte first, then one that is written as 0 and
// not checked on reading.
constexpr int kChunkHeaderBytes = 4;

// The data without its trailing zero bytes: whole blocks of zeros first, then byte by byte.
std::span<const std::uint8_t> Trimmed(std::span<const std::uint8_t> data) {
    constexpr std::size_t kBlock = 64;
    // If the last non-zero of 200 bytes is at index 69, the block loop takes the size to 136 and
    // 72, and the byte loop to 70.
    std::size_t size = data.size();
    while (size >= kBlock && AllZero(data.subspan(size - kBlock, kBlock))) size -= kBlock;
    while (size > 0 && data[size - 1] == 0) --size;
    return data.first(size);
}

void AppendChunk(Bytes& file, TicChunkType type, int bank, std::span<const std::uint8_t> data) {
    // An empty code chunk would carry size 0, which ReadTicFile takes as 64 KiB.
    if (data.empty()) return;
    const auto size = static_cast<std::uint32_t>(data.size());  // 65536 is stored as 0
    file.push_back(static_cast<std::uint8_t>(static_cast<int>(type) | bank << 5));
    file.push_back(size & 0xFF);
    file.push_back((size >> 8) & 0xFF);
    file.push_back(0);
    file.insert(file.end(), data.begin(), data.end());
}

template <typename Table>
std::span<const std::uint8_t> AsBytes(const Table& table) {
    // The view borrows the table's memory, and sizeof covers the contents only while the table
    // stores its elements in place.
    return {reinterpret_cast<const std::uint8_t*>(table.data()), sizeof(table)};
}

template <typename Table>
void Fill(Table& table, std::span<const std::uint8_t> data) {
    auto* to = reinterpret_cast<std::uint8_t*>(table.data());
    // Extra bytes of a longer chunk are dropped; a shorter one leaves the table's tail as it was.
    std::copy_n(data.begin(), std::min(data.size(), sizeof(table)), to);
}

}  // namespace

Bytes WriteTicFile(const Cartridge& cart) {
    static_assert(sizeof(cart.banks[0].sfx) == kCartSfx * kSfxBytes && sizeof(cart.banks[0].patterns) == kCartPatterns * kPatternBytes);
    if (cart.code.size() > static_cast<std::size_t>(kCodeBankBytes) * kCartBanks)
        throw std::length_error("the code is longer than a cartridge holds");

    Bytes file;
    AppendChunk(file, TicChunkType::Palette, 0, Trimmed(cart.palette));
    for (int bank = 0; bank < kCartBanks; ++bank) {
        const CartBank& parts = cart.banks[bank];
        AppendChunk(file, TicChunkType::Waveforms, bank, Trimmed(AsBytes(parts.waves)));
        AppendChunk(file, TicChunkType::Sfx, bank, Trimmed(AsBytes(parts.sfx)));
        AppendChunk(file, TicChunkType::Patterns, bank, Trimmed(AsBytes(parts.patterns)));
        AppendChunk(file, TicChunkType::Tracks, bank, Trimmed(AsBytes(parts.tracks)));
    }

    const std::span<const std::uint8_t> code(reinterpret_cast<const std::uint8_t*>(cart.code.data()), cart.code.size());
    std::size_t at = 0;
    // Code of 70000 bytes starts with 65536 bytes in bank 1, then bank 0 takes the last 4464.
    for (int bank = static_cast<int>(code.size() / kCodeBankBytes); bank >= 0; --bank, at += kCodeBankBytes)
        AppendChunk(file, TicChunkType::Code, bank,
                    code.subspan(std::min(at, code.size()), std::min<std::size_t>(kCodeBankBytes, code.size() - std::min(at, code.size()))));
    return file;
}

TicReading ReadTicFile(std::span<const std::uint8_t> bytes) {
    TicReading reading;
    // Chunks may come in any order, so code waits here by bank; the join after the loop also runs
    // when reading failed.
    std::array<std::string, kCartBanks> codeBanks;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kChunkHeaderBytes) {
            reading.failure = Failure{"the file ends inside a chunk header at byte " + std::to_string(at)};
            break;
        }
        TicChunk chunk{.type = bytes[at] & 0x1F, .bank = bytes[at] >> 5, .size = bytes[at + 1] | bytes[at + 2] << 8};
        const bool code = chunk.type == static_cast<int>(TicChunkType::Code);
        const std::size_t size = code && chunk.size == 0 ? kCodeBankBytes : static_cast<std::size_t>(chunk.size);
        at += kChunkHeaderBytes;
        // Checked before the chunk is listed, so one cut short appears neither in chunks nor in
        // the cartridge.
        if (bytes.size() - at < size) {
            reading.failure = Failure{"chunk " + std::to_string(chunk.type) + " claims " + std::to_string(size) +
                                      " bytes, the file holds " + std::to_string(bytes.size() - at)};
            break;
        }
        reading.chunks.push_back(chunk);
        const auto data = bytes.subspan(at, size);
        at += size;
        if (code) {
            // A second code chunk for the same bank replaces the first.
            codeBanks[chunk.bank].assign(data.begin(), data.end());
            continue;
        }
        CartBank& parts = reading.cart.banks[chunk.bank];
        switch (static_cast<TicChunkType>(chunk.type)) {
            case TicChunkType::Palette:
                // Palettes of other banks are listed in chunks but not copied.
                if (chunk.bank == 0) Fill(reading.cart.palette, data);
                break;
            case TicChunkType::Waveforms: Fill(parts.waves, data); break;
            case TicChunkType::Sfx: Fill(parts.sfx, data); break;
            case TicChunkType::Patterns: Fill(parts.patterns, data); break;
            case TicChunkType::Tracks: Fill(parts.tracks, data); break;
            default: break;
        }
    }
    // TIC-80 joins the code banks from the highest down.
    for (auto bank = codeBanks.rbegin(); bank != codeBanks.rend(); ++bank) reading.cart.code += *bank;
    return reading;
}

}  // namespace core
