// heard_check.h: plays an exported cartridge through the engine model and compares the level
// heard at each note start (and each Cxx) with the module's own volume there: M times the
// loudest step of the note's SFX envelope, as the module's volume scales the whole sample, which it follows
// from the module's cells along the rows the engine plays, as ProTracker sets it. The sample's
// full level is its instrument's loudest step over its volume, as the
// export balances the samples' loudness beside one another. Notes started at a sample offset are
// left out: the part of the sample they play sets how loud they are.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "core/cart/samples.h"
#include "core/cart/song_export.h"
#include "core/module/load_module.h"
#include "core/module/module_image.h"
#include "core/module/pattern_view.h"
#include "support/lua_cart_runner.h"

namespace test_support {

struct HeardFigures {
    int judged = 0;          // note starts, and rows with Cxx while a note sounds
    int withinTwo = 0;       // of them, heard within 2 of 15 levels of the module's volume
    int heldUnwanted = 0;    // cells whose note starts with a C, V or S the module does not play there
    std::string error;       // of the cartridge's code

    double Share() const { return judged > 0 ? double(withinTwo) / judged : 1.0; }
};

// The 60 Hz frames the song's runs last, at most `cap`.
inline long SongFrames(const core::PlayerSong& song, long cap) {
    double frames = 60;
    for (const auto& run : song.runs) frames += run.rowCount * run.ticks * 150.0 / run.tempo;
    return std::min(cap, static_cast<long>(frames));
}

inline HeardFigures MeasureHeard(const core::ModuleImage& image, const core::ExportResult& result, long frames) {
    HeardFigures figures;
    LuaCartRunner runner(result.cart);
    runner.RunFrames(frames);
    figures.error = runner.error;
    const auto samples = core::ReadSamples(image);
    // Each sample's level at module volume 64: its instrument's loudest step, at its own volume
    // (a sample whose every note plays a copy has no SFX of its own in the cart).
    std::vector<double> fullLevel(samples.size() + 1, 15.0);
    const core::PreparedSong prepared = core::PrepareSong(image);
    for (std::size_t n = 1; n <= samples.size() && n <= prepared.parts.instruments.size(); ++n) {
        const auto& levels = prepared.parts.instruments[n - 1].levels;
        const int loudest = *std::max_element(levels.begin(), levels.end());
        const int volume = std::min(samples[n - 1].volume, 64);
        if (loudest > 0 && volume > 0) fullLevel[n] = loudest * 64.0 / volume;
    }
    const int orderTable = core::DetectFormat(image).thirtyOneSamples ? 952 : 472;
    struct Channel {
        int sample = 0;
        int volume = 64;
        bool sounding = false;
        bool fromOffset = false;  // the note started at a 9xx offset: the sample's data there sets its loudness
    };
    std::array<Channel, 4> channels{};
    int speed = 6;
    std::set<std::tuple<int, int, int>> heldCells;
    std::map<std::pair<int, int>, int> orderAt;  // (bank, slot) -> order
    for (const core::FlowRun& run : result.songs[0].player.runs) orderAt[{run.bank, run.slot}] = run.order;
    const auto& played = runner.engine.played;
    for (std::size_t i = 0; i < played.size(); ++i) {
        const int slot = played[i].track * core::kTrackFrames + played[i].frame;
        const int pattern = image.At(static_cast<std::size_t>(orderTable + orderAt[{played[i].musicBank, slot}]));
        std::array<core::PatternCell, 4> cells;
        for (int c = 0; c < 4; ++c) {
            cells[c] = core::CellAt(image, pattern, played[i].row, c);
            if (cells[c].effect == 0xF && cells[c].parameter > 0 && cells[c].parameter < 32) speed = cells[c].parameter;
        }
        for (int c = 0; c < 4; ++c) {
            const core::PatternCell& cell = cells[c];
            Channel& channel = channels[c];
            const auto& heard = runner.engine.heard[i].channels[c];
            const int x = cell.parameter >> 4;
            const int y = cell.parameter & 0xF;
            if (cell.sample >= 1 && cell.sample <= static_cast<int>(samples.size())) {
                channel.sample = cell.sample;
                channel.volume = std::min(samples[cell.sample - 1].volume, 64);
            }
            if (cell.effect == 0xC) channel.volume = std::min(cell.parameter, 64);
            if (cell.effect == 0xE && x == 0xA) channel.volume = std::min(64, channel.volume + y);
            if (cell.effect == 0xE && x == 0xB) channel.volume = std::max(0, channel.volume - y);
            const bool noteStarts = cell.period > 0 && channel.sample > 0;
            if (noteStarts) {
                channel.sounding = true;
                channel.fromOffset = cell.effect == 0x9;
            }
            if (cell.effect == 0xE && x == 0xC && y == 0) channel.sounding = false;
            if (channel.sounding && !channel.fromOffset && (noteStarts || cell.effect == 0xC)) {
                ++figures.judged;
                if (std::abs(heard.PeakLevel() - fullLevel[channel.sample] * channel.volume / 64) <= 2.0) ++figures.withinTwo;
            }
            if (noteStarts) {
                const bool chord = heard.chord != 0 && !(cell.effect == 0x0 && cell.parameter != 0);
                const bool vibrato = heard.vibrato != 0 && cell.effect != 0x4 && cell.effect != 0x6;
                const bool slide = heard.slide != 0 && cell.effect != 0x3 && cell.effect != 0x5;
                if (chord || vibrato || slide) heldCells.insert({slot, played[i].row, c});
            }
            if (cell.effect == 0xA || cell.effect == 0x5 || cell.effect == 0x6)
                channel.volume = std::clamp(channel.volume + (x > 0 ? x : -y) * (speed - 1), 0, 64);
            if (cell.effect == 0xE && x == 0xC && y < speed) {
                channel.volume = 0;
                channel.sounding = false;
            }
        }
    }
    figures.heldUnwanted = static_cast<int>(heldCells.size());
    return figures;
}

// What the summary counts of notes starting with a C, V or S of an earlier row.
inline int CountedHeld(const core::ExportSummary& summary) {
    int counted = 0;
    for (const char* kind : {"0xy arpeggio held past its row", "4xy vibrato held past its row", "3xx slide held onto a later note"})
        if (const auto found = summary.effectsApproximated.find(kind); found != summary.effectsApproximated.end())
            counted += found->second;
    return counted;
}

}  // namespace test_support
