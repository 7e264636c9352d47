#include "core/cart/row_encoder.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/convert/bit_strings.h"
#include "core/convert/tic_row.h"

namespace core {

namespace {

// The note and octave Convert gives the pattern view's row of that period.
TicPitchAt ClipboardPitch(int period) {
    const RowValues values = EncodeTicRow(CellText({.period = period, .sample = 1})).values;
    TicPitchAt pitch;
    pitch.note = std::max(0, BitsToInt(values.note).value - kFirstNote);
    pitch.octave = BitsToInt(values.oct).value;
    pitch.frequency = 440.0 * std::pow(2.0, (12 * pitch.octave + pitch.note - 57) / 12.0);
    return pitch;
}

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
    case VolumeChange::None: break;
    }
    return {volume, volume, volume};
}

bool SlidesToItsNote(const PatternCell& cell) {
    const ModEffect effect = ReadModEffect(cell.effect, cell.parameter).effect;
    return effect == ModEffect::TonePortamento || effect == ModEffect::TonePortamentoVolumeSlide;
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

// A command the row's one slot is wanted for; the claim of the lowest rank gets it.
struct Claim {
    SlotClaim claim = SlotClaim::VolumeOnNote;
    TicCommand command = TicCommand::None;
    int value = 0;
};

// What the module plays on a row, as TIC-80 would hold it, beside what TIC-80 holds.
struct Wishes {
    int volume = -1;  // M level; -1: no note sounds
    int chord = 0;
    int vibrato = 0;
    int slide = 0;    // heard only on a note
    bool volumeOff = false;
    bool volumeFarOff = false;  // by more than 2 of 15 in what is heard
    bool slideToClear = false;  // a finished S, cleared early as the next note does not slide
};

// The claims a row makes on its slot, at most one of each kind.
class Claims {
public:
    void Add(bool wanted, SlotClaim claim, TicCommand command, int value) {
        if (wanted) m_claims[m_count++] = {claim, command, value};
    }
    // The claim of the lowest rank, if any.
    std::optional<Claim> Winner() const {
        const Claim* winner = nullptr;
        for (int i = 0; i < m_count; ++i)
            if (!winner || RankOf(m_claims[i].claim) < RankOf(winner->claim)) winner = &m_claims[i];
        return winner ? std::optional<Claim>(*winner) : std::nullopt;
    }

private:
    std::array<Claim, 16> m_claims{};
    int m_count = 0;
};

// What the row's cell asks for.
struct CellReading {
    ModCommand command;
    const EffectEntry* entry = nullptr;
    const Voice* voice = nullptr;  // of the channel's sample, after the cell's sample number
    bool noteStarts = false;
    int previousPeriod = 0;
    TicPitchAt pitch;
};

}  // namespace

std::string KindOf(const PatternCell& cell) { return KindOf(ReadModEffect(cell.effect, cell.parameter).effect); }

TicPitchAt PitchOf(int period, const Voice& voice) {
    auto found = voice.pitchOfPeriod.find(period);
    if (found == voice.pitchOfPeriod.end()) found = voice.pitchOfPeriod.emplace(period, FindPitch(period, voice)).first;
    return found->second;
}

void MergeHeld(ChannelStates& entry, const ChannelStates& other) {
    for (int channel = 0; channel < kTicChannels; ++channel) {
        TicHeld& held = entry.channels[channel].tic;
        const TicHeld& otherHeld = other.channels[channel].tic;
        for (auto field : {&TicHeld::volume, &TicHeld::chord, &TicHeld::vibrato, &TicHeld::slide})
            if (held.*field != otherHeld.*field) held.*field = -1;
    }
}

int MLevelOf(int moduleVolume, const Voice& voice) {
    const int own = std::clamp(voice.LevelsVolume(), 0, kModFullVolume);
    if (own == 0) return moduleVolume > 0 ? kTicFullVolume : 0;
    return std::min(kTicFullVolume, static_cast<int>(std::lround(15.0 * moduleVolume / own)));
}

namespace {

// A sample number starts the channel at the sample's volume; sample numbers the module has no
// slot for are read as no sample number. A note (of a known sample) starts; a cut inside the
// last row becomes a note-off.
CellReading ReadCell(const PatternCell& cell, int rowIndex, const std::vector<Voice>& voices, Tally* tally, ModChannel& module,
                     TicRow& row) {
    CellReading reading;
    reading.command = ReadModEffect(cell.effect, cell.parameter);
    reading.entry = &EntryOf(reading.command.effect);
    if (const Voice* numbered = VoiceOf(voices, cell.sample)) {
        module.sample = cell.sample;
        module.volume = std::clamp(numbered->volume, 0, kModFullVolume);
    }
    if (cell.volume >= 0) module.volume = std::min(cell.volume, kModFullVolume);
    reading.voice = VoiceOf(voices, module.sample);
    reading.noteStarts = cell.period > 0 && reading.voice;
    reading.previousPeriod = module.period;
    if (reading.noteStarts) {
        reading.pitch = PitchOf(cell.period, *reading.voice);
        if (reading.pitch.moved && tally) ++tally->movedIntoRange;
        row.note = kFirstNote + reading.pitch.note;
        row.octave = reading.pitch.octave;
        row.sfx = module.sample;
        module.period = cell.period;
        module.sounding = true;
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
    };
    const TicEffect effect = reading.entry->map(command, context);
    if (reading.entry->role == EffectRole::Dropped) Drop(tally, reading.entry->kind);
    return effect;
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
Wishes WishesOf(std::span<const PatternCell> column, int rowIndex, const CellReading& reading, const TicEffect& effect,
                const RowVolume& volume, const ModChannel& module, const TicHeld& held) {
    Wishes wishes;
    const Voice* voice = reading.voice;
    const bool noteStarts = reading.noteStarts;
    wishes.volume = module.sounding && voice ? MLevelOf(noteStarts ? volume.start : volume.middle, *voice) : -1;
    wishes.chord = effect.command == TicCommand::Chord ? effect.value : 0;
    wishes.vibrato = effect.command == TicCommand::Vibrato ? effect.value : 0;
    wishes.slide = effect.command == TicCommand::Slide ? effect.value : 0;
    const int ownLevel = voice ? static_cast<int>(std::lround(15.0 * std::clamp(voice->LevelsVolume(), 0, 64) / 64)) : 15;
    wishes.volumeOff = wishes.volume >= 0 && wishes.volume != held.volume;
    wishes.volumeFarOff =
        wishes.volumeOff && (held.volume < 0 || std::abs(wishes.volume - held.volume) * ownLevel > 2 * 15);

    // A finished S is cleared early unless the next note slides too.
    wishes.slideToClear = !noteStarts && held.slide != 0 && held.ticksSinceNote >= held.slide;
    if (wishes.slideToClear)
        for (std::size_t next = static_cast<std::size_t>(rowIndex) + 1; next < column.size(); ++next)
            if (column[next].period > 0) {
                wishes.slideToClear = !SlidesToItsNote(column[next]);
                break;
            }
    return wishes;
}

// Every wish of the row for its slot.
Claims ClaimsOf(const Wishes& wishes, const TicEffect& effect, bool noteStarts, int rowIndex, const TicHeld& held) {
    Claims claims;
    claims.Add(noteStarts && wishes.slide != held.slide, SlotClaim::SlideOnNote, TicCommand::Slide, wishes.slide);
    claims.Add(noteStarts && held.chord != 0 && wishes.chord == 0, SlotClaim::ClearChordOnNote, TicCommand::Chord, 0);
    claims.Add(wishes.volumeFarOff, SlotClaim::VolumeFarOff, TicCommand::Volume, wishes.volume);
    claims.Add(effect.command == TicCommand::Delay, SlotClaim::Delay, TicCommand::Delay, effect.value);
    claims.Add(wishes.chord != 0 && wishes.chord != held.chord, SlotClaim::Chord, TicCommand::Chord, wishes.chord);
    claims.Add(wishes.vibrato != held.vibrato && (wishes.vibrato != 0 || noteStarts), SlotClaim::Vibrato, TicCommand::Vibrato,
               wishes.vibrato);
    claims.Add(!noteStarts && held.chord != 0 && wishes.chord == 0, SlotClaim::ClearChord, TicCommand::Chord, 0);
    claims.Add(!noteStarts && held.vibrato != 0 && wishes.vibrato == 0, SlotClaim::ClearVibrato, TicCommand::Vibrato, 0);
    claims.Add(wishes.volumeOff && !wishes.volumeFarOff, SlotClaim::VolumeNear, TicCommand::Volume, wishes.volume);
    claims.Add(wishes.slideToClear, SlotClaim::ClearFinishedSlide, TicCommand::Slide, 0);
    // TIC-80 sets M back to full when a frame starts outside the player: carry the volume over.
    claims.Add(!wishes.volumeOff && rowIndex == 0 && held.volume >= 0 && held.volume != kTicFullVolume,
               SlotClaim::VolumeIntoPattern, TicCommand::Volume, held.volume);
    claims.Add(!wishes.volumeOff && noteStarts && wishes.volume >= 0, SlotClaim::VolumeOnNote, TicCommand::Volume,
               wishes.volume);
    return claims;
}

// The winner's command on the row, and what TIC-80 then holds. M's value is the level, for both
// sides; the others' is param1 << 4 | param2.
void ApplyClaim(const Claim& claim, TicRow& row, TicHeld& held) {
    const bool isVolume = claim.command == TicCommand::Volume;
    row.command = static_cast<int>(claim.command);
    row.param1 = isVolume ? claim.value : claim.value >> 4 & 0xF;
    row.param2 = claim.value & 0xF;
    switch (claim.command) {
    case TicCommand::Volume: held.volume = claim.value; break;
    case TicCommand::Chord: held.chord = claim.value; break;
    case TicCommand::Vibrato: held.vibrato = claim.value; break;
    case TicCommand::Slide: held.slide = claim.value; break;
    default: break;
    }
}

// What the row could not have, counted once: a wish that waits is counted on its first row.
void CountWhatIsMissing(const CellReading& reading, const TicEffect& effect, const Wishes& wishes, const TicRow& row,
                        const ChannelState& state, Tally* tally) {
    const TicHeld& held = state.tic;
    const char* kind = reading.entry->kind;
    if (effect.command == TicCommand::Delay && row.command != static_cast<int>(TicCommand::Delay)) Drop(tally, kind);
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
}

}  // namespace

TicRow RowEncoder::Encode(std::span<const PatternCell> column, int rowIndex, const Timing& timing,
                          ChannelState& state) const {
    TicRow row;
    const CellReading reading = ReadCell(column[static_cast<std::size_t>(rowIndex)], rowIndex, m_voices, m_tally, state.module, row);
    const TicEffect effect = MapCellEffect(reading, timing, m_tally, state.module);
    const RowVolume volume = VolumeOverRow(state.module.volume, reading.entry->volume, reading.command, timing);
    state.module.volume = volume.end;
    EndNotes(reading, effect, volume, m_tally, state.module, row);

    const Wishes wishes = WishesOf(column, rowIndex, reading, effect, volume, state.module, state.tic);
    if (const std::optional<Claim> winner = ClaimsOf(wishes, effect, reading.noteStarts, rowIndex, state.tic).Winner())
        ApplyClaim(*winner, row, state.tic);

    CountWhatIsMissing(reading, effect, wishes, row, state, m_tally);
    state.wanted = {wishes.volume, wishes.chord, wishes.vibrato};
    if (reading.noteStarts) state.tic.ticksSinceNote = 0;
    state.tic.ticksSinceNote += TicTicks(timing.speed, timing.tempo);
    return row;
}

}  // namespace core
