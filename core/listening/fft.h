// fft.h: the discrete Fourier transform of a block whose length is a power of two.
#pragma once
#include <complex>
#include <vector>

namespace core {

// Transforms `data` in place: X[k] = sum over n of x[n] e^(-2 pi i k n / N), unscaled.
// Throws std::invalid_argument when the length is not a power of two.
void Fft(std::vector<std::complex<double>>& data);

}  // namespace core
