/*
 * Checks the packing of pattern rows, tracks, sound effects and waves into TIC-80's bytes, and the
 * arithmetic from a note to the frequency it plays at. The codec tests set fields, compare the
 * packed bytes with literal values and read them back, so a mistake shared by packing and
 * unpacking still shows. The frequency tests go from the note table to the clock steps of a wave
 * point and from those to the pitch heard. Values outside a range are given on purpose, to fix
 * where they are clamped.
 */
#include "core/tic/codecs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/tic/note_freqs.h"

namespace {

// Bytes as TIC-80's editor saves them (tic_track_row, tic_sample), against the fields.
TEST(TicRowCodec, PacksEachFieldIntoItsBitsAndBack) {
    // In the first case byte 0 is parameter 1 over the note (F4), byte 1 the command over
    // parameter 2 (1F), and byte 2 the octave from bit 5 over the low five bits of the SFX (4 << 5
    // | 1 = 81).
    const struct {
        const char* name;
        core::TicRow row;
        std::array<std::uint8_t, 3> bytes;
    } cases[] = {
        {"C-4 of SFX 1, M ff", {.note = 4, .param1 = 0xF, .param2 = 0xF, .command = 1, .sfx = 1, .octave = 4}, {0xF4, 0x1F, 0x81}},
        {"note-off", {.note = 1}, {0x01, 0x00, 0x00}},
        {"SFX 32 sets the high bit of byte 1", {.note = 15, .sfx = 32, .octave = 7}, {0x0F, 0x80, 0xE0}},
        {"SFX 63, D 12", {.note = 5, .param1 = 1, .param2 = 2, .command = 7, .sfx = 63, .octave = 0}, {0x15, 0xF2, 0x1F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::PackTicRow(c.row), c.bytes);
        EXPECT_EQ(core::UnpackTicRow(c.bytes.data()), c.row);
    }
}

TEST(TrackCodec, FramesHoldSixBitIdsAndTheTimingBytesAreOffsetFromTheDefaults) {
    core::TrackBytes track{};
    // A frame packs four 6-bit ids into three bytes, so frame 15 starts at byte 45. Two ids of one
    // frame are set in turn, and the second write must leave the first alone.
    core::SetFramePatternId(track, 15, 3, 60);
    core::SetFramePatternId(track, 15, 0, 1);
    EXPECT_EQ(track[45], 0x01);
    EXPECT_EQ(track[46], 0x00);
    EXPECT_EQ(track[47], 60 << 2);
    EXPECT_EQ(core::FramePatternId(track, 15, 3), 60);
    EXPECT_EQ(core::FramePatternId(track, 15, 1), 0);
    // Both values are out of range: the tempo byte is a signed offset from 150, so 300 stops at
    // 150 + 127 = 277, and speed 0 becomes 1.
    core::SetTrackTiming(track, 300, 0);
    EXPECT_EQ(core::TrackTempo(track), 277);
    EXPECT_EQ(core::TrackSpeed(track), 1);
    core::SetTrackTiming(track, 125, 6);
    EXPECT_EQ(track[core::kTrackTempoByte], 256 - 25);
    EXPECT_EQ(track[core::kTrackSpeedByte], 0);
}

TEST(SfxCodec, PacksEnvelopesFlagsAndLoopsWhereTicEightyReadsThem) {
    core::TicSfx sfx;
    sfx.volumes[0] = 3;
    sfx.waves[0] = 0xA;
    sfx.chords[29] = 7;
    sfx.pitches[29] = 0xE;  // -2
    sfx.octave = 4;
    sfx.pitch16 = true;
    // Three bits hold the speed in two's complement, so -3 is stored as 5.
    sfx.speed = -3;
    sfx.reverse = true;
    sfx.note = 9;
    sfx.muteRight = true;
    sfx.loops[1] = {2, 5};
    const auto bytes = core::PackSfx(sfx);
    EXPECT_EQ(bytes[0], 0xA3);
    EXPECT_EQ(bytes[59], 0xE7);
    EXPECT_EQ(bytes[core::kSfxFlagsByte], 4 | 0x08 | 5 << 4 | 0x80);
    EXPECT_EQ(bytes[core::kSfxNoteByte], 9 | 0x20);
    EXPECT_EQ(bytes[core::kSfxLoopsByte + 1], 2 | 5 << 4);
    EXPECT_EQ(core::UnpackSfx(bytes.data()), sfx);
    // The stored volume counts down from full: 15 - 3 = 12.
    EXPECT_EQ(sfx.Level(0), 12);
}

TEST(WaveCodec, TheFirstPointOfEachPairIsTheLowNibble) {
    std::array<std::uint8_t, core::kWavePoints> points{};
    points[0] = 1;
    points[1] = 0xF;
    points[31] = 8;
    const auto bytes = core::PackWave(points);
    EXPECT_EQ(bytes[0], 0xF1);
    EXPECT_EQ(bytes[15], 0x80);
    EXPECT_EQ(core::UnpackWave(bytes.data()), points);
}

// NoteFreqs of TIC-80's sound.c at a few places, and its rounding of equal temperament elsewhere.
TEST(NoteFreqs, AreTicEightysTable) {
    EXPECT_EQ(core::NoteFrequency(0), 16);
    EXPECT_EQ(core::NoteFrequency(57), 440);
    EXPECT_EQ(core::NoteFrequency(95), 0xF6F);
    EXPECT_EQ(core::NoteFrequency(-3), 16);
    EXPECT_EQ(core::NoteFrequency(500), core::kNoteFreqs.back());
    for (int i = 0; i < core::kNoteCount; ++i) {
        SCOPED_TRACE(i);
        // Half a hertz is the most that rounding to a whole number can move a value.
        EXPECT_NEAR(core::kNoteFreqs[i], 440.0 * std::pow(2.0, (i - 57) / 12.0), 0.5);
    }
}

// A point lasts 65280 div f - 1 clock steps (kept to 10..4096), and the wave plays at 65280 over that.
TEST(PlayedFrequency, IsTheWholeClockStepsOfTheRegister) {
    // For 440, 65280 div 440 is 148, less 1 is 147, and 65280 / 147 gives 444.08 Hz. 6000 would
    // give 9 and is raised to 10; 15 would give 4351 and is cut to 4096. Zero and negative values
    // take the longest step too.
    const struct { int registerHz; int clocks; double hz; } cases[] = {
        {440, 147, 444.0816},  {262, 248, 263.2258},  {2093, 30, 2176.0},    {3951, 15, 4352.0},
        {16, 4079, 16.0039},   {17, 3839, 17.0044},   {65, 1003, 65.0847},   {4095, 14, 4662.8571},
        {15, 4096, 15.9375},   {0, 4096, 15.9375},    {-3, 4096, 15.9375},   {6000, 10, 6528.0},  // kept to 10..4096
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registerHz);
        EXPECT_EQ(core::WavePointClocks(c.registerHz), c.clocks);
        EXPECT_NEAR(core::PlayedFrequency(c.registerHz), c.hz, 0.0001);
    }
    EXPECT_DOUBLE_EQ(core::PlayedNoteFrequency(57), 65280.0 / 147);
    // A note below the table plays as note 0, whose register value is 16.
    EXPECT_DOUBLE_EQ(core::PlayedNoteFrequency(-1), core::PlayedFrequency(16));
}

}  // namespace
