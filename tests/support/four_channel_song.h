// four_channel_song.h: a module whose four channels each play their own looped wave, exported
// as a cartridge: a song for rendering through the sound model.
#pragma once
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cart/song_export.h"
#include "core/module/load_module.h"
#include "support/cells.h"
#include "support/mod_builder.h"
#include "support/mod_export.h"

namespace test_support {

// `orders` orders of one pattern: each channel plays a note every 8 rows, a different note and
// sample per channel, at ProTracker's speed 6 and tempo 125.
inline core::ExportResult ExportFourChannelSong(int orders = 2) {
    ModRecipe recipe{.songLength = orders, .restartByte = 127, .order = std::vector<std::uint8_t>(static_cast<std::size_t>(orders), 0)};
    for (int channel = 0; channel < 4; ++channel)
        for (int row = 0; row < 64; row += 8)
            recipe.cells.push_back({.pattern = 0, .row = row, .channel = channel, .bytes = CellOf(428 - channel * 80, channel + 1)});
    recipe.cells.push_back({.pattern = 0, .row = 0, .channel = 3, .bytes = CellOf(428 - 3 * 80, 4, 0xF, 125)});
    for (int s = 0; s < 4; ++s) {
        std::vector<std::int8_t> data(64);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::int8_t>(i < 16u * (s + 1) ? 60 : -60);
        recipe.samples.push_back({.volume = 64, .loopLengthWords = 32, .data = data});
    }
    const auto bytes = BuildMod(recipe);
    return ExportModFile(bytes);
}

}  // namespace test_support
