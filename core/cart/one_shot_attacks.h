// one_shot_attacks.h: the noisy hits inside a one-shot sample (the hi-hats and snares of a drum
// loop, say), which its SFX plays as a tick of TIC-80's noise over its tone.
#pragma once
#include <cstdint>
#include <vector>

namespace core {

// The SFX steps (bit s for step s, steps of `ticksPerStep` 60 Hz ticks of `bytesPerTick` bytes
// each, from the sample's start) where a noisy hit starts inside the one-shot `data`:
// - a hit: a step whose bytes' log-compressed spectrum rises over the step's before (the spectral
//   flux the listening figures hear) at least 8 times as much as the median step of the sample,
//   the most of its neighbours, and 8 ticks (133 ms) or more after the note's start, so that it is
//   a sound of its own and not the note's attack;
// - noisy: the step's bytes sound like noise, as a noise sample is told (spectral flatness from
//   0.45, or from 0.2 while they change sign 0.25 times a byte).
// A tone cannot play such a hit (its level barely moves, as the hit is quiet beside the drum before
// it, but bright), and it is most of what a listener hears of a drum loop's rhythm.
std::uint32_t NoisyHitSteps(const std::vector<std::int8_t>& data, double bytesPerTick, int ticksPerStep);

}  // namespace core
