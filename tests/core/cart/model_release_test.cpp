// What an XM's or IT's instrument plays after its note-off (its volume envelope past the sustain,
// its fadeout), heard against libopenmpt's rendering of the same module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cart/module_file.h"
#include "core/cart/song_export.h"
#include "core/sound/cart_playback.h"
#include "core/sound/module_audio.h"
#include "support/it_builder.h"
#include "support/square_cycle.h"
#include "support/xm_builder.h"

namespace {

using test_support::SquareCycle;
using test_support::BuildIt;
using test_support::BuildXm;
using test_support::ItInstrument;
using test_support::ItSample;
using test_support::XmInstrument;
using test_support::XmPattern;
using test_support::XmSample;

double Rms(const core::StereoAudio& audio, double from, double to) {
    double sum = 0;
    const auto first = static_cast<std::size_t>(from * core::kSampleRate);
    const auto last = std::min(audio.Frames(), static_cast<std::size_t>(to * core::kSampleRate));
    for (std::size_t i = first; i < last; ++i) {
        const double mono = 0.5 * (double(audio.samples[2 * i]) + audio.samples[2 * i + 1]);
        sum += mono * mono;
    }
    return last > first ? std::sqrt(sum / double(last - first)) : 0;
}

// The loudness of each window after the note-off at `offAt` seconds, as a share of the held
// note's before it.
std::vector<double> ReleaseShape(const core::StereoAudio& audio, double offAt) {
    const double held = Rms(audio, offAt - 0.4, offAt - 0.05);
    std::vector<double> shape;
    for (double from = offAt + 0.02; from < offAt + 0.9; from += 0.1) shape.push_back(held > 0 ? Rms(audio, from, from + 0.1) / held : 0);
    return shape;
}

// A note held for 8 rows (0.96 s at speed 6 and 125 BPM), then its note-off.
constexpr double kNoteOffAt = 0.96;
// The cart's player starts the song's first row on its first tick, and TIC-80 sounds a tick's
// registers on the tick after.
constexpr double kCartLag = 2.0 / 60;

std::vector<std::uint8_t> XmWithRelease(const XmInstrument& instrument) {
    XmInstrument made = instrument;
    made.samples = {XmSample{.data = SquareCycle(), .loopType = 1, .loopStart = 0, .loopLength = 32}};
    return BuildXm({.patterns = {XmPattern{.cells = {{.note = 49, .instrument = 1}, {.row = 8, .note = 97}}}}, .instruments = {made}});
}

std::vector<std::uint8_t> ItWithRelease(ItInstrument instrument) {
    instrument.keySample.fill(1);
    const ItSample sample{.data = SquareCycle(), .flags = 0x10, .loopStart = 0, .loopEnd = 32};
    return BuildIt({.patterns = {{.cells = {{.note = 60, .instrument = 1}, {.row = 8, .note = 255}}}}, .samples = {sample}, .instruments = {instrument}});
}

TEST(ExportModelRelease, ANoteOffPlaysTheInstrumentsReleaseAsLibopenmptDoes) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        bool released;  // else the note-off silences the note, in the module as in the cart
    } cases[] = {
        {"XM envelope falling past its sustain",
         XmWithRelease({.volumePoints = {{0, 64}, {4, 64}, {40, 0}}, .volumeType = 1 | 2, .sustainPoint = 1}), true},
        {"XM fadeout of a sustained envelope",
         XmWithRelease({.volumePoints = {{0, 64}, {4, 64}}, .volumeType = 1 | 2, .sustainPoint = 1, .fadeout = 1024}), true},
        {"XM envelope and fadeout together",
         XmWithRelease({.volumePoints = {{0, 64}, {4, 64}, {20, 32}, {60, 16}}, .volumeType = 1 | 2, .sustainPoint = 1, .fadeout = 512}),
         true},
        {"XM without an envelope", XmWithRelease({.fadeout = 1024}), false},
        {"IT envelope falling past its sustain",
         ItWithRelease({.envelopeFlags = 1 | 4, .nodes = {{64, 0}, {64, 4}, {0, 40}}, .sustainStart = 1, .sustainEnd = 1}), true},
        {"IT fadeout", ItWithRelease({.fadeout = 64, .envelopeFlags = 1 | 4, .nodes = {{64, 0}, {64, 4}}, .sustainStart = 1, .sustainEnd = 1}),
         true},
        {"IT fadeout without an envelope", ItWithRelease({.fadeout = 64}), true},
        {"IT without an envelope or a fadeout, which plays on", ItWithRelease({}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ModuleAudio module = core::RenderModule(c.file, {.channels = core::kEveryChannel, .seconds = 2.5});
        ASSERT_FALSE(module.failure);
        core::ModuleFileReading reading = core::ReadModuleFile(c.file);
        ASSERT_TRUE(reading.module);
        const core::ExportResult result = core::ExportSong(*reading.module);
        ASSERT_FALSE(result.failure) << result.failure->message;
        EXPECT_EQ(result.songs[0].summary.notesReleased, c.released ? 1 : 0);
        const core::CartRender cart = core::RenderCart(result.cart, 2.5);
        ASSERT_FALSE(cart.failure);
        const std::vector<double> expected = ReleaseShape(module.audio, kNoteOffAt);
        const std::vector<double> heard = ReleaseShape(cart.audio, kNoteOffAt + kCartLag);
        if (c.released) EXPECT_GT(expected[0], 0.3);  // the module's release is heard
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("window " + std::to_string(i));
            EXPECT_NEAR(heard[i], expected[i], 0.12);
        }
    }
}

}  // namespace
