// wave_fit.h: a sample's pitch classes as a listener hears them, and a TIC-80 wave moved level by
// level until the tone it plays holds the same.
#pragma once
#include <array>

#include "core/cart/instruments.h"
#include "core/cart/samples.h"

namespace core {

using PitchClasses = std::array<double, 12>;  // [k]: k semitones above a reference, octaves folded

// The sample's sound as the song plays it (from its first byte, its loop repeating), over its
// first half second at `bytesPerSecond`, relative to `referenceHz`: each frame of 1024 bytes
// (Hann window; every 512 bytes, or 16 frames spread over the half second) adds the magnitude of each spectral peak from 100 Hz to 5 kHz within 40 dB of
// its loudest to the class nearest it (placed between bins by a parabola through the log
// magnitudes), each frame's classes scaled to sum to 1, the frames within 30 dB of the loudest
// counted. All zero for silence.
PitchClasses SamplePitchClasses(const ModuleSample& sample, double bytesPerSecond, double referenceHz);

// The tone TIC-80 plays of `wave` at `hz`, relative to `hz`: TIC-80 holds each of the 32 points
// for 1/32 of the cycle, so partial n sounds with the wave's partial n mod 32 (its mirror for
// n mod 32 above 16), times sinc(n/32); the partials from 100 Hz to 5 kHz within 40 dB of the
// loudest add their magnitudes.
PitchClasses TonePitchClasses(const Wave& wave, double hz);

// The wave moved a level at a time (up or down on one point, within its lowest and highest
// levels, those two points kept, so it spans the levels as before) while that brings its tone's
// pitch classes at `hz` nearer `target` in cosine: a 32-point wave cannot hold the partials above
// its 15th, nor its own partials exactly at 16 levels, and a listener hears a sound's pitch
// classes, so the wave takes those the sample holds. The note it plays stays the same: no move
// weakens its loudest partial or makes a partial under that one louder against it (a wave whose
// cycle holds two of the note's periods keeps its first partial faint). The wave found stays
// unless the fitted one is clearly nearer (by 0.05 in cosine), so a clean wave (a pulse, say) is not
// roughened for a hair's gain. A noise or flat wave, a target of all zero, or a tone with no
// partial from 100 Hz to 5 kHz is returned as it is.
Wave FitWaveToPitchClasses(const Wave& wave, double hz, const PitchClasses& target);

}  // namespace core
