// spectrum.h: a small real FFT for measuring samples (their spectra and their self-similarity).
#pragma once
#include <complex>
#include <vector>

namespace core {

// The spectrum of `signal`, whose size must be a power of two of at least 2: bins 0..size/2,
// unscaled (bin k is the sum of signal[n] x e^(-2 pi i k n / size)).
std::vector<std::complex<double>> RealSpectrum(std::vector<double> signal);

// The signal of `size` points (a power of two of at least 2) whose RealSpectrum is `bins`
// (size/2 + 1 of them): the inverse, scaled by 1/size, so RealSignal(RealSpectrum(x), n) is x.
std::vector<double> RealSignal(const std::vector<std::complex<double>>& bins, int size);

}  // namespace core
