#include "core/cart/pitch_ranges.h"

#include <algorithm>
#include <cmath>

#include "core/cart/instruments.h"
#include "core/tic/sound_facts.h"

namespace core {

namespace {

constexpr double kLongestSfxTicks = (kSfxSteps - 1) * 5.0;  // 29 steps at speed -4, the last one silent
constexpr int kDefaultPeriod = 428;

// Ticks at the period, not capped.
double TicksAt(const ModuleSample& sample, double period) {
    const double bytesPerSecond = kAmigaClock / (period * std::exp2(-sample.finetune / 96.0));
    return sample.data.size() / bytesPerSecond * kTicksPerSecond;
}

int Own(int ownPeriod) { return ownPeriod > 0 ? ownPeriod : kDefaultPeriod; }

}  // namespace

int PitchRangeOf(const ModuleSample& sample, int period, int ownPeriod) {
    if (sample.Looped() || sample.data.empty() || period <= 0) return 0;
    const double note = TicksAt(sample, period);
    const double sfx = TicksAt(sample, Own(ownPeriod));
    // Every moment of the sound (its peak, its decay, its end) comes `miss` of the way early or
    // late; within what an SFX plays, the latest of them by `shift` ticks.
    const double miss = std::abs(note - sfx) / note;
    const double shift = std::min(note, kLongestSfxTicks) * miss;
    if (miss <= kLengthTolerance || shift <= kUnheardTicks) return 0;
    return static_cast<int>(std::lround(kRangesPerOctave * std::log2(note / sfx)));
}

int RangePeriod(const ModuleSample& sample, int range, int ownPeriod) {
    const int own = Own(ownPeriod);
    if (range == 0 || sample.data.empty()) return own;
    return std::max(1, static_cast<int>(std::lround(own * std::exp2(double(range) / kRangesPerOctave))));
}

std::vector<RangeNotes> RangesPlayed(const std::vector<ModuleSample>& samples, const std::vector<std::map<int, int>>& periodsPerSample,
                                     const std::vector<int>& ownPeriods) {
    std::vector<RangeNotes> ranges;
    for (std::size_t index = 1; index < periodsPerSample.size() && index <= samples.size(); ++index) {
        const int sample = static_cast<int>(index);
        const std::map<int, int>& periods = periodsPerSample[index];
        const ModuleSample& data = samples[static_cast<std::size_t>(sample - 1)];
        std::map<int, int> notes;  // range, notes
        for (const auto& [period, count] : periods)
            if (const int range = PitchRangeOf(data, period, ownPeriods[static_cast<std::size_t>(sample - 1)]); range != 0)
                notes[range] += count;
        for (const auto& [range, count] : notes) ranges.push_back({sample, range, count});
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const RangeNotes& a, const RangeNotes& b) { return a.notes > b.notes; });
    return ranges;
}

}  // namespace core
