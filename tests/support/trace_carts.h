// trace_carts.h: cartridges built in code whose sound registers TIC-80 itself recorded, frame by
// frame, in tests/data/*.trace (see tests/data/README.md).
#pragma once
#include "core/cart/cartridge.h"
#include "support/four_channel_song.h"
#include "support/sound_bank.h"

namespace test_support {

// The exported four-channel song: the Vantrel player steering the engine.
inline core::Cartridge TraceSongCart() { return ExportFourChannelSong(4).cart; }

// Every command, SFX envelopes with loops, speeds, reverse, pitch16x, stereo mutes, both noises,
// sfx() over the music, sync() of another bank, a poked tempo and music() with its arguments.
inline core::Cartridge TraceCommandsCart() {
    using core::TicRow;
    // Fills bank 0 with waves, SFX, patterns and a track, copies it to bank 1 with two changes,
    // then adds the script. The recorded trace belongs to exactly these values, so changing one of
    // them means recording the trace again.
    core::Cartridge cart;
    core::CartBank& bank = cart.banks[0];
    SetWave(bank, 0, "0000000000000000FFFFFFFFFFFFFFFF");
    // Waves 1 and 2 are flat, at the lowest and the highest point value. SFX 4 holds the first and
    // SFX 5 the second, for the two noises.
    SetWave(bank, 1, "00000000000000000000000000000000");
    SetWave(bank, 2, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    SetWave(bank, 3, "0123456789ABCDEFFEDCBA9876543210");
    SetWave(bank, 4, "08F3C5A1E7290B6D4F81C3A5E7092B6D");

    SetSfx(bank, 0, {});
    SfxRecipe fading;
    // Stored volume counts down in loudness, so t / 2 fades from 0 (loudest) at step 0 to 14 at
    // step 29.
    for (int t = 0; t < 30; ++t) fading.volume[t] = t / 2;
    for (int t = 0; t < 30; ++t) fading.wave[t] = t % 2 ? 3 : 0;
    // The loop arrays run wave, volume, chord, pitch, so this is a volume loop of six steps from
    // step 4. It covers steps 4 to 9, whose stored volumes are 2, 2, 3, 3, 4, 4.
    fading.loopStart = {0, 4, 0, 0};
    fading.loopSize = {0, 6, 0, 0};
    SetSfx(bank, 1, fading);
    SfxRecipe arpeggio;
    // Gives 0, 4, 7 over and over: for t % 3 == 2 it is 8 - 1 = 7. The chord loop of size 3 below
    // repeats one such group.
    for (int t = 0; t < 30; ++t) arpeggio.chord[t] = (t % 3) * 4 - (t % 3 == 2 ? 1 : 0);
    arpeggio.loopStart = {0, 0, 0, 0};
    arpeggio.loopSize = {0, 0, 3, 0};
    arpeggio.reverse = true;
    arpeggio.speed = 1;
    SetSfx(bank, 2, arpeggio);
    SfxRecipe bend;
    // Runs from -8 to 7 over 16 steps, then starts again at -8. The loop below covers steps 2 to
    // 9, which hold -6 to 1.
    for (int t = 0; t < 30; ++t) bend.pitch[t] = t % 16 - 8;
    bend.wave.fill(3);
    bend.pitch16x = true;
    bend.speed = -2;
    bend.loopStart = {0, 0, 0, 2};
    bend.loopSize = {0, 0, 0, 8};
    SetSfx(bank, 3, bend);
    SfxRecipe longNoise;
    longNoise.wave.fill(1);
    for (int t = 0; t < 30; ++t) longNoise.volume[t] = t / 3;
    longNoise.muteLeft = true;
    SetSfx(bank, 4, longNoise);
    SfxRecipe shortNoise;
    shortNoise.wave.fill(2);
    shortNoise.muteRight = true;
    shortNoise.speed = 2;
    SetSfx(bank, 5, shortNoise);
    SfxRecipe waves;
    // Steps through waves 0, 1, 2, 4 and leaves out 3, so the four-step wave loop passes over both
    // flat waves on each round.
    for (int t = 0; t < 30; ++t) waves.wave[t] = (t % 4 == 3) ? 4 : t % 4;
    waves.loopSize = {4, 0, 0, 0};
    waves.speed = -4;
    SetSfx(bank, 6, waves);

    // Takes the pattern as an array index from 0, while track frames name patterns by an id one
    // higher.
    const auto put = [&bank](int pattern, int row, TicRow values) { SetRow(bank, pattern, row, values); };
    // Notes: 4 C, 5 C#, 6 D, 8 E, 10 F#, 11 G, 13 A, 15 B; 1 note-off. Commands: 1 M 2 C 3 J 4 S 5 P 6 V 7 D.
    put(0, 0, {.note = 4, .param1 = 8, .param2 = 15, .command = 1, .sfx = 0, .octave = 4});
    put(0, 4, {.note = 8, .param1 = 3, .param2 = 7, .command = 2, .sfx = 1, .octave = 4});
    put(0, 8, {.note = 11, .sfx = 2, .octave = 4});
    put(0, 12, {.note = 13, .param1 = 3, .param2 = 6, .command = 6, .sfx = 0, .octave = 4});
    put(0, 16, {.note = 4, .param1 = 9, .param2 = 0, .command = 5, .sfx = 3, .octave = 5});
    put(0, 20, {.note = 1});
    put(0, 24, {.note = 4, .param1 = 0, .param2 = 12, .command = 4, .sfx = 6, .octave = 3});
    put(0, 28, {.note = 6, .sfx = 0, .octave = 4});
    put(1, 0, {.note = 13, .sfx = 4, .octave = 3});
    put(1, 6, {.note = 4, .command = 7, .sfx = 5, .octave = 4});
    // With music() called at speed 3 and the track's tempo of 150, a row lasts 3 * 900 / 150 / 6 =
    // 3 ticks. That is shorter than this delay of 5, so the note on row 11 arrives while this one
    // is still waiting.
    put(1, 10, {.note = 4, .param2 = 5, .command = 7, .sfx = 0, .octave = 4});
    put(1, 11, {.note = 8, .sfx = 1, .octave = 4});
    put(1, 16, {.note = 10, .param1 = 3, .param2 = 10, .command = 1, .sfx = 0, .octave = 4});
    put(1, 24, {.note = 1});
    put(2, 0, {.note = 4, .sfx = 5, .octave = 2});
    put(2, 8, {.note = 11, .param1 = 4, .command = 2, .sfx = 0, .octave = 3});
    put(2, 16, {.note = 15, .param1 = 15, .param2 = 15, .command = 6, .sfx = 6, .octave = 4});
    put(2, 24, {.note = 4, .sfx = 3, .octave = 6});
    put(3, 2, {.note = 8, .sfx = 7, .octave = 5});
    put(4, 0, {.note = 4, .param1 = 1, .param2 = 0, .command = 4, .sfx = 2, .octave = 4});
    put(4, 12, {.note = 13, .param1 = 0, .param2 = 4, .command = 3, .sfx = 0, .octave = 2});
    put(4, 30, {.param1 = 0, .param2 = 2, .command = 3});
    put(5, 0, {.note = 5, .sfx = 1, .octave = 5});
    put(5, 9, {.note = 1});
    put(6, 3, {.note = 8, .param1 = 6, .param2 = 6, .command = 1, .sfx = 4, .octave = 1});
    put(7, 5, {.note = 15, .param1 = 2, .param2 = 1, .command = 6, .sfx = 2, .octave = 7});

    for (int c = 0; c < 4; ++c) {
        // Id 0 means no pattern, hence the + 1: frame 0 plays patterns 0 to 3 on channels 0 to 3,
        // and frame 1 patterns 4 to 7.
        core::SetFramePatternId(bank.tracks[0], 0, c, c + 1);
        core::SetFramePatternId(bank.tracks[0], 1, c, c + 5);
    }
    SetTrackTiming(bank, 0, 150, 6, 32);

    // Bank 1: other waves and a faster fading SFX, for sync().
    cart.banks[1] = bank;
    SetWave(cart.banks[1], 0, "FEDCBA98765432100123456789ABCDEF");
    // The recipe still holds what SFX 1 was built from, so only the speed differs between the
    // banks.
    fading.speed = 3;
    SetSfx(cart.banks[1], 1, fading);

    // The poke hits track 0's tempo byte, giving 50 + 150 = 200, and works because the first
    // music() passed -1 for tempo. The row is worked out from the tick count, so it jumps too: 54
    // ticks into a frame it goes from row 18 to row 24. The second music() then sets its own tempo
    // of 120 and takes the speed, 6, from the track.
    cart.code = R"(-- script: lua
t=0
function TIC()
 if t==0 then music(0,0,0,true,false,-1,3) end
 if t==40 then sfx(1,'C-5',20,3) end
 if t==70 then sfx(4,60,-1,2,9,2) end
 if t==100 then sfx(-1,0,0,2) end
 if t==120 then sync(8,1,false) end
 if t==150 then poke(0x13E64+48,50) end
 if t==200 then music(0,1,4,true,true,120,-1) end
 if t==260 then sfx(2,'E-4',-1,1,{5,9}) end
 t=t+1
end
)";
    return cart;
}

}  // namespace test_support
