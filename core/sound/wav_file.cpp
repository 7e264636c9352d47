/*
 * Builds a whole WAV file in memory, a 44-byte header and then the interleaved samples, with every
 * number written low byte first.
 */
#include "core/sound/wav_file.h"

#include <string_view>

namespace core {

namespace {

void Append(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// Shifting makes the byte order independent of the machine: 44100 (0xAC44) in 4 bytes becomes 44
// AC 00 00.
void AppendLittle(Bytes& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Bytes WavFileBytes(const StereoAudio& audio) {
    constexpr int kChannels = 2;
    constexpr int kBytesPerValue = 2;
    const auto dataBytes = static_cast<std::uint32_t>(audio.Frames() * kChannels * kBytesPerValue);
    Bytes bytes;
    bytes.reserve(44 + dataBytes);
    Append(bytes, "RIFF");
    // Counts what follows this field: 8 for "WAVEfmt ", 4 + 16 for the format part, 8 for the data
    // heading, then the samples.
    AppendLittle(bytes, 36 + dataBytes, 4);
    Append(bytes, "WAVEfmt ");
    AppendLittle(bytes, 16, 4);                                    // the format part's size
    AppendLittle(bytes, 1, 2);                                     // PCM
    AppendLittle(bytes, kChannels, 2);
    AppendLittle(bytes, kSampleRate, 4);
    AppendLittle(bytes, kSampleRate * kChannels * kBytesPerValue, 4);  // bytes a second
    AppendLittle(bytes, kChannels * kBytesPerValue, 2);            // bytes a frame
    AppendLittle(bytes, 8 * kBytesPerValue, 2);                    // bits a value
    Append(bytes, "data");
    AppendLittle(bytes, dataBytes, 4);
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE, stored as FE FF.
    for (std::size_t i = 0; i < audio.Frames() * kChannels; ++i)
        AppendLittle(bytes, static_cast<std::uint16_t>(audio.samples[i]), kBytesPerValue);
    return bytes;
}

}  // namespace core
