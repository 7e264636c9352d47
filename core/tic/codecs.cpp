/*
 * Converts pattern rows, track frames, track timing, SFX and waves between plain fields and
 * TIC-80's packed bytes. Packing masks a field to its width, so a value out of range loses its
 * high bits; the track timing is clamped instead. The functions keep no state, and those that take
 * a pointer expect the full record behind it: kTicRowBytes, kSfxBytes or kWaveBytes.
 */
#include "core/tic/codecs.h"

#include <algorithm>

namespace core {

// The SFX number is split: its low five bits share byte 2 with the octave, and bit 5 goes to the
// top of byte 1. SFX 37 in octave 3 gives 0x65 in byte 2 and sets 0x80 in byte 1.
std::array<std::uint8_t, kTicRowBytes> PackTicRow(const TicRow& row) {
    return {static_cast<std::uint8_t>((row.note & 0xF) | (row.param1 & 0xF) << 4),
            static_cast<std::uint8_t>((row.param2 & 0xF) | (row.command & 0x7) << 4 | ((row.sfx >> 5) & 1) << 7),
            static_cast<std::uint8_t>((row.sfx & 0x1F) | (row.octave & 0x7) << 5)};
}

TicRow UnpackTicRow(const std::uint8_t* bytes) {
    return {.note = bytes[0] & 0xF,
            .param1 = bytes[0] >> 4,
            .param2 = bytes[1] & 0xF,
            .command = (bytes[1] >> 4) & 0x7,
            .sfx = (bytes[2] & 0x1F) | (bytes[1] >> 7) << 5,
            .octave = bytes[2] >> 5};
}

namespace {

// The 24 bits of a frame: channel c's id at bits 6c..6c+5, little-endian.
std::uint32_t FrameBits(const TrackBytes& track, int frame) {
    const int at = frame * kFrameBytes;
    return track[at] | track[at + 1] << 8 | static_cast<std::uint32_t>(track[at + 2]) << 16;
}

// Two's complement in three bits: 0..3 stay, 4..7 become -4..-1. Higher bits are ignored, so the
// reverse flag may still be in the value.
int SignedThreeBits(int value) { return (value & 0x4) ? (value & 0x7) - 8 : value & 0x7; }

}  // namespace

int FramePatternId(const TrackBytes& track, int frame, int channel) {
    return static_cast<int>((FrameBits(track, frame) >> (6 * channel)) & 0x3F);
}

void SetFramePatternId(TrackBytes& track, int frame, int channel, int id) {
    std::uint32_t bits = FrameBits(track, frame);
    // An id can straddle two bytes, so the frame is changed as one 24-bit number and the other
    // channels' ids survive. In an empty frame, id 5 on channel 1 is 0x140: bytes 0x40, 0x01,
    // 0x00.
    bits &= ~(0x3Fu << (6 * channel));
    bits |= (static_cast<std::uint32_t>(id) & 0x3F) << (6 * channel);
    const int at = frame * kFrameBytes;
    track[at] = bits & 0xFF;
    track[at + 1] = (bits >> 8) & 0xFF;
    track[at + 2] = (bits >> 16) & 0xFF;
}

void SetTrackTiming(TrackBytes& track, int tempo, int speed) {
    // Stored as a signed offset, which the clamp keeps within a byte: tempo 120 becomes -30, byte
    // 226, and TrackTempo reads it back as 120.
    track[kTrackTempoByte] = static_cast<std::uint8_t>(std::clamp(tempo, kLowestTempo, kHighestTempo) - kTicDefaultTempo);
    // The byte holds 64 minus the row count, so 0 means all 64.
    track[kTrackRowsByte] = 0;
    track[kTrackSpeedByte] = static_cast<std::uint8_t>(std::clamp(speed, kLowestSpeed, kHighestSpeed) - kTicDefaultSpeed);
}

int TrackTempo(const TrackBytes& track) { return static_cast<std::int8_t>(track[kTrackTempoByte]) + kTicDefaultTempo; }

int TrackSpeed(const TrackBytes& track) { return static_cast<std::int8_t>(track[kTrackSpeedByte]) + kTicDefaultSpeed; }

std::array<std::uint8_t, kSfxBytes> PackSfx(const TicSfx& sfx) {
    std::array<std::uint8_t, kSfxBytes> bytes{};
    for (int step = 0; step < kSfxSteps; ++step) {
        bytes[2 * step] = static_cast<std::uint8_t>((sfx.volumes[step] & 0x0F) | (sfx.waves[step] & 0x0F) << 4);
        bytes[2 * step + 1] = static_cast<std::uint8_t>((sfx.chords[step] & 0x0F) | (sfx.pitches[step] & 0x0F) << 4);
    }
    bytes[kSfxFlagsByte] = static_cast<std::uint8_t>((sfx.octave & 0x07) | (sfx.pitch16 ? 0x08 : 0) | (sfx.speed & 0x07) << 4 |
                                                     (sfx.reverse ? 0x80 : 0));
    bytes[kSfxNoteByte] = static_cast<std::uint8_t>((sfx.note & 0x0F) | (sfx.muteLeft ? 0x10 : 0) | (sfx.muteRight ? 0x20 : 0));
    for (int i = 0; i < 4; ++i)
        bytes[kSfxLoopsByte + i] = static_cast<std::uint8_t>((sfx.loops[i].start & 0x0F) | (sfx.loops[i].size & 0x0F) << 4);
    return bytes;
}

TicSfx UnpackSfx(const std::uint8_t* bytes) {
    TicSfx sfx;
    for (int step = 0; step < kSfxSteps; ++step) {
        sfx.volumes[step] = bytes[2 * step] & 0x0F;
        sfx.waves[step] = bytes[2 * step] >> 4;
        sfx.chords[step] = bytes[2 * step + 1] & 0x0F;
        // The nibble is kept as stored, 0..15, without extending its sign.
        sfx.pitches[step] = bytes[2 * step + 1] >> 4;
    }
    const int flags = bytes[kSfxFlagsByte];
    sfx.octave = flags & 0x07;
    sfx.pitch16 = flags & 0x08;
    sfx.speed = SignedThreeBits(flags >> 4);
    sfx.reverse = flags & 0x80;
    // Bits 6 and 7 of this byte have no field, so unpacking and packing again clears them.
    sfx.note = bytes[kSfxNoteByte] & 0x0F;
    sfx.muteLeft = bytes[kSfxNoteByte] & 0x10;
    sfx.muteRight = bytes[kSfxNoteByte] & 0x20;
    for (int i = 0; i < 4; ++i) sfx.loops[i] = {bytes[kSfxLoopsByte + i] & 0x0F, bytes[kSfxLoopsByte + i] >> 4};
    return sfx;
}

std::array<std::uint8_t, kWaveBytes> PackWave(const std::array<std::uint8_t, kWavePoints>& points) {
    std::array<std::uint8_t, kWaveBytes> bytes{};
    for (int i = 0; i < kWaveBytes; ++i)
        bytes[i] = static_cast<std::uint8_t>((points[2 * i] & 0x0F) | ((points[2 * i + 1] & 0x0F) << 4));
    return bytes;
}

std::array<std::uint8_t, kWavePoints> UnpackWave(const std::uint8_t* bytes) {
    std::array<std::uint8_t, kWavePoints> points{};
    for (int i = 0; i < kWaveBytes; ++i) {
        points[2 * i] = bytes[i] & 0x0F;
        points[2 * i + 1] = bytes[i] >> 4;
    }
    return points;
}

}  // namespace core
