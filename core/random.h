// random.h: the one process-wide source of random digits, and the millisecond clock that seeds it.
#pragma once
#include <cstdint>
#include <random>
#include <string>

namespace core {

// A seedable generator of uniform integers. The same seed always gives the same draws.
class Random {
public:
    void Seed(std::uint32_t seed);
    int Draw(int n);  // uniform from 0 to n - 1; n must be at least 1

private:
    std::mt19937 m_engine;
};

// The generator that the palette and waveform tools share.
Random& SharedRandom();

// The shared generator, seeded afresh from MillisecondTicks().
Random& ReseededSharedRandom();

// `count` lower-case hexadecimal digits, each drawn on its own.
std::string RandomHexDigits(Random& random, int count);

// Milliseconds since an arbitrary start (the system's monotonic clock), wrapping at 32 bits.
std::uint32_t MillisecondTicks();

}  // namespace core
