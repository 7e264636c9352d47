#include "core/fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace core {

namespace {

using Complex = std::complex<double>;

bool IsPowerOfTwo(std::size_t n) { return n >= 1 && (n & (n - 1)) == 0; }

// In place, iterative radix 2: the values in bit-reversed order, then log2(n) passes of
// butterflies; `sign` -1 forward, +1 backward (unscaled). The length is a power of two.
void Transform(std::vector<Complex>& values, int sign) {
    const std::size_t n = values.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(values[i], values[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = sign * 2 * std::numbers::pi / static_cast<double>(length);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t from = 0; from < n; from += length) {
            Complex turn(1, 0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const Complex even = values[from + k];
                const Complex odd = values[from + k + length / 2] * turn;
                values[from + k] = even + odd;
                values[from + k + length / 2] = even - odd;
                turn *= step;
            }
        }
    }
}

void CheckLength(const std::vector<Complex>& data) {
    if (!IsPowerOfTwo(data.size())) throw std::invalid_argument("the FFT needs a power-of-two length");
}

// e^(sign x 2 pi i k / size)
Complex Twiddle(std::size_t k, std::size_t size, int sign) {
    const double angle = sign * 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    return {std::cos(angle), std::sin(angle)};
}

}  // namespace

void Fft(std::vector<Complex>& data) {
    CheckLength(data);
    Transform(data, -1);
}

void InverseFft(std::vector<Complex>& data) {
    CheckLength(data);
    Transform(data, 1);
}

// The even points as real parts and the odd ones as imaginary parts of one transform of half the
// size, whose bins are then pulled apart into the spectra of the two halves and joined: bins k and
// half - k come from the same two packed bins, so they are worked out in place, in pairs.
std::vector<Complex> RealSpectrum(std::vector<double> signal) {
    const std::size_t size = signal.size();
    if (size < 2 || !IsPowerOfTwo(size)) throw std::invalid_argument("RealSpectrum: size not a power of two");
    const std::size_t half = size / 2;
    std::vector<Complex> bins(half + 1);
    for (std::size_t n = 0; n < half; ++n) bins[n] = {signal[2 * n], signal[2 * n + 1]};
    bins.pop_back();
    Fft(bins);
    const Complex first = bins[0];
    bins.push_back({first.real() - first.imag(), 0});
    bins[0] = {first.real() + first.imag(), 0};
    // Bin k of the whole from packed bins a = Z[k] and b = Z[half - k]; turn = e^(-2 pi i k / size).
    const auto join = [](Complex a, Complex b, Complex turn) {
        const Complex even = 0.5 * (a + std::conj(b));
        const Complex odd = Complex(0, -0.5) * (a - std::conj(b));
        return even + turn * odd;
    };
    const Complex step = Twiddle(1, size, -1);
    Complex turn = step;
    for (std::size_t k = 1; k <= half / 2; ++k, turn *= step) {
        const Complex a = bins[k];
        const Complex b = bins[half - k];
        bins[k] = join(a, b, turn);
        bins[half - k] = join(b, a, -std::conj(turn));  // e^(-2 pi i (half - k) / size)
    }
    return bins;
}

std::vector<double> RealSignal(const std::vector<Complex>& bins, int size) {
    const std::size_t n = static_cast<std::size_t>(size);
    if (size < 2 || !IsPowerOfTwo(n) || bins.size() != n / 2 + 1)
        throw std::invalid_argument("RealSignal: size not a power of two or bins not size/2 + 1");
    const std::size_t half = n / 2;
    std::vector<Complex> packed(half);
    const Complex step = Twiddle(1, n, 1);
    Complex turn(1, 0);
    for (std::size_t k = 0; k < half; ++k, turn *= step) {
        const Complex a = bins[k];
        const Complex b = std::conj(bins[half - k]);
        const Complex even = 0.5 * (a + b);
        const Complex odd = 0.5 * (a - b) * turn;
        packed[k] = even + Complex(0, 1) * odd;
    }
    InverseFft(packed);
    std::vector<double> signal(n);
    for (std::size_t m = 0; m < half; ++m) {
        signal[2 * m] = packed[m].real() / static_cast<double>(half);
        signal[2 * m + 1] = packed[m].imag() / static_cast<double>(half);
    }
    return signal;
}

}  // namespace core
