// lcg.h: a small deterministic generator for test data, the same on every platform.
#pragma once
#include <cstdint>

class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : m_state(seed) {}
    double Uniform() {  // in [0, 1)
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) / double(1 << 24);
    }

private:
    std::uint32_t m_state;
};
