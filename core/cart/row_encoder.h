// row_encoder.h: module pattern cells as TIC-80 pattern rows, one channel row after row, with
// what each channel carries from row to row, in the module and in TIC-80's engine.
#pragma once
#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/cart/instruments.h"
#include "core/cart/level_copies.h"
#include "core/cart/mod_effects.h"
#include "core/module/pattern_view.h"
#include "core/tic/sound_facts.h"

namespace core {

constexpr int kModFullVolume = 64;

// The summary's tallies while rows are encoded.
struct Tally {
    std::map<std::string, int> dropped;
    std::map<std::string, int> approximated;
    int movedIntoRange = 0;
    int notesOnLevelCopies = 0;     // notes that play a copy of their SFX at their level
    int notesWithoutLevelCopy = 0;  // notes that wanted one when no SFX was left for it
    int notesOnDelayCopies = 0;     // EDx notes that play a copy of their SFX starting late
    int notesOnFadeCopies = 0;      // notes whose copy falls or rises with the module's volume slide
    int notesReleased = 0;          // note-offs whose note plays on with its instrument's release
    int releasesWithoutSfx = 0;     // note-offs that wanted a release when no SFX was left for it
};

// What a module channel has going on, as the tracker plays it.
struct ModChannel {
    int sample = 0;           // the sample notes play with; 0 before any
    int period = 0;           // of the note playing, where slides have moved it
    int volume = kModFullVolume;  // 0..64, at the end of the last row
    bool sounding = false;    // a note plays (none yet, or cut)
    int portamentoSpeed = 0;  // 3xx and 4xy remember their last parameters
    int vibratoSpeed = 0;
    int vibratoDepth = 0;
    int sampleOffset = 0;     // 9xx's parameter, remembered
    int tremoloSpeed = 0;     // 7xy's x and y, remembered
    int tremoloDepth = 0;
    int tremoloPosition = 0;  // 0..63 a cycle, from the last note's start
    int vibratoPosition = 0;  // 0..63 a cycle, from the last note's start (4xy and 6xy move it)
    bool cutAtNextRow = false;
    bool released = false;    // the note playing has had its note-off and plays its release
    // The note TIC-80 plays: its row fields and its frequency (Hz, before P; 0 before any note);
    // and the pitch it gives a period p, pitchScale / p Hz, from the note's own: a slide moves
    // the pitch as far as it moves the period.
    int ticNote = 0;
    int ticOctave = 0;
    int ticSfx = 0;
    int noteFrequency = 0;
    double pitchScale = 0;
};

constexpr int kPitchNotKnown = 1000;  // TicHeld::pitch when the song reaches a row with different ones

// What TIC-80's engine holds for a channel from the rows before: M, and C, V and S, which last
// until a row clears them (a held S slides every later note).
// -1 in any of them: not known (the song reaches the row with different values), so the next
// row that needs it set writes it.
struct TicHeld {
    int volume = kTicFullVolume;  // M level 0..15, on the louder side
    int pan = kCentrePan;         // the pan M's two sides give that level, 0..255
    int chord = 0;                // C's value, param1 << 4 | param2; 0: none
    int vibrato = 0;              // V's value; 0: none
    int slide = 0;                // S's ticks; 0: none
    int pitch = 0;                // P's offset in Hz, -128..127, or kPitchNotKnown
    double ticksSinceNote = 1e9;  // 60 Hz ticks from the last note's start to the row's start
    double ticksSinceVibrato = -1;  // 60 Hz ticks from the last V (where TIC-80's cycle starts) to the row's start; -1: not known
    int noteScale = kTicFullVolume;  // the playing note's SFX levels in 15ths of its sample's (a level copy)
    // The playing note's copy falls or rises as the module slides its volume, for fadeLeft more
    // ticks from the row's start; then its levels are scaleAfterFade 15ths of its sample's.
    bool noteFades = false;
    double fadeLeft = 0;
    int scaleAfterFade = kTicFullVolume;
};

// What the module asked of TIC-80 on the channel's last row, so that a wish not met on its own
// row is counted once.
struct Wanted {
    int volume = -1;  // M level; -1: no note sounds
    int pan = kCentrePan;
    int chord = 0;
    int vibrato = 0;
    int pitch = 0;
};

struct ChannelState {
    ModChannel module;
    TicHeld tic;
    Wanted wanted;
};

struct ChannelStates {
    std::array<ChannelState, kTicChannels> channels;
};

// What TIC-80 holds where the song enters a pattern from two places: what the two agree on,
// and not known (-1) where they differ.
void MergeHeld(ChannelStates& entry, const ChannelStates& other);

// A row's time: the song's speed and tempo when it first plays the row, the same on every channel.
struct Timing {
    int speed = 6;
    int tempo = 125;
};
using SlotTiming = std::array<Timing, kTicPatternRows>;

struct TicPitchAt {
    int note = 0;
    int octave = 0;
    double frequency = 0;
    bool moved = false;
};

// How one sample sounds in the cartridge.
struct Voice {
    Instrument instrument;
    int finetune = 0;
    int volume = 64;
    int levelsVolume = -1;  // the volume (0..64) its SFX levels are made at, when not `volume`
    // After a note-off: gains (0..1) of the level held, a TIC-80 tick apart, the last holding on;
    // empty: the note-off silences the note (SongCells::releases).
    std::vector<double> release;
    mutable std::map<int, TicPitchAt> pitchOfPeriod;  // found once per period

    int LevelsVolume() const { return levelsVolume >= 0 ? levelsVolume : volume; }
};

// The pitch of a period on a voice, found once per period.
TicPitchAt PitchOf(int period, const Voice& voice);

// The kind of a cell's effect as the summary names it, e.g. "4xy vibrato".
std::string KindOf(const PatternCell& cell);

// M's left and right levels.
struct MSides {
    int left = kTicFullVolume;
    int right = kTicFullVolume;

    bool operator==(const MSides&) const = default;
};

// M's sides for a level (0..15) at a pan (0 left .. 255 right): the louder side at the level, the
// other in the ratio libopenmpt's linear pan gives the two, (256 - pan) : pan, so that a centred
// channel is the level on both sides, as TIC-80 plays it.
MSides SidesOf(int level, int pan);

// M's level for a module volume (0..64) on a voice: relative to the sample's own volume, which
// its SFX envelope already carries; at most 15.
int MLevelOf(int moduleVolume, const Voice& voice);

class NoteSounds;

// Encodes module cells as cartridge rows, one channel at a time, row after row.
//
// A row goes through these steps: the cell is read (its sample, its note with the SFX of its 9xx
// offset or E9x retriggers, or a note-off for a cut in the row before); its effect updates the
// effect memory (3xx, 4xy, 7xy, 9xx) and becomes a TIC-80 command; the pitch follows the period
// the slides (1xx, 2xx, E1x, E2x) move, with P, or with a glide past P's reach; the volume moves
// over the row (7xy around it); notes end (ECx, C00, a slide to 0); the row's wishes are set
// beside what TIC-80 holds; they contest the row's one command slot; the winner is written;
// what the row could not have is counted.
//
// The slot is wanted by the row's effect, by M when the heard volume must change, and by
// clearing a C, V or S that TIC-80 still holds but the module no longer plays. It goes to the
// claim of the lowest rank (SlotClaim and its table of ranks beside the effect table): S on a
// note (its slide, or clearing an old one), S of a glide, clearing C on a note, P where the row
// starts off by more than a quarter semitone (an old slide's P on a new note), M when the level
// heard is off by more than 2 of 15, clearing S or P on a note the song reaches with them held
// one way in only, P of a slide off by more than a quarter semitone, C, V
// (clearing it on a note first), clearing C or V on other rows, M off by 2 or less, P off by
// less, clearing an S early on a row with no note before a note that does not slide, M carried
// into a pattern's first row, M on a note whose level is already right, and V again where the
// module's vibrato starts rising (VibratoCycleDrifts) though TIC-80 holds it. M, P, C and V not
// written on their row go on the next row with a free slot; what a note still starts with or
// lacks is counted by kind. A note whose level is off by more than 2 of 15 after
// the contest (its M lost to S or to clearing C) plays a copy of its SFX with its levels scaled
// so that M as it stands gives the note's level; later rows of the note set M for that copy. So
// does a quieter note whose next note comes back to its sample's level on a row whose command
// will go to S or to clearing C. An EDx note plays a copy whose first steps are silent.
//
// A note's M is the volume it starts at (after its row's Cxx, EAx or EBx); a row without a note
// where the volume slides takes the volume the module reaches in the middle of the row (after
// speed / 2 of its ticks). A row that silences the playing note (C00, or a slide to 0) without
// starting one gets a note-off instead of M 0.
class RowEncoder {
public:
    // `copies`: where notes find copies of their SFX at other levels; none: M alone sets levels.
    // `sounds`: the SFX of 9xx offsets and E9x retriggers; without it they are dropped.
    RowEncoder(const std::vector<Voice>& voices, Tally* tally, LevelCopies* copies = nullptr, const NoteSounds* sounds = nullptr)
        : m_voices(voices), m_tally(tally), m_copies(copies), m_sounds(sounds) {}

    // Row `rowIndex` of a channel's column of 64 cells; the rows after it are looked at, not
    // encoded.
    TicRow Encode(std::span<const PatternCell> column, int rowIndex, const Timing& timing, ChannelState& state) const;

private:
    const std::vector<Voice>& m_voices;
    Tally* m_tally;
    LevelCopies* m_copies;
    const NoteSounds* m_sounds;
};

}  // namespace core
