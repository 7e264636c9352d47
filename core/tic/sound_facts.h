// sound_facts.h: the numbers of TIC-80's sound: its rates, levels, notes, row commands and timing.
#pragma once

namespace core {

constexpr int kSampleRate = 44100;                              // TIC-80's output, frames a second
constexpr int kTicksPerSecond = 60;                             // the music and SFX step once a tick
constexpr int kFramesPerTick = kSampleRate / kTicksPerSecond;   // 735
constexpr int kTicFullVolume = 15;                              // levels run 0..15: M's, an SFX step's, a register's

// A row's note field: 0 is no note.
enum Note { kNoteOff = 1, kFirstNote = 4 };  // 4..15 are C..B
constexpr int kNotesPerOctave = 12;
constexpr int kTicOctaves = 8;

// The command of a TIC-80 pattern row, as the row stores it.
enum class TicCommand { None = 0, Volume = 1, Chord = 2, Jump = 3, Slide = 4, Pitch = 5, Vibrato = 6, Delay = 7 };
constexpr int kPitchZero = 128;  // P's parameter for no change

// The tempo and speed of a track, and how they time the rows: a row lasts
// speed x 900 / (tempo x 6) ticks, four rows to a beat.
constexpr int kTicDefaultTempo = 150;
constexpr int kTicDefaultSpeed = 6;
constexpr int kLowestTempo = 22;
constexpr int kHighestTempo = 277;
constexpr int kLowestSpeed = 1;
constexpr int kHighestSpeed = 31;
constexpr int kRowsPerBeat = 4;
constexpr int kTicksPerMinuteOverBeat = kTicksPerSecond * 60 / kRowsPerBeat;  // 900

// A tracker's tick lasts 2.5 / tempo seconds: at tempo 1, this many of TIC-80's ticks.
constexpr int kTicksPerModuleTickAtTempoOne = kTicksPerSecond * 5 / 2;  // 150

// SFX speeds, -4..3: at speed s <= 0 a step lasts 1 - s ticks.
constexpr int kSlowestSfxSpeed = -4;
constexpr int kFastestSfxSpeed = 3;

}  // namespace core
