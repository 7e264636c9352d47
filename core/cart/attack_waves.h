// attack_waves.h: the waves a song's spare room among TIC-80's 16 gives to its notes' attacks.
#pragma once
#include <vector>

#include "core/cart/instruments.h"

namespace core {

// For each instrument, given most used first with its `notes`, the index in `sharing.waves` of
// the wave its first SFX steps play, or -1 (its own wave throughout). Only an instrument that
// plays its own wave (`own`, and not a nearer one past 16) and whose attack's partials lie at
// least kAttackDifference from its wave's gets one: by its notes times that difference, most
// first, each a wave already there when equal to one, else a wave added while `sharing` holds
// fewer than `room`, so no body's wave is ever given up for an attack.
std::vector<int> ShareAttackWaves(WaveSharing& sharing, const std::vector<const Instrument*>& instruments,
                                  const std::vector<int>& notes, const std::vector<bool>& own, int room);

// The instrument's attack steps' levels scaled by the strength of `played` (its body's wave as
// heard) over that of its attack wave, none above 15, so that its attack stays as loud; a step of
// a noisy hit, which plays the noise, stays as it is.
void ScaleAttackLevels(Instrument& instrument, const Wave& played);

}  // namespace core
