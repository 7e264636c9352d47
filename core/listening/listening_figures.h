// listening_figures.h: how close a cartridge's sound is to its module's, in figures: the same notes
// (pitch classes), the same attacks at the same times, the same rise and fall of loudness, and
// tones where the module has tones rather than noise.
#pragma once
#include <limits>
#include <vector>

#include "core/sound/audio.h"

namespace core {

constexpr double kNoFigure = std::numeric_limits<double>::quiet_NaN();  // nothing to measure on

// A frame is "much noisier" when its spectral flatness exceeds the other's by this much. Flatness
// runs from near 0 for steady tones to about 0.56 for white noise; the four-channel mixes of the
// Amiga modules tried have medians of 0.00 to 0.08, and a TIC-80 noise channel (an LFSR clocked at
// 16 times the channel's frequency, so mostly below a few kHz) under three tone channels raises
// the mix's by about 0.05 to 0.1.
constexpr double kNoisierMargin = 0.05;
// A module channel plays a tone where it is audible and its flatness is below this: channels of
// tone samples stay under about 0.13 nine frames in ten, channels of drums have medians of 0.2 to 0.4.
constexpr double kToneFlatness = 0.2;
// The onset envelopes are compared with the cart's shifted by up to this many frames either way.
constexpr int kMaxOnsetLag = 2;

struct ListeningFigures {
    // Mean cosine similarity of the 12-bin chroma of the frames where both are audible.
    double chromaSimilarity = kNoFigure;
    int chromaFrames = 0;
    // Pearson correlation of the two spectral-flux series, at the best of the lags tried.
    double onsetCorrelation = kNoFigure;
    int onsetLag = 0;  // frames (kFrameHop samples) by which the cart's sound comes after the module's
    // Pearson correlation of the 50 ms loudness envelopes in dB (floor -60), with the cart shifted by onsetLag.
    double loudnessCorrelation = kNoFigure;
    // Of the frames where the cart is audible, the share where its flatness exceeds the module's by kNoisierMargin.
    double noisyShare = kNoFigure;
    int cartAudibleFrames = 0;
};

// Compares the mono mixes of the two renderings over the length of the shorter, frame by frame
// (kFrameSize, kFrameHop). The chroma, flatness and loudness comparisons use the onset lag found.
ListeningFigures CompareRenderings(const StereoAudio& module, const StereoAudio& cart);

struct NoiseWhereTone {
    int toneTicks = 0;   // ticks where the module channel plays a tone
    int noiseTicks = 0;  // of those, ticks where the cart channel plays noise

    double Share() const { return toneTicks > 0 ? double(noiseTicks) / toneTicks : kNoFigure; }
};

// For one channel, tick by tick at 60 Hz: does the cart play noise where the module plays a tone?
// `cartNoise[i]` is whether the cart's channel plays noise during tick i (from i/60 s on);
// `moduleSolo` is the module's channel alone from the same moment. Each tick takes the analysis
// frame centred nearest the middle of the tick; ticks past either input are not counted.
NoiseWhereTone CompareNoiseWithTone(const std::vector<bool>& cartNoise, const StereoAudio& moduleSolo);

}  // namespace core
