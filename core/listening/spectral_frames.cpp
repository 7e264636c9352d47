/*
 * Describes a sound as a series of overlapping spectral frames, and separately as a loudness curve
 * over blocks laid end to end. MonoMix makes the single channel that both analyses can take.
 * AnalyseFrames windows and transforms each frame, then passes its magnitudes to Flatness and
 * Chroma; the flux also needs the frame before, so frames must be worked through in order. Levels
 * on both paths go through LevelDb and share its floor, but only the loudness curve takes out the
 * offset.
 */
#include "core/listening/spectral_frames.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

#include "core/fft.h"

namespace core {

namespace {

constexpr double kBinHz = double(kSampleRate) / kFrameSize;
constexpr double kFlatnessLowHz = 100.0;
constexpr double kFlatnessHighHz = 5000.0;
constexpr double kChromaLowHz = 100.0;
constexpr double kChromaHighHz = 5000.0;
constexpr double kPeakRange = 0.01;       // 40 dB below the frame's highest magnitude
constexpr double kPowerFloor = 1e-12;     // keeps the logarithm of a silent bin finite
constexpr double kFluxCompression = 1.0;  // log(1 + c |X|) on the RMS-1 rendering

int Bin(double hz) { return static_cast<int>(std::lround(hz / kBinHz)); }

// Takes a mean square and not an amplitude, hence the factor 10: 0.01 gives -20 dB. Silence is
// caught before the logarithm.
double LevelDb(double meanSquare) {
    if (meanSquare <= 0) return kFloorDb;
    return std::max(kFloorDb, 10.0 * std::log10(meanSquare));
}

std::vector<double> HannWindow() {
    std::vector<double> window(kFrameSize);
    // Divided by the frame size and not by one less, so the window is periodic over the transform
    // and its closing zero is left out.
    for (int i = 0; i < kFrameSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFrameSize);
    return window;
}

// The geometric mean of the bins' power over their arithmetic mean: 1 when all are equal, near 0
// when one tone stands out. Powers of 1 and 0.01 give 0.1 / 0.505, about 0.2. The logarithms keep
// the product of many small powers from underflowing. A silent frame holds nothing but the floor
// and so reads 1, like noise.
double Flatness(const std::vector<double>& magnitude) {
    double logSum = 0;
    double sum = 0;
    const int low = Bin(kFlatnessLowHz);
    const int high = std::min(Bin(kFlatnessHighHz), kFrameSize / 2);
    for (int k = low; k <= high; ++k) {
        const double power = magnitude[k] * magnitude[k] + kPowerFloor;
        logSum += std::log(power);
        sum += power;
    }
    const double bins = high - low + 1;
    return std::exp(logSum / bins) / (sum / bins);
}

std::array<double, 12> Chroma(const std::vector<double>& magnitude) {
    std::array<double, 12> chroma{};
    // Both ends stay one bin inside the spectrum, because the peak test reads the neighbours k - 1
    // and k + 1.
    const int low = std::max(1, Bin(kChromaLowHz));
    const int high = std::min(Bin(kChromaHighHz), kFrameSize / 2 - 1);
    const double highest = *std::max_element(magnitude.begin() + low, magnitude.begin() + high + 1);
    if (highest <= 0) return chroma;
    for (int k = low; k <= high; ++k) {
        const double m = magnitude[k];
        // Strictly above the left neighbour but only not below the right one, so a peak shared by
        // two equal bins counts once. What passes is above 0, and its logarithm is finite.
        if (m < highest * kPeakRange || m <= magnitude[k - 1] || m < magnitude[k + 1]) continue;
        const double a = std::log(magnitude[k - 1] + 1e-30);
        const double b = std::log(m);
        const double c = std::log(magnitude[k + 1] + 1e-30);
        const double curve = a - 2 * b + c;
        // The parabola is fitted to logarithms, which follow the window's rounded peak more
        // closely than plain magnitudes. The shift leans to the louder neighbour; without it, low
        // notes, whose semitones lie close together in Hz, would fall into the wrong class more
        // often.
        const double offset = curve < 0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
        const double hz = (k + offset) * kBinHz;
        const long midi = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
        // Class 0 is C: 440 Hz is 69, which lands in 9. Peaks add their magnitude, so octaves of a
        // note gather in one class.
        chroma[static_cast<std::size_t>(((midi % 12) + 12) % 12)] += m;
    }
    return chroma;
}

}  // namespace

std::vector<float> MonoMix(const StereoAudio& audio) {
    std::vector<float> mono(audio.Frames());
    // Dividing by 65536 takes the mean and scales in one step: 16384 on both sides gives 0.5.
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<float>((audio.samples[2 * i] + audio.samples[2 * i + 1]) / 65536.0);
    return mono;
}

std::vector<SpectralFrame> AnalyseFrames(std::span<const float> mono) {
    std::vector<SpectralFrame> frames;
    if (mono.size() < static_cast<std::size_t>(kFrameSize)) return frames;
    // Whole frames only: a frame and two and a half hops of sound give 3 frames, and the tail is
    // dropped.
    const std::size_t count = (mono.size() - kFrameSize) / kFrameHop + 1;
    frames.reserve(count);

    const double meanSquare =
        std::accumulate(mono.begin(), mono.end(), 0.0, [](double sum, float s) { return sum + double(s) * s; }) /
        static_cast<double>(mono.size());
    // One gain for the whole sound, used for the flux alone, so a quieter copy has the same flux
    // while its levels still differ.
    const double gain = meanSquare > 0 ? 1.0 / std::sqrt(meanSquare) : 1.0;

    const std::vector<double> window = HannWindow();
    std::vector<std::complex<double>> spectrum(kFrameSize);
    std::vector<double> magnitude(kFrameSize / 2 + 1);
    std::vector<double> compressed(kFrameSize / 2 + 1);
    std::vector<double> previous;
    for (std::size_t f = 0; f < count; ++f) {
        const float* samples = mono.data() + f * kFrameHop;
        SpectralFrame frame;
        double squares = 0;
        for (int i = 0; i < kFrameSize; ++i) {
            // The level is summed before the window is applied, which would lower it.
            squares += double(samples[i]) * samples[i];
            // Fft overwrites the buffer, so every entry is set again for each frame; assigning a
            // real number also clears the imaginary part.
            spectrum[i] = samples[i] * window[i];
        }
        frame.levelDb = LevelDb(squares / kFrameSize);
        Fft(spectrum);
        for (std::size_t k = 0; k < magnitude.size(); ++k) {
            magnitude[k] = std::abs(spectrum[k]);
            compressed[k] = std::log1p(kFluxCompression * gain * magnitude[k]);
        }
        frame.flatness = Flatness(magnitude);
        frame.chroma = Chroma(magnitude);
        // Only rises count, so an attack adds flux and a decay adds none. The first frame has
        // nothing to be compared with.
        if (!previous.empty())
            for (std::size_t k = 0; k < compressed.size(); ++k) frame.flux += std::max(0.0, compressed[k] - previous[k]);
        previous = compressed;
        frames.push_back(frame);
    }
    return frames;
}

std::vector<double> LoudnessEnvelope(std::span<const float> mono) {
    std::vector<double> envelope;
    for (std::size_t start = 0; start + kLoudnessBlock <= mono.size(); start += kLoudnessBlock) {
        // About the block's mean: an offset is not heard (TIC-80's DC filter takes it from a cart,
        // and a module's sample can sit far off zero).
        double sum = 0, squares = 0;
        for (int i = 0; i < kLoudnessBlock; ++i) {
            sum += mono[start + i];
            squares += double(mono[start + i]) * mono[start + i];
        }
        const double mean = sum / kLoudnessBlock;
        // The mean square less the squared mean: a block resting at 0.5 gives 0.25 - 0.25 and
        // reads as the floor. Rounding could take the difference below 0.
        envelope.push_back(LevelDb(std::max(0.0, squares / kLoudnessBlock - mean * mean)));
    }
    return envelope;
}

}  // namespace core
