#include "core/cart/level_copies.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace core {

Instrument ScaledInstrument(const Instrument& instrument, int scale) {
    Instrument scaled = instrument;
    for (auto& level : scaled.levels)
        level = static_cast<std::uint8_t>(std::min<long>(kTicFullVolume, std::lround(level * scale / double(kTicFullVolume))));
    return scaled;
}

int LargestUsefulScale(const Instrument& instrument) {
    const int loudest = *std::max_element(instrument.levels.begin(), instrument.levels.end());
    if (loudest == 0) return kTicFullVolume;
    return (kTicFullVolume * kTicFullVolume + loudest - 1) / loudest;
}

std::optional<LevelCopies::Copy> LevelCopies::CopyOf(int sample, int scale, const Instrument& base) {
    if (const auto found = m_numbers.find({sample, scale}); found != m_numbers.end()) return Copy{found->second, scale};
    if (!Full()) {
        const int number = m_first + static_cast<int>(m_made.size());
        m_numbers[{sample, scale}] = number;
        m_made.push_back(ScaledInstrument(base, scale));
        return Copy{number, scale};
    }
    std::optional<Copy> nearest;
    int distance = std::abs(scale - kTicFullVolume);
    for (auto it = m_numbers.lower_bound({sample, 0}); it != m_numbers.end() && it->first.first == sample; ++it)
        if (std::abs(it->first.second - scale) < distance) {
            distance = std::abs(it->first.second - scale);
            nearest = Copy{it->second, it->first.second};
        }
    return nearest;
}

}  // namespace core
