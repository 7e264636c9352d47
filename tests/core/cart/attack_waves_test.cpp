// A tone whose first ticks are brighter than its body plays them with a wave of their own, where
// the cartridge has a wave to spare: its notes' first frames hold the upper partials the module's
// do, and no body's wave is given up for an attack.
#include "core/cart/attack_waves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/cart/song_export.h"
#include "core/fft.h"
#include "core/listening/cart_listening.h"
#include "core/listening/spectral_frames.h"
#include "core/module/load_module.h"
#include "core/sound/module_audio.h"
#include "support/cells.h"
#include "support/mod_builder.h"
#include "support/mod_export.h"

namespace {

using test_support::BuildMod;
using test_support::CellOf;
using test_support::ModRecipe;
using test_support::SampleRecipe;

constexpr double kNoteSeconds = 16 * 0.12;  // a note every 16 rows, speed 6 at 125 BPM
constexpr int kNotes = 4;
constexpr int kCycle = 32;                  // bytes: 259 Hz at period 428
constexpr int kFrame = 1024;                // 23 ms at 44.1 kHz, inside the attack's two ticks (33 ms)

enum class Shape { Pulse, Sine };  // a pulse of an eighth of the cycle: its partials 1 to 7 near equal

double ShapeAt(Shape shape, int i) {
    return shape == Shape::Pulse ? (i % kCycle < kCycle / 8 ? 1.0 : -1.0 / 7) : std::sin(2 * std::numbers::pi * i / kCycle);
}

// A one-shot of `attackBytes` of one shape, then 6000 bytes of another.
SampleRecipe Tone(Shape attack, Shape body, int attackBytes) {
    std::vector<std::int8_t> data;
    for (int i = 0; i < attackBytes + 6000; ++i)
        data.push_back(static_cast<std::int8_t>(std::lround(100 * ShapeAt(i < attackBytes ? attack : body, i))));
    return {.volume = 64, .data = data};
}

std::vector<std::uint8_t> SongOf(const SampleRecipe& sample) {
    ModRecipe recipe{.restartByte = 127, .samples = {sample}};
    for (int k = 0; k < kNotes; ++k) recipe.cells.push_back({.pattern = 0, .row = 16 * k, .channel = 0, .bytes = CellOf(428, 1)});
    return BuildMod(recipe);
}

// The share of the power from half the note's frequency to 5 kHz that lies above 1.5 times it, in
// the frame of kFrame samples (Hann window) from `seconds` on, averaged over the notes.
double UpperShare(const core::StereoAudio& audio, double offsetSeconds) {
    const std::vector<float> mono = core::MonoMix(audio);
    const double binHz = double(core::kSampleRate) / kFrame;
    const double noteHz = 3546895.0 / (428.0 * kCycle);
    double share = 0;
    for (int k = 0; k < kNotes; ++k) {
        const auto start = static_cast<std::size_t>(std::lround((k * kNoteSeconds + offsetSeconds) * core::kSampleRate));
        std::vector<double> frame(kFrame, 0.0);
        for (int n = 0; n < kFrame && start + n < mono.size(); ++n)
            frame[n] = mono[start + n] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * (n + 0.5) / kFrame));
        const auto bins = core::RealSpectrum(frame);
        double upper = 0, all = 0;
        for (std::size_t b = 0; b < bins.size(); ++b) {
            const double hz = b * binHz;
            if (hz < 0.5 * noteHz || hz > 5000) continue;
            all += std::norm(bins[b]);
            if (hz > 1.5 * noteHz) upper += std::norm(bins[b]);
        }
        share += all > 0 ? upper / all / kNotes : 0;
    }
    return share;
}

// Every SFX's steps on the wave of its last step: one wave throughout, as before attack waves.
void OneWaveThroughout(core::ExportResult& exported) {
    for (core::CartBank& bank : exported.cart.banks)
        for (auto& sfx : bank.sfx)
            for (int step = 0; step < 29; ++step) sfx[2 * step] = static_cast<std::uint8_t>((sfx[2 * step] & 0x0F) | (sfx[58] & 0xF0));
}

TEST(AttackWaves, ABrightAttackOverASoftBodyStartsItsNotesAsBrightAsTheModule) {
    // Two ticks of a narrow pulse (276 bytes at period 428), then a sine.
    const std::vector<std::uint8_t> file = SongOf(Tone(Shape::Pulse, Shape::Sine, 276));
    core::ExportResult exported = test_support::ExportModFile(file);
    ASSERT_FALSE(exported.failure);
    EXPECT_EQ(exported.songs[0].summary.wavesMade, 2);
    const double seconds = kNoteSeconds * kNotes;
    const core::ModuleAudio module = core::RenderModule(file, {.seconds = seconds});
    ASSERT_FALSE(module.failure);
    const core::AlignedCartSound cart = core::RenderCartFromFirstRow(exported.cart, seconds);
    OneWaveThroughout(exported);
    const core::AlignedCartSound planted = core::RenderCartFromFirstRow(exported.cart, seconds);
    ASSERT_FALSE(cart.failure);
    ASSERT_FALSE(planted.failure);

    const double moduleStart = UpperShare(module.audio, 0), cartStart = UpperShare(cart.audio, 0);
    const double plantedStart = UpperShare(planted.audio, 0);
    EXPECT_GT(moduleStart, 0.3);  // the pulse's upper partials
    EXPECT_LT(std::abs(cartStart - moduleStart), std::abs(plantedStart - moduleStart) - 0.05)
        << "module " << moduleStart << ", cart " << cartStart << ", one wave " << plantedStart;
    // The body plays its own wave as before.
    const double moduleBody = UpperShare(module.audio, 0.3), cartBody = UpperShare(cart.audio, 0.3);
    EXPECT_NEAR(cartBody, UpperShare(planted.audio, 0.3), 1e-9);
    EXPECT_LT(cartBody, moduleBody + 0.05);
}

TEST(AttackWaves, OnlyAnAttackBrighterThanItsBodyAndUnlikeItGetsAWave) {
    const struct {
        const char* name;
        SampleRecipe sample;
    } cases[] = {
        {"an attack like its body", Tone(Shape::Pulse, Shape::Pulse, 276)},
        {"a soft attack before a bright body", Tone(Shape::Sine, Shape::Pulse, 276)},
        {"a bright attack of half a tick", Tone(Shape::Pulse, Shape::Sine, 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ExportResult exported = test_support::ExportModFile(SongOf(c.sample));
        ASSERT_FALSE(exported.failure);
        EXPECT_EQ(exported.songs[0].summary.wavesMade, 1);
        const auto& sfx = exported.cart.banks[0].sfx[1];
        for (int step = 0; step < 30; ++step) EXPECT_EQ(sfx[2 * step] >> 4, sfx[58] >> 4) << "step " << step;
    }
}

TEST(AttackWaves, SongsThatShareACartridgeKeepTheirSpareWavesForTheSongsAfter) {
    const std::vector<std::uint8_t> file = SongOf(Tone(Shape::Pulse, Shape::Sine, 276));
    core::ModuleImage image;
    std::istringstream in(std::string(file.begin(), file.end()));
    core::ReadModule(in, file.size(), image);
    const core::ExportResult alone = core::ExportSongs({{.name = "one", .image = &image}});
    const core::ExportResult two = core::ExportSongs({{.name = "one", .image = &image}, {.name = "two", .image = &image}});
    ASSERT_FALSE(alone.failure);
    ASSERT_FALSE(two.failure);
    EXPECT_EQ(alone.songs[0].summary.wavesMade, 2);
    for (const core::ExportedSong& song : two.songs) {
        EXPECT_EQ(song.summary.wavesMade, 1);
        EXPECT_EQ(song.summary.soundBank, 0);
    }
}

// Waves told apart: body n, and attack n (or a body's own wave when `attack` is negative).
core::Wave Body(int n) {
    core::Wave wave{};
    wave[0] = static_cast<std::uint8_t>(n % 16);
    wave[1] = static_cast<std::uint8_t>(n / 16 + 1);
    return wave;
}
core::Wave Attack(int n) {
    core::Wave wave = Body(n);
    wave[2] = 15;
    return wave;
}

// An instrument playing Body(body) with Attack(attack) (Body(-attack) when negative), whose
// partials lie `difference` from it.
core::Instrument WithAttack(int body, int attack, double difference) {
    core::Instrument instrument;
    instrument.wave = Body(body);
    instrument.attackWave = attack < 0 ? Body(-attack) : Attack(attack);
    instrument.attackSteps = 2;
    instrument.attackDifference = difference;
    return instrument;
}

TEST(AttackWaves, TheSparesGoToTheAttacksThatGainMostAndNoBodyGivesItsWaveUp) {
    const struct {
        const char* name;
        int bodies;                 // distinct body waves already shared, 1..16
        std::vector<core::Instrument> instruments;
        std::vector<int> notes;
        std::vector<bool> own;
        std::vector<int> attackOf;  // -1: none
    } cases[] = {
        {"room for both", 2, {WithAttack(1, 10, 0.5), WithAttack(2, 11, 0.3)}, {10, 10}, {true, true}, {2, 3}},
        {"one spare: notes times difference", 15, {WithAttack(1, 10, 0.5), WithAttack(2, 11, 0.3)}, {10, 20}, {true, true}, {-1, 15}},
        {"no spare", 16, {WithAttack(1, 10, 0.5), WithAttack(2, 11, 0.3)}, {10, 20}, {true, true}, {-1, -1}},
        {"no spare, but the attack is a wave already there", 16, {WithAttack(1, -2, 0.5), WithAttack(2, 11, 0.3)}, {10, 20}, {true, true}, {1, -1}},
        {"a chosen wave keeps no attack", 2, {WithAttack(1, 10, 0.5), WithAttack(2, 11, 0.3)}, {10, 10}, {false, true}, {-1, 2}},
        {"too like its body", 2, {WithAttack(1, 10, 0.1), WithAttack(2, 11, 0.3)}, {10, 10}, {true, true}, {-1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::WaveSharing sharing;
        for (int b = 1; b <= c.bodies; ++b) sharing.waves.push_back(Body(b));
        sharing.waveOf = {0, 1};
        std::vector<const core::Instrument*> instruments;
        for (const core::Instrument& instrument : c.instruments) instruments.push_back(&instrument);
        const auto bodies = sharing.waves;
        EXPECT_EQ(core::ShareAttackWaves(sharing, instruments, c.notes, c.own, 16), c.attackOf);
        ASSERT_LE(sharing.waves.size(), 16u);
        EXPECT_TRUE(std::equal(bodies.begin(), bodies.end(), sharing.waves.begin()));
    }
}

}  // namespace
