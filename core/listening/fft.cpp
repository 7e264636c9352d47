/*
 * Computes a forward Fourier transform inside the caller's vector. Reordering comes first so that
 * each pass finds its pairs at fixed distances and can overwrite them without a second buffer. A
 * single value passes through unchanged.
 */
#include "core/listening/fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace core {

void Fft(std::vector<std::complex<double>>& data) {
    const std::size_t n = data.size();
    if (n == 0 || (n & (n - 1)) != 0) throw std::invalid_argument("the FFT needs a power-of-two length");

    // Iterative radix 2: the samples in bit-reversed order, then log2(n) passes of butterflies.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        // Adds one to j from the top bit down, so j stays the bit reversal of i: for n = 8, i = 1,
        // 2, 3 gives j = 4, 2, 6.
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Each pair is met twice, and swapping both times would undo the exchange.
        if (i < j) std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> twiddle(1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                // Both inputs are taken before either result is stored, as the results go back
                // into the same two places.
                const std::complex<double> even = data[start + k];
                const std::complex<double> odd = data[start + k + length / 2] * twiddle;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                twiddle *= step;
            }
        }
    }
}

}  // namespace core
