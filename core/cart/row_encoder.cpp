#include "core/cart/row_encoder.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/cart/note_sounds.h"
#include "core/convert/bit_strings.h"
#include "core/convert/tic_row.h"
#include "core/tic/note_freqs.h"

namespace core {

namespace {

// The note and octave Convert gives the pattern view's row of that period.
TicPitchAt ClipboardPitch(int period) {
    // The pitch's moved flag stays false on this path, so such notes never count as moved into
    // range. The frequency takes note 9 of octave 4 as 440 Hz: 12 * 4 + 9 - 57 is 0.
    const RowValues values = EncodeTicRow(CellText({.period = period, .sample = 1})).values;
    TicPitchAt pitch;
    pitch.note = std::max(0, BitsToInt(values.note).value - kFirstNote);
    pitch.octave = BitsToInt(values.oct).value;
    pitch.frequency = 440.0 * std::pow(2.0, (12 * pitch.octave + pitch.note - 57) / 12.0);
    return pitch;
}

// Without a cycle length there is no heard frequency to match, so the pattern view's pitch is
// used. Otherwise the frequency returned is the one heard in the module, not that of the rounded
// note.
TicPitchAt FindPitch(int period, const Voice& voice) {
    if (voice.instrument.cycleBytes <= 0) return ClipboardPitch(period);
    const double frequency = HeardFrequency(period, voice.finetune, voice.instrument.cycleBytes);
    const TicPitch pitch = NearestTicPitch(frequency);
    return {pitch.note, pitch.octave, frequency, pitch.movedIntoRange};
}

// The channel's volume (0..64) after the row's first tick, in the middle of the row (after
// speed / 2 ticks) and at its end.
struct RowVolume {
    int start = 0;
    int middle = 0;
    int end = 0;
};

RowVolume VolumeOverRow(int volume, VolumeChange change, const ModCommand& command, const Timing& timing) {
    const auto clamp = [](int value) { return std::clamp(value, 0, kModFullVolume); };
    switch (change) {
    case VolumeChange::Set: volume = std::min(command.parameter, kModFullVolume); break;
    case VolumeChange::StepUp: volume = clamp(volume + command.y); break;
    case VolumeChange::StepDown: volume = clamp(volume - command.y); break;
    case VolumeChange::SlideByTick: {
        const int step = command.x > 0 ? command.x : -command.y;
        const int ticks = std::max(0, timing.speed - 1);
        return {volume, clamp(volume + step * std::min(ticks, timing.speed / 2)), clamp(volume + step * ticks)};
    }
    case VolumeChange::Cut: return {volume, volume, 0};
    case VolumeChange::None:
    case VolumeChange::Tremolo: break;  // around the volume, which stays (WithTremolo)
    }
    return {volume, volume, volume};
}

// 7xy: the volume heard in the row's middle swings around the channel's, which stays. On every
// tick but the row's first the tremolo sounds at its position, which then moves on by x.
RowVolume WithTremolo(RowVolume volume, const ModCommand& command, const Timing& timing, ModChannel& module) {
    if (EntryOf(command.effect).volume != VolumeChange::Tremolo) return volume;
    const int ticksBefore = std::max(0, MiddleTicks(timing.speed) - 1);
    volume.middle = TremoloVolume(volume.middle, module.tremoloPosition + module.tremoloSpeed * ticksBefore, module.tremoloDepth);
    module.tremoloPosition = (module.tremoloPosition + module.tremoloSpeed * std::max(0, timing.speed - 1)) & 63;
    return volume;
}

int Clamp(long value, int low, int high) { return static_cast<int>(std::clamp<long>(value, low, high)); }

// Whether two frequencies are more than a quarter of a semitone apart.
bool FarApart(int frequencyA, int frequencyB) {
    if (frequencyA <= 0 || frequencyB <= 0) return frequencyA != frequencyB;
    return std::abs(std::log2(double(frequencyA) / frequencyB)) > 1.0 / 48;
}

constexpr int kOffsetUnit = 256;  // bytes of a 9xx step

bool SlidesToItsNote(const PatternCell& cell) {
    const ModEffect effect = ReadModEffect(cell.effect, cell.parameter).effect;
    return effect == ModEffect::TonePortamento || effect == ModEffect::TonePortamentoVolumeSlide;
}

// The channel's next note comes back to its sample's own volume (a sample number, no Cxx) on a
// row whose one command will go to its slide, or to ending a chord: one TIC-80 holds now
// (`chording`), or an arpeggio on the rows before that note.
bool NextNoteWantsFullLevelAndTheSlot(std::span<const PatternCell> column, int rowIndex, bool chording) {
    for (std::size_t next = static_cast<std::size_t>(rowIndex) + 1; next < column.size(); ++next) {
        const PatternCell& cell = column[next];
        const ModEffect effect = ReadModEffect(cell.effect, cell.parameter).effect;
        if (cell.period == 0) {
            chording |= effect == ModEffect::Arpeggio;
            continue;
        }
        const bool endsChord = chording && effect != ModEffect::Arpeggio && effect != ModEffect::SetVolume;
        return cell.sample > 0 && (SlidesToItsNote(cell) || endsChord);
    }
    return false;
}

void Drop(Tally* tally, const std::string& kind) {
    if (tally) ++tally->dropped[kind];
}
void Approximate(Tally* tally, const std::string& kind) {
    if (tally) ++tally->approximated[kind];
}

const Voice* VoiceOf(const std::vector<Voice>& voices, int sample) {
    return sample >= 1 && sample <= static_cast<int>(voices.size()) ? &voices[static_cast<std::size_t>(sample) - 1] : nullptr;
}

constexpr int kNearLevels = 2;  // of 15: a level this near what is heard waits for a free row
constexpr int kLongestFade = 150;  // 15ths of a level every 10 ticks: all of it in one tick
constexpr double kTickSlack = 0.5;  // TIC-80 ticks by which a row's start may differ from the module's reckoning

// A command the row's one slot is wanted for; the claim of the lowest rank gets it.
struct Claim {
    SlotClaim claim = SlotClaim::VolumeOnNote;
    TicCommand command = TicCommand::None;
    int value = 0;
    int pan = kCentrePan;  // M's, with its level as the value
};

// What the module plays on a row, as TIC-80 would hold it, beside what TIC-80 holds.
struct Wishes {
    int volume = -1;  // M level; -1: no note sounds
    int pan = kCentrePan;  // the channel's, which M's two sides give the level at
    bool panOff = false;   // M's sides would differ from what TIC-80 holds by the pan alone
    int chord = 0;
    int vibrato = 0;
    int slide = 0;    // heard only on a note
    bool volumeOff = false;
    bool volumeFarOff = false;  // by more than 2 of 15 in what is heard
    bool pitchKnown = false;    // a note sounds whose pitch P can follow
    int pitch = 0;              // P's offset
    int glide = 0;              // S's ticks of a glide past P's reach; 0: none
    bool pitchOff = false;
    bool pitchOffAtStart = false;  // by more than a quarter of a semitone where the row starts
    bool pitchFarOff = false;      // by more than a quarter of a semitone
    bool slideToClear = false;  // a finished S, cleared early as the next note does not slide
    bool levelByCopy = false;   // a quieter note leaves M to the next, whose slot goes to S or to ending C
    bool vibratoAgain = false;  // V as TIC-80 holds it, written again to start its cycle where the module's vibrato starts rising
};

// The claims a row makes on its slot, at most one of each kind.
class Claims {
public:
    void Add(bool wanted, SlotClaim claim, TicCommand command, int value, int pan = kCentrePan) {
        if (wanted && m_count < static_cast<int>(m_claims.size())) m_claims[m_count++] = {claim, command, value, pan};
    }
    // The claim of the lowest rank, if any.
    std::optional<Claim> Winner() const {
        const Claim* winner = nullptr;
        for (int i = 0; i < m_count; ++i)
            if (!winner || RankOf(m_claims[i].claim) < RankOf(winner->claim)) winner = &m_claims[i];
        return winner ? std::optional<Claim>(*winner) : std::nullopt;
    }

private:
    std::array<Claim, 24> m_claims{};  // more than the kinds of claim a row can make
    int m_count = 0;
};

// What the row's cell asks for.
struct CellReading {
    ModCommand command;
    const EffectEntry* entry = nullptr;
    const Voice* sound = nullptr;  // of the SFX the row's note plays: its sample's, or its offset's or retriggers'
    bool repeated = false;         // E9x starts the note playing again, on a row without a note
    const Voice* voice = nullptr;  // of the channel's sample, after the cell's sample number
    bool noteStarts = false;
    int previousPeriod = 0;
    TicPitchAt pitch;
};

}  // namespace

std::string KindOf(const PatternCell& cell) { return KindOf(ReadModEffect(cell.effect, cell.parameter).effect); }

// Fills the cache inside a const Voice, so a lookup can write. The key is the period alone:
// changing a voice's finetune or instrument after its first lookup would leave old pitches behind.
TicPitchAt PitchOf(int period, const Voice& voice) {
    auto found = voice.pitchOfPeriod.find(period);
    if (found == voice.pitchOfPeriod.end()) found = voice.pitchOfPeriod.emplace(period, FindPitch(period, voice)).first;
    return found->second;
}

namespace {

struct NoteSound {
    int sfx = 0;
    const Voice* voice = nullptr;  // null: the note does not sound
    NoteSounds::RangePlayed range;  // of a one-shot timed for its pitch range
    bool ofEffect = false;          // the sound is the effect's (an offset's, retriggers'), not the note's alone
};

// The sound of a note of `sample` at `period` as the cell's effect asks (9xx from the offset on,
// E9x with its retriggers), timed for the note's pitch range when it is a one-shot's; an effect
// whose sound cannot be made is dropped, and the sample plays as it is at that pitch.
NoteSound SoundOf(int sample, int period, const ModCommand& command, const ModChannel& module, const Timing& timing,
                  const std::vector<Voice>& voices, const NoteSounds* sounds, Tally* tally) {
    const Voice* plain = VoiceOf(voices, sample);
    SoundVariant variant;
    if (command.effect == ModEffect::SampleOffset) variant.offset = module.sampleOffset * kOffsetUnit;
    if (command.effect == ModEffect::Retrigger && command.y > 0 && command.y < timing.speed)
        variant = {.retriggerEvery = command.y, .speed = timing.speed, .tempo = timing.tempo, .period = period};
    // The note's own sound: its sample's SFX, or the one timed for its range.
    NoteSound base{sample, plain, sounds ? sounds->RangeOf(sample, period) : NoteSounds::RangePlayed{}};
    if (base.range.played != 0) {
        if (const auto timed = sounds->Find(sample, {.pitchRange = base.range.played})) {
            base.sfx = timed->number;
            base.voice = timed->voice;
        } else {
            base.range.played = 0;
        }
    }
    if (variant == SoundVariant{}) return base;
    variant.pitchRange = base.range.played;
    auto found = sounds ? sounds->Find(sample, variant) : std::nullopt;
    if (found) return {found->number, found->voice, base.range, found->voice != base.voice};
    // Without room for the effect's sound at the note's range: the effect's sound at the sample's
    // own timing, else the note's own sound without the effect.
    if (base.range.played != 0) {
        variant.pitchRange = 0;
        if ((found = sounds->Find(sample, variant)))
            return {found->number, found->voice, {base.range.wanted, 0}, found->voice != plain};
    }
    Drop(tally, KindOf(command.effect));
    return base;
}

}  // namespace

void MergeHeld(ChannelStates& entry, const ChannelStates& other) {
    for (int channel = 0; channel < kTicChannels; ++channel) {
        TicHeld& held = entry.channels[channel].tic;
        const TicHeld& otherHeld = other.channels[channel].tic;
        for (auto field : {&TicHeld::volume, &TicHeld::pan, &TicHeld::chord, &TicHeld::vibrato, &TicHeld::slide, &TicHeld::noteScale})
            if (held.*field != otherHeld.*field) held.*field = -1;
        if (held.pitch != otherHeld.pitch) held.pitch = kPitchNotKnown;
        if (held.ticksSinceVibrato != otherHeld.ticksSinceVibrato) held.ticksSinceVibrato = -1;
    }
}

MSides SidesOf(int level, int pan) {
    const double at = 0.0 + std::clamp(pan, 0, 2 * kCentrePan);
    const double left = 2 * kCentrePan - at;
    const double right = at;
    const double louder = std::max(left, right);
    return {static_cast<int>(std::lround(level * left / louder)), static_cast<int>(std::lround(level * right / louder))};
}

int MLevelOf(int moduleVolume, const Voice& voice) {
    const int own = std::clamp(voice.LevelsVolume(), 0, kModFullVolume);
    if (own == 0) return moduleVolume > 0 ? kTicFullVolume : 0;
    return std::min(kTicFullVolume, static_cast<int>(std::lround(double(kTicFullVolume) * moduleVolume / own)));
}

namespace {

// The TIC-80 note (12 x octave + note) that, with P at `pitchOffset`, plays nearest to a frequency
// in cents, as TIC-80 plays it (PlayedFrequency of its register); nothing for a frequency over
// half a semitone outside what notes 0 to 95 play with that P.
std::optional<int> NearestNoteIndex(double frequency, int pitchOffset) {
    if (!(frequency > 0) || !std::isfinite(frequency)) return std::nullopt;
    const auto played = [pitchOffset](int index) { return PlayedFrequency(NoteFrequency(index) + pitchOffset); };
    const double halfSemitone = std::exp2(1.0 / 24);
    if (frequency < played(0) / halfSemitone || frequency > played(kTicNotes - 1) * halfSemitone) return std::nullopt;
    // The played frequencies rise with the note (a few neighbours play the same): the nearest is
    // the last note under the frequency or the first at or over it, the lower one on a tie, and
    // of notes that play alike the lowest.
    int above = 0;
    for (int past = kTicNotes; above < past;) {
        const int middle = (above + past) / 2;
        if (played(middle) < frequency) above = middle + 1;
        else past = middle;
    }
    int nearest = std::min(above, kTicNotes - 1);
    if (above > 0 && (above == kTicNotes || std::abs(std::log2(frequency / played(above - 1))) <=
                                                std::abs(std::log2(frequency / played(above)))))
        nearest = above - 1;
    while (nearest > 0 && played(nearest - 1) == played(nearest)) --nearest;
    return nearest;
}

struct HeldPitchNote {
    int note = 0;
    int octave = 0;
    int pitch = 0;  // P's offset it is played with
};

// The note to write for a pitch while TIC-80 holds P from a slide before: the one that, with P
// as it is, plays the module's pitch, when that is about as close as the nearest note alone
// (within a sixteenth of a semitone of it, or a quarter of the module's pitch). The slot then need
// not go to P on the note, and a tone portamento from a slid note (S from the note before)
// slides on from the pitch heard. Otherwise the nearest note, which wants P back at 0.
HeldPitchNote NoteWithHeldPitch(const TicPitchAt& pitch, int heldPitch) {
    const HeldPitchNote plain{pitch.note, pitch.octave, 0};
    if (heldPitch == 0 || heldPitch == kPitchNotKnown || pitch.moved || !(pitch.frequency > 0)) return plain;
    const std::optional<int> shifted = NearestNoteIndex(pitch.frequency, heldPitch);
    if (!shifted || NoteFrequency(*shifted) + heldPitch <= 0) return plain;
    const double plainOff = std::abs(std::log2(PlayedNoteFrequency(kNotesPerOctave * pitch.octave + pitch.note) / pitch.frequency));
    const double shiftedOff = std::abs(std::log2(PlayedFrequency(NoteFrequency(*shifted) + heldPitch) / pitch.frequency));
    if (shiftedOff > 1.0 / 48 && shiftedOff > plainOff + 1.0 / 192) return plain;
    return {*shifted % kNotesPerOctave, *shifted / kNotesPerOctave, heldPitch};
}

// A sample number starts the channel at the sample's volume; sample numbers the module has no
// slot for are read as no sample number. A note (of a known sample) starts, with the SFX of its
// offset or retriggers; a cut inside the last row becomes a note-off. Without a note, E9x starts
// the note playing again at the row's start too.
CellReading ReadCell(const PatternCell& cell, int rowIndex, const Timing& timing, const std::vector<Voice>& voices,
                     const NoteSounds* sounds, const TicHeld& held, Tally* tally, ModChannel& module, TicRow& row) {
    CellReading reading;
    reading.command = ReadModEffect(cell.effect, cell.parameter);
    reading.entry = &EntryOf(reading.command.effect);
    const ModCommand& command = reading.command;
    if (const Voice* numbered = VoiceOf(voices, cell.sample)) {
        module.sample = cell.sample;
        module.volume = std::clamp(numbered->volume, 0, kModFullVolume);
    }
    if (cell.volume >= 0) module.volume = std::min(cell.volume, kModFullVolume);
    if (command.effect == ModEffect::SampleOffset && command.parameter > 0) module.sampleOffset = command.parameter;
    if (command.effect == ModEffect::Tremolo) {
        if (command.x > 0) module.tremoloSpeed = command.x;
        if (command.y > 0) module.tremoloDepth = command.y;
    }
    reading.voice = VoiceOf(voices, module.sample);
    reading.noteStarts = cell.period > 0 && reading.voice;
    reading.previousPeriod = module.period;
    if (reading.noteStarts) {
        const NoteSound sound = SoundOf(module.sample, cell.period, command, module, timing, voices, sounds, tally);
        module.period = cell.period;
        if (tally && sound.voice && sound.range.played != 0) ++tally->notesOnRangeCopies;
        if (tally && sound.voice && sound.range.wanted != sound.range.played) ++tally->notesWithoutRangeCopy;
        module.tremoloPosition = 0;
        module.vibratoPosition = 0;
        if (!sound.voice) {
            // Started past its end, the sample stops the note before and sounds nothing.
            reading.noteStarts = false;
            if (module.sounding) row.note = kNoteOff;
            module.sounding = false;
            module.cutAtNextRow = false;
            return reading;
        }
        reading.sound = sound.voice;
        module.released = false;
        reading.pitch = PitchOf(cell.period, *sound.voice);
        if (reading.pitch.moved && tally) ++tally->movedIntoRange;
        const HeldPitchNote note = NoteWithHeldPitch(reading.pitch, held.pitch);
        row.note = kFirstNote + note.note;
        row.octave = note.octave;
        row.sfx = sound.sfx;
        module.sounding = true;
        module.ticNote = row.note;
        module.ticOctave = row.octave;
        module.ticSfx = row.sfx;
        module.noteFrequency = NoteFrequency(kNotesPerOctave * note.octave + note.note);
        module.pitchScale = double(module.noteFrequency + note.pitch) * cell.period;
    } else if (command.effect == ModEffect::Retrigger && module.sounding && module.ticNote >= kFirstNote) {
        const NoteSound sound = SoundOf(module.sample, module.period, command, module, timing, voices, sounds, tally);
        if (sound.ofEffect) {
            // A retrigger heard at its restart rate plays that rate's note.
            const TicPitchAt pitch = PitchOf(module.period, *sound.voice);
            const bool atRestartRate = reading.voice && sound.voice->instrument.cycleBytes != reading.voice->instrument.cycleBytes;
            row.note = atRestartRate ? kFirstNote + pitch.note : module.ticNote;
            row.octave = atRestartRate ? pitch.octave : module.ticOctave;
            row.sfx = sound.sfx;
            reading.repeated = true;
        }
    } else if (module.cutAtNextRow && rowIndex > 0) {
        row.note = kNoteOff;
        module.sounding = false;
    }
    module.cutAtNextRow = false;
    return reading;
}

// 3xx and 4xy remember their parameters for later rows; the effect then becomes its command.
TicEffect MapCellEffect(const CellReading& reading, const Timing& timing, Tally* tally, ModChannel& module) {
    const ModCommand& command = reading.command;
    if (command.effect == ModEffect::TonePortamento && command.parameter > 0) module.portamentoSpeed = command.parameter;
    if (command.effect == ModEffect::Vibrato) {
        if (command.x > 0) module.vibratoSpeed = command.x;
        if (command.y > 0) module.vibratoDepth = command.y;
    }
    const bool vibrato = command.effect == ModEffect::Vibrato || command.effect == ModEffect::VibratoVolumeSlide;
    const Voice* voice = reading.voice;
    const EffectContext context{
        .speed = timing.speed,
        .tempo = timing.tempo,
        .noteStarts = reading.noteStarts,
        .previousPeriod = reading.previousPeriod,
        .period = module.period,
        .frequency = reading.noteStarts ? reading.pitch.frequency
                                        : (vibrato && voice && module.period > 0 ? PitchOf(module.period, *voice).frequency : 0),
        .portamentoSpeed = module.portamentoSpeed,
        .vibratoSpeed = module.vibratoSpeed,
        .vibratoDepth = module.vibratoDepth,
        .pitchScale = module.pitchScale,
        .noteFrequency = module.noteFrequency,
    };
    const TicEffect effect = reading.entry->map(command, context);
    if (reading.entry->role == EffectRole::Dropped) Drop(tally, reading.entry->kind);
    return effect;
}

// The pitch P holds for the row: a slide's own step on its rows, on the others the pitch the
// slides left (0 on a new note). The period moves on to where the row's slide leaves it. A slide
// past P's reach on a sound that holds glides on with S: a note on a row without one, at the
// pitch the module reaches at the row's end, which TIC-80 slides to from the note before over the
// row (S of the row's ticks, with P as it is). A one-shot keeps P at its reach's edge, as a new
// note would start it again; both are counted as approximated.
void SlideThePitch(const CellReading& reading, const TicEffect& effect, const Timing& timing, const TicHeld& held,
                   Tally* tally, ModChannel& module, TicRow& row, Wishes& wishes) {
    wishes.pitchKnown = module.sounding && module.noteFrequency > 0;
    const int startPitch = wishes.pitchKnown ? PitchOffsetFor(module.period, module.pitchScale, module.noteFrequency).offset : 0;
    wishes.pitch = effect.command == TicCommand::Pitch && wishes.pitchKnown ? effect.value - kPitchZero : startPitch;
    module.period = SlidPeriod(reading.command, module.period, std::max(0, timing.speed - 1));
    const Voice* voice = reading.voice;
    if (effect.approximate && wishes.pitchKnown && !reading.noteStarts && row.note == 0 && voice && voice->instrument.holds &&
        held.pitch != kPitchNotKnown && module.period > 0) {
        const int reached = static_cast<int>(std::lround(module.pitchScale / module.period));  // the register the module's pitch wants
        if (const std::optional<int> to = NearestNoteIndex(PlayedFrequency(reached), held.pitch)) {
            row.note = kFirstNote + *to % kNotesPerOctave;
            row.octave = *to / kNotesPerOctave;
            row.sfx = module.ticSfx;
            module.ticNote = row.note;
            module.ticOctave = row.octave;
            module.noteFrequency = NoteFrequency(*to);
            wishes.pitch = held.pitch;
            wishes.glide = Clamp(std::lround(TicTicks(timing.speed, timing.tempo)), 1, 255);
        }
    }
    if (effect.approximate) Approximate(tally, reading.entry->kind);
    wishes.pitchOff = wishes.pitchKnown && wishes.pitch != held.pitch;
    // An old slide's P on a new note puts the whole note out of tune.
    wishes.pitchOffAtStart = wishes.pitchOff && (held.pitch == kPitchNotKnown ||
                                                 FarApart(module.noteFrequency + startPitch, module.noteFrequency + held.pitch));
    wishes.pitchFarOff = wishes.pitchOff && (wishes.pitchOffAtStart ||
                                             FarApart(module.noteFrequency + wishes.pitch, module.noteFrequency + held.pitch));
}

// Another format's note-off on a sounding note whose instrument has a release: the note plays on,
// TIC-80's note started again at its pitch with the SFX of the release from the envelope step the
// note has reached (any step past where its levels stop changing is one SFX). A second note-off
// leaves the release playing. False where there is no release, or no SFX left for it: the
// note-off then silences the note.
bool PlayRelease(const PatternCell& cell, const std::vector<Voice>& voices, const NoteSounds* sounds, Tally* tally,
                 ChannelState& state, TicRow& row) {
    ModChannel& module = state.module;
    if (!cell.released || !module.sounding) return false;
    if (module.released) return true;
    const Voice* voice = VoiceOf(voices, module.sample);
    if (!voice || voice->release.empty() || module.ticNote < kFirstNote) return false;
    // A release that changes nothing (no fadeout, the envelope steady from there): the note plays on as it is.
    if (voice->release == std::vector<double>{1.0}) {
        module.released = true;
        if (tally) ++tally->notesReleased;
        return true;
    }
    if (!sounds) return false;
    const int stepTicks = 1 - voice->instrument.sfxSpeed;
    const int reached = Clamp(std::lround(state.tic.ticksSinceNote / stepTicks), 0, kSfxSteps - 1);
    const int from = std::min(reached, SteadyFrom(voice->instrument));
    const std::optional<NoteSounds::Sound> sound = sounds->Find(module.sample, {.releaseFrom = from + 1});
    if (!sound || !sound->voice) {
        if (tally) ++tally->releasesWithoutSfx;
        return false;
    }
    row.note = module.ticNote;
    row.octave = module.ticOctave;
    row.sfx = sound->number;
    module.ticSfx = row.sfx;
    module.released = true;
    state.tic.noteScale = kTicFullVolume;
    state.tic.noteFades = false;
    if (tally) ++tally->notesReleased;
    return true;
}

// The effect's note-offs (ECx), and a note silenced on a row without a note (C00, or a slide
// to 0), which becomes a note-off that leaves the slot and M free for the next note.
void EndNotes(const CellReading& reading, const TicEffect& effect, const RowVolume& volume, Tally* tally, ModChannel& module,
              TicRow& row) {
    if (effect.note == NoteChange::Off) {
        row.note = kNoteOff;
        module.sounding = false;
    } else if (effect.note == NoteChange::OffNextRow) {
        module.cutAtNextRow = true;
        Approximate(tally, reading.entry->kind);
    }
    if (!reading.noteStarts && module.sounding && volume.middle == 0 && reading.entry->volume != VolumeChange::None &&
        row.note == 0) {
        row.note = kNoteOff;
        module.sounding = false;
    }
}

// What the module plays on this row, as TIC-80 would hold it: a note at the volume it starts
// at, any other row at the volume the module reaches in its middle; and how far that is from
// what TIC-80 holds.
void WishesOf(std::span<const PatternCell> column, int rowIndex, const CellReading& reading, const TicEffect& effect,
              const RowVolume& volume, int riseTop, const ModChannel& module, const TicHeld& held, Wishes& wishes) {
    const Voice* voice = reading.voice;
    const bool noteStarts = reading.noteStarts;
    // A note whose copy rises with a slide up has M for where the slide ends.
    const int noteVolume = riseTop > 0 ? riseTop : volume.start;
    wishes.volume = module.sounding && voice ? MLevelOf(noteStarts ? noteVolume : volume.middle, *voice) : -1;
    // A note playing a level copy: M for the copy, whose levels are scaled already; a copy that
    // fades carries the module's slide while it lasts, and is at its floor after.
    const bool fading = !noteStarts && held.noteFades && held.fadeLeft > kTickSlack;
    const bool faded = !noteStarts && held.noteFades && !fading;
    const int scale = noteStarts || held.noteScale < 0 ? kTicFullVolume : faded ? held.scaleAfterFade : held.noteScale;
    if (wishes.volume >= 0 && scale != kTicFullVolume)
        wishes.volume = scale == 0 ? held.volume
                                   : std::min<int>(kTicFullVolume, std::lround(wishes.volume * double(kTicFullVolume) / scale));
    if (fading && wishes.volume >= 0) wishes.volume = held.volume;
    wishes.chord = effect.command == TicCommand::Chord ? effect.value : 0;
    wishes.vibrato = effect.command == TicCommand::Vibrato ? effect.value : 0;
    wishes.slide = effect.command == TicCommand::Slide ? effect.value : 0;
    int ownLevel = voice ? static_cast<int>(std::lround(double(kTicFullVolume) * std::clamp(voice->LevelsVolume(), 0, kModFullVolume) /
                                                       kModFullVolume))
                         : kTicFullVolume;
    if (scale != kTicFullVolume) ownLevel = ownLevel * scale / kTicFullVolume;
    // M is off where either side's level is: by the level, or by the pan alone.
    const PatternCell& cell = column[static_cast<std::size_t>(rowIndex)];
    wishes.pan = cell.pan >= 0 ? cell.pan : kCentrePan;
    const bool known = held.volume >= 0 && held.pan >= 0;
    const MSides wanted = SidesOf(std::max(0, wishes.volume), wishes.pan);
    const MSides heard = known ? SidesOf(held.volume, held.pan) : MSides{};
    wishes.volumeOff = wishes.volume >= 0 && wishes.volume != held.volume;
    wishes.panOff = wishes.volume >= 0 && wishes.pan != held.pan &&
                    (!known || wanted != SidesOf(std::max(0, wishes.volume), held.pan));
    const int sideOff = std::max(std::abs(wanted.left - heard.left), std::abs(wanted.right - heard.right));
    wishes.volumeFarOff = wishes.volumeOff && (!known || sideOff * ownLevel > kNearLevels * kTicFullVolume);

    // A quieter note plays a copy at its level rather than set M, when the next note needs the
    // M held and its row's command for something else.
    wishes.levelByCopy = noteStarts && wishes.volumeFarOff && held.volume > wishes.volume &&
                         NextNoteWantsFullLevelAndTheSlot(column, rowIndex, wishes.chord != 0 || held.chord != 0);

    // A finished S is cleared early unless the next note slides too.
    wishes.slideToClear = !noteStarts && wishes.glide == 0 && held.slide != 0 && held.ticksSinceNote >= held.slide;
    if (wishes.slideToClear)
        for (std::size_t next = static_cast<std::size_t>(rowIndex) + 1; next < column.size(); ++next)
            if (column[next].period > 0) {
                wishes.slideToClear = !SlidesToItsNote(column[next]);
                break;
            }
}

// Every wish of the row for its slot.
Claims ClaimsOf(const Wishes& wishes, bool noteStarts, int rowIndex, const TicHeld& held) {
    Claims claims;
    // Where the song reaches the note with S or P held on one way in only (a pattern entered from
    // two places, the song's loop), clearing them waits for M: the level is wrong on every pass.
    const bool slideNotKnown = held.slide < 0 && wishes.slide == 0;
    claims.Add(noteStarts && wishes.slide != held.slide && !slideNotKnown, SlotClaim::SlideOnNote, TicCommand::Slide, wishes.slide);
    claims.Add(noteStarts && slideNotKnown, SlotClaim::NotKnownOnNote, TicCommand::Slide, 0);
    claims.Add(wishes.glide != 0 && wishes.glide != held.slide, SlotClaim::GlideSlide, TicCommand::Slide, wishes.glide);
    claims.Add(noteStarts && held.chord != 0 && wishes.chord == 0, SlotClaim::ClearChordOnNote, TicCommand::Chord, 0);
    const bool pitchNotKnown = held.pitch == kPitchNotKnown;
    claims.Add(wishes.pitchOffAtStart && !pitchNotKnown, SlotClaim::PitchOffAtStart, TicCommand::Pitch, kPitchZero + wishes.pitch);
    claims.Add(wishes.pitchOffAtStart && pitchNotKnown, SlotClaim::NotKnownOnNote, TicCommand::Pitch, kPitchZero + wishes.pitch);
    claims.Add(wishes.volumeFarOff && !wishes.levelByCopy, SlotClaim::VolumeFarOff, TicCommand::Volume, wishes.volume, wishes.pan);
    claims.Add(wishes.pitchFarOff && !wishes.pitchOffAtStart, SlotClaim::PitchFarOff, TicCommand::Pitch,
               kPitchZero + wishes.pitch);
    claims.Add(wishes.chord != 0 && wishes.chord != held.chord, SlotClaim::Chord, TicCommand::Chord, wishes.chord);
    claims.Add(wishes.vibrato != held.vibrato && (wishes.vibrato != 0 || noteStarts), SlotClaim::Vibrato, TicCommand::Vibrato,
               wishes.vibrato);
    claims.Add(wishes.vibratoAgain, SlotClaim::VibratoAgain, TicCommand::Vibrato, wishes.vibrato);
    claims.Add(!noteStarts && held.chord != 0 && wishes.chord == 0, SlotClaim::ClearChord, TicCommand::Chord, 0);
    claims.Add(!noteStarts && held.vibrato != 0 && wishes.vibrato == 0, SlotClaim::ClearVibrato, TicCommand::Vibrato, 0);
    claims.Add(wishes.volumeOff && !wishes.volumeFarOff, SlotClaim::VolumeNear, TicCommand::Volume, wishes.volume, wishes.pan);
    claims.Add(wishes.pitchOff && !wishes.pitchFarOff, SlotClaim::PitchNear, TicCommand::Pitch, kPitchZero + wishes.pitch);
    claims.Add(wishes.slideToClear, SlotClaim::ClearFinishedSlide, TicCommand::Slide, 0);
    // TIC-80 sets M back to full when a frame starts outside the player: carry the volume over.
    claims.Add(wishes.panOff && !wishes.volumeOff, SlotClaim::Pan, TicCommand::Volume, wishes.volume, wishes.pan);
    claims.Add(!wishes.volumeOff && !wishes.panOff && rowIndex == 0 && held.volume >= 0 && held.pan >= 0 &&
                   SidesOf(held.volume, held.pan) != MSides{},
               SlotClaim::VolumeIntoPattern, TicCommand::Volume, held.volume, held.pan);
    claims.Add(!wishes.volumeOff && !wishes.panOff && noteStarts && wishes.volume >= 0, SlotClaim::VolumeOnNote, TicCommand::Volume,
               wishes.volume, wishes.pan);
    return claims;
}

// The winner's command on the row, and what TIC-80 then holds. M's value is the level, which its
// two sides give at the claim's pan; the others' is param1 << 4 | param2.
void ApplyClaim(const Claim& claim, TicRow& row, TicHeld& held) {
    row.command = static_cast<int>(claim.command);
    row.param1 = claim.value >> 4 & 0xF;
    row.param2 = claim.value & 0xF;
    switch (claim.command) {
    case TicCommand::Volume: {
        const MSides sides = SidesOf(claim.value, claim.pan);
        row.param1 = sides.left;
        row.param2 = sides.right;
        held.volume = claim.value;
        held.pan = claim.pan;
        break;
    }
    case TicCommand::Chord: held.chord = claim.value; break;
    case TicCommand::Vibrato: held.vibrato = claim.value; break;
    case TicCommand::Slide: held.slide = claim.value; break;
    case TicCommand::Pitch: held.pitch = claim.value - kPitchZero; break;
    default: break;
    }
}

// How a note's copy fades while the module slides the note's volume, and for how long.
struct NoteFade {
    CopyShape shape;       // its fade, fadeFrom and floor; no fade: nothing to follow
    double endTicks = 0;   // TIC-80 ticks from the note's start to the slide's end
    int top = 0;           // a rise: the volume (0..64) it ends at, which M is set for
};

// The fade of a copy for a note whose volume the module slides (Axy, 5xy, 6xy) after it starts:
// on the note's row or on rows after it, all one way by one step, after rows with no volume
// change. Down by y every module tick (150 / tempo TIC-80 ticks), from one module tick into the
// first sliding row: `fade` is in 15ths of the note's start level every 10 TIC-80 ticks, down to
// the level where the slide ends (`floor`, 15ths of the start). Up by x: the copy plays at the
// level the slide reaches, and rises to it from `floor` 15ths of it, `fade` (negative) being the
// rise. The slide ends at the note's next note, at a row that does not slide the same way and
// step, at silence or at full volume. Nothing when another volume change or a sample number
// comes before it, or anything that takes the volume above the slide's end after it before the
// next note (M then follows the note row by row).
NoteFade FadeOfNote(std::span<const PatternCell> column, int rowIndex, const CellReading& reading, const RowVolume& volume,
                    const Timing& timing) {
    if (!reading.noteStarts) return {};
    const double tickTicks = TicTicks(1, timing.tempo);
    const double rowTicks = timing.speed * tickTicks;
    int slide = 0;  // volume a module tick: negative down
    double from = 0;
    double ticks = 0;
    int level = volume.start;
    double end = -1;  // ticks at the slide's end, once it has ended
    for (std::size_t r = static_cast<std::size_t>(rowIndex); r < column.size(); ++r, ticks += rowTicks) {
        const PatternCell& cell = column[r];
        const bool later = r > static_cast<std::size_t>(rowIndex);
        const ModCommand command = ReadModEffect(cell.effect, cell.parameter);
        const VolumeChange change = EntryOf(command.effect).volume;
        const int step = change != VolumeChange::SlideByTick ? 0 : command.x > 0 ? command.x : -command.y;
        const bool slidesOn = step != 0 && (slide == 0 || step == slide) && !(later && cell.sample > 0);
        if (later && cell.period > 0) break;
        const bool stopped = slide < 0 ? level <= 0 : level >= kModFullVolume;
        if (slide != 0 && end < 0 && (!slidesOn || stopped)) end = ticks;
        if (end >= 0) {
            // After the slide the copy stays where it ended, and M can only take it lower.
            const bool raises = cell.sample > 0 || change == VolumeChange::StepUp ||
                                (change == VolumeChange::SlideByTick && command.x > 0) ||
                                (change == VolumeChange::Set && std::min(command.parameter, kModFullVolume) > std::max(0, level));
            if (raises) return {};
            continue;
        }
        if (slidesOn) {
            if (slide == 0) from = ticks + tickTicks;
            slide = step;
            level = std::clamp(level + slide * std::max(0, timing.speed - 1), 0, kModFullVolume);
        } else if ((later && (change != VolumeChange::None || cell.sample > 0)) || change == VolumeChange::Cut) {
            return {};  // the note row's own Cxx, EAx or EBx is in its start volume already
        }
    }
    if (slide == 0 || (slide < 0 && volume.start <= 0) || (slide > 0 && level <= volume.start)) return {};
    NoteFade fade;
    fade.shape.fadeFrom = static_cast<int>(std::lround(from));
    if (slide < 0) {
        fade.shape.fade = std::clamp(static_cast<int>(std::lround(-slide * timing.tempo / double(volume.start))), 1, kLongestFade);
        fade.shape.floor = static_cast<int>(std::lround(kTicFullVolume * level / double(volume.start)));
    } else {
        fade.shape.fade = -std::clamp(static_cast<int>(std::lround(slide * timing.tempo / double(level))), 1, kLongestFade);
        fade.shape.floor = static_cast<int>(std::lround(kTicFullVolume * volume.start / double(level)));
        fade.top = level;
    }
    fade.endTicks = end >= 0 ? end : ticks;
    return fade;
}

// A note whose level is still off by more than 2 of 15 after the contest plays a copy of its
// SFX scaled to its level under the M that TIC-80 holds, a note that starts into its row (EDx) a
// copy whose first steps are silent, and a note whose row slides its volume away a copy that fades
// (`fade`); a delay the copy cannot make is counted, and the note starts at its row's start; a fade
// it cannot make is left out.
void PlayCopy(const CellReading& reading, const TicEffect& effect, const NoteFade& fade, Wishes& wishes, LevelCopies* copies, Tally* tally,
              TicRow& row, TicHeld& held) {
    if (!reading.noteStarts) return;
    held.noteScale = kTicFullVolume;
    held.noteFades = false;
    const Instrument& base = (reading.sound ? reading.sound : reading.voice)->instrument;
    CopyShape shape;
    const bool levelWanted = wishes.volumeFarOff && wishes.volume >= 0 && held.volume > 0 && held.volume != wishes.volume;
    if (levelWanted)
        shape.scale = std::min<int>(std::lround(kTicFullVolume * double(wishes.volume) / held.volume), LargestUsefulScale(base));
    if (effect.note == NoteChange::Late) shape.delaySteps = static_cast<int>(std::lround(effect.value / double(1 - base.sfxSpeed)));
    shape.fade = fade.shape.fade;
    shape.fadeFrom = fade.shape.fadeFrom;
    shape.floor = fade.shape.floor;
    if (shape == CopyShape{}) return;
    std::optional<LevelCopies::Copy> copy = copies ? copies->CopyOf(row.sfx, shape, base) : std::nullopt;
    if (!copy && copies && shape.fade != 0) {
        // Without the fade: a rise's note at the level it starts at, under the M set for its top.
        if (shape.fade < 0) shape.scale = static_cast<int>(std::lround(shape.scale * shape.floor / double(kTicFullVolume)));
        shape.fade = shape.fadeFrom = shape.floor = 0;
        if (shape != CopyShape{}) copy = copies->CopyOf(row.sfx, shape, base);
    }
    if (!copy && copies && shape.delaySteps > 0 && shape.scale != kTicFullVolume)
        copy = copies->CopyOf(row.sfx, {shape.scale, 0}, base);
    const bool delayed = copy && shape.delaySteps > 0 && copy->shape.delaySteps == shape.delaySteps;
    const bool leveled = copy && shape.scale != kTicFullVolume && copy->shape.scale == shape.scale;
    if (shape.delaySteps > 0 && !delayed) Approximate(tally, reading.entry->kind);
    if (tally) {
        if (delayed) ++tally->notesOnDelayCopies;
        if (copy && copy->shape.fade != 0) ++tally->notesOnFadeCopies;
        if (leveled) ++tally->notesOnLevelCopies;
        if (shape.scale != kTicFullVolume && !leveled) ++tally->notesWithoutLevelCopy;
    }
    if (!copy) return;
    row.sfx = copy->number;
    held.noteScale = copy->shape.scale;
    if (copy->shape.fade != 0) {
        held.noteFades = true;
        held.fadeLeft = fade.endTicks;
        held.scaleAfterFade = copy->shape.fade < 0 ? copy->shape.scale
                                                   : static_cast<int>(std::lround(copy->shape.scale * copy->shape.floor / double(kTicFullVolume)));
    }
    if (levelWanted) wishes.volume = held.volume;  // what M now gives, as near as the copy comes
}

// What the row could not have, counted once: a wish that waits is counted on its first row.
void CountWhatIsMissing(const CellReading& reading, const TicEffect& effect, const Wishes& wishes, const ChannelState& state,
                        Tally* tally) {
    const TicHeld& held = state.tic;
    const char* kind = reading.entry->kind;
    if (reading.noteStarts) {
        if (held.chord != 0 && held.chord != wishes.chord) Approximate(tally, "0xy arpeggio held past its row");
        if (held.vibrato != 0 && held.vibrato != wishes.vibrato) Approximate(tally, "4xy vibrato held past its row");
        if (held.slide != 0 && held.slide != wishes.slide) Approximate(tally, "3xx slide held onto a later note");
        if (wishes.slide != 0 && held.slide != wishes.slide && held.slide == 0) Approximate(tally, kind);
    }
    if (wishes.chord != 0 && held.chord != wishes.chord &&
        (reading.noteStarts ? held.chord == 0 : wishes.chord != state.wanted.chord))
        Approximate(tally, kind);
    if (wishes.vibrato != 0 && held.vibrato != wishes.vibrato &&
        (reading.noteStarts ? held.vibrato == 0 : wishes.vibrato != state.wanted.vibrato))
        Approximate(tally, kind);
    if (wishes.volume >= 0 && held.volume != wishes.volume && (reading.noteStarts || wishes.volume != state.wanted.volume))
        Approximate(tally, "volume set after its row");
    if (wishes.volume >= 0 && held.pan != wishes.pan && wishes.panOff && (reading.noteStarts || wishes.pan != state.wanted.pan))
        Approximate(tally, "pan set after its row");
    if (wishes.pitchKnown && held.pitch != wishes.pitch && (reading.noteStarts || wishes.pitch != state.wanted.pitch))
        Approximate(tally, effect.command == TicCommand::Pitch ? kind : "1xx/2xx slide's pitch set after its row");
}

// Whether the vibrato TIC-80 holds has drifted from the module's. The module's runs its cycle of
// 64 steps on every tick but a row's first, from the start of each note, and falls first (it adds
// to the period); TIC-80's runs on from its last V in cycles of 2X whole ticks, near the module's
// but rarely the same, and rises first. A row without a note that the module's rising half starts
// within a tick and a half of writes V again when that brings TIC-80's cycle at least a tick
// nearer to the module's.
bool VibratoCycleDrifts(const CellReading& reading, const Wishes& wishes, const Timing& timing, const ChannelState& state) {
    const TicHeld& held = state.tic;
    const ModChannel& module = state.module;
    if (reading.noteStarts || wishes.vibrato == 0 || wishes.vibrato != held.vibrato) return false;
    const double ticCycle = 2.0 * (held.vibrato >> 4);
    if (module.vibratoSpeed <= 0 || ticCycle <= 0) return false;
    const double stepTicks = timing.speed > 1 ? timing.speed / double(timing.speed - 1) : 1.0;
    const double moduleCycle = TicTicks(64.0 / module.vibratoSpeed * stepTicks, timing.tempo);
    const int fromRise = (module.vibratoPosition + 32) & 63;
    const double modulePhase = fromRise * moduleCycle / 64;  // ticks into its rising half
    const double afterAgain = std::min(modulePhase, moduleCycle - modulePhase);
    if (afterAgain > 1.5) return false;
    if (held.ticksSinceVibrato < 0) return true;
    const double ticPhase = std::fmod(held.ticksSinceVibrato, ticCycle);
    const double apart = std::abs(modulePhase - ticPhase);
    return std::min(apart, moduleCycle - std::fmod(apart, moduleCycle)) - afterAgain >= 1.0;
}

}  // namespace

TicRow RowEncoder::Encode(std::span<const PatternCell> column, int rowIndex, const Timing& timing,
                          ChannelState& state) const {
    TicRow row;
    const CellReading reading =
        ReadCell(column[static_cast<std::size_t>(rowIndex)], rowIndex, timing, m_voices, m_sounds, state.tic, m_tally, state.module, row);
    TicEffect effect = MapCellEffect(reading, timing, m_tally, state.module);
    // A released note keeps its volume: the release's SFX falls as the module's envelope does.
    const bool released = effect.note == NoteChange::Off &&
                          PlayRelease(column[static_cast<std::size_t>(rowIndex)], m_voices, m_sounds, m_tally, state, row);
    if (released) effect.note = NoteChange::None;
    Wishes wishes;
    SlideThePitch(reading, effect, timing, state.tic, m_tally, state.module, row, wishes);
    const RowVolume volume =
        WithTremolo(VolumeOverRow(state.module.volume, released ? VolumeChange::None : reading.entry->volume, reading.command, timing),
                    reading.command, timing,
                    state.module);
    state.module.volume = volume.end;
    EndNotes(reading, effect, volume, m_tally, state.module, row);

    // A rise needs a copy made for it: with no room left, or an envelope it cannot rise over, M
    // follows the slide.
    NoteFade fade = FadeOfNote(column, rowIndex, reading, volume, timing);
    if (fade.top > 0 &&
        (!m_copies || m_copies->Full() || !ShapedInstrument((reading.sound ? reading.sound : reading.voice)->instrument, fade.shape)))
        fade = {};
    WishesOf(column, rowIndex, reading, effect, volume, fade.top, state.module, state.tic, wishes);
    if (!m_copies || m_copies->Full()) wishes.levelByCopy = false;
    wishes.vibratoAgain = VibratoCycleDrifts(reading, wishes, timing, state);
    if (const std::optional<Claim> winner = ClaimsOf(wishes, reading.noteStarts, rowIndex, state.tic).Winner())
        ApplyClaim(*winner, row, state.tic);
    PlayCopy(reading, effect, fade, wishes, m_copies, m_tally, row, state.tic);
    // A glide goes on with the SFX the note plays, a level copy too; a repeated note plays its own.
    if (reading.noteStarts) state.module.ticSfx = row.sfx;
    if (reading.repeated) {
        state.tic.noteScale = kTicFullVolume;
        state.tic.noteFades = false;
    }
    state.tic.fadeLeft -= TicTicks(timing.speed, timing.tempo);

    CountWhatIsMissing(reading, effect, wishes, state, m_tally);
    state.wanted = {wishes.volume, wishes.pan, wishes.chord, wishes.vibrato, wishes.pitchKnown ? wishes.pitch : 0};
    if (reading.noteStarts || wishes.glide != 0) state.tic.ticksSinceNote = 0;
    state.tic.ticksSinceNote += TicTicks(timing.speed, timing.tempo);
    if (row.command == static_cast<int>(TicCommand::Vibrato)) state.tic.ticksSinceVibrato = 0;
    if (state.tic.ticksSinceVibrato >= 0) state.tic.ticksSinceVibrato += TicTicks(timing.speed, timing.tempo);
    if (reading.command.effect == ModEffect::Vibrato || reading.command.effect == ModEffect::VibratoVolumeSlide)
        state.module.vibratoPosition = (state.module.vibratoPosition + std::max(0, timing.speed - 1) * state.module.vibratoSpeed) & 63;
    return row;
}

}  // namespace core
