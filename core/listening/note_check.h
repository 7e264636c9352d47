// note_check.h: every note start of a module, as libopenmpt plays it, against the note an exported
// cartridge plays at that moment on the TIC-80 channel that takes the module's channel, as the
// program's TIC-80 model sounds it: the pitch and the level heard, each measured from the sound of
// the one channel alone on both sides, by the same measure. Nothing comes from the export's own
// analysis of the samples.
//
// - Note starts come from the module's patterns along the rows libopenmpt plays (any format it
//   reads): a cell with a note, unless it is the target of a tone portamento; a note delay
//   moves it by its ticks. It lasts until the channel's next cell with a note (or a note cut).
//   The module channel is rendered alone through libopenmpt (the others muted, centred, no
//   dither, without its Amiga resampler); the cart is run by the program's TIC-80 model, and
//   each of its channels synthesised alone (as `vantrel-cli render --solo C` does), from the
//   module's first row on (the cart's player starts row 0 at tick 1 and its registers sound one
//   tick later).
// - Each note of the cart is taken where the cart plays its row: at the song's own time, where
//   libopenmpt makes each tick a whole number of frames (rounded down: 918 for 918.75 at 120
//   BPM), so that its rows come a little earlier each, 40 ms after 50 s at 120 BPM; a window of
//   the module's note is compared with the same stretch of the note in the cart.
// - Pitch: YIN (pitch_estimate.h) over the note from 25 ms after its start to 17 ms before the
//   next one (a row of the cart may start up to half a 60 Hz tick away from the module's), at
//   most 90 ms, and cut where the module channel falls under a tenth of its peak there. The
//   module's note is counted when it is long enough (25 ms), periodic (kPitchedAperiodicity)
//   and steady (each half that holds 2.5 periods periodic too, the two within half a semitone,
//   give or take an octave): drums, noise, sweeps, slides and arpeggios are left out. So is a
//   note whose row starts a vibrato (4xy, 6xy, Uxy, a volume column's vibrato): its 65 ms are a
//   slice of the sway, not its centre, and the slice's side depends on where each player's sway
//   starts (ProTracker's falls first, TIC-80's V rises first); its windows below still count. Its pitch
//   is the note heard in that period (PitchHeard): the period's own for nearly every note; for a
//   tone over a faint hum an octave under it, the tone; for two notes a fifth apart, which
//   repeat together an octave under the lower, the lower note. The cart's pitch is found the
//   same way (YIN's period up to kHeardAperiodicity, as its volume steps from tick to tick, then
//   PitchHeard); where it finds none (noise, silence, a flat wave) the note is off.
// - Pitch while the note sounds (slides, vibrato, a drum's falling pitch): YIN over windows of
//   40 ms one after another from 25 ms after its start to 17 ms before the next note start (a
//   tone portamento goes on with the note), in those where the module plays a pitch (up to
//   kPitchedAperiodicity, and swinging above 5 % of the sample's full scale: its swing at the same
//   note at full note volume, played alone by libopenmpt's interactive play_note in a module
//   opened afresh, at its loudest over its first half second); periods that differ are compared
//   as the notes heard in them.
// - Level, on one 0..15 scale for both sides, each relative to its own loud notes: a listener hears
//   the notes and samples of a song beside one another, and not the song's overall gain. A note's
//   loudness is the root mean square (about its mean) of its loudest frame of 20 ms, every 5 ms,
//   from 1.5 ms after its start (past libopenmpt's volume ramp) to 60 ms after it, at most to
//   9 ms before the next note: in the module from the note's start, in the cart from the tick its
//   row starts on (the cart plays each row on the tick nearest the module's, up to half a tick
//   away, and a note's volume steps up on it), so a drum's decay is heard from its attack on both
//   sides. The cart's sound is the model's, its DC filter in, as TIC-80 sounds. The root mean square,
//   not the swing: the ear goes by the power, and a drum's swing is three or four times its root
//   mean square where a wave's is about once. On each side, 15 is
//   the loudness that the loudest 5 % of the notes counted for level reach (kLoudestNotes), found
//   on that side alone: neither the export nor the cart sets it, and a cart played quieter or
//   louder throughout reads the same. So a sample's own volume and its loudness beside the other
//   samples, Cxx, volume slides and a sample's own fade are in the module's level; M, the SFX's
//   envelope and levels and the wave's shape in the cart's; a Cxx echo at a quarter of its note
//   played as loud as it is off by three quarters of the note's level, and a quiet sample played
//   as loud as the loudest is off by the difference. The loudest notes read above 15.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/failure.h"
#include "core/sound/module_audio.h"
#include "core/sound/tic_sound.h"

namespace core {

constexpr double kPitchTolerance = 0.5;  // semitones
constexpr double kLevelTolerance = 2.0;  // of 15 (of a note's own level above 15)
constexpr double kLoudestNotes = 0.05;   // of the notes counted for level: they reach each side's 15
// The cart's note has a pitch under this: its volume steps from tick to tick make a sound less
// periodic than the module's steady note, and noise stays near 1.
constexpr double kHeardAperiodicity = 0.4;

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
    bool slides = false;         // a portamento (up, down, fine or to a note) moves its pitch while it sounds
    bool vibrates = false;       // its row starts a vibrato: a sway, not one steady pitch, so not counted for pitch

    bool pitchCounted = false;  // the module plays one steady pitch here, long enough to measure
    bool partialAbove = false;  // its pitch is above its period's own (a tone over a faint hum, notes a fifth apart)
    double expectedPitch = 0;   // semitones (69: A 440 Hz), when pitchCounted
    std::optional<double> heardPitch;  // nothing when the cart plays no pitch there
    int trackWindows = 0;       // windows of 40 ms, one after another while it sounds, where the module plays a pitch
    int trackRight = 0;         // of them, those where the cart's is within kPitchTolerance
    bool levelCounted = false;  // the note is long enough for its level window
    double expectedLevel = 0;   // from 0: 15 is the loudness its side's loud notes reach (kLoudestNotes), louder notes above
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
    NoteShare pitchTrack;            // pitch within kPitchTolerance from window to window, over every note's windows
    NoteShare pitchTrackSlides;      // the same over the windows of notes that slide
    NoteShare levelAll;              // level within kLevelTolerance, over notes counted for level
    NoteShare levelVolumeCommand;    // of those, the notes whose row sets the volume
    int pitchOctavesOff = 0;         // notes counted for pitch and off by whole octaves (within kPitchTolerance)
    int partialAboveNotes = 0;       // notes counted for pitch above their period's own
    double seconds = 0;              // compared
    std::optional<Failure> failure;  // libopenmpt cannot play the module, a channel is not in it, or the cart's code stopped
};

// A cart's sound, from the module's first row on: each channel alone, and the registers sounding.
struct CartSound {
    std::array<std::vector<float>, kTicChannels> channels;  // mono (the mean of left and right), 44,100 Hz
    std::vector<TickRegisters> heard;                       // [t]: the registers sounding over frames 735 t to 735 (t + 1)
    std::optional<Failure> failure;                         // the cart's code stopped
};

// Sets a channel's sound register as TIC-80's RAM holds it (frequency 0..4095 Hz, volume 0..15,
// the wave's 16 bytes), and its stereo volumes full.
void SetSoundRegister(TickRegisters& registers, int channel, int frequency, int volume,
                      const std::array<std::uint8_t, kWaveBytes>& wave);

// `seconds` of the cart played by the program's TIC-80 model: run once, then each channel
// synthesised alone from its registers, as `vantrel-cli render --solo C` plays it (the cart's
// first two ticks, before the song's first row sounds, left out).
CartSound RenderCartSound(const Cartridge& cart, double seconds);
// The same from the registers at the end of each tick from the cart's start (as RenderCart's
// ticks, or TIC-80's own run of the cart), synthesised by the model.
CartSound SynthesiseCartSound(const std::vector<TickRegisters>& ticks);

// Checks the cart against the module file, note by note, over the first `options.seconds`: the
// cart played by the model, or its sound from elsewhere (TIC-80's registers), lined up the same way.
NoteCheck CheckNotes(std::span<const std::uint8_t> moduleFile, const Cartridge& cart, const NoteCheckOptions& options = {});
NoteCheck CheckNotes(std::span<const std::uint8_t> moduleFile, const CartSound& cart, const NoteCheckOptions& options = {});

// The `count` notes furthest off in pitch (counted ones that are off), worst first; and in level.
std::vector<CheckedNote> WorstPitch(const NoteCheck& check, std::size_t count);
std::vector<CheckedNote> WorstLevel(const NoteCheck& check, std::size_t count);

// "order 3 row 12 ch 1 sample 5: pitch C-4 +0.02, heard D-4 +0.10" and the like.
std::string DescribePitch(const CheckedNote& note);
std::string DescribeLevel(const CheckedNote& note);
std::string PitchName(double semitones);  // "C-4 +0.02": the nearest note (octave 4 from middle C) and the rest

}  // namespace core
