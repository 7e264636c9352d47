// square_cycle.h: the looped square that the small XM, S3M and IT modules of the tests play.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// One cycle of a square of `frames` frames, high then low, at 8-bit scale.
inline std::vector<std::int16_t> SquareCycle(int frames = 32, int high = 100) {
    std::vector<std::int16_t> data(static_cast<std::size_t>(frames), static_cast<std::int16_t>(high));
    std::fill(data.begin() + frames / 2, data.end(), static_cast<std::int16_t>(-high));
    return data;
}

}  // namespace test_support
