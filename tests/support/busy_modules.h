// busy_modules.h: a busy 16-channel XM and IT of 128 patterns and orders, for the benchmarks.
#pragma once
#include <cstdint>
#include <vector>

#include "support/it_builder.h"
#include "support/xm_builder.h"

namespace test_support {

constexpr int kBusyChannels = 16;
constexpr int kBusyPatterns = 128;

inline std::vector<int> AllOrders() {
    std::vector<int> orders;
    for (int order = 0; order < kBusyPatterns; ++order) orders.push_back(order);
    return orders;
}

// Three cells in four hold a note, an instrument, a volume and an effect.
// `playsThrough`: only effects that leave the song's flow alone (no jumps, breaks, loops, delays
// or speed changes), so the whole song plays, 128 orders of 64 rows.
inline std::vector<std::uint8_t> BusyXm(bool playsThrough = false) {
    constexpr int kEvenEffects[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0xA, 0xC, 0x9, 0x0, 0x4, 0xA, 0x3, 0xC};
    XmRecipe recipe{.channels = kBusyChannels, .orders = AllOrders(), .patterns = {}};
    for (int p = 0; p < kBusyPatterns; ++p) {
        XmPattern pattern;
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < kBusyChannels; ++channel)
                if ((row + channel + p) % 4 != 0)
                    pattern.cells.push_back({.row = row, .channel = channel, .note = 1 + (row * 7 + channel) % 96,
                                             .instrument = 1 + channel % 8, .volume = 0x10 + row % 64,
                                             .effect = playsThrough ? kEvenEffects[(row + p) % 16] : (row + p) % 16, .parameter = (row * 13) % 256});
        recipe.patterns.push_back(pattern);
    }
    for (int i = 0; i < 8; ++i) {
        XmInstrument instrument{.name = "busy"};
        XmSample sample{.loopType = 1, .loopStart = 0, .loopLength = 2000};
        for (int frame = 0; frame < 2000; ++frame) sample.data.push_back(static_cast<std::int16_t>((frame * (i + 1)) % 200 - 100));
        instrument.samples = {sample};
        recipe.instruments.push_back(instrument);
    }
    return BuildXm(recipe);
}

inline std::vector<std::uint8_t> BusyIt(bool playsThrough = false) {
    constexpr int kEvenCommands[] = {4, 5, 6, 7, 8, 10, 11, 12, 15, 17, 18, 4, 8, 10, 7, 21};  // D E F G H J K L O Q R U
    ItRecipe recipe{.orders = AllOrders(), .channels = kBusyChannels, .patterns = {}};
    for (int p = 0; p < kBusyPatterns; ++p) {
        ItPattern pattern;
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < kBusyChannels; ++channel)
                if ((row + channel + p) % 4 != 0)
                    pattern.cells.push_back({.row = row, .channel = channel, .note = (row * 7 + channel) % 120,
                                             .instrument = 1 + channel % 8, .volume = row % 65,
                                             .command = playsThrough ? kEvenCommands[(row + p) % 16] : 1 + (row + p) % 26, .parameter = (row * 13) % 256});
        recipe.patterns.push_back(pattern);
    }
    for (int i = 0; i < 8; ++i) {
        ItSample sample{.flags = 0x10, .loopStart = 0, .loopEnd = 2000};
        for (int frame = 0; frame < 2000; ++frame) sample.data.push_back(static_cast<std::int16_t>((frame * (i + 1)) % 200 - 100));
        recipe.samples.push_back(sample);
    }
    return BuildIt(recipe);
}

}  // namespace test_support
