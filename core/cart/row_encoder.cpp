#include "core/cart/row_encoder.h"

#include <algorithm>
#include <cmath>

#include "core/convert/bit_strings.h"
#include "core/convert/tic_row.h"

namespace core {

namespace {

// Module ticks as 60 Hz ticks at a tempo.
double TicTicks(double moduleTicks, int tempo) { return moduleTicks * 150.0 / tempo; }

int Clamp(long value, int low, int high) { return static_cast<int>(std::clamp<long>(value, low, high)); }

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

}  // namespace

std::string KindOf(const PatternCell& cell) {
    static constexpr std::array<const char*, 16> kMain = {
        "0xy arpeggio", "1xx portamento up", "2xx portamento down", "3xx tone portamento", "4xy vibrato",
        "5xy tone portamento with volume slide", "6xy vibrato with volume slide", "7xy tremolo", "8xx panning",
        "9xx sample offset", "Axy volume slide", "Bxx position jump", "Cxx volume", "Dxx pattern break", "",
        "Fxx speed"};
    static constexpr std::array<const char*, 16> kExtended = {
        "E0x filter", "E1x fine portamento up", "E2x fine portamento down", "E3x glissando", "E4x vibrato waveform",
        "E5x finetune", "E6x pattern loop", "E7x tremolo waveform", "E8x", "E9x retrigger",
        "EAx fine volume slide up", "EBx fine volume slide down", "ECx note cut", "EDx note delay",
        "EEx pattern delay", "EFx invert loop"};
    return cell.effect == 0xE ? kExtended[cell.parameter >> 4] : kMain[cell.effect];
}

TicPitchAt PitchOf(int period, const Voice& voice) {
    auto found = voice.pitchOfPeriod.find(period);
    if (found == voice.pitchOfPeriod.end()) found = voice.pitchOfPeriod.emplace(period, FindPitch(period, voice)).first;
    return found->second;
}

TicRow RowEncoder::Encode(const PatternCell& cell, int rowIndex, ChannelState& state, Timing& timing) const {
    TicRow row;
    const int x = cell.parameter >> 4;
    const int y = cell.parameter & 0xF;
    if (cell.effect == 0xF && cell.parameter > 0) (cell.parameter < 32 ? timing.speed : timing.tempo) = cell.parameter;

    // Sample numbers the module has no slot for are read as no sample number.
    if (VoiceOf(cell.sample)) state.sample = cell.sample;
    const Voice* voice = VoiceOf(state.sample);

    const bool hasNote = cell.period > 0 && voice;
    const int previousPeriod = state.period;
    TicPitchAt pitch;
    if (hasNote) {
        pitch = PitchOf(cell.period, *voice);
        if (pitch.moved && m_tally) ++m_tally->movedIntoRange;
        row.note = kFirstNote + pitch.note;
        row.octave = pitch.octave;
        row.sfx = state.sample;
        state.period = cell.period;
    } else if (state.cutAtNextRow && rowIndex > 0) {
        row.note = kNoteOff;
    }
    state.cutAtNextRow = false;

    const bool portamento = cell.effect == 0x3 || cell.effect == 0x5;
    const bool vibrato = cell.effect == 0x4 || cell.effect == 0x6;
    const bool arpeggio = cell.effect == 0x0 && cell.parameter != 0;
    const bool noEffect = cell.effect == 0x0 && cell.parameter == 0;

    // The row's own command, in order of precedence.
    int command = kNone;
    int value = 0;  // param1 << 4 | param2
    if (cell.effect == 0xC) {
        const int level = std::min(cell.parameter, 64);
        const int own = voice ? voice->volume : 64;
        const int m = own == 0 ? (level > 0 ? kTicFullVolume : 0)
                               : std::min(kTicFullVolume, static_cast<int>(std::lround(15.0 * level / own)));
        command = kVolume;
        value = m << 4 | m;
        state.ticVolume = m;
    } else if (arpeggio) {
        command = kChord;
        value = cell.parameter;
        state.chord = true;
    } else if (portamento) {
        if (cell.effect == 0x3 && cell.parameter > 0) state.portamentoSpeed = cell.parameter;
        if (cell.effect == 0x5) Approximate(KindOf(cell));
        if (hasNote && previousPeriod > 0 && state.portamentoSpeed > 0) {
            // The slide moves the period by its speed on every tick but a row's first.
            const double slideTicks = std::ceil(std::abs(cell.period - previousPeriod) / double(state.portamentoSpeed));
            const double moduleTicks = timing.speed > 1 ? slideTicks * timing.speed / (timing.speed - 1) : slideTicks;
            command = kSlide;
            value = Clamp(std::lround(TicTicks(moduleTicks, timing.tempo)), 1, 255);
            state.slide = true;
        }
    } else if (vibrato) {
        if (cell.effect == 0x4) {
            if (x > 0) state.vibratoSpeed = x;
            if (y > 0) state.vibratoDepth = y;
        } else {
            Approximate(KindOf(cell));
        }
        if (state.vibratoSpeed > 0 && state.vibratoDepth > 0 && state.period > 0) {
            // One cycle is 64 / speed steps, one step on every tick but a row's first; TIC-80's
            // period X is a cycle of 2X ticks. The depth moves the period by about 2 x depth,
            // which is a frequency swing of f x 2 x depth / period, and TIC-80's Y is that swing in Hz.
            const double stepTicks = timing.speed > 1 ? timing.speed / double(timing.speed - 1) : 1.0;
            const double cycle = TicTicks(64.0 / state.vibratoSpeed * stepTicks, timing.tempo);
            const double frequency = hasNote ? pitch.frequency : (voice ? PitchOf(state.period, *voice).frequency : 0);
            const int period = Clamp(std::lround(cycle / 2), 1, 15);
            const int depth = Clamp(std::lround(frequency * 2 * state.vibratoDepth / state.period), 1, 15);
            command = kVibrato;
            value = period << 4 | depth;
            state.vibrato = true;
        }
    } else if (cell.effect == 0xE && x == 0xD) {
        if (y > 0) {
            command = kDelay;
            value = Clamp(std::lround(TicTicks(y, timing.tempo)), 1, 255);
        }
    } else if (cell.effect == 0xE && x == 0xC) {
        if (y == 0) {
            row.note = kNoteOff;
        } else if (y < timing.speed) {
            state.cutAtNextRow = true;
            Approximate(KindOf(cell));
        }
    } else if (!noEffect && cell.effect != 0xB && cell.effect != 0xD && cell.effect != 0xF &&
               !(cell.effect == 0xE && (x == 0x6 || x == 0xE))) {
        Drop(cell);
    }

    // C, V and S go on in TIC-80 until a row clears them; the module's stop with their row (a
    // slide only matters at the next note).
    const bool clearChord = state.chord && !arpeggio;
    const bool clearVibrato = state.vibrato && !vibrato;
    const bool clearSlide = state.slide && hasNote && !portamento;
    const bool anyToClear = clearChord || clearVibrato || clearSlide;

    if (command == kNone && hasNote && noEffect && (state.ticVolume != kTicFullVolume || !anyToClear)) {
        command = kVolume;  // the note starts at its sample's own volume
        value = 0xFF;
        state.ticVolume = kTicFullVolume;
    }
    if (command == kNone && rowIndex == 0 && state.ticVolume != kTicFullVolume) {
        // TIC-80 resets M when a frame starts outside the player: carry the volume over.
        command = kVolume;
        value = state.ticVolume << 4 | state.ticVolume;
    }
    if (command == kNone && anyToClear) {
        command = clearChord ? kChord : clearSlide ? kSlide : kVibrato;
        (clearChord ? state.chord : clearSlide ? state.slide : state.vibrato) = false;
    } else if (clearChord || clearVibrato) {
        Approximate(clearChord ? "0xy arpeggio held past its row" : "4xy vibrato held past its row");
    }
    if (clearSlide && command != kSlide) state.slide = false;  // only the next note would slide

    row.command = command;
    row.param1 = value >> 4;
    row.param2 = value & 0xF;
    return row;
}

}  // namespace core
