/*
 * Turns the sample headers and sample bytes of a module image into ModuleSample values.
 * ReadSamples walks the slots in order, lets ReadHeader decode each header, then copies that
 * slot's bytes from a running offset. Headers are read without a stored position, so where a
 * sample starts depends on the lengths of the slots before it.
 */
#include "core/cart/samples.h"

#include <algorithm>

#include "core/module/load_module.h"

namespace core {

namespace {

constexpr int kNameBytes = 22;
constexpr int kMaxVolume = 64;

// High byte first: bytes 0x01 and 0x02 give 258.
int WordAt(const ModuleImage& image, std::size_t offset) {
    return (image.At(offset) << 8) | image.At(offset + 1);
}

ModuleSample ReadHeader(const ModuleImage& image, int slot) {
    const std::size_t at = static_cast<std::size_t>(kSampleRecordsOffset + kSampleRecordBytes * slot);
    ModuleSample sample;
    for (int i = 0; i < kNameBytes; ++i)
        if (const auto byte = image.At(at + i); byte != 0) sample.name += static_cast<char>(byte);
    sample.length = WordAt(image, at + 22) * 2;
    const int nibble = image.At(at + 24) & 0x0F;
    // Four-bit two's complement: 7 stays 7, 8 becomes -8 and 15 becomes -1.
    sample.finetune = nibble < 8 ? nibble : nibble - 16;
    sample.volume = std::min<int>(image.At(at + 25), kMaxVolume);
    sample.loopStart = WordAt(image, at + 26) * 2;
    sample.loopLength = WordAt(image, at + 28) * 2;
    return sample;
}

}  // namespace

int ModuleSample::LoopEnd() const {
    const long end = static_cast<long>(loopStart) + loopLength;
    return static_cast<int>(std::min<long>(end, static_cast<long>(data.size())));
}

bool ModuleSample::Looped() const {
    // With 102 bytes of data, a loop at 100 of length 50 is cut to 2 bytes and does not count.
    return loopLength > 2 && loopStart < static_cast<int>(data.size()) && LoopEnd() - loopStart > 2;
}

std::vector<ModuleSample> ReadSamples(const ModuleImage& image) {
    const int slots = HeaderLayout(DetectFormat(image).thirtyOneSamples).sampleSlots;
    const std::size_t fileEnd = static_cast<std::size_t>(std::clamp<std::int32_t>(image.length, 0, kImageSize));
    std::size_t at = static_cast<std::size_t>(image.layout.firstPatternOffset) +
                     static_cast<std::size_t>(image.highestPattern + 1) * static_cast<std::size_t>(image.layout.PatternBytes());

    std::vector<ModuleSample> samples;
    for (int slot = 0; slot < slots; ++slot) {
        ModuleSample sample = ReadHeader(image, slot);
        // Once `at` passes the file's end, this end is not above it and nothing is copied.
        const std::size_t end = std::min(at + static_cast<std::size_t>(sample.length), fileEnd);
        for (std::size_t offset = at; offset < end; ++offset)
            sample.data.push_back(static_cast<std::int8_t>(image.bytes[offset]));
        // Moves on by the claimed length, not the bytes copied, to keep later slots aligned.
        at += static_cast<std::size_t>(sample.length);
        samples.push_back(std::move(sample));
    }
    return samples;
}

}  // namespace core
