// note_freqs.h: TIC-80's note frequencies (NoteFreqs of its sound.c).
#pragma once
#include <array>

#include "core/tic/sound_facts.h"

namespace core {

constexpr int kTicNotes = kTicOctaves * kNotesPerOctave;  // 96: what a row can name
constexpr int kNoteCount = kTicNotes + 8;                 // a chord or an SFX step can reach 8 above

// In Hz, note n of octave o at 12 x o + n, C of octave 0 first (A of octave 4: 440 Hz).
constexpr std::array<int, kNoteCount> kNoteFreqs = {
    16,   17,   18,   19,   21,   22,   23,   24,   26,   28,   29,   31,    //
    33,   35,   37,   39,   41,   44,   46,   49,   52,   55,   58,   62,    //
    65,   69,   73,   78,   82,   87,   92,   98,   104,  110,  117,  123,   //
    131,  139,  147,  156,  165,  175,  185,  196,  208,  220,  233,  247,   //
    262,  277,  294,  311,  330,  349,  370,  392,  415,  440,  466,  494,   //
    523,  554,  587,  622,  659,  698,  740,  784,  831,  880,  932,  988,   //
    1047, 1109, 1175, 1245, 1319, 1397, 1480, 1568, 1661, 1760, 1865, 1976,  //
    2093, 2217, 2349, 2489, 2637, 2794, 2960, 3136, 3322, 3520, 3729, 3951,  //
    4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272,                          //
};

// index clamped to 0..kNoteCount - 1
constexpr int NoteFrequency(int index) { return kNoteFreqs[index < 0 ? 0 : index >= kNoteCount ? kNoteCount - 1 : index]; }

// TIC-80's sound clock runs 255 x 8192 steps a second, and each of a wave's 32 points lasts a
// whole number of them: 65280 / f - 1 for a frequency register of f Hz (the division whole, the
// count kept to 10..4096; 4096 for 0). So a wave plays at 65280 / that count Hz, not at f: A-4
// (440) at 444.08 Hz, C-7 (2093) at 2176 Hz, B-7 (3951) at 4352 Hz.
constexpr int kWaveStepsPerSecondOverPoints = (255 << 13) / 32;  // 65280
constexpr int WavePointClocks(int registerHz) {
    if (registerHz <= 0) return 4096;
    const int clocks = kWaveStepsPerSecondOverPoints / registerHz - 1;
    return clocks < 10 ? 10 : clocks > 4096 ? 4096 : clocks;
}
constexpr double PlayedFrequency(int registerHz) {
    return static_cast<double>(kWaveStepsPerSecondOverPoints) / WavePointClocks(registerHz);
}
// The Hz a wave plays at for note `index` (clamped as NoteFrequency is).
constexpr double PlayedNoteFrequency(int index) { return PlayedFrequency(NoteFrequency(index)); }

}  // namespace core
