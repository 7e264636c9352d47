/*
 * Scales an SFX's volume levels by an instrument's envelope and, where it can, turns the
 * envelope's loop into the SFX's own. ShapeByEnvelope asks ValueAt for the envelope at each step's
 * tick. The levels are changed in place, so a second call would shape them twice.
 */
#include "core/cart/voice_envelope.h"

#include <algorithm>
#include <cmath>

namespace core {

namespace {

// Straight lines between the points: from 64 at tick 0 to 0 at tick 10, tick 5 gives 32. Outside
// the points the nearest end's value holds. There must be at least one point, and their ticks must
// not go down.
double ValueAt(const VoiceEnvelope& envelope, double ticks) {
    const auto& points = envelope.points;
    if (envelope.sustain >= 0 && envelope.sustain < static_cast<int>(points.size()))
        ticks = std::min(ticks, points[static_cast<std::size_t>(envelope.sustain)].ticks);
    if (ticks <= points.front().ticks) return points.front().value;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (ticks <= points[i].ticks) {
            const EnvelopeAt& a = points[i - 1];
            const EnvelopeAt& b = points[i];
            const double span = b.ticks - a.ticks;
            return span <= 0 ? b.value : a.value + (b.value - a.value) * (ticks - a.ticks) / span;
        }
    return points.back().value;
}

}  // namespace

void ShapeByEnvelope(const VoiceEnvelope& envelope, Instrument& instrument) {
    if (envelope.points.empty()) return;
    // Speed 0 gives 1 tick per step and -3 gives 4; the speed must be below 1, as the ticks are
    // divided by this later.
    const int stepTicks = 1 - instrument.sfxSpeed;
    for (int step = 0; step < kSfxSteps; ++step) {
        const double value = std::clamp(ValueAt(envelope, step * stepTicks), 0.0, 64.0);
        auto& level = instrument.levels[static_cast<std::size_t>(step)];
        // 64 leaves a level as it is; level 15 at value 32 is 7.5, rounded to 8.
        level = static_cast<std::uint8_t>(std::lround(level * value / 64.0));
    }
    if (envelope.sustain >= 0 || envelope.loopFirst < 0 || !instrument.holds || instrument.volumeLoopSize > 0) return;
    const auto stepOf = [&](int point) {
        return static_cast<int>(std::lround(envelope.points[static_cast<std::size_t>(point)].ticks / stepTicks));
    };
    const int first = stepOf(envelope.loopFirst);
    const int size = stepOf(envelope.loopLast) - first;
    // With 2 ticks per step, a loop from tick 8 to 20 starts at step 4 and lasts 6. One so short
    // that both ends round to the same step has size 0 and sets no loop.
    if (first <= 15 && size >= 1 && size <= 15) {
        instrument.volumeLoopStart = first;
        instrument.volumeLoopSize = size;
    }
}

}  // namespace core
