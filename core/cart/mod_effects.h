// mod_effects.h: a module cell's effect by name, and what each effect becomes in a TIC-80 row:
// the one table a reader looks in to find what becomes of 4xy.
#pragma once
#include <algorithm>
#include <string>

#include "core/cart/cartridge.h"

namespace core {

enum class ModEffect {
    None, Arpeggio, PortamentoUp, PortamentoDown, TonePortamento, Vibrato, TonePortamentoVolumeSlide,
    VibratoVolumeSlide, Tremolo, Panning, SampleOffset, VolumeSlide, PositionJump, SetVolume, PatternBreak,
    SetSpeed, SetTempo, Filter, FinePortamentoUp, FinePortamentoDown, Glissando, VibratoWaveform, Finetune,
    PatternLoop, TremoloWaveform, CoarsePanning, Retrigger, FineVolumeUp, FineVolumeDown, NoteCut, NoteDelay,
    PatternDelay, InvertLoop,
};

// A cell's effect and its parameter: x and y are its two digits; for the Ex effects x is 0 and
// y the last digit, as the second digit names the effect.
struct ModCommand {
    ModEffect effect = ModEffect::None;
    int parameter = 0;  // 0..255, or 0..15 for the Ex effects
    int x = 0;
    int y = 0;
};

// The one reading of a cell's effect digit and parameter byte (0..15, 0..255). F01-F1F set the
// speed and F20-FFF the tempo; 000 and F00 are no effect.
ModCommand ReadModEffect(int effect, int parameter);

// How a module effect moves the channel's volume (0..64).
enum class VolumeChange {
    None,
    Set,         // Cxx: to xx (at most 64) at the row's start
    SlideByTick, // Axy, 5xy, 6xy: up x (or, when x is 0, down y) on every tick but the row's first
    StepUp,      // EAx: up x at the row's start
    StepDown,    // EBx: down x at the row's start
    Cut,         // ECx: to 0 at tick x
    Tremolo,     // 7xy: around its volume, by y's depth at x's speed, on every tick but the row's first
};

// What the row's module channel holds for an effect's mapping.
struct EffectContext {
    int speed = 6;              // module ticks per row
    int tempo = 125;
    bool noteStarts = false;    // the row starts a note
    int previousPeriod = 0;     // of the note before this row's (0: none)
    int period = 0;             // of the note playing (this row's when it has one)
    double frequency = 0;       // Hz of that note as the cartridge plays it
    int portamentoSpeed = 0;    // 3xx's speed, remembered from earlier rows
    int vibratoSpeed = 0;       // 4xy's x and y, remembered
    int vibratoDepth = 0;
    double pitchScale = 0;      // Hz x period: TIC-80 plays a period p at pitchScale / p Hz (the last note's)
    int noteFrequency = 0;      // Hz of the note TIC-80 plays, before P (0: no note)
};

enum class NoteChange {
    None,
    Off,           // a note-off on this row
    OffNextRow,    // a note-off on the next row (the module cuts inside this row)
    Late,          // the note starts `value` TIC-80 ticks into its row
};

// What an effect becomes on its row: a command and its value (param1 << 4 | param2), whether
// TIC-80 holds the command on later rows until a row clears it, and a note-off.
struct TicEffect {
    TicCommand command = TicCommand::None;
    int value = 0;
    bool held = false;
    NoteChange note = NoteChange::None;
    bool approximate = false;  // the command comes only near what the module plays (counted)
};

enum class EffectRole {
    Mapped,   // becomes a TIC-80 command, a note-off or M volumes
    Flow,     // shapes the song's flow, which the player follows
    Dropped,  // TIC-80 has nothing like it; counted
};

// One row of the effect table.
struct EffectEntry {
    ModEffect effect;
    const char* kind;  // as the summary names it, e.g. "4xy vibrato"
    EffectRole role;
    VolumeChange volume;
    TicEffect (*map)(const ModCommand&, const EffectContext&);
};

const EffectEntry& EntryOf(ModEffect effect);
inline const char* KindOf(ModEffect effect) { return EntryOf(effect).kind; }

// The command a cell's effect becomes on its row, before the row's one command slot is shared
// with the volume and with clearing what TIC-80 still holds from earlier rows.
TicEffect MapEffect(const ModCommand& command, const EffectContext& context);

// The period a 1xx, 2xx, E1x or E2x slide has moved `period` to after `slideTicks` of the ticks
// it moves on (every tick of a row but its first: speed - 1 of them): 1xx and 2xx by xx on each,
// E1x and E2x by x once, at the row's start; up lowers the period. It stays within 113..856
// (a period already past them stays where it is on that side).
// Other effects leave the period as it is.
int SlidPeriod(const ModCommand& command, int period, double slideTicks);

// The slide ticks of a row of `speed` after which the module plays what the cartridge holds for
// the whole row: the row's middle.
inline int MiddleTicks(int speed) { return speed > 1 ? std::min(speed / 2, speed - 1) : 0; }

// The slide ticks a row's sound has had on average: its ticks hold 0, 1, ... speed - 1 slides.
inline double AverageSlideTicks(int speed) { return speed > 1 ? (speed - 1) / 2.0 : 0; }

// P's offset (-128..127 Hz) that moves a note TIC-80 plays at `noteFrequency` Hz to
// pitchScale / period, where the module's `period` is; `reached` says whether it is within P's reach.
struct FinePitch {
    int offset = 0;
    bool reached = true;
};
FinePitch PitchOffsetFor(int period, double pitchScale, int noteFrequency);

// The volume (0..64) tremolo gives a channel at `volume`: the sine of ProTracker's table at
// `position` (0..63 a cycle) x depth / 64 added.
int TremoloVolume(int volume, int position, int depth);

// What a row's one command slot can be wanted for. The slot goes to the wish of the lowest
// rank, its place in kSlotRanks (mod_effects.cpp, in the order below); a wish that loses waits
// for a later row.
enum class SlotClaim {
    SlideOnNote,        // S on a note: its own slide, or clearing one held from before
    GlideSlide,         // S of a glide: a slide past P's reach goes on to a note at its pitch
    ClearChordOnNote,   // C 00 on a note that has no arpeggio while TIC-80 holds one
    PitchOffAtStart,    // P off by more than a quarter of a semitone where the row starts (an old slide's on a new note)
    VolumeFarOff,       // M where the level heard is off by more than 2 of 15
    NotKnownOnNote,     // S 00 or P on a note the song reaches with them held one way in only
    PitchFarOff,        // P of a slide, off by more than a quarter of a semitone in the row's middle
    Chord,              // C of the row's arpeggio
    Vibrato,            // V of the row's vibrato (V 00 on a note that has none)
    ClearChord,         // C 00 on a row without a note
    ClearVibrato,       // V 00 on a row without a note
    VolumeNear,         // M off by 2 of 15 or less
    PitchNear,          // P off by a quarter of a semitone or less
    ClearFinishedSlide, // S 00 on a row without a note, before a note that does not slide
    Pan,                // M for the channel's pan, at the level it holds
    VolumeIntoPattern,  // M carried into a pattern's first row: TIC-80 starts a frame at full volume
    VolumeOnNote,       // M on a note whose level is already right
    VibratoAgain,       // V as held, again: TIC-80's vibrato cycle starts where the module's vibrato starts rising
};

// A claim's rank: 0 wins over all.
int RankOf(SlotClaim claim);

// A claim's name, e.g. "M off by more than 2 of 15".
const char* NameOf(SlotClaim claim);

// Module ticks as TIC-80's 60 Hz ticks at a tempo.
inline double TicTicks(double moduleTicks, int tempo) { return moduleTicks * kTicksPerModuleTickAtTempoOne / tempo; }

}  // namespace core
