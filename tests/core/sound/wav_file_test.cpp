// The WAV file's header fields and sample order.
#include <gtest/gtest.h>

#include "core/sound/wav_file.h"

namespace {

// Reads from the highest byte down, so FE FF gives 0xFFFE. The size can be at most 4, and the sign
// isn't extended: a sample of -2 is expected as 0xFFFE.
std::uint32_t Little(const core::Bytes& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

TEST(WavFile, HeaderSaysPcmStereo16BitAt44100AndTheDataFollowsLeftFirst) {
    const core::StereoAudio audio{.samples = {1, -2, 0x1234, -32768}};
    const core::Bytes bytes = core::WavFileBytes(audio);
    // Four samples of 2 bytes follow a 44-byte header. The size is checked first because the reads
    // below go up to the last byte.
    ASSERT_EQ(bytes.size(), 44u + 8);
    // The RIFF size leaves out the first 8 bytes: 52 - 8 = 44, which is 36 + 8.
    const struct { const char* field; std::size_t at; int size; std::uint32_t expected; } cases[] = {
        {"RIFF size", 4, 4, 36 + 8}, {"format size", 16, 4, 16}, {"PCM", 20, 2, 1}, {"channels", 22, 2, 2},
        {"rate", 24, 4, 44100}, {"bytes a second", 28, 4, 44100 * 4}, {"bytes a frame", 32, 2, 4}, {"bits", 34, 2, 16},
        {"data size", 40, 4, 8}, {"first left", 44, 2, 1}, {"first right", 46, 2, 0xFFFE}, {"second left", 48, 2, 0x1234},
        {"second right", 50, 2, 0x8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(Little(bytes, c.at, c.size), c.expected);
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
}

}  // namespace
