// codecs.h: TIC-80's rows, track frames and SFX, from their fields to their bytes and back.
#pragma once
#include <array>
#include <cstdint>

#include "core/tic/cart_model.h"
#include "core/tic/sound_facts.h"

namespace core {

// One row of a TIC-80 pattern, as its fields.
struct TicRow {
    int note = 0;     // 0 none, 1 note-off, 4..15 C..B
    int param1 = 0;   // 0..15
    int param2 = 0;   // 0..15
    int command = 0;  // a TicCommand: 0 none, 1 M, 2 C, 3 J, 4 S, 5 P, 6 V, 7 D
    int sfx = 0;      // 0..63
    int octave = 0;   // 0..7

    bool operator==(const TicRow&) const = default;
};

std::array<std::uint8_t, kTicRowBytes> PackTicRow(const TicRow& row);
TicRow UnpackTicRow(const std::uint8_t* bytes);

using TrackBytes = std::array<std::uint8_t, kTrackBytes>;

// Pattern id (0..60) of a channel in a frame of a track, and setting it.
int FramePatternId(const TrackBytes& track, int frame, int channel);
void SetFramePatternId(TrackBytes& track, int frame, int channel, int id);

// Sets a track's tempo (22..277) and speed (1..31) bytes, each clamped into its range, and all
// 64 rows.
void SetTrackTiming(TrackBytes& track, int tempo, int speed);
int TrackTempo(const TrackBytes& track);
int TrackSpeed(const TrackBytes& track);

// An envelope's loop: steps start..start + size - 1 repeat; size 0: the last step holds.
struct SfxLoop {
    int start = 0;  // 0..15
    int size = 0;   // 0..15

    bool operator==(const SfxLoop&) const = default;
};

// One SFX, as its fields. The volume envelope is stored as TIC-80 stores it, 0 loudest; Level()
// gives the level heard.
struct TicSfx {
    std::array<std::uint8_t, kSfxSteps> waves{};    // 0..15
    std::array<std::uint8_t, kSfxSteps> volumes{};  // 0..15, 15 - the level heard
    std::array<std::uint8_t, kSfxSteps> chords{};   // 0..15 semitones
    std::array<std::uint8_t, kSfxSteps> pitches{};  // 0..15, a signed nibble
    int octave = 0;      // 0..7, the editor's
    bool pitch16 = false;
    int speed = 0;       // -4..3
    bool reverse = false;
    int note = 0;        // 0..11, the editor's
    bool muteLeft = false, muteRight = false;
    std::array<SfxLoop, 4> loops{};  // wave, volume, chord, pitch

    int Level(int step) const { return kTicFullVolume - volumes[static_cast<std::size_t>(step)]; }
    bool operator==(const TicSfx&) const = default;
};

std::array<std::uint8_t, kSfxBytes> PackSfx(const TicSfx& sfx);
TicSfx UnpackSfx(const std::uint8_t* bytes);

// A wave's 32 points (each 0..15) as its 16 bytes, and back.
std::array<std::uint8_t, kWaveBytes> PackWave(const std::array<std::uint8_t, kWavePoints>& points);
std::array<std::uint8_t, kWavePoints> UnpackWave(const std::uint8_t* bytes);

}  // namespace core
