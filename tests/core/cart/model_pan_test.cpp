// The pan of an XM's, S3M's or IT's channels as TIC-80's left and right M levels, heard against
// libopenmpt's stereo rendering of the same module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cart/module_file.h"
#include "core/cart/song_export.h"
#include "core/sound/cart_playback.h"
#include "core/sound/module_audio.h"
#include "support/square_cycle.h"
#include "support/xm_builder.h"

namespace {

using test_support::SquareCycle;
using test_support::BuildXm;
using test_support::XmCell;
using test_support::XmInstrument;
using test_support::XmPattern;
using test_support::XmSample;

constexpr int kXmSetPanning = 8;  // 8xx

XmInstrument SquareAt(int pan) {
    return {.samples = {XmSample{.data = SquareCycle(), .loopType = 1, .loopStart = 0, .loopLength = 32, .pan = pan}}};
}

// The left side's share of the energy of both sides between two times.
double LeftShare(const core::StereoAudio& audio, double from, double to) {
    double left = 0;
    double right = 0;
    const auto first = static_cast<std::size_t>(from * core::kSampleRate);
    const auto last = std::min(audio.Frames(), static_cast<std::size_t>(to * core::kSampleRate));
    for (std::size_t i = first; i < last; ++i) {
        left += double(audio.samples[2 * i]) * audio.samples[2 * i];
        right += double(audio.samples[2 * i + 1]) * audio.samples[2 * i + 1];
    }
    return left + right > 0 ? left / (left + right) : 0.5;
}

// A hard-left channel, then a hard-right one, then the first again moved by 8xx, 16 rows each
// (1.92 s at speed 6 and 125 BPM), every note cut by a key-off before the next starts.
std::vector<std::uint8_t> LeftThenRight() {
    const XmPattern pattern{.cells = {
                                {.row = 0, .channel = 0, .note = 49, .instrument = 1},
                                {.row = 15, .channel = 0, .note = 97},
                                {.row = 16, .channel = 1, .note = 56, .instrument = 2},
                                {.row = 31, .channel = 1, .note = 97},
                                {.row = 32, .channel = 0, .note = 53, .instrument = 1, .effect = kXmSetPanning, .parameter = 0xC0},
                                {.row = 47, .channel = 0, .note = 97},
                            }};
    return BuildXm({.patterns = {pattern}, .instruments = {SquareAt(0), SquareAt(255)}});
}

TEST(ExportModelPan, EachSideCarriesTheChannelsPanAsLibopenmptPlaysIt) {
    const std::vector<std::uint8_t> file = LeftThenRight();
    const core::ModuleAudio module =
        core::RenderModule(file, {.channels = core::kFirstFourChannels, .seconds = 6, .stereoSeparation = core::kLibopenmptSeparation});
    ASSERT_FALSE(module.failure);
    core::ModuleFileReading reading = core::ReadModuleFile(file);
    ASSERT_TRUE(reading.module);
    const struct {
        int panPercent;
        bool followsTheModule;  // else centred
    } exports[] = {{100, true}, {0, false}};
    const struct {
        const char* name;
        double from, to;
    } segments[] = {{"hard left", 0.3, 1.6}, {"hard right", 2.2, 3.5}, {"8C0", 4.1, 5.4}};
    for (const auto& e : exports) {
        const core::ExportResult result = core::ExportSong(*reading.module, {.panPercent = e.panPercent});
        ASSERT_FALSE(result.failure) << result.failure->message;
        const core::CartRender cart = core::RenderCart(result.cart, 6);
        ASSERT_FALSE(cart.failure);
        for (const auto& s : segments) {
            SCOPED_TRACE(std::string(s.name) + " at --pan " + std::to_string(e.panPercent));
            const double heard = LeftShare(cart.audio, s.from, s.to);
            EXPECT_NEAR(heard, e.followsTheModule ? LeftShare(module.audio, s.from, s.to) : 0.5, 0.03);
        }
    }
    // libopenmpt's own shares, for the record of what the cart is held to.
    EXPECT_GT(LeftShare(module.audio, 0.3, 1.6), 0.97);
    EXPECT_LT(LeftShare(module.audio, 2.2, 3.5), 0.03);
    EXPECT_NEAR(LeftShare(module.audio, 4.1, 5.4), 64.0 * 64 / (64 * 64 + 192 * 192), 0.02);
}

TEST(ExportModelPan, APanChangeWaitsForAFreeCommandSlotAndIsCounted) {
    // The volume column's pan lands on a row whose slot goes to a new vibrato: M waits for the
    // next free row. The pan comes back to the centre before the song loops, so that the song
    // enters its pattern with one pan.
    const XmPattern pattern{.cells = {
                                {.row = 0, .channel = 0, .note = 49, .instrument = 1, .effect = 4, .parameter = 0x44},
                                {.row = 2, .channel = 0, .volume = 0xC0, .effect = 4, .parameter = 0x88},  // hard left
                                {.row = 8, .channel = 0, .volume = 0xC8},                                   // centre
                            }};
    core::ModuleFileReading reading = core::ReadModuleFile(BuildXm({.patterns = {pattern}, .instruments = {SquareAt(128)}}));
    ASSERT_TRUE(reading.module);
    const core::ExportResult result = core::ExportSong(*reading.module, {.panPercent = 100});
    ASSERT_FALSE(result.failure) << result.failure->message;
    const auto& approximated = result.songs[0].summary.effectsApproximated;
    const auto found = approximated.find("pan set after its row");
    ASSERT_NE(found, approximated.end());
    EXPECT_EQ(found->second, 1);
}

}  // namespace
