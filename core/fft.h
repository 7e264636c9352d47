// fft.h: the discrete Fourier transform of blocks whose length is a power of two, complex and real.
#pragma once
#include <complex>
#include <vector>

namespace core {

// Transforms `data` in place: X[k] = sum over n of x[n] e^(-2 pi i k n / N), unscaled.
// Throws std::invalid_argument when the length is not a power of two.
void Fft(std::vector<std::complex<double>>& data);

// The backward transform in place: x[n] = sum over k of X[k] e^(+2 pi i k n / N), unscaled, so
// InverseFft after Fft gives N times the block. Throws as Fft does.
void InverseFft(std::vector<std::complex<double>>& data);

// The spectrum of `signal`, whose size must be a power of two of at least 2: bins 0..size/2,
// unscaled (bin k is the sum of signal[n] x e^(-2 pi i k n / size)). Throws std::invalid_argument.
std::vector<std::complex<double>> RealSpectrum(std::vector<double> signal);

// The signal of `size` points (a power of two of at least 2) whose RealSpectrum is `bins`
// (size/2 + 1 of them): the inverse, scaled by 1/size, so RealSignal(RealSpectrum(x), n) is x.
// Throws std::invalid_argument.
std::vector<double> RealSignal(const std::vector<std::complex<double>>& bins, int size);

}  // namespace core
