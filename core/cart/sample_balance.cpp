#include "core/cart/sample_balance.h"

#include <algorithm>
#include <cmath>

namespace core {

namespace {

constexpr int kStretchBytes = 256;  // about two 60 Hz ticks at period 428
constexpr double kFullScale = 128.0;
constexpr double kWaveMiddle = 7.5;  // half of TIC-80's wave range 0..15

// The root mean square of the wave's points about their mean, over that of a full-range square.
double WaveStrength(const Wave& wave) {
    double mean = 0;
    for (const std::uint8_t point : wave) mean += point;
    mean /= kWavePoints;
    double squares = 0;
    for (const std::uint8_t point : wave) squares += (point - mean) * (point - mean);
    return std::sqrt(squares / kWavePoints) / kWaveMiddle;
}

}  // namespace

double SampleStrength(const ModuleSample& sample, const Instrument& instrument) {
    const int end = sample.Looped() ? sample.LoopEnd() : static_cast<int>(sample.data.size());
    if (end <= 0) return 0;
    double loudest = 0;
    for (int from = 0; from < end; from += kStretchBytes / 2) {
        const int to = std::min(end, from + kStretchBytes);
        double squares = 0;
        for (int i = from; i < to; ++i) squares += double(sample.data[i]) * sample.data[i];
        loudest = std::max(loudest, squares / (to - from));
        if (to == end) break;
    }
    const double wave = instrument.noise ? 1.0 : WaveStrength(instrument.wave);
    return std::sqrt(loudest) / kFullScale / (wave > 0.05 ? wave : 1.0);
}

void BalanceLevels(const std::vector<ModuleSample>& samples, const std::vector<bool>& played,
                   std::vector<Instrument*>& instruments) {
    const std::size_t count = std::min({samples.size(), played.size(), instruments.size()});
    std::vector<double> strength(count, 0.0);
    double strongest = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (played[i]) {
            strength[i] = SampleStrength(samples[i], *instruments[i]);
            strongest = std::max(strongest, strength[i]);
        }
    if (!(strongest > 0)) return;
    for (std::size_t i = 0; i < count; ++i) {
        if (!played[i]) continue;
        const double scale = std::min(1.0, strength[i] / strongest);
        for (std::uint8_t& level : instruments[i]->levels)
            if (level > 0) level = static_cast<std::uint8_t>(std::max(1L, std::lround(level * scale)));
    }
}

}  // namespace core
