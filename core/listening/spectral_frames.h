// spectral_frames.h: a rendering cut into overlapping frames, and what each frame's spectrum shows:
// its level, how noise-like it is, its pitch classes and how much new sound starts in it.
#pragma once
#include <array>
#include <span>
#include <vector>

#include "core/sound/audio.h"

namespace core {

// 2048 samples (46 ms, 21.5 Hz a bin) every 1024 (23 ms) at 44,100 Hz: short enough to follow a
// tracker row (120 ms at speed 6), long enough to tell semitones apart from about 350 Hz up; the
// pitch of the peaks below that is found by interpolation (see AnalyseFrames).
constexpr int kFrameSize = 2048;
constexpr int kFrameHop = 1024;

constexpr double kFloorDb = -60.0;    // levels in dB of full scale never go below this
constexpr double kAudibleDb = -50.0;  // a frame at or below this level counts as silence

struct SpectralFrame {
    double levelDb = kFloorDb;  // RMS of the frame's samples, dB of full scale
    // Spectral flatness over 100 Hz..5 kHz: the geometric over the arithmetic mean of the power,
    // about 0.56 for white noise and near 0 for a few steady tones. Above 5 kHz a mix holds little
    // but its instruments' faint top, where TIC-80's synthesis and a sampler differ most.
    double flatness = 0;
    // Summed magnitude of the spectrum's peaks from 100 Hz to 5 kHz by pitch class, C first.
    std::array<double, 12> chroma{};
    // Spectral flux: the rise of log-compressed magnitude from the previous frame, summed over the
    // bins; the rendering is first scaled to an RMS of 1, so the figure does not depend on its level.
    double flux = 0;

    bool Audible() const { return levelDb > kAudibleDb; }
};

// The average of the two sides, in -1..1.
std::vector<float> MonoMix(const StereoAudio& audio);

// Frame f covers samples [f * kFrameHop, f * kFrameHop + kFrameSize), Hann windowed; only
// whole frames. Chroma takes each local maximum of the magnitude within 40 dB of the frame's
// highest, places it between bins by a parabola through the log magnitudes of it and its two
// neighbours, and adds its magnitude to the pitch class nearest that frequency (A = 440 Hz).
std::vector<SpectralFrame> AnalyseFrames(std::span<const float> mono);

// RMS level (about the block's mean) in dB of full scale of every whole 50 ms block (2205
// samples), floored at kFloorDb.
std::vector<double> LoudnessEnvelope(std::span<const float> mono);
constexpr int kLoudnessBlock = kSampleRate / 20;

}  // namespace core
