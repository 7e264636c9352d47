// cartridge.h: the parts of a TIC-80 cartridge that a song export fills, as TIC-80 lays them out.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace core {

constexpr int kCartWaves = 16;
constexpr int kWaveBytes = 16;        // 32 four-bit points
constexpr int kCartSfx = 64;
constexpr int kSfxBytes = 66;
constexpr int kCartPatterns = 60;     // pattern id n (1..60) names pattern n - 1
constexpr int kTicPatternRows = 64;
constexpr int kTicRowBytes = 3;
constexpr int kPatternBytes = kTicPatternRows * kTicRowBytes;
constexpr int kCartTracks = 8;
constexpr int kTrackFrames = 16;
constexpr int kTrackBytes = kTrackFrames * 3 + 3;  // frames, then tempo, rows and speed
constexpr int kPaletteBytes = 48;     // 16 colours, RGB
constexpr int kTicChannels = 4;
constexpr int kCartBanks = 8;          // each with its own waves, SFX, patterns and tracks
constexpr int kCodeBankBytes = 65536;  // one bank of code; TIC-80 joins up to kCartBanks of them

using Bytes = std::vector<std::uint8_t>;

// Whether every byte is 0, as an item or a part that TIC-80 leaves out of a cartridge file.
bool AllZero(std::span<const std::uint8_t> bytes);

// The sound and music of one memory bank; the cart's code copies a bank's into RAM with sync().
struct CartBank {
    std::array<std::array<std::uint8_t, kWaveBytes>, kCartWaves> waves{};
    std::array<std::array<std::uint8_t, kSfxBytes>, kCartSfx> sfx{};
    std::array<std::array<std::uint8_t, kPatternBytes>, kCartPatterns> patterns{};
    std::array<std::array<std::uint8_t, kTrackBytes>, kCartTracks> tracks{};

    bool operator==(const CartBank&) const = default;
};

struct Cartridge {
    std::string code;  // Lua source
    std::array<CartBank, kCartBanks> banks{};  // bank 0 is what TIC-80 holds in RAM at start
    std::array<std::uint8_t, kPaletteBytes> palette{};

    bool operator==(const Cartridge&) const = default;
};

// The command of a TIC-80 pattern row, as the row stores it.
enum class TicCommand { None = 0, Volume = 1, Chord = 2, Jump = 3, Slide = 4, Pitch = 5, Vibrato = 6, Delay = 7 };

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

// Pattern id (0..60) of a channel in a frame of a track, and setting it.
int FramePatternId(const std::array<std::uint8_t, kTrackBytes>& track, int frame, int channel);
void SetFramePatternId(std::array<std::uint8_t, kTrackBytes>& track, int frame, int channel, int id);

// Track bytes after the frames: tempo (stored as tempo - 150), rows (64 - rows), speed (speed - 6).
constexpr int kTrackTempoByte = kTrackFrames * 3;
constexpr int kTrackRowsByte = kTrackTempoByte + 1;
constexpr int kTrackSpeedByte = kTrackTempoByte + 2;

// Sets a track's tempo (22..277) and speed (1..31) bytes, each clamped into its range, and all
// 64 rows.
void SetTrackTiming(std::array<std::uint8_t, kTrackBytes>& track, int tempo, int speed);
int TrackTempo(const std::array<std::uint8_t, kTrackBytes>& track);
int TrackSpeed(const std::array<std::uint8_t, kTrackBytes>& track);

}  // namespace core
