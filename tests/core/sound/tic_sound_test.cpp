// The music engine and SFX channels tick by tick, on small banks built in code.
#include <gtest/gtest.h>

#include <vector>

#include "core/sound/tic_sound.h"
#include "support/sound_bank.h"

namespace {

using core::TicRow;
using test_support::SetRow;
using test_support::SetSfx;
using test_support::SetTrackTiming;
using test_support::SfxRecipe;
using test_support::SoundRig;

// With the octave these give the index NoteFrequency takes, octave x 12 + note - 4: A of octave 4
// is 48 + 9 = 57, which is 440 Hz, and C of octave 3 is 36, which is 131 Hz.
constexpr int kA = 13;  // row notes: 4 is C
constexpr int kC = 4;

TEST(TicSound, NoteFrequenciesAreTicsRoundedEqualTemperament) {
    // Each value is 440 x 2^((index - 57) / 12) rounded, so index 48 gives 261.6 and then 262.
    // Index 200 must give the same 6272 as 103: too high an index is held, not carried on upwards.
    const struct { int index; int hertz; } cases[] = {{0, 16}, {36, 131}, {48, 262}, {57, 440}, {95, 3951}, {103, 6272}, {200, 6272}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(core::NoteFrequency(c.index), c.hertz);
    }
}

TEST(TicSound, RowsFollowTheTickCounterTempoAndSpeed) {
    // The expected row after tick t is t x tempo / (150 x speed), rounded down. At 125/6, tick 7
    // gives 875 / 900 = 0 and tick 8 gives 1000 / 900 = 1. At 255/1, tick 2 gives 510 / 150 = 3,
    // so row 2 is never seen.
    const struct {
        const char* name;
        int tempo, speed;        // the track's
        int musicTempo, musicSpeed;  // music()'s overrides
        std::vector<int> rows;   // the row byte after ticks 0, 1, 2...
    } cases[] = {
        {"150/6: a row every 6 ticks", 150, 6, -1, -1, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2}},
        {"125/6: rows at ticks 8, 15", 125, 6, -1, -1, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2}},
        {"255/1: some rows are skipped", 255, 1, -1, -1, {0, 1, 3, 5, 6, 8, 10, 11, 13, 15}},
        {"music()'s tempo and speed win", 150, 6, 255, 1, {0, 1, 3, 5, 6, 8, 10, 11, 13, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bank = test_support::SquareBank();
        SetTrackTiming(bank, 0, c.tempo, c.speed);
        SoundRig rig(bank);
        // An override of -1 leaves the track's own tempo or speed in force.
        rig.sound.Music(0, 0, 0, true, false, c.musicTempo, c.musicSpeed);
        std::vector<int> rows;
        for (std::size_t t = 0; t < c.rows.size(); ++t) {
            rig.Tick();
            rows.push_back(rig.Row());
        }
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(TicSound, FramesAdvanceAfterTheTracksRowsThenLoopOrStopAtAnEmptyFrame) {
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        auto bank = test_support::SquareBank();
        // A pattern on any channel makes frame 1 count as filled, here on channel 2. Frame 2 is
        // left empty, and that is where the track ends.
        core::SetFramePatternId(bank.tracks[0], 1, 2, 5);
        SetTrackTiming(bank, 0, 150, 6, 16);  // 96 ticks a frame
        SoundRig rig(bank);
        rig.sound.Music(0, 0, 0, loop, false, -1, -1);
        // The first tick already plays row 0, so 96 ticks end on the last tick of row 15 and the
        // 97th opens frame 1.
        for (int t = 0; t < 96; ++t) rig.Tick();
        EXPECT_EQ(rig.Frame(), 0);
        EXPECT_EQ(rig.Row(), 15);
        rig.Tick();
        EXPECT_EQ(rig.Frame(), 1);
        EXPECT_EQ(rig.Row(), 0);
        // Two frames take 192 ticks, so this loop ends on the 193rd, the first one past the last
        // filled frame.
        for (int t = 0; t < 96; ++t) rig.Tick();
        EXPECT_EQ(rig.Track(), loop ? 0 : -1);
        if (loop) {
            EXPECT_EQ(rig.Frame(), 0);
        }
        // Bits 1 and 2 of this byte hold the play state: 2 while the music runs, 0 once it has
        // stopped.
        EXPECT_EQ((rig.ram->At(core::tic_ram::kMusicState + 3) >> 1) & 3, loop ? 2 : 0);
    }
}

TEST(TicSound, ANoteSetsFrequencyVolumeWaveAndStereoFromItsSfxAndRow) {
    const struct {
        const char* name;
        TicRow row;
        int frequency, volume, left, right;
    } cases[] = {
        {"A-4 plays at 440 Hz", {.note = kA, .octave = 4}, 440, 15, 15, 15},
        {"C of stored octave 3", {.note = kC, .octave = 3}, 131, 15, 15, 15},
        {"M sets the channel's left and right", {.note = kA, .param1 = 3, .param2 = 7, .command = 1, .octave = 4}, 440, 15, 3, 7},
        {"an SFX's stored volume 5 plays at 10, its right muted", {.note = kA, .sfx = 1, .octave = 4}, 440, 10, 15, 0},
        {"pitch step 2 times 16", {.note = kA, .sfx = 2, .octave = 4}, 472, 15, 15, 15},
        {"a reversed chord step 3 plays 3 notes down", {.note = kA, .sfx = 3, .octave = 4}, 370, 15, 15, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bank = test_support::SquareBank();
        // Volumes are stored upside down: 5 is heard as 15 - 5 = 10, and 0 is the loudest. Filling
        // every step makes the effect show on the first tick, the only one this test plays.
        SfxRecipe quieter;
        quieter.volume.fill(5);
        quieter.muteRight = true;
        SetSfx(bank, 1, quieter);
        // The pitch step is added in Hz, and pitch16x multiplies it: 440 + 2 x 16 = 472.
        SfxRecipe higher;
        higher.pitch.fill(2);
        higher.pitch16x = true;
        SetSfx(bank, 2, higher);
        // Reversing turns the chord step's sign, so the note index goes from 57 to 54, which is
        // 370 Hz.
        SfxRecipe down;
        down.chord.fill(3);
        down.reverse = true;
        SetSfx(bank, 3, down);
        SetRow(bank, 0, 0, c.row);
        SoundRig rig(bank);
        rig.sound.Music(0, 0, 0, true, false, -1, -1);
        const core::TickRegisters registers = rig.Tick();
        EXPECT_EQ(registers.Frequency(0), c.frequency);
        EXPECT_EQ(registers.Volume(0), c.volume);
        EXPECT_EQ(std::vector<int>(registers.Wave(0), registers.Wave(0) + 16), std::vector<int>(bank.waves[0].begin(), bank.waves[0].end()));
        EXPECT_EQ(registers.StereoVolume(0, false), c.left);
        EXPECT_EQ(registers.StereoVolume(0, true), c.right);
        // A note on channel 0 must leave the other channels' registers alone.
        EXPECT_EQ(registers.Volume(1), 0);
        EXPECT_EQ(registers.StereoVolume(1, false), 15);  // untouched channels keep full stereo volume
    }
}

TEST(TicSound, SfxEnvelopesStepAtTheSfxSpeedThenHoldOrLoop) {
    // A speed s of 0 or more moves s + 1 steps a tick; a negative one takes 1 - s ticks for a
    // step. Without a loop the position stops at 29, the last of the 30 steps. With one, a step
    // past the start becomes start + (step - start) % size: for a loop from 2 of size 3, step 5 is
    // 2 + 3 % 3 = 2.
    const struct {
        const char* name;
        int speed;
        int loopStart, loopSize;
        std::vector<int> positions;  // of the volume envelope after ticks 0, 1, 2...
    } cases[] = {
        {"speed 0: a step a tick", 0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"speed 1: two steps a tick", 1, 0, 0, {0, 2, 4, 6, 8, 10, 12, 14, 16}},
        {"speed 3: four steps a tick, then the last held", 3, 0, 0, {0, 4, 8, 12, 16, 20, 24, 28, 29, 29}},
        {"speed -1: a step every 2 ticks", -1, 0, 0, {0, 0, 1, 1, 2, 2, 3, 3, 4}},
        {"speed -4: a step every 5 ticks", -4, 0, 0, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2}},
        {"a loop from 2 of size 3", 0, 2, 3, {0, 1, 2, 3, 4, 2, 3, 4, 2, 3}},
        {"a loop of size 1 holds its step", 0, 5, 1, {0, 1, 2, 3, 4, 5, 5, 5}},
        {"a loop after the positions reached", -1, 4, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bank = test_support::SquareBank();
        SfxRecipe recipe;
        recipe.speed = c.speed;
        // Index 1 is the volume envelope, the same place it has among a channel's positions in RAM
        // below.
        recipe.loopStart[1] = c.loopStart;
        recipe.loopSize[1] = c.loopSize;
        // Stored volumes of 0 to 14 are heard as 15 down to 1, so no step is silent. Steps 15
        // apart share a volume, which is why the position itself is checked as well.
        for (int t = 0; t < 30; ++t) recipe.volume[t] = t % 15;
        SetSfx(bank, 7, recipe);
        SoundRig rig(bank);
        // SFX 7 plays on channel 2 with a duration of -1, which sets no end. The last argument, 8,
        // leaves the speed stored in the SFX in force; the cases differ only through the recipe.
        rig.sound.Sfx(7, 9, 4, -1, 2, 15, 15, 8);
        std::vector<int> positions;
        for (std::size_t t = 0; t < c.positions.size(); ++t) {
            const core::TickRegisters registers = rig.Tick();
            // Each channel has four position bytes, so this is the second byte of channel 2.
            const int position = rig.ram->SignedAt(core::tic_ram::kSfxPositions + 2 * 4 + 1);
            positions.push_back(position);
            EXPECT_EQ(registers.Volume(2), 15 - position % 15);
        }
        EXPECT_EQ(positions, c.positions);
    }
}

TEST(TicSound, AnSfxWithADurationStopsAfterItAndSoundsOverTheMusic) {
    auto bank = test_support::SquareBank();
    SetRow(bank, 0, 0, {.note = kA, .octave = 4});
    SoundRig rig(bank);
    rig.sound.Music(0, 0, 0, true, false, -1, -1);
    rig.sound.Sfx(0, 0, 3, 3, 0, 15, 15, 8);  // C of octave 3 on the music's channel, 3 ticks
    // Two ticks sound the SFX. By the third its duration has run out, and the music's A, which
    // went on underneath, is heard again.
    EXPECT_EQ(rig.Tick().Frequency(0), 131);
    EXPECT_EQ(rig.Tick().Frequency(0), 131);
    EXPECT_EQ(rig.Tick().Frequency(0), 440);
    // A position of -1 marks a channel with no SFX playing.
    EXPECT_EQ(rig.ram->SignedAt(core::tic_ram::kSfxPositions), -1);
}

TEST(TicSound, CommandsShapeTheFrequencyTickByTick) {
    struct Placed {
        int row;
        TicRow values;
    };
    // Chord parameters are semitones: C 4 7 plays indexes 48, 52 and 55, and a second parameter of
    // 0 leaves two notes to cycle. P is centred on hex 80, so 85 is +5. The slide adds a sixth of
    // 440 - 262 = 178 each tick, rounded down: 262 + 29.67 gives 291.
    const struct {
        const char* name;
        std::vector<Placed> rows;
        // Earlier ticks are played but not recorded. Rows last 6 ticks here, so 5 starts on the
        // last tick of row 0 and shows the change into row 1.
        int firstTick;
        std::vector<int> frequencies;  // of channel 0 from firstTick on (0: silent)
    } cases[] = {
        {"C 4 7 cycles the note, +4, +7", {{0, {.note = kC, .param1 = 4, .param2 = 7, .command = 2, .octave = 4}}}, 0, {262, 330, 392, 262, 330}},
        {"C 3 0 alternates two notes", {{0, {.note = kC, .param1 = 3, .command = 2, .octave = 4}}}, 0, {262, 311, 262, 311}},
        {"P 85 adds 5 Hz", {{0, {.note = kA, .param1 = 8, .param2 = 5, .command = 5, .octave = 4}}}, 0, {445, 445}},
        {"V 2 8 swings by 8 Hz", {{0, {.note = kA, .param1 = 2, .param2 = 8, .command = 6, .octave = 4}}}, 0, {440, 448, 440, 432, 440}},
        {"S 06 slides from the last note over 6 ticks",
         {{0, {.note = kC, .octave = 4}}, {1, {.note = kA, .param2 = 6, .command = 4, .octave = 4}}},
         5,
         {262, 262, 291, 321, 351, 380, 410, 440}},
        {"a note-off silences the channel", {{0, {.note = kA, .octave = 4}}, {1, {.note = 1}}}, 5, {440, 0, 0}},
        {"D waits for the next row, which it replaces",
         {{0, {.note = kC, .param2 = 3, .command = 7, .octave = 4}}, {1, {.note = kA, .octave = 4}}},
         0,
         {0, 0, 0, 0, 0, 0, 262, 262}},
        {"D 00 plays at once", {{0, {.note = kC, .command = 7, .octave = 4}}}, 0, {262}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bank = test_support::SquareBank();
        for (const Placed& placed : c.rows) SetRow(bank, 0, placed.row, placed.values);
        SoundRig rig(bank);
        rig.sound.Music(0, 0, 0, true, false, -1, -1);
        std::vector<int> frequencies;
        for (int t = 0; t < c.firstTick + static_cast<int>(c.frequencies.size()); ++t) {
            const core::TickRegisters registers = rig.Tick();
            // Silence is judged by the volume, so a frequency still in the register of a quiet
            // channel doesn't count as a note.
            if (t >= c.firstTick) frequencies.push_back(registers.Volume(0) ? registers.Frequency(0) : 0);
        }
        EXPECT_EQ(frequencies, c.frequencies);
    }
}

TEST(TicSound, JumpGoesToItsFrameAndRowAtTheNextRow) {
    auto bank = test_support::SquareBank();
    // The target frame needs a pattern, since an empty frame would end the track.
    core::SetFramePatternId(bank.tracks[0], 2, 0, 1);
    SetRow(bank, 0, 0, {.param1 = 2, .param2 = 1, .command = 3});
    SoundRig rig(bank);
    rig.sound.Music(0, 0, 0, true, false, -1, -1);
    // The jump is read on row 0 but waits for that row's 6 ticks to pass; the seventh tick lands
    // on the new frame.
    for (int t = 0; t < 6; ++t) rig.Tick();
    EXPECT_EQ(rig.Frame(), 0);
    rig.Tick();
    EXPECT_EQ(rig.Frame(), 2);
    // The second parameter, 1, lands on row 4, not on row 1.
    EXPECT_EQ(rig.Row(), 4);
    for (int t = 0; t < 6; ++t) rig.Tick();
    EXPECT_EQ(rig.Row(), 5);
}

TEST(TicSound, AFrameChangeStopsNotesUnlessSustainIsOn) {
    for (const bool sustain : {false, true}) {
        SCOPED_TRACE(sustain);
        auto bank = test_support::SquareBank();
        // Frame 1 gets a pattern that has no notes set here, so whatever sounds there was carried
        // over from frame 0.
        core::SetFramePatternId(bank.tracks[0], 1, 0, 2);
        SetTrackTiming(bank, 0, 150, 6, 16);
        SetRow(bank, 0, 0, {.note = kA, .param1 = 4, .param2 = 5, .command = 1, .octave = 4});
        SoundRig rig(bank);
        rig.sound.Music(0, 0, 0, true, sustain, -1, -1);
        core::TickRegisters registers;
        // The 97th tick is the first of frame 1, and its registers are the ones kept after the
        // loop.
        for (int t = 0; t < 97; ++t) registers = rig.Tick();
        EXPECT_EQ(rig.Frame(), 1);
        EXPECT_EQ(registers.Volume(0), sustain ? 15 : 0);
        if (sustain) {
            // Sustain must carry the M command's stereo across as well as the note.
            EXPECT_EQ(registers.StereoVolume(0, true), 5);
        }
    }
}

TEST(TicSound, AnEmptySfxSlotPlaysWaveZeroAtFullVolumeForEver) {
    // The bank is built from nothing, so SFX 9 is all zeros: wave 0, and a stored volume of 0,
    // which is heard as 15.
    core::CartBank bank;
    test_support::SetWave(bank, 0, "0123456789ABCDEFFEDCBA9876543210");
    core::SetFramePatternId(bank.tracks[0], 0, 0, 1);
    SetRow(bank, 0, 0, {.note = kA, .sfx = 9, .octave = 4});
    SoundRig rig(bank);
    rig.sound.Music(0, 0, 0, true, false, -1, -1);
    core::TickRegisters registers;
    // 300 ticks go far past the 30 envelope steps, so the note must hold on the last one and not
    // run out.
    for (int t = 0; t < 300; ++t) registers = rig.Tick();
    EXPECT_EQ(registers.Volume(0), 15);
    EXPECT_EQ(registers.Frequency(0), 440);
    // The first digit is the low half of the byte, so the digits 0 and 1 make 0x10.
    EXPECT_EQ(registers.Wave(0)[0], 0x10);
}

TEST(TicSound, WithNothingPlayingTheRegistersAreClearAndStereoFull) {
    SoundRig rig(test_support::SquareBank());
    const core::TickRegisters registers = rig.Tick();
    // Stereo rests at full, not at zero: each half byte is a side's volume of 15.
    EXPECT_EQ(registers, core::TickRegisters{.stereo = 0xFFFFFFFF});
    EXPECT_EQ(rig.Track(), -1);
}

}  // namespace
