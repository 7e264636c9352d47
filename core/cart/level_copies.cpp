#include "core/cart/level_copies.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace core {

namespace {

constexpr int kLongestLoopStart = 15;  // a loop's start is four bits
constexpr int kSlowestTicksPerStep = 5;  // SFX speed -4
constexpr double kFadeUnits = 150.0;   // a fade of this loses the whole level in one tick (15ths per 10 ticks)

// Ticks from the note's start to where the fade reaches its floor.
double FadeEnd(const CopyShape& shape) {
    return shape.fadeFrom + kFadeUnits * (1.0 - shape.floor / double(kTicFullVolume)) / std::abs(shape.fade);
}

// A step's level under the fade, at the middle of the step; at least 1 while the fade leaves any.
void Fade(Instrument& instrument, const CopyShape& shape) {
    const int ticksPerStep = 1 - instrument.sfxSpeed;
    for (int step = 0; step < kSfxSteps; ++step) {
        const double ticks = (step + 0.5) * ticksPerStep;
        const double floor = shape.floor / double(kTicFullVolume);
        const double moved = std::abs(shape.fade) * std::max(0.0, ticks - shape.fadeFrom) / kFadeUnits;
        const double kept = shape.fade > 0 ? std::clamp(1.0 - moved, floor, 1.0) : std::clamp(floor + moved, floor, 1.0);
        // A step that still sounds keeps level 1 at least: the module's note is quiet there, not silent.
        const long level = std::lround(instrument.levels[step] * kept);
        instrument.levels[step] = static_cast<std::uint8_t>(instrument.levels[step] > 0 && kept > 0 ? std::max(1L, level) : level);
    }
}

// The envelope stepped more slowly, each new step at the old level of the tick in its middle (the
// earlier of two; a volume loop unrolled), when a fade reaches silence only after the 30 steps at the
// instrument's own speed; the slowest speed when none fits.
void SlowForFade(Instrument& instrument, const CopyShape& shape) {
    const int own = 1 - instrument.sfxSpeed;
    const double end = FadeEnd(shape);
    int ticksPerStep = own;
    while (ticksPerStep < kSlowestTicksPerStep && end > (kSfxSteps - 1) * ticksPerStep) ++ticksPerStep;
    if (ticksPerStep == own) return;
    const Instrument before = instrument;
    for (int step = 0; step < kSfxSteps; ++step) {
        // The tick in the middle of the new step (the earlier of two): the old step it falls in.
        const int tick = std::max(0, static_cast<int>(std::ceil((step + 0.5) * ticksPerStep - 1)));
        int old = std::min(kSfxSteps - 1, tick / own);
        const int loopEnd = before.volumeLoopStart + before.volumeLoopSize;
        if (before.volumeLoopSize > 0 && old >= loopEnd) old = before.volumeLoopStart + (old - before.volumeLoopStart) % before.volumeLoopSize;
        instrument.levels[step] = before.levels[old];
    }
    instrument.sfxSpeed = 1 - ticksPerStep;
    instrument.volumeLoopStart = 0;
    instrument.volumeLoopSize = 0;
    instrument.noisyHits = 0;  // its steps last longer now: the tone throughout
}

}  // namespace

Instrument ScaledInstrument(const Instrument& instrument, int scale) {
    Instrument scaled = instrument;
    for (auto& level : scaled.levels)
        level = static_cast<std::uint8_t>(std::min<long>(kTicFullVolume, std::lround(level * scale / double(kTicFullVolume))));
    return scaled;
}

std::optional<Instrument> ShapedInstrument(const Instrument& instrument, const CopyShape& shape) {
    Instrument shaped = ScaledInstrument(instrument, shape.scale);
    if (shape.fade != 0) {
        if (shape.delaySteps == 0) SlowForFade(shaped, shape);
        if (shaped.volumeLoopSize > 0 && shaped.volumeLoopStart * (1 - shaped.sfxSpeed) < FadeEnd(shape)) return std::nullopt;
        Fade(shaped, shape);
    }
    const int delay = std::clamp(shape.delaySteps, 0, kSfxSteps);
    if (delay == 0) return shaped;
    if (shaped.volumeLoopSize > 0) {
        if (shaped.volumeLoopStart + delay > kLongestLoopStart || shaped.volumeLoopStart + shaped.volumeLoopSize + delay > kSfxSteps)
            return std::nullopt;
        shaped.volumeLoopStart += delay;
    }
    std::copy_backward(shaped.levels.begin(), shaped.levels.end() - delay, shaped.levels.end());
    shaped.noisyHits = (shaped.noisyHits << delay) & ((1u << kSfxSteps) - 1);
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
    if (const auto found = m_numbers.find({sample, shape.delaySteps, shape.fade, shape.fadeFrom, shape.floor, shape.scale}); found != m_numbers.end())
        return Copy{found->second, shape};
    if (!Full()) {
        std::optional<Instrument> made = ShapedInstrument(base, shape);
        if (!made) return std::nullopt;
        const int number = m_first + static_cast<int>(m_made.size());
        m_numbers[{sample, shape.delaySteps, shape.fade, shape.fadeFrom, shape.floor, shape.scale}] = number;
        m_made.push_back(*made);
        return Copy{number, shape};
    }
    std::optional<Copy> nearest;
    int distance = shape.delaySteps == 0 && shape.fade == 0 ? std::abs(shape.scale - kTicFullVolume) : kTicFullVolume * kTicFullVolume;
    for (auto it = m_numbers.lower_bound({sample, shape.delaySteps, shape.fade, shape.fadeFrom, shape.floor, 0});
         it != m_numbers.end() && std::get<0>(it->first) == sample && std::get<1>(it->first) == shape.delaySteps &&
         std::get<2>(it->first) == shape.fade && std::get<3>(it->first) == shape.fadeFrom && std::get<4>(it->first) == shape.floor;
         ++it)
        if (std::abs(std::get<5>(it->first) - shape.scale) < distance) {
            distance = std::abs(std::get<5>(it->first) - shape.scale);
            nearest = Copy{it->second, {std::get<5>(it->first), shape.delaySteps, shape.fade, shape.fadeFrom, shape.floor}};
        }
    return nearest;
}

}  // namespace core
