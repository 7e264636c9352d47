/*
 * Measures how alike two renderings sound, frame by frame. CompareRenderings cuts both to the
 * shorter length and finds the lag at which their flux series correlate best; the chroma, noise
 * and loudness figures all use that lag, so the search has to come first. CompareNoiseWithTone
 * applies no lag: it matches ticks to the frames of a module channel and counts where the cart
 * plays noise against a tone.
 */
#include "core/listening/listening_figures.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/listening/spectral_frames.h"

namespace core {

namespace {

// Pearson correlation of a[i] with b[i + lag] over the indices both have; NaN when either side is
// constant or fewer than three pairs overlap.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, int lag = 0) {
    // Bounds i so that both i and i + lag stay in range. For two series of 10 and lag -2, i runs
    // from 2 to 9, which gives 8 pairs.
    const long first = std::max(0L, -static_cast<long>(lag));
    const long last = std::min(static_cast<long>(a.size()), static_cast<long>(b.size()) - lag);
    const long count = last - first;
    // The count is signed, so a lag beyond the end of a series gives a negative count and stops
    // here too. Two pairs would correlate at exactly 1 or -1 whatever they held.
    if (count < 3) return kNoFigure;
    double meanA = 0;
    double meanB = 0;
    for (long i = first; i < last; ++i) {
        meanA += a[i];
        meanB += b[i + lag];
    }
    meanA /= static_cast<double>(count);
    meanB /= static_cast<double>(count);
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (long i = first; i < last; ++i) {
        const double da = a[i] - meanA;
        const double db = b[i + lag] - meanB;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }
    if (aa <= 0 || bb <= 0) return kNoFigure;
    return ab / std::sqrt(aa * bb);
}

// Means are not subtracted, so this compares the proportions between classes and ignores overall
// level. An all-zero side has no direction and gives no figure.
double Cosine(const std::array<double, 12>& a, const std::array<double, 12>& b) {
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : kNoFigure;
}

std::vector<double> Fluxes(const std::vector<SpectralFrame>& frames) {
    std::vector<double> flux;
    flux.reserve(frames.size());
    for (const SpectralFrame& frame : frames) flux.push_back(frame.flux);
    return flux;
}

}  // namespace

ListeningFigures CompareRenderings(const StereoAudio& module, const StereoAudio& cart) {
    const std::size_t length = std::min(module.Frames(), cart.Frames());
    const std::vector<float> moduleMono = MonoMix(module);
    const std::vector<float> cartMono = MonoMix(cart);
    const std::span<const float> moduleSpan(moduleMono.data(), length);
    const std::span<const float> cartSpan(cartMono.data(), length);
    const std::vector<SpectralFrame> moduleFrames = AnalyseFrames(moduleSpan);
    const std::vector<SpectralFrame> cartFrames = AnalyseFrames(cartSpan);

    ListeningFigures figures;
    const std::vector<double> moduleFlux = Fluxes(moduleFrames);
    const std::vector<double> cartFlux = Fluxes(cartFrames);
    // The isnan tests let the first usable correlation in, since comparing with NaN is false. The
    // strict comparison keeps the lowest lag on a tie.
    for (int lag = -kMaxOnsetLag; lag <= kMaxOnsetLag; ++lag) {
        const double r = Correlation(moduleFlux, cartFlux, lag);
        if (!std::isnan(r) && (std::isnan(figures.onsetCorrelation) || r > figures.onsetCorrelation)) {
            figures.onsetCorrelation = r;
            figures.onsetLag = lag;
        }
    }
    const int lag = figures.onsetLag;

    double cosineSum = 0;
    int noisier = 0;
    for (std::size_t f = 0; f < moduleFrames.size(); ++f) {
        // A positive lag means the cart is late: at lag 3, module frame 10 is compared with cart
        // frame 13. Frames without a partner are skipped.
        const long c = static_cast<long>(f) + lag;
        if (c < 0 || c >= static_cast<long>(cartFrames.size())) continue;
        const SpectralFrame& m = moduleFrames[f];
        const SpectralFrame& t = cartFrames[static_cast<std::size_t>(c)];
        if (t.Audible()) {
            ++figures.cartAudibleFrames;
            // A silent module frame counts as flatness 0, so cart noise sounding over module
            // silence is also counted as noisier.
            if (t.flatness > (m.Audible() ? m.flatness : 0.0) + kNoisierMargin) ++noisier;
        }
        if (m.Audible() && t.Audible()) {
            const double cosine = Cosine(m.chroma, t.chroma);
            if (!std::isnan(cosine)) {
                cosineSum += cosine;
                ++figures.chromaFrames;
            }
        }
    }
    if (figures.chromaFrames > 0) figures.chromaSimilarity = cosineSum / figures.chromaFrames;
    if (figures.cartAudibleFrames > 0) figures.noisyShare = double(noisier) / figures.cartAudibleFrames;

    // The loudness blocks are 50 ms; the cart's samples are shifted by the lag itself.
    const long shift = static_cast<long>(lag) * kFrameHop;
    // At most one of the two offsets is above zero: a late cart loses its start, an early one
    // makes the module lose its own. Both spans then have the same length.
    const std::size_t from = static_cast<std::size_t>(std::max(0L, shift));
    const std::size_t moduleFrom = static_cast<std::size_t>(std::max(0L, -shift));
    const std::size_t overlap = length - std::max(from, moduleFrom);
    figures.loudnessCorrelation = Correlation(LoudnessEnvelope(moduleSpan.subspan(moduleFrom, overlap)),
                                              LoudnessEnvelope(cartSpan.subspan(from, overlap)));
    return figures;
}

NoiseWhereTone CompareNoiseWithTone(const std::vector<bool>& cartNoise, const StereoAudio& moduleSolo) {
    const std::vector<float> mono = MonoMix(moduleSolo);
    const std::vector<SpectralFrame> frames = AnalyseFrames(mono);
    NoiseWhereTone result;
    constexpr double kTickSamples = double(kSampleRate) / kTicksPerSecond;
    for (std::size_t tick = 0; tick < cartNoise.size(); ++tick) {
        const double middle = (static_cast<double>(tick) + 0.5) * kTickSamples;
        // Inverts the centre of frame f, f x kFrameHop + kFrameSize / 2, to find the frame centred
        // nearest the tick's middle. The first ticks lie before the centre of frame 0 and would
        // give a negative index, so they use frame 0.
        const long frame = std::max(0L, std::lround((middle - kFrameSize / 2.0) / kFrameHop));
        // The frame index never falls as ticks advance, so no later tick can have a frame either.
        if (frame >= static_cast<long>(frames.size())) break;
        const SpectralFrame& m = frames[static_cast<std::size_t>(frame)];
        if (!m.Audible() || m.flatness >= kToneFlatness) continue;
        ++result.toneTicks;
        if (cartNoise[tick]) ++result.noiseTicks;
    }
    return result;
}

}  // namespace core
