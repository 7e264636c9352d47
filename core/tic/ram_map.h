// ram_map.h: TIC-80's RAM size and where it keeps the sound and music in it.
#pragma once

namespace core {

constexpr int kTicRamBytes = 0x18000;  // 16 KiB of video RAM, then 80 KiB

namespace tic_ram {
constexpr int kSfxPositions = 0x0FF8C;   // 4 channels x 4 signed bytes: wave, volume, chord, pitch step
constexpr int kRegisters = 0x0FF9C;      // 4 sound registers of kRegisterBytes
constexpr int kWaveforms = 0x0FFE4;      // 16 waves of 16 bytes
constexpr int kSfx = 0x100E4;            // 64 SFX of 66 bytes
constexpr int kPatterns = 0x11164;       // 60 patterns of 192 bytes
constexpr int kTracks = 0x13E64;         // 8 tracks of 51 bytes
constexpr int kMusicState = 0x13FFC;     // track, frame, row (signed), flags
constexpr int kStereo = 0x14000;         // 8 nibbles: channel c's left volume at nibble 2c, right at 2c+1
constexpr int kPersistent = 0x14004;     // 256 x 32 bits kept by pmem()
constexpr int kPcm = 0x14E24;            // 128 unsigned 8-bit samples played once a tick
constexpr int kRegisterBytes = 18;       // frequency low byte; frequency bits 8-11 | volume << 4; the wave
constexpr int kPcmBytes = 128;
}  // namespace tic_ram

// Music state flags (byte 3 of the state).
constexpr int kMusicLoopBit = 0x01;
constexpr int kMusicStatusShift = 1;     // 2 bits: 0 stopped, 1 playing one frame, 2 playing
constexpr int kMusicSustainBit = 0x08;

// sync() masks.
constexpr int kSyncSfx = 8;       // waves and SFX
constexpr int kSyncMusic = 16;    // patterns and tracks
constexpr int kSyncAll = 0xFF;

}  // namespace core
