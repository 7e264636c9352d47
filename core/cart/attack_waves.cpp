/*
 * Picks waves for attack steps in two passes, gathering candidates and then serving them by gain,
 * and separately rescales attack levels. The first function appends to `sharing.waves` without
 * reordering it, so indices already in `waveOf` stay valid. The second changes only the levels of
 * the instrument passed in.
 */
#include "core/cart/attack_waves.h"

#include <algorithm>
#include <cmath>

#include "core/cart/sample_balance.h"
#include "core/tic/sound_facts.h"

namespace core {

namespace {

constexpr double kAttackDifference = 0.2;  // 1 - cosine of the partials' magnitudes: under it, one wave plays both

}  // namespace

std::vector<int> ShareAttackWaves(WaveSharing& sharing, const std::vector<const Instrument*>& instruments,
                                  const std::vector<int>& notes, const std::vector<bool>& own, int room) {
    std::vector<int> attackOf(instruments.size(), -1);
    std::vector<std::size_t> wanting;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        const Instrument& instrument = *instruments[i];
        if (instrument.attackSteps > 0 && instrument.attackDifference >= kAttackDifference && own[i] &&
            sharing.waves[sharing.waveOf[i]] == instrument.wave)
            wanting.push_back(i);
    }
    const auto gain = [&](std::size_t i) { return notes[i] * instruments[i]->attackDifference; };
    // 100 notes at difference 0.3 (30) go before 40 at 0.5 (20); ties keep the most used first.
    std::stable_sort(wanting.begin(), wanting.end(), [&](std::size_t a, std::size_t b) { return gain(a) > gain(b); });
    for (const std::size_t i : wanting) {
        const Wave& attack = instruments[i]->attackWave;
        // The search includes waves added by earlier turns, so equal attacks share one slot, even
        // once the room is full.
        const auto same = std::find(sharing.waves.begin(), sharing.waves.end(), attack);
        if (same != sharing.waves.end()) {
            attackOf[i] = static_cast<int>(same - sharing.waves.begin());
        } else if (static_cast<int>(sharing.waves.size()) < room) {
            attackOf[i] = static_cast<int>(sharing.waves.size());
            sharing.waves.push_back(attack);
        }
    }
    return attackOf;
}

void ScaleAttackLevels(Instrument& instrument, const Wave& played) {
    const double own = WaveStrength(instrument.attackWave), heard = WaveStrength(played);
    // A zero `own` would divide by zero below; the negated tests also catch NaN.
    if (!(own > 0) || !(heard > 0)) return;
    // At half the strength, level 8 becomes 4, while level 1 at a quarter rounds to 0 and is held
    // at 1, so no sounding step falls silent.
    for (int step = 0; step < instrument.attackSteps && step < kSfxSteps; ++step)
        if (instrument.levels[step] > 0 && !(instrument.noisyHits >> step & 1u))
            instrument.levels[step] = static_cast<std::uint8_t>(
                std::clamp<long>(std::lround(instrument.levels[step] * heard / own), 1, kTicFullVolume));
}

}  // namespace core
