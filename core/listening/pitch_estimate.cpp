/*
 * Turns a mono stretch into a period by comparing it with shifted copies of itself, then turns
 * that period into the note heard by looking at its partials. EstimatePitch gets its lag products
 * from CrossCorrelation in one pass and returns the frequency of the lag it chooses. That
 * frequency is what PitchHeard starts from, and it may multiply it after measuring partials in a
 * PartialSpectrum; PartialStrengths hands the same measurements straight to a caller. No state
 * outlives a call, and a frequency of 0 comes out of PitchHeard unchanged.
 */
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

// r[t] = sum over j < window of x[j] x[j + t], for t = 0..lags (window + lags at most x's size):
// the signal and its first `window` samples go into one complex transform (as real and imaginary
// parts), whose spectra are pulled apart and multiplied; with j + t inside x, no product wraps
// round a transform as long as x.
std::vector<double> CrossCorrelation(const std::vector<double>& x, std::size_t window, std::size_t lags) {
    const std::size_t size = PowerOfTwoAtLeast(x.size());
    std::vector<std::complex<double>> packed(size);
    for (std::size_t i = 0; i < x.size(); ++i) packed[i] = {x[i], i < window ? x[i] : 0.0};
    Fft(packed);
    std::vector<std::complex<double>> product(size);
    for (std::size_t k = 0; k < size; ++k) {
        // The modulo pairs bin 0 with itself; without it k = 0 would read one past the end.
        const std::complex<double> a = packed[k], b = std::conj(packed[(size - k) % size]);
        const std::complex<double> whole = 0.5 * (a + b);
        const std::complex<double> head = std::complex<double>(0, -0.5) * (a - b);
        // Conjugating the head's spectrum makes this a correlation (head[j] with x[j + t]) and not
        // a convolution.
        product[k] = whole * std::conj(head);
    }
    InverseFft(product);
    std::vector<double> r(lags + 1);
    for (std::size_t t = 0; t <= lags; ++t) r[t] = product[t].real() / static_cast<double>(size);
    return r;
}

}  // namespace

PitchEstimate EstimatePitch(std::span<const float> signal, int sampleRate, double lowestHz, double highestHz) {
    const std::size_t n = signal.size();
    // At 44,100 Hz and the default 40 to 8000 Hz the lags run from 5 to 1103, if the stretch has
    // at least 2206 samples; a shorter one lowers the upper end to half its length.
    const auto longest = std::min<std::size_t>(n / 2, static_cast<std::size_t>(sampleRate / lowestHz) + 1);
    const auto shortest = std::max<std::size_t>(2, static_cast<std::size_t>(sampleRate / highestHz));
    // An empty signal leaves here too, before the mean divides by n.
    if (longest < shortest + 2) return {};

    double mean = 0;
    for (const float v : signal) mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = signal[i] - mean;

    // d(t) = sum over j < window of (x[j] - x[j + t])^2 = E(0) + E(t) - 2 r(t), E(t) the energy of x[t .. t + window).
    const std::size_t window = n - longest;
    // Running sums of squares, so the energy of any stretch [t, t + window) is one subtraction and
    // the difference at each lag costs no second loop.
    std::vector<double> energy(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) energy[i + 1] = energy[i] + x[i] * x[i];
    // A mean square up to 1e-9 about the mean counts as silence; going on would measure the period
    // of rounding noise.
    if (energy[n] <= 1e-9 * static_cast<double>(n)) return {};
    const std::vector<double> r = CrossCorrelation(x, window, longest);
    std::vector<double> normalised(longest + 1, 1.0);
    double running = 0;
    for (std::size_t t = 1; t <= longest; ++t) {
        // Rounding can bring the difference of a perfectly periodic signal slightly under 0, hence
        // the floor.
        const double d = std::max(0.0, energy[window] + (energy[t + window] - energy[t]) - 2 * r[t]);
        running += d;
        // Each difference is divided by the mean of those up to its lag, so lag 1 reads 1 and
        // short lags do not win merely because neighbouring samples are alike. The sum has to
        // start at lag 1, although the search starts at `shortest`.
        normalised[t] = running > 0 ? d * static_cast<double>(t) / running : 1.0;
    }

    std::size_t best = 0;
    // The first dip under the threshold wins, followed down to its bottom, even if a later one is
    // deeper: a period of 100 samples dips again at 200 and 300, and taking the lowest of all
    // could land an octave or more too low.
    for (std::size_t t = shortest; t < longest; ++t)
        if (normalised[t] < kPeriodThreshold) {
            while (t + 1 < longest && normalised[t + 1] < normalised[t]) ++t;
            best = t;
            break;
        }
    // Lags start at 2 or more, so 0 can only mean that no dip was deep enough. The lowest value is
    // then taken, the shorter lag on a tie, and the caller judges it by its aperiodicity.
    if (best == 0) {
        best = shortest;
        for (std::size_t t = shortest; t < longest; ++t)
            if (normalised[t] < normalised[best]) best = t;
    }
    // A minimum on the edge of the range is a period outside it.
    if (best <= shortest || best + 1 >= longest) return {0, normalised[best]};

    // The vertex of a parabola through the three values places the period between samples: 0.10,
    // 0.02 and 0.06 around lag 100 give a curve of 0.12 and a shift of 0.17, so 440.3 Hz at 44,100
    // Hz instead of 441. The aperiodicity returned stays that of the whole lag.
    const double before = normalised[best - 1], at = normalised[best], after = normalised[best + 1];
    const double curve = before - 2 * at + after;
    const double shift = curve > 0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
    return {sampleRate / (static_cast<double>(best) + shift), at};
}

namespace {

// The magnitudes of a Hann-windowed spectrum of a signal, and the strength of a partial in it.
class PartialSpectrum {
public:
    PartialSpectrum(std::span<const float> signal, int sampleRate) {
        // A single sample would divide by zero in the window; the spectrum stays empty and every
        // strength reads 0.
        if (signal.size() < 2) return;
        // Zero padding to at least 4096 keeps the bins narrow for short stretches: 10.8 Hz at
        // 44,100 Hz.
        const std::size_t size = PowerOfTwoAtLeast(std::max<std::size_t>(signal.size(), 4096));
        std::vector<double> windowed(size, 0.0);
        for (std::size_t i = 0; i < signal.size(); ++i)
            windowed[i] = signal[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(signal.size() - 1)));
        const std::vector<std::complex<double>> spectrum = RealSpectrum(std::move(windowed));
        m_magnitudes.resize(spectrum.size());
        for (std::size_t k = 0; k < spectrum.size(); ++k) m_magnitudes[k] = std::abs(spectrum[k]);
        m_binHz = double(sampleRate) / double(size);
        // Has to come last, since Highest reads the magnitudes and the bin width set above.
        m_strongest = Highest(30, 5000);
    }

    // The partial at `hz` against the strongest, 0 in silence.
    double Strength(double hz) const {
        return m_strongest > 0 ? Highest(hz * 0.97, hz * 1.03) / m_strongest : 0;
    }

private:
    double Highest(double fromHz, double toHz) const {
        if (m_magnitudes.empty()) return 0;
        // Rounded outwards so that a narrow band still covers a bin, and never bin 0, which holds
        // the offset. A band past the spectrum's end has from > to and gives 0.
        const auto from = static_cast<std::size_t>(std::max(1.0, std::floor(fromHz / m_binHz)));
        const auto to = std::min(m_magnitudes.size() - 1, static_cast<std::size_t>(std::ceil(toHz / m_binHz)));
        double highest = 0;
        for (std::size_t k = from; k <= to; ++k) highest = std::max(highest, m_magnitudes[k]);
        return highest;
    }

    std::vector<double> m_magnitudes;
    double m_binHz = 1;
    double m_strongest = 0;
};

}  // namespace

std::vector<double> PartialStrengths(std::span<const float> signal, int sampleRate, double hz, int count) {
    std::vector<double> strengths(static_cast<std::size_t>(std::max(0, count)), 0.0);
    if (hz <= 0) return strengths;
    const PartialSpectrum spectrum(signal, sampleRate);
    for (std::size_t k = 0; k < strengths.size(); ++k) strengths[k] = spectrum.Strength(hz * double(k + 1));
    return strengths;
}

HeardPitch PitchHeard(std::span<const float> signal, int sampleRate, double periodHz) {
    HeardPitch heard{periodHz, false};
    if (periodHz <= 0) return heard;
    const PartialSpectrum spectrum(signal, sampleRate);
    const auto strengths = [&](double hz) {
        std::vector<double> of(kPartialsLookedAt);
        for (std::size_t k = 0; k < of.size(); ++k) of[k] = spectrum.Strength(hz * double(k + 1));
        return of;
    };
    // A hum of 0.1 at 110 Hz under partials of 1 at 220 Hz and 0.5 at 440 Hz has 0.01 of 1.26
    // outside the multiples of 2, under 5 %, so the note moves to 220 Hz and is measured afresh.
    // Each round at least doubles the frequency below a fixed ceiling, so the loop ends; silence
    // stops it at once.
    for (bool shortened = true; shortened;) {
        shortened = false;
        const std::vector<double> partials = strengths(heard.hz);
        double total = 0;
        for (const double p : partials) total += p * p;
        for (const int divisor : {2, 3}) {
            double apart = 0;
            for (std::size_t k = 0; k < partials.size(); ++k)
                if ((k + 1) % divisor != 0) apart += partials[k] * partials[k];
            if (total > 0 && apart < kFaintShare * total && heard.hz * divisor < sampleRate / 8.0) {
                heard.hz *= divisor;
                shortened = true;
                break;
            }
        }
    }
    const std::vector<double> partials = strengths(heard.hz);
    // Notes at 220 and 330 Hz repeat at 110 Hz: neither divisor leaves little enough out, partial
    // 1 is missing and partial 2 is the first strong one, giving 220 Hz. With none strong enough
    // the frequency stays.
    const auto lowest = std::find_if(partials.begin(), partials.end(), [](double p) { return p >= kLeastFundamental; });
    if (lowest != partials.end()) heard.hz *= double(lowest - partials.begin() + 1);
    heard.partialAbove = heard.hz > periodHz;
    return heard;
}

// `hz` must be above 0, so an estimate without a period has to be sorted out first.
double Semitones(double hz) { return 69 + 12 * std::log2(hz / 440.0); }

}  // namespace core
