/*
 * Measures how strongly a sample, or a wave played as a tone, sounds each of the 12 pitch classes,
 * and nudges a wave's points until its classes come nearer to a target. A sample is measured from
 * the spectrum peaks of several frames; a wave from its own partials, through HeardPartials and
 * ClassesOf. The fit changes one point by one level at a time, keeps a change that raises the
 * cosine with the target, and returns the wave it was given unless the total gain is clear. Only
 * the proportions between classes matter, as Cosine ignores scale.
 */
#include "core/cart/wave_fit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "core/fft.h"

namespace core {

namespace {

constexpr int kFrame = 1024;           // bytes in each spectrum of the sample
constexpr int kHop = 512;             // bytes from one frame to the next, or further apart to
constexpr int kMostFrames = 16;        // spread at most this many over the half second
constexpr double kHeardSeconds = 0.5;  // of the sound from its start: what most notes of it play
constexpr double kLowestHz = 100.0;    // the peaks counted, as a listener's chroma counts them
constexpr double kHighestHz = 5000.0;
constexpr double kPeakRange = 0.01;    // of the loudest peak's magnitude (40 dB)
constexpr double kFrameRange = 0.001;  // of the loudest frame's power (30 dB)
constexpr int kMostPasses = 8;
constexpr double kClearGain = 0.05;   // in cosine: a fitted wave that gains less keeps the wave found
constexpr int kHalf = kWavePoints / 2;

// Class 0 is the reference's own, in any octave. The second % brings negative remainders into
// 0..11: a ratio of 0.75 is -5 semitones, which gives 7, as does a ratio of 1.5.
int ClassOf(double hz, double referenceHz) {
    const long semitones = std::lround(12 * std::log2(hz / referenceHz));
    return static_cast<int>(((semitones % 12) + 12) % 12);
}

double Cosine(const PitchClasses& a, const PitchClasses& b) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        ab += a[k] * b[k];
        aa += a[k] * a[k];
        bb += b[k] * b[k];
    }
    // A silent side gives 0 rather than a division by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The wave's partials 1..15 (16 is its Nyquist), as complex sums over its points.
using Bins = std::array<std::complex<double>, kHalf>;

// Built once, on first use. Row n holds what one level at each point adds to partial n, so the fit
// can update its sums without computing them anew; row 0 stays zero and is not used.
const std::array<std::array<std::complex<double>, kWavePoints>, kHalf>& Twiddles() {
    static const auto table = [] {
        std::array<std::array<std::complex<double>, kWavePoints>, kHalf> t{};
        for (int n = 1; n < kHalf; ++n)
            for (int k = 0; k < kWavePoints; ++k) t[n][k] = std::polar(1.0, -2 * std::numbers::pi * n * k / kWavePoints);
        return t;
    }();
    return table;
}

Bins BinsOf(const Wave& wave) {
    Bins bins{};
    for (int n = 1; n < kHalf; ++n)
        for (int k = 0; k < kWavePoints; ++k) bins[n] += double(wave[k]) * Twiddles()[n][k];
    return bins;
}

double Sinc(double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// For a tone at `hz`: each heard partial n (100 Hz..5 kHz) with the wave's bin it plays, the
// factor holding the points gives it, and its class.
struct Heard {
    int bin;
    double factor;
    int pitchClass;
};

// At 440 Hz these are partials 1 to 11; at 50 Hz they start at 2 and run to 100, far past the
// wave's own 15. Classes count from `hz` itself, so a target compared with them must be measured
// against the same pitch.
std::vector<Heard> HeardPartials(double hz) {
    std::vector<Heard> heard;
    if (!(hz > 0)) return heard;
    for (int n = std::max(1, static_cast<int>(std::ceil(kLowestHz / hz))); n * hz <= kHighestHz; ++n) {
        const int folded = n % kWavePoints;
        // Multiples of 32 fold onto the wave's mean and odd multiples of 16 onto its Nyquist,
        // neither of which Bins holds.
        if (folded == 0 || folded == kHalf) continue;
        // Partials above the Nyquist repeat the lower bins mirrored: partial 17 plays bin 15, at
        // sinc(17/32), about 0.6 of its strength.
        heard.push_back({folded < kHalf ? folded : kWavePoints - folded, std::abs(Sinc(double(n) / kWavePoints)), ClassOf(n * hz, hz)});
    }
    return heard;
}

PitchClasses ClassesOf(const Bins& bins, const std::vector<Heard>& heard) {
    PitchClasses classes{};
    double loudest = 0;
    for (const Heard& h : heard) loudest = std::max(loudest, std::abs(bins[h.bin]) * h.factor);
    // Partials an octave apart add up in one class: 1, 2, 4 and 8 all go to class 0. The m > 0
    // test matters when all are silent and the threshold is 0.
    for (const Heard& h : heard)
        if (const double m = std::abs(bins[h.bin]) * h.factor; m >= kPeakRange * loudest && m > 0) classes[h.pitchClass] += m;
    return classes;
}

}  // namespace

PitchClasses SamplePitchClasses(const ModuleSample& sample, double bytesPerSecond, double referenceHz) {
    PitchClasses classes{};
    const long size = static_cast<long>(sample.data.size());
    if (size == 0 || !(bytesPerSecond > 0) || !(referenceHz > 0)) return classes;
    const bool looped = sample.Looped();
    // A looped sample is heard for the full half second however short its data; any other ends
    // with its data.
    const long heard = looped ? static_cast<long>(bytesPerSecond * kHeardSeconds)
                              : std::min(size, static_cast<long>(bytesPerSecond * kHeardSeconds));
    const auto at = [&](long i) -> double {
        // With a loop from 100 to 300, position 350 reads 150. Past the data of an unlooped sample
        // come zeros, which fill up a frame longer than the sample.
        if (looped && i >= sample.LoopEnd()) i = sample.loopStart + (i - sample.loopStart) % (sample.LoopEnd() - sample.loopStart);
        return i < size ? sample.data[static_cast<std::size_t>(i)] : 0.0;
    };
    std::vector<double> window(kFrame);
    // A Hann window: fading both ends of the frame keeps its cut edges from smearing each partial
    // over many bins.
    for (int n = 0; n < kFrame; ++n) window[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / kFrame);
    struct Frame {
        PitchClasses classes{};
        double power = 0;
    };
    std::vector<Frame> frames;
    // For 16384 bytes heard the hop is 15360 / 15 = 1024 and the 16th frame ends exactly at the
    // end; shorter sounds keep the hop of 512 and give fewer frames.
    const long hop = std::max<long>(kHop, (heard - kFrame) / (kMostFrames - 1));
    // The first frame is measured even when the sound is shorter than a frame.
    for (long start = 0; start == 0 || start + kFrame <= heard; start += hop) {
        std::vector<double> values(kFrame);
        Frame frame;
        for (int n = 0; n < kFrame; ++n) {
            values[n] = at(start + n) * window[n];
            frame.power += values[n] * values[n];
        }
        const auto bins = RealSpectrum(std::move(values));
        std::vector<double> magnitude(bins.size());
        for (std::size_t k = 0; k < bins.size(); ++k) magnitude[k] = std::abs(bins[k]);
        const double loudest = *std::max_element(magnitude.begin(), magnitude.end());
        if (loudest <= 0) continue;
        for (std::size_t k = 1; k + 1 < magnitude.size(); ++k) {
            const double m = magnitude[k];
            // Strict on the left only, so that two equal neighbours count as one peak, not two or
            // none.
            if (m <= magnitude[k - 1] || m < magnitude[k + 1] || m < kPeakRange * loudest) continue;
            const double a = std::log(magnitude[k - 1] + 1e-12);
            const double b = std::log(m);
            const double c = std::log(magnitude[k + 1] + 1e-12);
            // A parabola through the three log magnitudes puts the peak between bins: logs 0, 2
            // and 1 give 0.5 x -1 / -3, or 0.17 of a bin upwards. At 8192 bytes per second a bin
            // is 8 Hz, wider than a semitone near 100 Hz, so whole bins would give wrong classes.
            const double bend = a - 2 * b + c;
            const double offset = bend < 0 ? 0.5 * (a - c) / bend : 0.0;
            const double hz = (static_cast<double>(k) + offset) * bytesPerSecond / kFrame;
            if (hz >= kLowestHz && hz <= kHighestHz) frame.classes[ClassOf(hz, referenceHz)] += m;
        }
        double sum = 0;
        for (double x : frame.classes) sum += x;
        if (sum <= 0) continue;
        // Each frame then weighs the same, so a loud attack does not drown the quieter sound after
        // it; frames near silence are dropped below by the power kept beside the classes.
        for (double& x : frame.classes) x /= sum;
        frames.push_back(frame);
    }
    double loudest = 0;
    for (const Frame& frame : frames) loudest = std::max(loudest, frame.power);
    for (const Frame& frame : frames)
        if (frame.power >= kFrameRange * loudest)
            for (int k = 0; k < 12; ++k) classes[k] += frame.classes[k];
    return classes;
}

PitchClasses TonePitchClasses(const Wave& wave, double hz) { return ClassesOf(BinsOf(wave), HeardPartials(hz)); }

Wave FitWaveToPitchClasses(const Wave& wave, double hz, const PitchClasses& target) {
    const auto [low, high] = std::minmax_element(wave.begin(), wave.end());
    // A flat wave has no partials to shape, and a target without any class gives nothing to move
    // towards.
    if (*low == *high || std::all_of(target.begin(), target.end(), [](double x) { return x <= 0; })) return wave;
    const std::vector<Heard> heard = HeardPartials(hz);
    if (heard.empty()) return wave;
    // These two points are never moved and the others stay between their levels, so the wave keeps
    // its full height.
    const int lowest = static_cast<int>(low - wave.begin());
    const int highest = static_cast<int>(high - wave.begin());
    const Bins found = BinsOf(wave);
    int loudest = 1;
    for (int n = 2; n < kHalf; ++n)
        if (std::abs(found[n]) > std::abs(found[loudest])) loudest = n;
    // The note heard stays: the loudest partial does not weaken, and none under it grows against it.
    const auto keepsNote = [&](const Bins& bins) {
        if (std::abs(bins[loudest]) < std::abs(found[loudest])) return false;
        for (int n = 1; n < loudest; ++n)
            if (std::abs(bins[n]) * std::abs(found[loudest]) > std::abs(found[n]) * std::abs(bins[loudest]) + 1e-9) return false;
        return true;
    };
    Wave fitted = wave;
    Bins bins = found;
    const double before = Cosine(ClassesOf(bins, heard), target);
    double nearest = before;
    // Every accepted change alters what the others would do, so the points are gone over again
    // until a pass moves none.
    for (int pass = 0; pass < kMostPasses; ++pass) {
        bool moved = false;
        for (int k = 0; k < kWavePoints; ++k) {
            if (k == lowest || k == highest) continue;
            for (const int step : {-1, 1}) {
                const int level = fitted[k] + step;
                if (level < *low || level > *high) continue;
                Bins tried = bins;
                // Moving one point shifts each partial by that point's twiddle alone.
                for (int n = 1; n < kHalf; ++n) tried[n] += double(step) * Twiddles()[n][k];
                if (!keepsNote(tried)) continue;
                const double cosine = Cosine(ClassesOf(tried, heard), target);
                // Strictly nearer, so that equal waves are not swapped back and forth.
                if (cosine > nearest) {
                    nearest = cosine;
                    bins = tried;
                    fitted[k] = static_cast<std::uint8_t>(level);
                    moved = true;
                }
            }
        }
        if (!moved) break;
    }
    // From a cosine of 0.80, reaching 0.84 keeps the wave found and 0.86 takes the fitted one; a
    // wave that starts above 0.95 is never replaced.
    return nearest >= before + kClearGain ? fitted : wave;
}

}  // namespace core
