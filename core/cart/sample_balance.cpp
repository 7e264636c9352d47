#include "core/cart/sample_balance.h"

#include <algorithm>
#include <cmath>

#include "core/tic/sound_facts.h"

namespace core {

namespace {

constexpr int kStretchBytes = 256;  // about two 60 Hz ticks at period 428: a sample's stretch when its rate is not known
constexpr double kHeardSeconds = 0.020;  // the stretch the ear weighs a note's loudness by
constexpr int kLeastStretch = 16;
constexpr double kAttackSeconds = 0.060;  // a note's loudness is heard from its start, over this long
constexpr double kFullScale = 128.0;
constexpr double kWaveMiddle = 7.5;  // half of TIC-80's wave range 0..15
constexpr double kFewNotes = 0.05;   // samples stronger than the full level play at most this share of the notes

// The root mean square of the wave's points about their mean, over that of a full-range square.
double WaveStrength(const Wave& wave) {
    double mean = 0;
    for (const std::uint8_t point : wave) mean += point;
    mean /= kWavePoints;
    double squares = 0;
    for (const std::uint8_t point : wave) squares += (point - mean) * (point - mean);
    return std::sqrt(squares / kWavePoints) / kWaveMiddle;
}

// The bytes of the stretch heard at a period's rate: 20 ms of the sample as a note at `period`
// plays it; kStretchBytes when the period is not known.
int StretchBytes(int period) {
    if (period <= 0) return kStretchBytes;
    return std::max(kLeastStretch, static_cast<int>(std::lround(kAmigaClock / period * kHeardSeconds)));
}

// The root mean square of the instrument's envelope over its loudest 20 ms in a note's first
// 60 ms, each step lasting 1 - speed ticks, over its loudest step: how much of its loudest level
// the start of a note is heard at (a drum's first step of a tick and its quieter second share the
// ear's 20 ms; a swell starts below its loudest). 1 for an envelope silent there.
double EnvelopeHeard(const Instrument& instrument) {
    const int ticksPerStep = 1 - instrument.sfxSpeed;
    constexpr int kSlices = 60;  // of a tick, 1 / 3600 s each
    const int heardSlices = static_cast<int>(std::lround(kHeardSeconds * kTicksPerSecond * kSlices));
    const std::size_t attackSlices = static_cast<std::size_t>(std::lround(kAttackSeconds * kTicksPerSecond * kSlices));
    std::vector<double> slices;
    int loudest = 0;
    for (const std::uint8_t level : instrument.levels) {
        loudest = std::max<int>(loudest, level);
        for (int i = 0; i < ticksPerStep * kSlices; ++i) slices.push_back(level);
    }
    if (loudest == 0 || static_cast<int>(slices.size()) < heardSlices) return 1.0;
    double best = 0, squares = 0;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        squares += slices[i] * slices[i];
        if (i >= static_cast<std::size_t>(heardSlices)) squares -= slices[i - heardSlices] * slices[i - heardSlices];
        if (i + 1 >= static_cast<std::size_t>(heardSlices) && i < attackSlices) best = std::max(best, squares);
    }
    return best > 0 ? std::sqrt(best / heardSlices) / loudest : 1.0;
}

}  // namespace

double SampleStrength(const ModuleSample& sample, const Instrument& instrument, int period) {
    const int end = sample.Looped() ? sample.LoopEnd() : static_cast<int>(sample.data.size());
    if (end <= 0) return 0;
    // The bytes as a note plays them: a looped sample's loop goes on after its end, so that a
    // stretch reaching past the end holds the loop again, not silence or the attack alone.
    const int loopStart = sample.Looped() ? sample.loopStart : 0;
    const int stretch = StretchBytes(period);
    // A one-shot shorter than a stretch is heard over the stretch, silent after its end: a
    // sound of a few milliseconds is weaker than a tone as loud.
    const int played = sample.Looped() ? std::max(end, loopStart + 2 * stretch) : std::max(end, period > 0 ? stretch : 0);
    const auto byteAt = [&](int i) {
        if (i >= end && !sample.Looped()) return 0.0;
        return double(sample.data[static_cast<std::size_t>(i < end ? i : loopStart + (i - loopStart) % (end - loopStart))]);
    };
    // With the period known, the stretches of a note's first 60 ms, as its envelope is weighed.
    double loudest = 0;
    const int attack = period > 0 ? static_cast<int>(std::lround(kAmigaClock / period * kAttackSeconds)) : played;
    for (int from = 0; from < played && from + stretch <= std::max(attack, stretch); from += std::max(1, stretch / 4)) {
        const int to = std::min(played, from + stretch);
        double sum = 0, squares = 0;
        for (int i = from; i < to; ++i) {
            sum += byteAt(i);
            squares += byteAt(i) * byteAt(i);
        }
        const double mean = sum / (to - from);  // about the stretch's mean, as TIC-80's wave is
        loudest = std::max(loudest, squares / (to - from) - mean * mean);
        if (to == played) break;
    }
    const double wave = instrument.noise ? 1.0 : WaveStrength(instrument.wave);
    return std::sqrt(loudest) / kFullScale / (wave > 0.05 ? wave : 1.0) / (period > 0 ? EnvelopeHeard(instrument) : 1.0);
}

std::vector<double> BalanceScales(const std::vector<ModuleSample>& samples, const std::vector<int>& notes,
                                  const std::vector<Instrument>& instruments, const std::vector<int>& periods) {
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
            strength[i] = SampleStrength(samples[i], instruments[i], i < periods.size() ? periods[i] : 0);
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
