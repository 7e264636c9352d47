// fuzz_model_export.cpp: any bytes as an XM, S3M or IT file (what ReadModuleFile takes of them),
// exported as a cartridge through the module model: its first two orders, followed for at most
// 192 rows, on four channels its last byte chooses. Either a failure with a message and no song,
// or a cartridge whose .tic reads back the same, every pattern id in its bank and every run of the
// player inside the slots exported; nothing may throw.
#include <cstdint>
#include <vector>

#include "core/cart/module_file.h"
#include "core/cart/song_export.h"
#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

constexpr int kLongestPass = 192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    core::ModuleFileReading reading = core::ReadModuleFile(std::vector<std::uint8_t>(data, data + size));
    Require(reading.module.has_value() != reading.failure.has_value(), "a module or a failure, never both or neither");
    if (!reading.module) {
        Require(!reading.failure->message.empty(), "a failure without a message");
        return 0;
    }
    const core::ModuleFile& module = *reading.module;
    Require(static_cast<int>(module.orderRows.size()) == module.orders, "the rows of every order");
    core::ExportOptions options;
    options.longestPass = kLongestPass;
    options.lastOrder = module.orders > 2 ? 1 : -1;
    const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
    if (choice & 1)
        for (int tic = 0; tic < core::kTicChannels; ++tic) options.channels[tic] = (choice >> 1) % 8 + tic;
    const core::ExportResult result = core::ExportSong(module, options);
    Require(result.failure.has_value() == result.songs.empty(), "a failure or a song, never both or neither");
    if (result.failure) {
        Require(!result.failure->message.empty(), "a failure without a message");
        return 0;
    }
    const core::ExportedSong& song = result.songs.front();
    Require(song.summary.lastOrder >= song.summary.firstOrder, "no slot exported");
    for (const core::CartBank& bank : result.cart.banks)
        for (const auto& track : bank.tracks)
            for (int frame = 0; frame < core::kTrackFrames; ++frame)
                for (int channel = 0; channel < core::kTicChannels; ++channel)
                    Require(core::FramePatternId(track, frame, channel) <= static_cast<int>(bank.patterns.size()),
                            "a pattern id past the bank's patterns");
    for (const auto& run : song.player.runs) {
        Require(run.order >= song.summary.firstOrder && run.order <= song.summary.lastOrder, "a run outside the slots exported");
        Require(run.firstRow >= 0 && run.firstRow + run.rowCount <= core::kTicPatternRows, "a run outside its pattern");
    }
    Require(core::ReadTicFile(core::WriteTicFile(result.cart)).cart == result.cart, "the .tic reads back the same");
    Require(!core::WriteTextCart(result.cart).empty(), "an empty text cartridge");
    return 0;
}
