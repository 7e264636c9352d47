// cart_model.h: the sizes of a TIC-80 cartridge's sound and music, as TIC-80 lays them out.
#pragma once

namespace core {

constexpr int kTicChannels = 4;
constexpr int kCartBanks = 8;          // each with its own waves, SFX, patterns and tracks
constexpr int kCodeBankBytes = 65536;  // one bank of code; TIC-80 joins up to kCartBanks of them
constexpr int kPaletteBytes = 48;      // 16 colours, RGB

constexpr int kCartWaves = 16;
constexpr int kWavePoints = 32;        // each 0..15
constexpr int kWaveBytes = 16;         // two points a byte, the first in the low nibble

constexpr int kCartSfx = 64;
constexpr int kSfxSteps = 30;          // envelope steps; the engine moves one step a tick at speed 0
constexpr int kSfxBytes = 66;          // 30 steps of 2 bytes, then the flags, the note and 4 loops
constexpr int kSfxFlagsByte = 60;      // octave (3 bits), pitch x16, speed (3 bits, signed), reverse
constexpr int kSfxNoteByte = 61;       // note (4 bits), left and right mutes
constexpr int kSfxLoopsByte = 62;      // 4 bytes: wave, volume, chord, pitch; start | size << 4

constexpr int kCartPatterns = 60;      // pattern id n (1..60) names pattern n - 1
constexpr int kTicPatternRows = 64;
constexpr int kTicRowBytes = 3;
constexpr int kPatternBytes = kTicPatternRows * kTicRowBytes;

constexpr int kCartTracks = 8;
constexpr int kTrackFrames = 16;
constexpr int kFrameBytes = 3;         // four 6-bit pattern ids
constexpr int kTrackBytes = kTrackFrames * kFrameBytes + 3;  // frames, then tempo, rows and speed
// Track bytes after the frames: tempo (stored as tempo - 150), rows (64 - rows), speed (speed - 6).
constexpr int kTrackTempoByte = kTrackFrames * kFrameBytes;
constexpr int kTrackRowsByte = kTrackTempoByte + 1;
constexpr int kTrackSpeedByte = kTrackTempoByte + 2;

}  // namespace core
