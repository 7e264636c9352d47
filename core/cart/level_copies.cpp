#include "core/cart/level_copies.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace core {

namespace {

constexpr int kLongestLoopStart = 15;  // a loop's start is four bits

}  // namespace

Instrument ScaledInstrument(const Instrument& instrument, int scale) {
    Instrument scaled = instrument;
    for (auto& level : scaled.levels)
        level = static_cast<std::uint8_t>(std::min<long>(kTicFullVolume, std::lround(level * scale / double(kTicFullVolume))));
    return scaled;
}

std::optional<Instrument> ShapedInstrument(const Instrument& instrument, const CopyShape& shape) {
    Instrument shaped = ScaledInstrument(instrument, shape.scale);
    const int delay = std::clamp(shape.delaySteps, 0, kSfxSteps);
    if (delay == 0) return shaped;
    if (shaped.volumeLoopSize > 0) {
        if (shaped.volumeLoopStart + delay > kLongestLoopStart || shaped.volumeLoopStart + shaped.volumeLoopSize + delay > kSfxSteps)
            return std::nullopt;
        shaped.volumeLoopStart += delay;
    }
    std::copy_backward(shaped.levels.begin(), shaped.levels.end() - delay, shaped.levels.end());
    std::fill_n(shaped.levels.begin(), delay, std::uint8_t{0});
    return shaped;
}

int LargestUsefulScale(const Instrument& instrument) {
    const int loudest = *std::max_element(instrument.levels.begin(), instrument.levels.end());
    if (loudest == 0) return kTicFullVolume;
    return (kTicFullVolume * kTicFullVolume + loudest - 1) / loudest;
}

std::optional<int> LevelCopies::Add(const Instrument& instrument) {
    if (Full()) return std::nullopt;
    m_made.push_back(instrument);
    return m_first + static_cast<int>(m_made.size()) - 1;
}

std::optional<LevelCopies::Copy> LevelCopies::CopyOf(int sample, const CopyShape& shape, const Instrument& base) {
    if (const auto found = m_numbers.find({sample, shape.delaySteps, shape.scale}); found != m_numbers.end())
        return Copy{found->second, shape};
    if (!Full()) {
        std::optional<Instrument> made = ShapedInstrument(base, shape);
        if (!made) return std::nullopt;
        const int number = m_first + static_cast<int>(m_made.size());
        m_numbers[{sample, shape.delaySteps, shape.scale}] = number;
        m_made.push_back(*made);
        return Copy{number, shape};
    }
    std::optional<Copy> nearest;
    int distance = shape.delaySteps == 0 ? std::abs(shape.scale - kTicFullVolume) : kTicFullVolume * kTicFullVolume;
    for (auto it = m_numbers.lower_bound({sample, shape.delaySteps, 0});
         it != m_numbers.end() && std::get<0>(it->first) == sample && std::get<1>(it->first) == shape.delaySteps; ++it)
        if (std::abs(std::get<2>(it->first) - shape.scale) < distance) {
            distance = std::abs(std::get<2>(it->first) - shape.scale);
            nearest = Copy{it->second, {std::get<2>(it->first), shape.delaySteps}};
        }
    return nearest;
}

}  // namespace core
