// drum_loop.h: one-shot samples that hold more than one sound, as a drum loop does: a decaying
// low tone (a kick) with bursts of noise (hi-hats) or of a tone laid over it at chosen ticks.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/cart/samples.h"

namespace test_support {

// Bytes of a 60 Hz tick at period 428 (3,546,895 / 428 / 60).
constexpr double kDrumLoopBytesPerTick = 3546895.0 / 428.0 / 60.0;

enum class Hit { Noise, Tone };

struct LoopHit {
    double tick = 0;  // its start, in 60 Hz ticks at period 428
    Hit kind = Hit::Noise;
};

// `ticks` long at period 428: a 40-byte sine from 100 falling to a third every 4 ticks, and each
// hit a burst of 3 ticks falling from 80 to nothing over it (noise from a fixed sequence, or a
// 7-byte sine).
inline core::ModuleSample DrumLoop(double ticks, const std::vector<LoopHit>& hits) {
    const int size = static_cast<int>(ticks * kDrumLoopBytesPerTick);
    std::vector<double> sound(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        sound[static_cast<std::size_t>(i)] = 100 * std::exp(-i / (4 * kDrumLoopBytesPerTick)) * std::sin(2 * std::numbers::pi * i / 40.0);
    std::uint32_t state = 12345;
    for (const LoopHit& hit : hits) {
        const int from = static_cast<int>(hit.tick * kDrumLoopBytesPerTick);
        const int length = static_cast<int>(3 * kDrumLoopBytesPerTick);
        for (int i = 0; i < length && from + i < size; ++i) {
            state = state * 1103515245u + 12345u;
            const double noise = static_cast<double>((state >> 16) % 201) / 100.0 - 1.0;
            const double burst = hit.kind == Hit::Noise ? noise : std::sin(2 * std::numbers::pi * i / 7.0);
            sound[static_cast<std::size_t>(from + i)] += 80 * (1.0 - double(i) / length) * burst;
        }
    }
    core::ModuleSample sample;
    sample.volume = 64;
    sample.loopLength = 2;  // a one-shot
    sample.length = size;
    for (double x : sound) sample.data.push_back(static_cast<std::int8_t>(std::lround(std::clamp(x, -128.0, 127.0))));
    return sample;
}

}  // namespace test_support
