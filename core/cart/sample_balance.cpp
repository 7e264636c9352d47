#include "core/cart/sample_balance.h"

#include <algorithm>
#include <cmath>

#include "core/tic/sound_facts.h"

namespace core {

namespace {

constexpr int kStretchBytes = 256;  // about two 60 Hz ticks at period 428
constexpr double kFullScale = 128.0;
constexpr double kWaveMiddle = 7.5;  // half of TIC-80's wave range 0..15
constexpr double kFewNotes = 0.05;   // samples stronger than the full level play at most this share of the notes

}  // namespace

double WaveStrength(const Wave& wave) {
    double mean = 0;
    for (const std::uint8_t point : wave) mean += point;
    mean /= kWavePoints;
    double squares = 0;
    for (const std::uint8_t point : wave) squares += (point - mean) * (point - mean);
    return std::sqrt(squares / kWavePoints) / kWaveMiddle;
}

double SampleStrength(const ModuleSample& sample, const Instrument& instrument) {
    const int end = sample.Looped() ? sample.LoopEnd() : static_cast<int>(sample.data.size());
    if (end <= 0) return 0;
    // The bytes as a note plays them: a looped sample's loop goes on after its end, so that a
    // stretch reaching past the end holds the loop again, not silence or the attack alone.
    const int loopStart = sample.Looped() ? sample.loopStart : 0;
    const int played = sample.Looped() ? std::max(end, loopStart + 2 * kStretchBytes) : end;
    const auto byteAt = [&](int i) {
        return double(sample.data[static_cast<std::size_t>(i < end ? i : loopStart + (i - loopStart) % (end - loopStart))]);
    };
    double loudest = 0;
    for (int from = 0; from < played; from += kStretchBytes / 2) {
        const int to = std::min(played, from + kStretchBytes);
        double squares = 0;
        for (int i = from; i < to; ++i) squares += byteAt(i) * byteAt(i);
        loudest = std::max(loudest, squares / (to - from));
        if (to == played) break;
    }
    const double wave = instrument.noise ? 1.0 : WaveStrength(instrument.wave);
    return std::sqrt(loudest) / kFullScale / (wave > 0.05 ? wave : 1.0);
}

std::vector<double> BalanceScales(const std::vector<ModuleSample>& samples, const std::vector<int>& notes,
                                  const std::vector<Instrument>& instruments) {
    const std::size_t count = std::min({samples.size(), notes.size(), instruments.size()});
    struct Played {
        double strength = 0;
        int notes = 0;
    };
    std::vector<Played> strengths;
    std::vector<double> strength(count, 0.0);
    long total = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (notes[i] > 0) {
            strength[i] = SampleStrength(samples[i], instruments[i]);
            strengths.push_back({strength[i], notes[i]});
            total += notes[i];
        }
    // The full level: the strength of the strongest samples that play more than a few of the notes.
    std::sort(strengths.begin(), strengths.end(), [](const Played& a, const Played& b) { return a.strength > b.strength; });
    double full = 0;
    long stronger = 0;
    for (const Played& played : strengths) {
        full = played.strength;
        stronger += played.notes;
        if (stronger > kFewNotes * total) break;
    }
    std::vector<double> scales(samples.size(), 1.0);
    if (!(full > 0)) return scales;
    for (std::size_t i = 0; i < count; ++i)
        if (notes[i] > 0) scales[i] = std::min(1.0, strength[i] / full);
    return scales;
}

void ScaleLevels(Instrument& instrument, double scale) {
    for (std::uint8_t& level : instrument.levels)
        if (level > 0) level = static_cast<std::uint8_t>(std::clamp(std::lround(level * scale), 1L, long{kTicFullVolume}));
}

void ScaleLevelsForWave(Instrument& instrument, const Wave& played) {
    if (instrument.noise || played == instrument.wave) return;
    const double own = WaveStrength(instrument.wave), heard = WaveStrength(played);
    if (own > 0 && heard > 0) ScaleLevels(instrument, own / heard);
}

}  // namespace core
