// fuzz_export.cpp: any bytes as a module file, exported as a cartridge in both forms; the .tic is
// read back, and every part must keep within what TIC-80 holds.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "core/cart/song_export.h"
#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "core/module/load_module.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

void RequireChunksFit(const core::TicReading& reading) {
    for (const core::TicChunk& chunk : reading.chunks) {
        int largest = 0;
        switch (static_cast<core::TicChunkType>(chunk.type)) {
            case core::TicChunkType::Palette: largest = core::kPaletteBytes; break;
            case core::TicChunkType::Waveforms: largest = core::kCartWaves * core::kWaveBytes; break;
            case core::TicChunkType::Sfx: largest = core::kCartSfx * core::kSfxBytes; break;
            case core::TicChunkType::Patterns: largest = core::kCartPatterns * core::kPatternBytes; break;
            case core::TicChunkType::Tracks: largest = core::kCartTracks * core::kTrackBytes; break;
            case core::TicChunkType::Code: largest = 0xFFFF; break;  // 0 stands for 65536
            default: Require(false, "a chunk of a type the export does not write", std::to_string(chunk.type));
        }
        Require(chunk.bank == 0, "a chunk outside bank 0");
        Require(chunk.size > 0 || chunk.type == static_cast<int>(core::TicChunkType::Code), "an empty chunk");
        Require(chunk.size <= largest, "a chunk larger than its part", std::to_string(chunk.type));
    }
}

void RequireTracksFit(const core::ExportResult& result) {
    for (const auto& track : result.cart.banks[0].tracks)
        for (int frame = 0; frame < core::kTrackFrames; ++frame)
            for (int channel = 0; channel < core::kTicChannels; ++channel)
                Require(core::FramePatternId(track, frame, channel) <= core::kCartPatterns, "a pattern id above 60");
    for (const core::FlowRun& run : result.song.runs) {
        Require(run.slot >= 0 && run.slot < core::kCartTracks * core::kTrackFrames, "a run outside the tracks");
        Require(run.firstRow >= 0 && run.rowCount >= 1 && run.firstRow + run.rowCount <= core::kTicPatternRows,
                "a run outside its pattern");
        Require(run.slot <= result.summary.lastOrder - result.summary.firstOrder, "a run in an order not exported");
        int ids = 0;
        for (int channel = 0; channel < core::kTicChannels; ++channel)
            ids += core::FramePatternId(result.cart.banks[0].tracks[run.slot / core::kTrackFrames], run.slot % core::kTrackFrames,
                                        channel);
        Require(ids > 0, "a frame the song plays has four empty patterns");
    }
    Require(result.song.loopRun >= 0 && result.song.loopRun < static_cast<int>(result.song.runs.size()),
            "the loop is outside the song");
}

// Every item line of a text cartridge's sections has its part's exact length.
void RequireTextLines(const std::string& text) {
    const struct {
        std::string_view section;
        std::size_t digits;
    } parts[] = {{"WAVES", 32}, {"SFX", 132}, {"PATTERNS", 384}, {"TRACKS", 102}, {"PALETTE", 96}};
    std::size_t digits = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("-- </", 0) == 0) {
            digits = 0;
        } else if (line.rfind("-- <", 0) == 0) {
            for (const auto& part : parts)
                if (line == "-- <" + std::string(part.section) + ">") digits = part.digits;
            Require(digits > 0, "an unknown section", line);
        } else if (digits > 0) {
            Require(line.size() == 7 + digits, "an item line of the wrong length", line.substr(0, 12));
            Require(line.rfind("-- ", 0) == 0 && line[6] == ':', "an item line without its index", line.substr(0, 12));
            for (std::size_t i = 7; i < line.size(); ++i) Require(fuzz::IsLowerHexDigit(line[i]), "not a digit", line);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(core::kImageSize)) return 0;
    static const auto image = std::make_unique<core::ModuleImage>();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    if (core::ReadModule(in, size, *image).outcome != core::LoadOutcome::Loaded) return 0;

    // The last byte, when odd, asks for a part of the song from the byte before it.
    core::ExportOptions options;
    if (size >= 2 && (data[size - 1] & 1)) {
        options.firstOrder = data[size - 2] % 128;
        options.lastOrder = options.firstOrder + (data[size - 1] >> 1) % 64;
    }
    const core::ExportResult result = core::ExportSong(*image, options);
    if (result.failure) {
        Require(!result.failure->message.empty(), "a failure without a message");
        return 0;
    }
    Require(result.summary.patternsUsed <= core::kCartPatterns, "more than 60 patterns");
    Require(result.summary.OrdersExported() >= 1 && result.summary.OrdersExported() <= result.summary.ordersAsked,
            "orders exported outside the range asked");
    Require(result.cart.code.size() <= 65536, "code larger than one bank");
    Require(result.cart.code.find("-- Vantrel player: start") != std::string::npos, "no player in the code");
    RequireTracksFit(result);

    const core::Bytes tic = core::WriteTicFile(result.cart);
    const core::TicReading reading = core::ReadTicFile(tic);
    Require(!reading.failure, "the .tic does not read back", reading.failure ? reading.failure->message : "");
    Require(reading.cart == result.cart, "the .tic reads back as another cartridge");
    RequireChunksFit(reading);
    RequireTextLines(core::WriteTextCart(result.cart));
    return 0;
}
