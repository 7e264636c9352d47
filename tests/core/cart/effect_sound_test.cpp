// The effects the export turns into P steps, glides, M steps and SFX of their own, heard: the
// cart as the program's TIC-80 model plays it against the module as libopenmpt plays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cart/note_sounds.h"
#include "core/cart/song_export.h"
#include "core/listening/cart_listening.h"
#include "core/listening/pitch_estimate.h"
#include "core/listening/spectral_frames.h"
#include "core/module/load_module.h"
#include "core/sound/module_audio.h"
#include "support/cells.h"
#include "support/mod_builder.h"
#include "support/mod_export.h"

namespace {

using test_support::BuildMod;
using test_support::CellBytes;
using test_support::CellOf;
using test_support::ModRecipe;
using test_support::SampleRecipe;

constexpr double kRowSeconds = 0.12;  // speed 6 at 125 BPM

// A looped square of 32 bytes, at 3546895 / (period x 32) Hz.
SampleRecipe LoopedSquare() {
    std::vector<std::int8_t> data(32, 100);
    std::fill(data.begin() + 16, data.end(), -100);
    return {.loopStartWords = 0, .loopLengthWords = 16, .data = data};
}

// A one-shot square of 32-byte cycles whose amplitude is `amplitude(byte)`.
template <typename Amplitude>
SampleRecipe OneShotSquare(int bytes, Amplitude amplitude) {
    std::vector<std::int8_t> data(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i) data[i] = static_cast<std::int8_t>((i % 32 < 16 ? 1 : -1) * amplitude(i));
    return {.data = data};
}

CellBytes At(int row, std::array<std::uint8_t, 4> bytes) { return {.pattern = 0, .row = row, .channel = 0, .bytes = bytes}; }

// Channel 0's cells, after ProTracker's tempo command on channel 3 so that libopenmpt plays the
// module as ProTracker; the song ends after its one pattern.
std::vector<std::uint8_t> Module(std::vector<CellBytes> cells, std::vector<SampleRecipe> samples) {
    cells.push_back({.pattern = 0, .row = 0, .channel = 3, .bytes = CellOf(0, 0, 0xF, 125)});
    return BuildMod({.restartByte = 127, .cells = cells, .samples = samples});
}

// The module's channel 0 and the cart's sound, from the first row, as mono.
struct Heard {
    std::vector<float> module;
    std::vector<float> cart;
    core::ExportSummary summary;
};

Heard Hear(const std::vector<std::uint8_t>& bytes, double seconds) {
    Heard heard;
    const core::ExportResult exported = test_support::ExportModFile(bytes);
    EXPECT_FALSE(exported.failure);
    if (exported.failure) return heard;
    heard.summary = exported.songs[0].summary;
    const core::ModuleAudio module = core::RenderModule(bytes, {.solo = 0, .seconds = seconds});
    EXPECT_FALSE(module.failure);
    const core::AlignedCartSound cart = core::RenderCartFromFirstRow(exported.cart, seconds);
    EXPECT_FALSE(cart.failure);
    heard.module = core::MonoMix(module.audio);
    heard.cart = core::MonoMix(cart.audio);
    return heard;
}

std::span<const float> Stretch(const std::vector<float>& sound, double from, double to) {
    const auto first = std::min(sound.size(), static_cast<std::size_t>(from * core::kSampleRate));
    const auto last = std::min(sound.size(), static_cast<std::size_t>(to * core::kSampleRate));
    return std::span(sound).subspan(first, last - first);
}

double SemitonesOver(const std::vector<float>& sound, double from, double to) {
    const core::PitchEstimate pitch = core::EstimatePitch(Stretch(sound, from, to), core::kSampleRate, 100);
    return pitch.hz > 0 ? core::Semitones(pitch.hz) : -100;
}

double Loudness(const std::vector<float>& sound, double from, double to) {
    const auto stretch = Stretch(sound, from, to);
    double sum = 0;
    for (const float value : stretch) sum += double(value) * value;
    return stretch.empty() ? 0 : std::sqrt(sum / stretch.size());
}

TEST(EffectSound, SlidesBendTheNoteAsTheModuleDoes) {
    // A note on row 0, the slide on rows 1 to 6, rows 7 to 9 hold where it got to, a new note on
    // row 10. Each row is heard over its middle fifth (a sweep has no one pitch over longer).
    const struct {
        const char* name;
        int effect;
        int parameter;
        double tolerance;  // semitones
    } cases[] = {
        {"102 up", 0x1, 0x02, 0.25},
        {"203 down", 0x2, 0x03, 0.25},
        {"E14 fine up", 0xE, 0x14, 0.2},
        {"E26 fine down", 0xE, 0x26, 0.2},
        // From row 3 past P's reach: a glide, which reaches the module's pitch at each row's end
        // but starts a row from where the row before stood on average, and is linear in hertz
        // where the module is linear in period: on a slide this fast (23 semitones in 4 rows) its
        // middle is up to a semitone and a quarter off.
        {"110 up past P's reach", 0x1, 0x10, 1.3},
        {"20C down", 0x2, 0x0C, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CellBytes> cells = {At(0, CellOf(428, 1)), At(10, CellOf(428, 1))};
        for (int row = 1; row <= 6; ++row) cells.push_back(At(row, CellOf(0, 0, c.effect, c.parameter)));
        const Heard heard = Hear(Module(cells, {LoopedSquare()}), 12 * kRowSeconds);
        // How far each side has moved from its own note (TIC-80's nearest note is a little off the module's).
        const auto movedBy = [&](const std::vector<float>& sound, int row) {
            const auto middle = [&](int r) { return SemitonesOver(sound, (r + 0.4) * kRowSeconds, (r + 0.6) * kRowSeconds); };
            return middle(row) - middle(0);
        };
        double moved = 0;
        for (int row = 1; row <= 9; ++row) {
            SCOPED_TRACE(row);
            const double module = movedBy(heard.module, row);
            EXPECT_NEAR(movedBy(heard.cart, row), module, c.tolerance);
            moved = std::max(moved, std::abs(module));
        }
        // The next note is in tune again: as near the module as its own nearest note (0.28
        // semitones off here), or the note that plays its pitch with the P the slide left.
        for (int row = 10; row <= 11; ++row) {
            SCOPED_TRACE(row);
            const auto middle = [&](const std::vector<float>& sound) {
                return SemitonesOver(sound, (row + 0.25) * kRowSeconds, (row + 0.75) * kRowSeconds);
            };
            EXPECT_NEAR(middle(heard.cart), middle(heard.module), 0.35);
        }
        EXPECT_GT(moved, 0.7) << "the module's slide is heard";
    }
}

TEST(EffectSound, SampleOffsetsStartTheNoteLaterInItsSample) {
    // 4096 loud bytes, then 4096 at a quarter of their amplitude: half a second each at period 428.
    const SampleRecipe sample = OneShotSquare(8192, [](int i) { return i < 4096 ? 100 : 25; });
    const Heard heard = Hear(Module({At(0, CellOf(428, 1)), At(8, CellOf(428, 1, 0x9, 0x10)), At(16, CellOf(428, 1, 0x9, 0x20)),
                                     At(24, CellOf(428, 1, 0x9, 0x00))},
                                    {sample}),
                             32 * kRowSeconds);
    const auto level = [&](const std::vector<float>& sound, int row) {
        return Loudness(sound, row * kRowSeconds + 0.02, row * kRowSeconds + 0.2);
    };
    const double moduleLoud = level(heard.module, 0);
    const double cartLoud = level(heard.cart, 0);
    ASSERT_GT(moduleLoud, 0.01);
    ASSERT_GT(cartLoud, 0.01);
    const struct {
        const char* name;
        int row;
    } cases[] = {{"910: the quiet half", 8}, {"920: past the one-shot's end, nothing", 16}, {"900: 910 again", 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double module = level(heard.module, c.row) / moduleLoud;
        EXPECT_LT(module, 0.5) << "the module plays it quieter than its start";
        EXPECT_NEAR(level(heard.cart, c.row) / cartLoud, module, 0.12);
    }
    EXPECT_EQ(heard.summary.sfxOfEffects, 1) << "one SFX for the offset, played twice";
    EXPECT_FALSE(heard.summary.effectsDropped.count("9xx sample offset"));
}

TEST(EffectSound, RetriggersStartTheSoundAgainInTheRow) {
    // A one-shot that fades out in a tenth of a second; E93 starts it again at tick 3 (60 ms).
    const SampleRecipe sample = OneShotSquare(800, [](int i) { return 120 - 120 * i / 800; });
    const struct {
        const char* name;
        std::vector<CellBytes> cells;
        double again;  // seconds: a retrigger heard
    } cases[] = {
        {"E93 on a note", {At(0, CellOf(428, 1, 0xE, 0x93))}, 0.06},
        {"E93 on a row without a note", {At(0, CellOf(428, 1)), At(4, CellOf(0, 0, 0xE, 0x93))}, 4 * kRowSeconds + 0.06},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Heard heard = Hear(Module(c.cells, {sample}), 8 * kRowSeconds);
        const auto ratio = [&](const std::vector<float>& sound) {
            const double start = Loudness(sound, 0.005, 0.03);
            return start > 0 ? Loudness(sound, c.again + 0.01, c.again + 0.035) / start : 0;
        };
        const double module = ratio(heard.module);
        EXPECT_GT(module, 0.6) << "the module plays the sound again";
        EXPECT_NEAR(ratio(heard.cart), module, 0.3);
        EXPECT_FALSE(heard.summary.effectsDropped.count("E9x retrigger"));
    }
}

TEST(EffectSound, TremoloSwingsTheLevelRowByRow) {
    // Half volume, then 728 on rows 1 to 12: a cycle of 32 ticks, about 5 rows, by 31 of 64 either way.
    std::vector<CellBytes> cells = {At(0, CellOf(428, 1, 0xC, 0x20))};
    for (int row = 1; row <= 12; ++row) cells.push_back(At(row, CellOf(0, 0, 0x7, 0x28)));
    const Heard heard = Hear(Module(cells, {LoopedSquare()}), 14 * kRowSeconds);
    const auto level = [&](const std::vector<float>& sound, int row) {
        return Loudness(sound, (row + 0.35) * kRowSeconds, (row + 0.65) * kRowSeconds);
    };
    const double moduleStart = level(heard.module, 0);
    const double cartStart = level(heard.cart, 0);
    ASSERT_GT(moduleStart, 0.01);
    ASSERT_GT(cartStart, 0.01);
    double swing = 0;
    for (int row = 1; row <= 12; ++row) {
        SCOPED_TRACE(row);
        const double module = level(heard.module, row) / moduleStart;
        swing = std::max(swing, std::abs(module - 1));
        EXPECT_NEAR(level(heard.cart, row) / cartStart, module, 0.3);
    }
    EXPECT_GT(swing, 0.5) << "the module's tremolo is heard";
}

TEST(NoteSounds, SampleFromAnOffsetKeepsWhatFollowsIt) {
    std::vector<std::int8_t> data(100);
    for (int i = 0; i < 100; ++i) data[i] = static_cast<std::int8_t>(i);
    const core::ModuleSample oneShot{.length = 100, .data = data};
    const core::ModuleSample looped{.length = 100, .loopStart = 40, .loopLength = 40, .data = data};
    const struct {
        const char* name;
        const core::ModuleSample& sample;
        int offset;
        bool sounds;
        int first;  // byte value at the copy's start
        int size;
        int loopStart;
        int loopLength;
    } cases[] = {
        {"a one-shot from 30", oneShot, 30, true, 30, 70, 0, 0},
        {"a one-shot past its end", oneShot, 100, false, 0, 0, 0, 0},
        {"a looped sample before its loop", looped, 10, true, 10, 70, 30, 40},
        {"inside its loop: to the loop's end, then the loop", looped, 60, true, 60, 60, 20, 40},
        {"at its loop's end: from the loop start", looped, 80, true, 40, 40, 0, 40},
        {"far past it too", looped, 5000, true, 40, 40, 0, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto from = core::SampleFrom(c.sample, c.offset);
        ASSERT_EQ(from.has_value(), c.sounds);
        if (!from) continue;
        EXPECT_EQ(from->data.front(), c.first);
        EXPECT_EQ(static_cast<int>(from->data.size()), c.size);
        EXPECT_EQ(from->loopStart, c.loopStart);
        EXPECT_EQ(from->loopLength, c.loopLength);
        if (c.loopLength > 0) {
            EXPECT_EQ(from->data[static_cast<std::size_t>(from->loopStart)], 40) << "the loop is the sample's";
        }
    }
}

TEST(NoteSounds, RetriggeredEnvelopesStartAgain) {
    core::Instrument fading;
    for (int step = 0; step < core::kSfxSteps; ++step) fading.levels[step] = static_cast<std::uint8_t>(std::max(0, 15 - 3 * step));
    fading.sfxSpeed = 0;  // a step a tick
    const core::Instrument again = core::Retriggered(fading, 4.0, 2);
    const std::vector<int> expected = {15, 12, 9, 6, 15, 12, 9, 6, 15, 12, 9, 6, 3, 0, 0};
    for (std::size_t step = 0; step < expected.size(); ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(again.levels[step], expected[step]);
    }
    EXPECT_EQ(again.levels[core::kSfxSteps - 1], 0) << "it still ends silent";

    core::Instrument looping = fading;
    looping.volumeLoopStart = 2;
    looping.volumeLoopSize = 3;
    const core::Instrument moved = core::Retriggered(looping, 4.0, 1);
    EXPECT_EQ(moved.volumeLoopStart, 6) << "the loop moves with the last restart";
    EXPECT_EQ(moved.volumeLoopSize, 3);
    EXPECT_EQ(moved.levels[4], 15);
}

// The pitch classes of a sound's whole frames from `from` to `to` seconds, summed.
std::array<double, 12> PitchClassesOver(const std::vector<float>& sound, double from, double to) {
    std::array<double, 12> sum{};
    const auto frames = core::AnalyseFrames(Stretch(sound, from, to));
    for (const core::SpectralFrame& frame : frames)
        for (int k = 0; k < 12; ++k) sum[k] += frame.chroma[k];
    return sum;
}

double Cosine(const std::array<double, 12>& a, const std::array<double, 12>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (int k = 0; k < 12; ++k) ab += a[k] * b[k], aa += a[k] * a[k], bb += b[k] * b[k];
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

TEST(EffectSound, ARetriggerFasterThanTheSamplesCycleIsHeardAtItsRestartRate) {
    // E91 at speed 6 and 125 BPM starts the note again every 20 ms: the module then repeats the
    // sample's first 20 ms at 50 Hz. A one-shot low tone (cycles of 200 bytes, fading over 1,600)
    // leaves less than one and a half of its cycles between restarts at these three notes: the
    // module's pitch classes are the restart rate's harmonics whatever the note, and the cart,
    // playing that rate, has them too. A tone of short cycles (32 bytes, five or more of them
    // between restarts), or a retrigger that starts the note only once more in its row (E93),
    // keeps the note's own pitch, as libopenmpt's rendering has it. On a row without a note E9x
    // starts the note playing again at the row's start too: a note started without it goes on
    // at the restart rate on those rows.
    std::vector<std::int8_t> low(1600);
    for (int i = 0; i < 1600; ++i)
        low[i] = static_cast<std::int8_t>(std::lround((120 - 0.07 * i) * std::sin(2 * M_PI * i / 200.0)));
    const SampleRecipe lowTone{.data = low};
    const SampleRecipe shortCycles = OneShotSquare(1600, [](int i) { return 120 - 120 * i / 1600; });
    const struct {
        const char* name;
        SampleRecipe sample;
        int parameter;
        std::vector<int> periods;
        bool atRestartRate;
        bool noteOnEveryRow = true;  // else the note alone on the first of its rows, E9x alone on the others
    } cases[] = {
        {"a low one-shot every tick", lowTone, 0x91, {856, 428, 285}, true},
        {"a low one-shot every tick, on rows without a note too", lowTone, 0x91, {856, 428, 285}, true, false},
        {"a one-shot of short cycles every tick", shortCycles, 0x91, {428, 285}, false},
        {"a low one-shot started again once in its row", lowTone, 0x93, {428, 285}, false},
    };
    constexpr int kRowsPerNote = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CellBytes> cells;
        const int notes = static_cast<int>(c.periods.size());
        for (int n = 0; n < notes; ++n)
            for (int row = 0; row < kRowsPerNote; ++row)
                cells.push_back(At(n * kRowsPerNote + row, c.noteOnEveryRow ? CellOf(c.periods[n], 1, 0xE, c.parameter)
                                                           : row == 0           ? CellOf(c.periods[n], 1)
                                                                                : CellOf(0, 0, 0xE, c.parameter)));
        // Then the note at its last period without the effect: how loud the cart plays its start
        // beside the module sets the scale the restarts are heard at.
        const int plainRow = notes * kRowsPerNote;
        cells.push_back(At(plainRow, CellOf(c.periods.back(), 1)));
        const Heard heard = Hear(Module(cells, {c.sample}), (plainRow + kRowsPerNote) * kRowSeconds);
        const auto scaleOver = [&](double from, double to) {
            const double module = Loudness(heard.module, from, to);
            return module > 0 ? Loudness(heard.cart, from, to) / module : 0;
        };
        const double plainScale = scaleOver(plainRow * kRowSeconds + 0.005, plainRow * kRowSeconds + 0.025);
        ASSERT_GT(plainScale, 0);
        for (int n = 0; n < notes; ++n) {
            SCOPED_TRACE(c.periods[n]);
            // Heard over the rows E9x is on.
            const double from = (n * kRowsPerNote + (c.noteOnEveryRow ? 0 : 1)) * kRowSeconds, to = (n + 1) * kRowsPerNote * kRowSeconds;
            const auto pitchOf = [&](const std::vector<float>& sound) {
                return core::EstimatePitch(Stretch(sound, from + 0.05, to - 0.05), core::kSampleRate, 30).hz;
            };
            const double module = pitchOf(heard.module), cart = pitchOf(heard.cart);
            if (c.atRestartRate) {
                EXPECT_NEAR(module, 50.0, 1.0) << "the module repeats at the restart rate";
                EXPECT_NEAR(cart, 49.0, 1.0) << "the cart plays the note nearest it, G of octave 1";
                const double similarity = Cosine(PitchClassesOver(heard.module, from, to), PitchClassesOver(heard.cart, from, to));
                EXPECT_GT(similarity, 0.85) << "the cart's pitch classes are the module's";
                EXPECT_NEAR(scaleOver(from + 0.01, to - 0.01) / plainScale, 1.0, 0.3) << "as loud beside the module as the note's start";
            } else {
                ASSERT_GT(module, 0);
                EXPECT_NEAR(core::Semitones(cart), core::Semitones(module), 1.5) << "the note's own pitch";
            }
        }
        EXPECT_FALSE(heard.summary.effectsDropped.count("E9x retrigger"));
    }
}

TEST(NoteSounds, ANoteAtItsRestartRateWithoutRoomPlaysTheRetriggeredEnvelope) {
    // A low one-shot (200-byte cycles) started again every module tick at speed 6 and 125 BPM: at
    // period 113 the 628 bytes between restarts hold three of its cycles, and the note keeps its
    // own cycle with the envelope started again; at 428 (166 bytes) it plays the restart rate,
    // 50 Hz, an SFX of its own, or, without a number left for it, the retriggered envelope made.
    std::vector<std::int8_t> low(1600);
    for (int i = 0; i < 1600; ++i)
        low[i] = static_cast<std::int8_t>(std::lround((120 - 0.07 * i) * std::sin(2 * M_PI * i / 200.0)));
    const std::vector<core::ModuleSample> samples = {{.length = 1600, .volume = 64, .data = low}};
    std::vector<core::Voice> voices(1);
    voices[0].instrument = core::MakeInstrument(samples[0], 428);
    const double ownCycle = voices[0].instrument.cycleBytes;
    ASSERT_NEAR(ownCycle, 200, 5);
    const core::SoundVariant everyTick{.retriggerEvery = 1, .speed = 6, .tempo = 125};
    for (const int room : {1, 2}) {
        SCOPED_TRACE(room);
        core::LevelCopies numbers(3, 2 + room);
        const core::NoteSounds sounds(samples, voices, {428}, numbers);
        auto highNote = everyTick, lowNote = everyTick;
        highNote.period = 113;
        lowNote.period = 428;
        const auto retriggered = sounds.Find(1, highNote);
        ASSERT_TRUE(retriggered && retriggered->voice);
        EXPECT_EQ(retriggered->number, 3);
        EXPECT_EQ(retriggered->voice->instrument.cycleBytes, ownCycle);
        const auto restarting = sounds.Find(1, lowNote);
        ASSERT_TRUE(restarting && restarting->voice);
        if (room == 1) {
            EXPECT_EQ(restarting->number, 3) << "the retriggered envelope";
        } else {
            EXPECT_EQ(restarting->number, 4);
            EXPECT_NEAR(core::HeardFrequency(428, 0, restarting->voice->instrument.cycleBytes), 50.0, 0.01);
        }
    }
}

}  // namespace

namespace {

TEST(NoteSounds, NumbersEachSoundOnceWithinTheBank) {
    std::vector<std::int8_t> fading(4096);
    for (int i = 0; i < 4096; ++i) fading[i] = static_cast<std::int8_t>((i % 32 < 16 ? 1 : -1) * (120 - 120 * i / 4096));
    std::vector<std::int8_t> square(32, 100);
    std::fill(square.begin() + 16, square.end(), -100);
    const std::vector<core::ModuleSample> samples = {
        {.length = 4096, .volume = 64, .data = fading},
        {.length = 32, .volume = 64, .loopStart = 0, .loopLength = 32, .data = square},
    };
    std::vector<core::Voice> voices(2);
    for (int i = 0; i < 2; ++i) voices[i].instrument = core::MakeInstrument(samples[i], 428);
    core::LevelCopies numbers(3, 4);
    const core::NoteSounds sounds(samples, voices, {428, 428}, numbers);
    const auto number = [&](int sample, core::SoundVariant variant) {
        const auto found = sounds.Find(sample, variant);
        return found ? found->number : -1;
    };
    EXPECT_EQ(number(1, {.offset = 1024}), 3);
    EXPECT_EQ(number(1, {.offset = 2048}), 4);
    EXPECT_EQ(number(1, {.offset = 1024}), 3) << "made once";
    EXPECT_EQ(number(1, {.offset = 3072}), -1) << "no number left";
    EXPECT_EQ(number(1, {}), 1) << "a plain note plays its sample";
    EXPECT_EQ(number(2, {.retriggerEvery = 2, .speed = 6, .tempo = 125}), 2) << "a steady loop sounds the same retriggered";
    EXPECT_EQ(number(1, {.retriggerEvery = 6, .speed = 6, .tempo = 125}), 1) << "no retrigger inside the row";
    const auto past = sounds.Find(1, {.offset = 4096});
    ASSERT_TRUE(past);
    EXPECT_EQ(past->voice, nullptr) << "a one-shot started past its end sounds nothing";
    EXPECT_EQ(numbers.Made().size(), 2u);
    EXPECT_EQ(sounds.Numbers(), (std::set<int>{3, 4}));
}

}  // namespace

namespace {

core::TicRow CartRow(const core::Cartridge& cart, int slot, int row) {
    const int id = core::FramePatternId(cart.banks[0].tracks[slot / core::kTrackFrames], slot % core::kTrackFrames, 0);
    return core::UnpackTicRow(&cart.banks[0].patterns[static_cast<std::size_t>(id - 1)][static_cast<std::size_t>(row) * core::kTicRowBytes]);
}

TEST(EffectSlots, APitchHeldOnlyWhereTheSongLoopsWaitsForTheLevel) {
    // Order 0 starts a quiet note (C10); order 1 slides its note up to the song's end, so the song
    // comes back to order 0 with P held, and the first time without.
    std::vector<CellBytes> cells = {At(0, CellOf(428, 1, 0xC, 0x10)), {.pattern = 1, .row = 0, .channel = 0, .bytes = CellOf(428, 1)}};
    for (int row = 1; row < 64; ++row) cells.push_back({.pattern = 1, .row = row, .channel = 0, .bytes = CellOf(0, 0, 0x1, 0x01)});
    cells.push_back({.pattern = 0, .row = 0, .channel = 3, .bytes = CellOf(0, 0, 0xF, 125)});
    const auto bytes = BuildMod({.songLength = 2, .restartByte = 127, .order = {0, 1}, .patterns = 2, .cells = cells,
                                 .samples = {LoopedSquare()}});
    const core::ExportResult exported = test_support::ExportModFile(bytes);
    ASSERT_FALSE(exported.failure);
    const core::TicRow note = CartRow(exported.cart, 0, 0);
    EXPECT_EQ(note.command, static_cast<int>(core::TicCommand::Volume)) << "the level, on every pass";
    EXPECT_EQ(note.param1, 4);
    const core::TicRow after = CartRow(exported.cart, 0, 1);
    EXPECT_EQ(after.command, static_cast<int>(core::TicCommand::Pitch)) << "then P back where the loop left it";
    EXPECT_EQ(after.param1 << 4 | after.param2, core::kPitchZero);
    const core::TicRow sliding = CartRow(exported.cart, 1, 10);
    EXPECT_EQ(sliding.command, static_cast<int>(core::TicCommand::Pitch));
    EXPECT_GT(sliding.param1 << 4 | sliding.param2, core::kPitchZero) << "up";
}

}  // namespace

namespace {

TEST(EffectSlots, TheSecondSongOfABankPlaysItsOwnOffsetSfx) {
    const SampleRecipe sample = OneShotSquare(8192, [](int i) { return i < 4096 ? 100 : 25; });
    const auto bytes = Module({At(0, CellOf(428, 1)), At(8, CellOf(428, 1, 0x9, 0x10))}, {sample});
    std::vector<std::unique_ptr<core::ModuleImage>> images;
    for (int i = 0; i < 2; ++i) {
        images.push_back(std::make_unique<core::ModuleImage>());
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        core::ReadModule(in, bytes.size(), *images.back());
    }
    const core::ExportResult exported = core::ExportSongs({{.name = "one", .image = images[0].get()}, {.name = "two", .image = images[1].get()}});
    ASSERT_FALSE(exported.failure);
    ASSERT_EQ(exported.songs.size(), 2u);
    const core::ExportSummary& second = exported.songs[1].summary;
    EXPECT_EQ(second.soundBank, 0) << "both fit one bank";
    EXPECT_EQ(second.sfxOfEffects, 1);
    // Song 1 has SFX 1 (its sample) and 2 (the offset); song 2 the next two.
    EXPECT_EQ(second.firstSfx, 3);
    const core::CartBank& bank = exported.cart.banks[0];
    for (int sfx = 1; sfx <= 4; ++sfx) EXPECT_FALSE(core::AllZero(bank.sfx[static_cast<std::size_t>(sfx)])) << sfx;
    const int slot = exported.songs[1].player.runs.front().slot;
    const int id = core::FramePatternId(bank.tracks[slot / core::kTrackFrames], slot % core::kTrackFrames, 0);
    const core::TicRow offsetNote = core::UnpackTicRow(&bank.patterns[static_cast<std::size_t>(id - 1)][8 * core::kTicRowBytes]);
    EXPECT_EQ(offsetNote.sfx, 4);
    EXPECT_GT(bank.sfx[4][0] & 0x0F, bank.sfx[3][0] & 0x0F) << "quieter than the sample's start: a larger stored volume";
}

}  // namespace
