// note_check.h: every note start of a module, as libopenmpt plays it, against the note an exported
// cartridge plays at that moment on the TIC-80 channel that takes the module's channel, as the
// program's TIC-80 model sounds it: the pitch and the level heard, each measured from the sound of
// the one channel alone on both sides, by the same measure.
//
// What is compared, and how:
// - Note starts come from the module's patterns along the rows libopenmpt plays (any format it
//   reads): a cell with a note, unless it is the target of a tone portamento; a note delay
//   moves it by its ticks. It lasts until the channel's next cell with a note (or a note cut).
//   The module channel is rendered alone through libopenmpt (the others muted, centred, no
//   dither); the cart is run by the program's TIC-80 model, and each of its channels
//   synthesised alone (as `vantrel-cli render --solo C` does), from the module's first row on
//   (the cart's player starts row 0 at tick 1 and its registers sound one tick later).
// - Pitch: YIN (pitch_estimate.h) over the note from 25 ms after its start to 17 ms before the
//   next one (a row of the cart may start up to one 60 Hz tick away from the module's), at most
//   150 ms, and cut where the module channel falls under a tenth of its peak there. The
//   module's note is counted for pitch when it is long enough (25 ms), periodic
//   (kPitchedAperiodicity) and steady (its two halves, where each gives a pitch, within half a
//   semitone): drums, noise, slides and arpeggios are left out. The cart's pitch is measured the
//   same way; where it finds none (noise, silence) the note is off.
// - Level, on a 0..15 scale common to both sides: the note's amplitude (half of highest minus
//   lowest value) from 20 ms to 70 ms after its start (at most to 17 ms before the next note),
//   over a full-scale amplitude. For the module, the full scale is the same sample played alone
//   at the same note and full note volume by libopenmpt (its interactive play_note), at its
//   loudest 20 ms of its first half second: so a sample's own volume, Cxx, volume slides and the
//   sample's own fade are all in the level, and a Cxx echo at half volume is 7.5. For the cart,
//   the full scale is a wave of levels 0 and 15 played by the model at volume 15: so the cart's
//   M, its SFX envelope and a wave that does not span 0..15 are in the level. Levels above 15
//   read 15.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/failure.h"
#include "core/sound/module_audio.h"

namespace core {

constexpr double kPitchTolerance = 0.5;  // semitones
constexpr double kLevelTolerance = 2.0;  // of 15

struct NoteCheckOptions {
    CartChannels channels = kFirstFourChannels;  // the module channel each TIC-80 channel plays
    double seconds = 60;                         // of the song, from its first row
    std::vector<bool> loopedSamples;             // [sample - 1]: the module's sample loops (from its own headers)
};

struct CheckedNote {
    double seconds = 0;  // the note's start in the module
    int order = 0;       // song position, from 0
    int row = 0;
    int channel = 0;     // module channel, from 0
    int ticChannel = 0;  // the cart's channel that plays it
    int sample = 0;      // from 1; in instrument formats the instrument
    int note = 0;        // libopenmpt's note number: 1 is C-0, 61 C-5
    bool looped = false;
    bool volumeCommand = false;  // the row sets the volume (Cxx, or a volume column value)

    bool pitchCounted = false;  // the module plays one steady pitch here, long enough to measure
    double expectedPitch = 0;   // semitones (69: A 440 Hz), when pitchCounted
    std::optional<double> heardPitch;  // nothing when the cart plays no pitch there
    bool levelCounted = false;  // the note is long enough for its level window
    double expectedLevel = 0;   // 0..15
    double heardLevel = 0;

    // heard minus expected; a note with no pitch heard is infinitely off
    double PitchError() const;
    double LevelError() const { return heardLevel - expectedLevel; }
    bool PitchRight() const;
    bool LevelRight() const;
};

struct NoteShare {
    int counted = 0;
    int right = 0;

    double Share() const;  // NaN with nothing counted
};

struct NoteCheck {
    std::vector<CheckedNote> notes;  // in the order they start, channel by channel within a row
    NoteShare pitchLooped;           // pitch within kPitchTolerance, over counted notes of looped samples
    NoteShare pitchAll;              // over all notes counted for pitch
    NoteShare levelAll;              // level within kLevelTolerance, over notes counted for level
    NoteShare levelVolumeCommand;    // of those, the notes whose row sets the volume
    double seconds = 0;              // compared
    std::optional<Failure> failure;  // libopenmpt cannot play the module, a channel is not in it, or the cart's code stopped
};

// Checks the cart against the module file, note by note, over the first `options.seconds`.
NoteCheck CheckNotes(std::span<const std::uint8_t> moduleFile, const Cartridge& cart, const NoteCheckOptions& options = {});

// The `count` notes furthest off in pitch (counted ones that are off), worst first; and in level.
std::vector<CheckedNote> WorstPitch(const NoteCheck& check, std::size_t count);
std::vector<CheckedNote> WorstLevel(const NoteCheck& check, std::size_t count);

// "order 3 row 12 ch 1 sample 5: pitch C-4 +0.02, heard D-4 +0.10" and the like.
std::string DescribePitch(const CheckedNote& note);
std::string DescribeLevel(const CheckedNote& note);
std::string PitchName(double semitones);  // "C-4 +0.02": the nearest note (octave 4 from middle C) and the rest

}  // namespace core
