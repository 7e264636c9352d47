#include "core/random.h"

#include <chrono>

namespace core {

void Random::Seed(std::uint32_t seed) { m_engine.seed(seed); }

int Random::Draw(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_engine); }

Random& SharedRandom() {
    static Random shared;
    return shared;
}

std::uint32_t MillisecondTicks() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace core
