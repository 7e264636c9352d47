/*
 * Finds the steps of a one-shot where a noise-like sound bursts in, and returns them as a bit
 * mask. The sample is scaled to a common loudness and cut into SFX steps, and each step is turned
 * into a log-compressed spectrum, a flatness and a sign-change rate. The rise of each spectrum
 * over the one before gives a flux per step; a bit is set where that flux stands out from the
 * sample's median and the step itself is noisy.
 */
#include "core/cart/one_shot_attacks.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/fft.h"
#include "core/tic/cart_model.h"

namespace core {

namespace {

constexpr double kHitFlux = 8.0;       // times the median step's flux
constexpr double kFirstHitTicks = 8;   // ticks after the note's start before a hit of its own
constexpr double kNoiseFlatness = 0.45;
constexpr double kRoughFlatness = 0.2;
constexpr double kRoughCrossings = 0.25;
constexpr int kShortestWindow = 8;     // bytes

// The smallest power of two from 2 up that holds n: a window of 139 bytes gets 256 points, the
// rest staying zero.
int PowerOfTwoFrom(int n) {
    int size = 2;
    while (size < n) size *= 2;
    return size;
}

// What one step's bytes hold: their spectrum (log-compressed), how flat it is, and how often they
// change sign.
struct StepSound {
    std::vector<double> compressed;
    double flatness = 0;
    double crossings = 0;
    bool sounds = false;
};

StepSound SoundOf(const std::vector<std::int8_t>& data, long from, int window, double gain) {
    StepSound step;
    const long size = static_cast<long>(data.size());
    std::vector<std::complex<double>> spectrum(static_cast<std::size_t>(PowerOfTwoFrom(window)));
    int signChanges = 0;
    for (int i = 0; i < window && from + i < size; ++i) {
        const double x = data[static_cast<std::size_t>(from + i)] * gain;
        step.sounds |= x != 0;
        // A Hann window fades both ends of the step, so that the cut itself does not spread energy
        // over the bins and pass for noise.
        spectrum[static_cast<std::size_t>(i)] = x * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / window));
        if (i > 0 && (data[static_cast<std::size_t>(from + i)] < 0) != (data[static_cast<std::size_t>(from + i - 1)] < 0)) ++signChanges;
    }
    step.crossings = double(signChanges) / window;
    Fft(spectrum);
    step.compressed.resize(spectrum.size() / 2 + 1);
    for (std::size_t k = 0; k < step.compressed.size(); ++k) step.compressed[k] = std::log1p(std::abs(spectrum[k]));
    // Flatness over all but the lowest 32nd of the band (DC and the hum under a drum's body).
    const std::size_t low = std::max<std::size_t>(1, step.compressed.size() / 32);
    double logSum = 0;
    double sum = 0;
    for (std::size_t k = low; k < step.compressed.size(); ++k) {
        // The small addend keeps the logarithm finite for an empty bin.
        const double power = std::norm(spectrum[k]) + 1e-12;
        logSum += std::log(power);
        sum += power;
    }
    const double bins = double(step.compressed.size() - low);
    // Geometric mean over arithmetic mean of the power: near 1 for an even spectrum, near 0 when a
    // few bins hold it all.
    step.flatness = step.sounds ? std::exp(logSum / bins) / (sum / bins) : 0;
    return step;
}

}  // namespace

std::uint32_t NoisyHitSteps(const std::vector<std::int8_t>& data, double bytesPerTick, int ticksPerStep) {
    const long size = static_cast<long>(data.size());
    const double bytesPerStep = bytesPerTick * ticksPerStep;
    if (size == 0 || !(bytesPerStep > 0)) return 0;
    double squares = 0;
    for (std::int8_t byte : data) squares += double(byte) * byte;
    if (squares <= 0) return 0;
    // The log compression is not proportional to level, so without this scaling to an RMS of 1 a
    // quiet sample would show less flux than a loud one.
    const double gain = 1.0 / std::sqrt(squares / double(size));  // as the figures scale a rendering
    const int window = std::max(kShortestWindow, static_cast<int>(std::lround(bytesPerStep)));

    // The last step is the SFX's silent end.
    std::vector<StepSound> steps;
    std::vector<double> flux(kSfxSteps - 1, 0.0);
    for (int step = 0; step + 1 < kSfxSteps; ++step) {
        const long from = std::lround(step * bytesPerStep);
        if (from >= size) break;
        steps.push_back(SoundOf(data, from, window, gain));
        if (step > 0)
            for (std::size_t k = 0; k < steps[step].compressed.size(); ++k)
                flux[step] += std::max(0.0, steps[step].compressed[k] - steps[step - 1].compressed[k]);
    }
    std::vector<double> sounding;
    // Silent steps stay out, as their zero flux would pull the median down and let ordinary steps
    // pass for hits.
    for (std::size_t step = 1; step < steps.size(); ++step)
        if (steps[step].sounds) sounding.push_back(flux[step]);
    if (sounding.empty()) return 0;
    std::nth_element(sounding.begin(), sounding.begin() + static_cast<long>(sounding.size() / 2), sounding.end());
    const double median = sounding[sounding.size() / 2];

    std::uint32_t hits = 0;
    for (int step = 1; step < static_cast<int>(steps.size()); ++step) {
        const double next = step + 1 < static_cast<int>(steps.size()) ? flux[step + 1] : 0.0;
        // Of equal neighbours the earlier step wins. With 3 ticks a step, step 2 (6 ticks) is too
        // early and step 3 (9 ticks) can count.
        const bool hit = flux[step] >= kHitFlux * median && flux[step] > flux[step - 1] && flux[step] >= next &&
                         step * ticksPerStep >= kFirstHitTicks;
        const StepSound& sound = steps[step];
        const bool noisy = sound.flatness >= kNoiseFlatness || (sound.flatness >= kRoughFlatness && sound.crossings >= kRoughCrossings);
        if (hit && noisy) hits |= 1u << step;
    }
    return hits;
}

}  // namespace core
