/*
 * Converts between plain numbers and the packed bytes of pattern rows and tracks. Each setter or
 * packer has a reader that undoes it, so a change to a bit position must be made in both. Values
 * too wide for a row or frame field lose their high bits, while tempo and speed are clamped.
 */
#include "core/cart/cartridge.h"

#include <algorithm>
#include <cstring>

namespace core {

// Each byte equals the next, and the first is 0: one memcmp over the run instead of a loop.
bool AllZero(std::span<const std::uint8_t> bytes) {
    // The empty test comes first: front() needs an element, and size() - 1 would wrap round.
    return bytes.empty() || (bytes.front() == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

std::array<std::uint8_t, kTicRowBytes> PackTicRow(const TicRow& row) {
    // The sfx number is split: bit 5 goes to the top of the second byte, bits 0 to 4 to the third.
    // Note 4, sfx 33, octave 3 and the rest 0 give 0x04, 0x80, 0x61.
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
std::uint32_t FrameBits(const std::array<std::uint8_t, kTrackBytes>& track, int frame) {
    // Frames run 0 to 15; 16 would land on the timing bytes.
    const int at = frame * 3;
    return track[at] | track[at + 1] << 8 | static_cast<std::uint32_t>(track[at + 2]) << 16;
}

}  // namespace

int FramePatternId(const std::array<std::uint8_t, kTrackBytes>& track, int frame, int channel) {
    return static_cast<int>((FrameBits(track, frame) >> (6 * channel)) & 0x3F);
}

void SetFramePatternId(std::array<std::uint8_t, kTrackBytes>& track, int frame, int channel, int id) {
    std::uint32_t bits = FrameBits(track, frame);
    // Clears just this channel's six bits, so the other three channels keep their ids.
    bits &= ~(0x3Fu << (6 * channel));
    bits |= (static_cast<std::uint32_t>(id) & 0x3F) << (6 * channel);
    const int at = frame * 3;
    track[at] = bits & 0xFF;
    track[at + 1] = (bits >> 8) & 0xFF;
    track[at + 2] = (bits >> 16) & 0xFF;
}

void SetTrackTiming(std::array<std::uint8_t, kTrackBytes>& track, int tempo, int speed) {
    // The clamped range less 150 is -128 to 127, exactly a signed byte: tempo 120 is stored as
    // -30, or 0xE2.
    track[kTrackTempoByte] = static_cast<std::uint8_t>(std::clamp(tempo, 22, 277) - 150);
    track[kTrackRowsByte] = 0;
    track[kTrackSpeedByte] = static_cast<std::uint8_t>(std::clamp(speed, 1, 31) - 6);
}

int TrackTempo(const std::array<std::uint8_t, kTrackBytes>& track) {
    // The signed cast matters: 0xE2 read as 226 would give 376 instead of 120.
    return static_cast<std::int8_t>(track[kTrackTempoByte]) + 150;
}

int TrackSpeed(const std::array<std::uint8_t, kTrackBytes>& track) {
    return static_cast<std::int8_t>(track[kTrackSpeedByte]) + 6;
}

}  // namespace core
