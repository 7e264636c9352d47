// The synthesis of the sound registers into 44,100 Hz stereo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/sound/tic_synth.h"
#include "core/tic/note_freqs.h"

namespace {

// Writes one channel into a copy of `registers` and returns it, so calls nest to set up several
// channels. The frequency takes 12 bits, its top four sharing byte 1 with the volume: 440 (0x1B8)
// at volume 15 gives B8 F1. `waveBytes` must hold at least 16 values.
core::TickRegisters Voice(int channel, int frequency, int volume, const std::vector<int>& waveBytes, int left = 15, int right = 15,
                          core::TickRegisters registers = {}) {
    std::uint8_t* reg = &registers.registers[static_cast<std::size_t>(channel * core::tic_ram::kRegisterBytes)];
    reg[0] = static_cast<std::uint8_t>(frequency & 0xFF);
    reg[1] = static_cast<std::uint8_t>(((frequency >> 8) & 0xF) | volume << 4);
    for (int i = 0; i < 16; ++i) reg[2 + i] = static_cast<std::uint8_t>(waveBytes[static_cast<std::size_t>(i)]);
    // The channel's byte is cleared first, as the registers passed in may already have volumes
    // there that the OR would mix with. Left is the low nibble and right the high one: channel 1
    // with left 15 and right 0 sets 0x0F00.
    registers.stereo &= ~(0xFFu << (channel * 8));
    registers.stereo |= static_cast<std::uint32_t>(left | right << 4) << (channel * 8);
    return registers;
}

// Two points to a byte: 16 points at 0, then 16 at 15. The single rise per cycle lets crossings be
// counted as cycles.
const std::vector<int> kSquare = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const std::vector<int> kZeros(16, 0);
const std::vector<int> kFifteens(16, 0xFF);

// Ticks of the same registers, interleaved stereo.
std::vector<std::int16_t> Render(const core::TickRegisters& registers, int ticks, unsigned audible = core::kAllVoices) {
    // One synth renders the ticks in turn, so what it keeps from tick to tick carries on as in
    // playing.
    core::TicSynth synth;
    std::vector<std::int16_t> out(static_cast<std::size_t>(ticks) * 2 * core::kFramesPerTick);
    for (int t = 0; t < ticks; ++t)
        synth.RenderTick(registers, std::span(out).subspan(static_cast<std::size_t>(t) * 2 * core::kFramesPerTick, 2 * core::kFramesPerTick),
                         audible);
    return out;
}

// The extremes start from 0, so a side that stays above zero still has a low of 0.
struct Measure {
    int risingCrossings = 0;
    int low = 0, high = 0;
    double rms = 0;
};

// Of one side, from frame `from` on.
Measure Measured(const std::vector<std::int16_t>& out, int side, std::size_t from) {
    Measure m;
    double sum = 0;
    std::size_t count = 0;
    // Left and right alternate, so a side is each second value: side 1 from frame 4410 starts at
    // index 8821. `from` must leave at least one frame, or the mean below divides by zero.
    for (std::size_t i = from * 2 + static_cast<std::size_t>(side); i < out.size(); i += 2) {
        const int v = out[i];
        // The first measured frame has no earlier one in the window, and at frame 0 the index
        // would fall before the buffer.
        if (i >= 2 + from * 2 && out[i - 2] < 0 && v >= 0) ++m.risingCrossings;
        m.low = std::min(m.low, v);
        m.high = std::max(m.high, v);
        sum += static_cast<double>(v) * v;
        ++count;
    }
    m.rms = std::sqrt(sum / static_cast<double>(count));
    return m;
}

TEST(TicSynth, SilentRegistersGiveSilenceA735FrameTick) {
    // The stereo volumes are full on both sides of the four channels, so the silence has to come
    // from the registers themselves.
    const auto out = Render(core::TickRegisters{.stereo = 0xFFFFFFFF}, 3);
    EXPECT_EQ(out.size(), 3u * 2 * 735);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
}

TEST(TicSynth, AWavePlaysAtTicsOwnPeriodAndLevel) {
    // 440 Hz steps the 32 points every 130560 / 880 - 1 = 147 clocks: 444.08 cycles a second.
    const auto out = Render(Voice(0, 440, 15, kSquare), 66);
    for (const int side : {0, 1}) {
        SCOPED_TRACE(side);
        const Measure m = Measured(out, side, 6 * 735);  // one second after the first 6 ticks
        EXPECT_NEAR(m.risingCrossings, 444, 1);
        // Full volume: a step of 32767 x 15 / 15 / 5 = 6553 (and the band limit's overshoot),
        // centred once the DC has gone.
        EXPECT_GT(m.high - m.low, 6553);
        EXPECT_LT(m.high - m.low, 8600);
        EXPECT_NEAR(m.high, -m.low, 700);
    }
}

TEST(TicSynth, NotesPlayAtTheFrequencyTheirWholeClockStepsMake) {
    // NoteFreqs' value only sets the clock steps of a point: what sounds is PlayedNoteFrequency,
    // sharp from octave 5 up (C-7 2093 plays 2176 Hz, B-7 3951 plays 4352 Hz).
    const int notes[] = {0, 13, 36, 57, 60, 73, 84, 90, 94, 95};
    constexpr int kSeconds = 10;
    for (const int note : notes) {
        SCOPED_TRACE(note);
        // One second more than is counted, for the start that is skipped. Over 10 seconds a
        // crossing more or less moves the result by 0.1 Hz, within the 0.15 allowed.
        const auto out = Render(Voice(0, core::NoteFrequency(note), 15, kSquare), (kSeconds + 1) * core::kTicksPerSecond);
        const Measure m = Measured(out, 0, core::kSampleRate);  // after the first second
        EXPECT_NEAR(m.risingCrossings / double(kSeconds), core::PlayedNoteFrequency(note), 0.15);
    }
}

TEST(TicSynth, VolumeAndStereoVolumesScaleEachSide) {
    // The shares are volume / 15 times side / 15: volume 6 at full sides gives 0.4, and side
    // volume 5 at full volume a third. Dividing by the full level keeps the synth's own scale out
    // of the check.
    const struct { int volume, left, right; double leftShare, rightShare; } cases[] = {
        {15, 15, 0, 1.0, 0.0}, {15, 0, 15, 0.0, 1.0}, {15, 5, 10, 1.0 / 3, 2.0 / 3}, {6, 15, 15, 0.4, 0.4}};
    const double full = Measured(Render(Voice(0, 440, 15, kSquare), 30), 0, 6 * 735).rms;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.left << " " << c.right);
        const auto out = Render(Voice(0, 440, c.volume, kSquare, c.left, c.right), 30);
        EXPECT_NEAR(Measured(out, 0, 6 * 735).rms / full, c.leftShare, 0.02);
        EXPECT_NEAR(Measured(out, 1, 6 * 735).rms / full, c.rightShare, 0.02);
    }
}

TEST(TicSynth, FlatWavesOfZerosOrFifteensAreNoiseAndOtherFlatWavesAreSilent) {
    const struct { const char* name; std::vector<int> wave; int volume; bool heard; } cases[] = {
        {"all 0: long noise", kZeros, 15, true},
        {"all 15: short noise", kFifteens, 15, true},
        {"all 0 at volume 0", kZeros, 0, false},
        {"all 7: a constant, gone with the DC", std::vector<int>(16, 0x77), 15, false},
    };
    std::vector<std::vector<std::int16_t>> noises;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = Render(Voice(1, 1000, c.volume, c.wave), 60);
        // Measured from tick 30, half a second in, so that the constant wave's DC has had time to
        // fade.
        const Measure m = Measured(out, 0, 30 * 735);
        if (c.heard) {
            EXPECT_GT(m.rms, 1000);
            EXPECT_GT(m.risingCrossings, 100);
            noises.push_back(out);
        } else {
            EXPECT_LT(m.rms, 5);
        }
    }
    // Both noises must be there before they are indexed; they then have to differ, as the two flat
    // waves choose different noises.
    ASSERT_EQ(noises.size(), 2u);
    EXPECT_NE(noises[0], noises[1]);
}

TEST(TicSynth, ASoloedChannelSoundsAsIfAloneAndKeepsItsPhase) {
    // The two sets differ only in channel 0's volume, 12 against 0, and the mask 1 << 1 leaves
    // channel 1 audible. The samples must be equal exactly, so muting may not shift the other
    // voice.
    const core::TickRegisters both = Voice(1, 523, 15, kSquare, 15, 15, Voice(0, 440, 12, kZeros));
    const core::TickRegisters alone = Voice(1, 523, 15, kSquare, 15, 15, Voice(0, 440, 0, kZeros));
    EXPECT_EQ(Render(both, 20, 1u << 1), Render(alone, 20));
    // Shows that channel 0 is heard when it is not masked, without which the equality above would
    // prove nothing.
    EXPECT_NE(Render(both, 20), Render(alone, 20));
}

}  // namespace
