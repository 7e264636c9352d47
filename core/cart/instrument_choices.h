// instrument_choices.h: what the musician chose for a sample's instrument (tone, noise or off, a
// transposition, a wave), and those choices applied over what the export found.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cart/instruments.h"
#include "core/cart/samples.h"

namespace core {

enum class SoundKind {
    Found,  // as the export finds it: noise only when the sample sounds like noise
    Tone,
    Noise,
    Off,    // the sample's notes are left out of the cartridge (a note-off in their place)
};

enum class WaveShape { Sample, Square, Pulse25, Pulse12, Saw, Triangle, Sine };

constexpr int kMostTranspose = 48;  // semitones, either way

struct InstrumentChoice {
    SoundKind kind = SoundKind::Found;
    int transpose = 0;                    // semitones, -kMostTranspose..kMostTranspose
    WaveShape wave = WaveShape::Sample;   // of a tone; a noise plays TIC-80's noise whatever it is

    bool IsDefault() const { return *this == InstrumentChoice{}; }
    bool operator==(const InstrumentChoice&) const = default;
};

// By sample number, from 1 (an XM's or IT's by instrument number: the choice of an instrument is
// that of every sample it plays); a number missing from the map keeps what the export finds.
using InstrumentChoices = std::map<int, InstrumentChoice>;

// The names the command line and the settings file use: "found", "tone", "noise", "off";
// "sample", "square", "pulse25", "pulse12", "saw", "triangle", "sine".
std::string_view NameOf(SoundKind kind);
std::string_view NameOf(WaveShape shape);
std::optional<SoundKind> SoundKindNamed(std::string_view name);
std::optional<WaveShape> WaveShapeNamed(std::string_view name);

// A shape as TIC-80 plays it, 32 steps of levels 0..15: a square, or a pulse of 25% or 12.5%, is
// 15 for its first 16, 8 or 4 steps and 0 after; the saw rises from 0 to 15, the triangle rises
// to 15 at step 15 and falls back to 0, the sine starts at its middle, rising. Sample has no shape of
// its own: all zero.
Wave ShapeWave(WaveShape shape);

// The instrument the cartridge plays for a sample whose instrument the export found as `found`:
// - Off: unchanged here (the export replaces the sample's notes with note-offs).
// - Noise: TIC-80's noise (an all-zero wave) at the pitch found (a sample the export had as noise
//   keeps its notes: each stepping at half the rate its period plays the bytes at).
// - Tone of a sample found as noise: it plays as a sample tuned to its note (period 428 plays
//   C of TIC-80's octave 2), its wave one such cycle of the loudest part of the sample.
// - Transpose: every note S semitones higher (lower for S below 0): the cycle found is 2^(S/12)
//   times shorter. TIC-80's octaves 0 to 7 still bound the notes.
// - A wave shape other than Sample replaces the wave of a tone.
// The volume envelope is always the one found.
Instrument ChosenInstrument(const Instrument& found, const ModuleSample& sample, const InstrumentChoice& choice);

// The waves of the samples the song plays shared as the export finds them (`foundSharing`, from
// their found waves, most used first as `used` lists them), with each chosen wave then put in
// place of its sample's found one, so that no other sample's wave changes: a chosen wave already
// among the waves is shared; else it takes its sample's found wave's place when no other sample
// plays that wave; else a new wave while there are fewer than 16; else the two nearest waves
// (summed squared difference at the best circular shift; noise is far from every tone) merge,
// the more used one staying, and the chosen wave takes the other's place: only then does another
// sample's wave change, one already shared. `chosenWaves` and `foundWaves` hold sample n's at n - 1.
WaveSharing WithChosenWaves(WaveSharing foundSharing, const std::vector<int>& used, const std::vector<Wave>& foundWaves,
                            const std::vector<Wave>& chosenWaves);

// Reads one command-line choice "N:CHOICE" into `choices`, over what sample N had: CHOICE is
// found, tone, noise, off, +S or -S (the transposition, in semitones), or wave=NAME. Why it cannot be read (the text is quoted), or nothing when it was read.
std::optional<std::string> ReadChoiceArgument(std::string_view text, InstrumentChoices& choices);

// The choices as the summary says them, in sample order: "Instrument choices: sample 1 noise;
// sample 4 tone, +12 semitones, square wave." Empty when every choice is the default.
// `instruments`: the choices name an XM's or IT's instruments ("instrument 2 off").
std::string ChoicesSentence(const InstrumentChoices& choices, bool instruments = false);

// The first sample number among the choices that is not a slot of a module of `sampleSlots`
// samples, said as the user reads it; nothing when they all are.
std::optional<std::string> SamplesProblem(const InstrumentChoices& choices, int sampleSlots);

// The same for a module whose choices name its `slots` instruments, when `instruments`.
std::optional<std::string> SlotsProblem(const InstrumentChoices& choices, int slots, bool instruments);

}  // namespace core
