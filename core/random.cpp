/*
 * Draws digits from one process-wide Mersenne Twister that the palette and waveform tools share;
 * reseeding it from the clock restarts the sequence for every user of it.
 */
#include "core/random.h"

#include <chrono>

namespace core {

void Random::Seed(std::uint32_t seed) { m_engine.seed(seed); }

int Random::Draw(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_engine); }

Random& SharedRandom() {
    static Random shared;
    return shared;
}

Random& ReseededSharedRandom() {
    Random& shared = SharedRandom();
    // Two calls within the same millisecond get the same seed, and so the same draws.
    shared.Seed(MillisecondTicks());
    return shared;
}

std::string RandomHexDigits(Random& random, int count) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string digits;
    digits.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) digits += kHexDigits[random.Draw(16)];
    return digits;
}

std::uint32_t MillisecondTicks() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace core
