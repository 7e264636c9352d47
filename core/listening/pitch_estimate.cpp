#include "core/listening/pitch_estimate.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "core/fft.h"

namespace core {

namespace {

std::size_t PowerOfTwoAtLeast(std::size_t n) {
    std::size_t size = 2;
    while (size < n) size *= 2;
    return size;
}

// r[t] = sum over j < window of x[j] x[j + t], for t = 0..lags, by one FFT of the signal and one of its first `window` samples.
std::vector<double> CrossCorrelation(const std::vector<double>& x, std::size_t window, std::size_t lags) {
    const std::size_t size = PowerOfTwoAtLeast(x.size() + window);
    std::vector<std::complex<double>> whole(size), head(size);
    for (std::size_t i = 0; i < x.size(); ++i) whole[i] = x[i];
    for (std::size_t i = 0; i < window; ++i) head[i] = x[i];
    Fft(whole);
    Fft(head);
    for (std::size_t k = 0; k < size; ++k) whole[k] *= std::conj(head[k]);
    InverseFft(whole);
    std::vector<double> r(lags + 1);
    for (std::size_t t = 0; t <= lags; ++t) r[t] = whole[t].real() / static_cast<double>(size);
    return r;
}

}  // namespace

PitchEstimate EstimatePitch(std::span<const float> signal, int sampleRate, double lowestHz, double highestHz) {
    const std::size_t n = signal.size();
    const auto longest = std::min<std::size_t>(n / 2, static_cast<std::size_t>(sampleRate / lowestHz) + 1);
    const auto shortest = std::max<std::size_t>(2, static_cast<std::size_t>(sampleRate / highestHz));
    if (longest < shortest + 2) return {};

    double mean = 0;
    for (const float v : signal) mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = signal[i] - mean;

    // d(t) = sum over j < window of (x[j] - x[j + t])^2 = E(0) + E(t) - 2 r(t), E(t) the energy of x[t .. t + window).
    const std::size_t window = n - longest;
    std::vector<double> energy(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) energy[i + 1] = energy[i] + x[i] * x[i];
    if (energy[n] <= 1e-9 * static_cast<double>(n)) return {};
    const std::vector<double> r = CrossCorrelation(x, window, longest);
    std::vector<double> normalised(longest + 1, 1.0);
    double running = 0;
    for (std::size_t t = 1; t <= longest; ++t) {
        const double d = std::max(0.0, energy[window] + (energy[t + window] - energy[t]) - 2 * r[t]);
        running += d;
        normalised[t] = running > 0 ? d * static_cast<double>(t) / running : 1.0;
    }

    std::size_t best = 0;
    for (std::size_t t = shortest; t < longest; ++t)
        if (normalised[t] < kPeriodThreshold) {
            while (t + 1 < longest && normalised[t + 1] < normalised[t]) ++t;
            best = t;
            break;
        }
    if (best == 0) {
        best = shortest;
        for (std::size_t t = shortest; t < longest; ++t)
            if (normalised[t] < normalised[best]) best = t;
    }
    // A minimum on the edge of the range is a period outside it.
    if (best <= shortest || best + 1 >= longest) return {0, normalised[best]};

    const double before = normalised[best - 1], at = normalised[best], after = normalised[best + 1];
    const double curve = before - 2 * at + after;
    const double shift = curve > 0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
    return {sampleRate / (static_cast<double>(best) + shift), at};
}

double Semitones(double hz) { return 69 + 12 * std::log2(hz / 440.0); }

}  // namespace core
