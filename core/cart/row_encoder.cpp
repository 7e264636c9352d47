#include "core/cart/row_encoder.h"

#include <algorithm>
#include <cmath>

#include "core/cart/note_sounds.h"
#include "core/convert/bit_strings.h"
#include "core/convert/tic_row.h"
#include "core/sound/tic_sound.h"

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
    case VolumeChange::None:
    case VolumeChange::Tremolo: break;  // around the volume, which stays (TremoloVolume)
    }
    return {volume, volume, volume};
}

int Clamp(long value, int low, int high) { return static_cast<int>(std::clamp<long>(value, low, high)); }

bool SlidesToItsNote(const PatternCell& cell) {
    const ModEffect effect = ReadModEffect(cell.effect, cell.parameter).effect;
    return effect == ModEffect::TonePortamento || effect == ModEffect::TonePortamentoVolumeSlide;
}

// Whether two frequencies are more than a quarter of a semitone apart.
bool FarApart(int frequencyA, int frequencyB) {
    if (frequencyA <= 0 || frequencyB <= 0) return frequencyA != frequencyB;
    return std::abs(std::log2(double(frequencyA) / frequencyB)) > 1.0 / 48;
}

constexpr int kPitchZero = 128;  // P's value for no offset
constexpr int kOffsetUnit = 256; // bytes of a 9xx step

// A command the row's one slot is wanted for; the lowest rank gets it.
struct Claim {
    int rank = 0;
    TicCommand command = TicCommand::None;
    int value = 0;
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
        if (held.pitch != otherHeld.pitch) held.pitch = kPitchNotKnown;
    }
}

int MLevelOf(int moduleVolume, const Voice& voice) {
    const int own = std::clamp(voice.volume, 0, kModFullVolume);
    if (own == 0) return moduleVolume > 0 ? kTicFullVolume : 0;
    return std::min(kTicFullVolume, static_cast<int>(std::lround(15.0 * moduleVolume / own)));
}

RowEncoder::NoteSound RowEncoder::SoundOf(int sample, const ModCommand& command, const ModChannel& module,
                                          const Timing& timing) const {
    const Voice* plain = VoiceOf(sample);
    SoundVariant variant;
    if (command.effect == ModEffect::SampleOffset) variant.offset = module.sampleOffset * kOffsetUnit;
    if (command.effect == ModEffect::Retrigger && command.y > 0 && command.y < timing.speed)
        variant = {.retriggerEvery = command.y, .speed = timing.speed, .tempo = timing.tempo};
    if (variant == SoundVariant{}) return {sample, plain};
    const auto found = m_sounds ? m_sounds->Find(sample, variant) : std::nullopt;
    if (!found) {
        Drop(KindOf(command.effect));
        return {sample, plain};
    }
    return {found->number, found->voice};
}

TicRow RowEncoder::Encode(std::span<const PatternCell> column, int rowIndex, const Timing& timing,
                          ChannelState& state) const {
    TicRow row;
    const PatternCell& cell = column[static_cast<std::size_t>(rowIndex)];
    const ModCommand command = ReadModEffect(cell.effect, cell.parameter);
    const EffectEntry& entry = EntryOf(command.effect);
    ModChannel& module = state.module;
    TicHeld& held = state.tic;

    // A sample number starts the channel at the sample's volume; sample numbers the module has
    // no slot for are read as no sample number.
    if (const Voice* numbered = VoiceOf(cell.sample)) {
        module.sample = cell.sample;
        module.volume = std::clamp(numbered->volume, 0, kModFullVolume);
    }
    const Voice* voice = VoiceOf(module.sample);
    if (command.effect == ModEffect::SampleOffset && command.parameter > 0) module.sampleOffset = command.parameter;
    if (command.effect == ModEffect::Tremolo) {
        if (command.x > 0) module.tremoloSpeed = command.x;
        if (command.y > 0) module.tremoloDepth = command.y;
    }

    bool noteStarts = cell.period > 0 && voice;
    const int previousPeriod = module.period;
    TicPitchAt pitch;
    if (noteStarts) {
        const NoteSound sound = SoundOf(module.sample, command, module, timing);
        module.period = cell.period;
        if (sound.voice) {
            pitch = PitchOf(cell.period, *sound.voice);
            if (pitch.moved && m_tally) ++m_tally->movedIntoRange;
            row.note = kFirstNote + pitch.note;
            row.octave = pitch.octave;
            row.sfx = sound.sfx;
            module.sounding = true;
            module.ticNote = row.note;
            module.ticOctave = row.octave;
            module.ticSfx = row.sfx;
            module.noteFrequency = NoteFrequency(12 * row.octave + pitch.note);
            module.pitchScale = double(module.noteFrequency) * cell.period;
        } else {
            // Started past its end, the sample stops the note before and sounds nothing.
            noteStarts = false;
            if (module.sounding) row.note = kNoteOff;
            module.sounding = false;
        }
        module.tremoloPosition = 0;
    } else if (command.effect == ModEffect::Retrigger && module.sounding && module.ticNote >= kFirstNote) {
        // Without a note, E9x starts the note playing again at the row's start too.
        const NoteSound sound = SoundOf(module.sample, command, module, timing);
        if (sound.sfx != module.sample || sound.voice != voice) {
            row.note = module.ticNote;
            row.octave = module.ticOctave;
            row.sfx = sound.sfx;
        }
    } else if (module.cutAtNextRow && rowIndex > 0) {
        row.note = kNoteOff;
        module.sounding = false;
    }
    module.cutAtNextRow = false;

    if (command.effect == ModEffect::TonePortamento && command.parameter > 0) module.portamentoSpeed = command.parameter;
    if (command.effect == ModEffect::Vibrato) {
        if (command.x > 0) module.vibratoSpeed = command.x;
        if (command.y > 0) module.vibratoDepth = command.y;
    }
    const bool vibrato = command.effect == ModEffect::Vibrato || command.effect == ModEffect::VibratoVolumeSlide;
    const EffectContext context{
        .speed = timing.speed,
        .tempo = timing.tempo,
        .noteStarts = noteStarts,
        .previousPeriod = previousPeriod,
        .period = module.period,
        .frequency = noteStarts ? pitch.frequency
                                : (vibrato && voice && module.period > 0 ? PitchOf(module.period, *voice).frequency : 0),
        .portamentoSpeed = module.portamentoSpeed,
        .vibratoSpeed = module.vibratoSpeed,
        .vibratoDepth = module.vibratoDepth,
        .pitchScale = module.pitchScale,
        .noteFrequency = module.noteFrequency,
    };
    const TicEffect effect = entry.map(command, context);
    if (entry.role == EffectRole::Dropped) Drop(entry.kind);
    // P: the slide's own step on its rows, and on the others the pitch the slides left.
    const bool pitchKnown = module.sounding && module.noteFrequency > 0;
    const int startPitch = pitchKnown ? PitchOffsetFor(module.period, module.pitchScale, module.noteFrequency).offset : 0;
    int wantPitch = effect.command == TicCommand::Pitch && pitchKnown ? effect.value - kPitchZero : startPitch;
    module.period = SlidPeriod(command, module.period, std::max(0, timing.speed - 1));
    // A slide past P's reach on a sound that holds glides on with S: a note on a row without
    // one, at the pitch the module reaches at the row's end, which TIC-80 slides to from the
    // note before over the row (S of its ticks, with P as it is). A one-shot keeps P at its edge,
    // as a new note would start it again.
    const bool glide = effect.approximate && pitchKnown && !noteStarts && row.note == 0 && voice && voice->instrument.holds &&
                       held.pitch != kPitchNotKnown && module.period > 0;
    int wantGlide = 0;
    if (glide) {
        const TicPitch to = NearestTicPitch(module.pitchScale / module.period - held.pitch);
        if (!to.movedIntoRange) {
            row.note = kFirstNote + to.note;
            row.octave = to.octave;
            row.sfx = module.ticSfx;
            module.ticNote = row.note;
            module.ticOctave = row.octave;
            module.noteFrequency = NoteFrequency(12 * to.octave + to.note);
            wantPitch = held.pitch;
            wantGlide = Clamp(std::lround(TicTicks(timing.speed, timing.tempo)), 1, 255);
        }
    }
    if (effect.approximate && !wantGlide) Approximate(entry.kind);

    const RowVolume volume = VolumeOverRow(module.volume, entry.volume, command, timing);
    module.volume = volume.end;
    int heardMiddle = volume.middle;
    if (entry.volume == VolumeChange::Tremolo) {
        heardMiddle = TremoloVolume(volume.middle, module.tremoloPosition + module.tremoloSpeed * MiddleTicks(timing.speed),
                                    module.tremoloDepth);
        module.tremoloPosition = (module.tremoloPosition + module.tremoloSpeed * std::max(0, timing.speed - 1)) & 63;
    }
    if (effect.note == NoteChange::Off) {
        row.note = kNoteOff;
        module.sounding = false;
    } else if (effect.note == NoteChange::OffNextRow) {
        module.cutAtNextRow = true;
        Approximate(entry.kind);
    }

    // A note silenced on a row without a note becomes a note-off, which leaves the slot and M
    // free for the next note.
    if (!noteStarts && module.sounding && heardMiddle == 0 && entry.volume != VolumeChange::None && row.note == 0) {
        row.note = kNoteOff;
        module.sounding = false;
    }

    // What the module plays on this row, as TIC-80 would hold it: a note at the volume it starts
    // at, any other row at the volume the module reaches in its middle.
    const int wantVolume = module.sounding && voice ? MLevelOf(noteStarts ? volume.start : heardMiddle, *voice) : -1;
    const int wantChord = effect.command == TicCommand::Chord ? effect.value : 0;
    const int wantVibrato = effect.command == TicCommand::Vibrato ? effect.value : 0;
    const int wantSlide = effect.command == TicCommand::Slide ? effect.value : 0;  // heard only on a note
    const int ownLevel = voice ? static_cast<int>(std::lround(15.0 * std::clamp(voice->volume, 0, 64) / 64)) : 15;
    const bool volumeOff = wantVolume >= 0 && wantVolume != held.volume;
    const bool volumeFarOff = volumeOff && (held.volume < 0 || std::abs(wantVolume - held.volume) * ownLevel > 2 * 15);
    const bool pitchOff = pitchKnown && wantPitch != held.pitch;
    // Far off where the row starts (a new note with an old slide's P): the whole note is out of tune.
    const bool pitchFarOffAtStart = pitchOff && (held.pitch == kPitchNotKnown ||
                                                 FarApart(module.noteFrequency + startPitch, module.noteFrequency + held.pitch));
    const bool pitchFarOff = pitchOff && (pitchFarOffAtStart || FarApart(module.noteFrequency + wantPitch, module.noteFrequency + held.pitch));

    // A finished S is cleared early unless the next note slides too.
    bool slideToClear = !noteStarts && !wantGlide && held.slide != 0 && held.ticksSinceNote >= held.slide;
    if (slideToClear)
        for (std::size_t next = static_cast<std::size_t>(rowIndex) + 1; next < column.size(); ++next)
            if (column[next].period > 0) {
                slideToClear = !SlidesToItsNote(column[next]);
                break;
            }

    Claim claims[14];
    int count = 0;
    const auto claim = [&](bool wanted, int rank, TicCommand what, int value) {
        if (wanted) claims[count++] = {rank, what, value};
    };
    claim(noteStarts && wantSlide != held.slide, 10, TicCommand::Slide, wantSlide);
    claim(wantGlide != 0 && wantGlide != held.slide, 10, TicCommand::Slide, wantGlide);
    claim(noteStarts && held.chord != 0 && wantChord == 0, 20, TicCommand::Chord, 0);
    claim(pitchFarOffAtStart, 25, TicCommand::Pitch, kPitchZero + wantPitch);
    claim(volumeFarOff, 30, TicCommand::Volume, wantVolume);
    claim(pitchFarOff && !pitchFarOffAtStart, 35, TicCommand::Pitch, kPitchZero + wantPitch);
    claim(effect.command == TicCommand::Delay, 40, TicCommand::Delay, effect.value);
    claim(wantChord != 0 && wantChord != held.chord, 50, TicCommand::Chord, wantChord);
    claim(wantVibrato != held.vibrato && (wantVibrato != 0 || noteStarts), 60, TicCommand::Vibrato, wantVibrato);
    claim(!noteStarts && held.chord != 0 && wantChord == 0, 70, TicCommand::Chord, 0);
    claim(!noteStarts && held.vibrato != 0 && wantVibrato == 0, 80, TicCommand::Vibrato, 0);
    claim(volumeOff && !volumeFarOff, 90, TicCommand::Volume, wantVolume);
    claim(pitchOff && !pitchFarOff, 95, TicCommand::Pitch, kPitchZero + wantPitch);
    claim(slideToClear, 100, TicCommand::Slide, 0);
    // TIC-80 sets M back to full when a frame starts outside the player: carry the volume over.
    claim(!volumeOff && rowIndex == 0 && held.volume >= 0 && held.volume != kTicFullVolume, 110, TicCommand::Volume, held.volume);
    claim(!volumeOff && noteStarts && wantVolume >= 0, 120, TicCommand::Volume, wantVolume);

    const Claim* chosen = std::min_element(claims, claims + count, [](const Claim& a, const Claim& b) { return a.rank < b.rank; });
    if (chosen != claims + count) {
        // M's value is the level, for both sides; the others' is param1 << 4 | param2.
        const bool isVolume = chosen->command == TicCommand::Volume;
        row.command = static_cast<int>(chosen->command);
        row.param1 = isVolume ? chosen->value : chosen->value >> 4 & 0xF;
        row.param2 = chosen->value & 0xF;
        switch (chosen->command) {
        case TicCommand::Volume: held.volume = chosen->value; break;
        case TicCommand::Chord: held.chord = chosen->value; break;
        case TicCommand::Vibrato: held.vibrato = chosen->value; break;
        case TicCommand::Slide: held.slide = chosen->value; break;
        case TicCommand::Pitch: held.pitch = chosen->value - kPitchZero; break;
        default: break;
        }
    }

    // What the row could not have, counted once.
    if (effect.command == TicCommand::Delay && row.command != static_cast<int>(TicCommand::Delay)) Drop(entry.kind);
    if (noteStarts) {
        if (held.chord != 0 && held.chord != wantChord) Approximate("0xy arpeggio held past its row");
        if (held.vibrato != 0 && held.vibrato != wantVibrato) Approximate("4xy vibrato held past its row");
        if (held.slide != 0 && held.slide != wantSlide) Approximate("3xx slide held onto a later note");
        if (wantSlide != 0 && held.slide != wantSlide && held.slide == 0) Approximate(entry.kind);
    }
    if (wantChord != 0 && held.chord != wantChord && (noteStarts ? held.chord == 0 : wantChord != state.wanted.chord))
        Approximate(entry.kind);
    if (wantVibrato != 0 && held.vibrato != wantVibrato && (noteStarts ? held.vibrato == 0 : wantVibrato != state.wanted.vibrato))
        Approximate(entry.kind);
    if (wantVolume >= 0 && held.volume != wantVolume && (noteStarts || wantVolume != state.wanted.volume))
        Approximate("volume set after its row");
    if (pitchKnown && held.pitch != wantPitch && (noteStarts || wantPitch != state.wanted.pitch))
        Approximate(effect.command == TicCommand::Pitch ? entry.kind : "1xx/2xx slide's pitch set after its row");
    state.wanted = {wantVolume, wantChord, wantVibrato, pitchKnown ? wantPitch : 0};

    if (noteStarts || wantGlide) held.ticksSinceNote = 0;
    held.ticksSinceNote += TicTicks(timing.speed, timing.tempo);
    return row;
}

}  // namespace core
