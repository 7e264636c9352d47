// A sample played as TIC-80's noise, heard: where its power lies against the module as
// libopenmpt plays it, and the pitch classes of a mix it plays in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/cart/song_export.h"
#include "core/fft.h"
#include "core/listening/cart_listening.h"
#include "core/listening/spectral_frames.h"
#include "core/sound/module_audio.h"
#include "support/cells.h"
#include "support/lcg.h"
#include "support/mod_builder.h"
#include "support/mod_export.h"

namespace {

using test_support::BuildMod;
using test_support::CellBytes;
using test_support::CellOf;
using test_support::SampleRecipe;

constexpr double kSeconds = 3.8;  // the 32 rows played, at speed 6

// Noise of `bytes` bytes, its loudness falling by `decay` bytes (0: steady), looped or not.
SampleRecipe Noise(int bytes, double decay, bool looped) {
    Lcg random(7);
    std::vector<std::int8_t> data(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i)
        data[i] = static_cast<std::int8_t>(std::lround(120 * (2 * random.Uniform() - 1) * (decay > 0 ? std::exp(-i / decay) : 1.0)));
    if (!looped) return {.data = data};
    return {.loopStartWords = 0, .loopLengthWords = bytes / 2, .data = data};
}

// A looped square of 32 bytes at volume 20: 3546895 / (period x 32) Hz.
SampleRecipe Square() {
    std::vector<std::int8_t> data(32, 60);
    std::fill(data.begin() + 16, data.end(), -60);
    return {.volume = 20, .loopStartWords = 0, .loopLengthWords = 16, .data = data};
}

// Sample 1 (the noise) at `period` on channel 0 every four rows; with `chord`, channels 1 to 3
// hold C, E and G (periods 428, 339, 285) of sample 2 from the first row.
std::vector<std::uint8_t> Module(const SampleRecipe& noise, int period, bool chord) {
    std::vector<CellBytes> cells;
    for (int row = 0; row < 32; row += 4) cells.push_back({.row = row, .channel = 0, .bytes = CellOf(period, 1)});
    if (chord)
        for (const auto& [channel, notePeriod] : {std::pair{1, 428}, {2, 339}, {3, 285}})
            cells.push_back({.row = 0, .channel = channel, .bytes = CellOf(notePeriod, 2)});
    return BuildMod({.restartByte = 127, .cells = cells, .samples = {noise, Square()}});
}

struct Heard {
    std::vector<float> module;
    std::vector<float> cart;
    core::CartListening listening;
};

Heard Hear(const std::vector<std::uint8_t>& bytes) {
    Heard heard;
    const core::ExportResult exported = test_support::ExportModFile(bytes);
    EXPECT_FALSE(exported.failure);
    if (exported.failure) return heard;
    const core::ModuleAudio module = core::RenderModule(bytes, {.solo = 0, .seconds = kSeconds});
    const core::AlignedCartSound cart = core::RenderCartFromFirstRow(exported.cart, kSeconds);
    EXPECT_FALSE(module.failure);
    EXPECT_FALSE(cart.failure);
    heard.module = core::MonoMix(module.audio);
    heard.cart = core::MonoMix(cart.audio);
    heard.listening = core::ListenToCart(bytes, exported.cart, kSeconds);
    return heard;
}

// The power-weighted mean frequency from 50 Hz to 11 kHz over the sound, in 8192-sample frames.
double SpectralCentre(const std::vector<float>& sound) {
    constexpr int kFrame = 8192;
    double weighted = 0;
    double power = 0;
    for (std::size_t start = 0; start + kFrame <= sound.size(); start += kFrame) {
        std::vector<double> values(sound.begin() + static_cast<long>(start), sound.begin() + static_cast<long>(start + kFrame));
        for (int n = 0; n < kFrame; ++n) values[n] *= 0.5 - 0.5 * std::cos(2 * M_PI * n / kFrame);
        const auto bins = core::RealSpectrum(std::move(values));
        for (int k = 0; k < kFrame / 2; ++k) {
            const double hz = double(k) * core::kSampleRate / kFrame;
            if (hz < 50 || hz > 11000) continue;
            weighted += hz * std::norm(bins[k]);
            power += std::norm(bins[k]);
        }
    }
    return power > 0 ? weighted / power : 0;
}

// The noise's power lies where the module's does: its spectral centre is within 0.75 octave of
// libopenmpt's (0.04 to 0.69 under it), from a period of 856 (its bytes at 4.1 kHz) to 113 (31
// kHz). At the note of the period, TIC-80's noise stepped 16 times a cycle of it, an eighth of
// the rate of the bytes, and its centre lay 1.4 to 2.1 octaves under the module's.
TEST(NoiseBand, NoiseLiesOverTheBandItsSampleHolds) {
    const struct {
        const char* what;
        SampleRecipe sample;
    } samples[] = {
        {"a hi-hat: noise falling fast", Noise(3000, 600, false)},
        {"a snare: noise falling slowly", Noise(6000, 2000, false)},
        {"a cymbal: a noise loop", Noise(4000, 0, true)},
    };
    for (const auto& s : samples)
        for (const int period : {856, 428, 214, 113}) {
            SCOPED_TRACE(std::string(s.what) + ", period " + std::to_string(period));
            const Heard heard = Hear(Module(s.sample, period, false));
            const double module = SpectralCentre(heard.module);
            const double cart = SpectralCentre(heard.cart);
            ASSERT_GT(module, 0);
            ASSERT_GT(cart, 0);
            EXPECT_LT(std::abs(std::log2(cart / module)), 0.75) << "module " << module << " Hz, cart " << cart << " Hz";
        }
}

// Noise hits over a held chord, quieter than they are: the mix keeps the chord's pitch classes
// as the module's does. Noise at the note of the period measured 0.829, 0.917 and 0.968 here: its
// loud low peaks outweighed the chord's in the pitch classes heard.
TEST(NoiseBand, NoiseOverAChordKeepsThePitchClassesOfTheMix) {
    const struct {
        int period;
        double chroma;  // the least chroma similarity; the export reaches 0.877, 0.952, 0.981
    } cases[] = {{856, 0.86}, {428, 0.94}, {214, 0.975}};
    for (const auto& c : cases) {
        SCOPED_TRACE("noise at period " + std::to_string(c.period));
        const Heard heard = Hear(Module(Noise(6000, 2000, false), c.period, true));
        ASSERT_FALSE(heard.listening.failure);
        EXPECT_GE(heard.listening.figures.chromaSimilarity, c.chroma);
    }
}

}  // namespace
