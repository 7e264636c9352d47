// row_encoder.h: module pattern cells as TIC-80 pattern rows, one channel row after row, with
// what each channel carries from row to row.
#pragma once
#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/cart/instruments.h"
#include "core/module/pattern_view.h"

namespace core {

constexpr int kTicFullVolume = 15;

enum Command { kNone = 0, kVolume = 1, kChord = 2, kSlide = 4, kVibrato = 6, kDelay = 7 };
enum Note { kNoteOff = 1, kFirstNote = 4 };  // 0 is no note

// The summary's tallies while rows are encoded.
struct Tally {
    std::map<std::string, int> dropped;
    std::map<std::string, int> approximated;
    int movedIntoRange = 0;
};

// What a module channel has going on that shapes the rows after it.
struct ChannelState {
    int sample = 0;           // the sample notes play with; 0 before any
    int period = 0;           // of the last note
    int ticVolume = kTicFullVolume;  // the M volume TIC-80 holds
    bool chord = false;       // C, V and S last in TIC-80 until cleared
    bool vibrato = false;
    bool slide = false;
    int portamentoSpeed = 0;  // 3xx and 4xy remember their last parameters
    int vibratoSpeed = 0;
    int vibratoDepth = 0;
    bool cutAtNextRow = false;
};

struct Timing {
    int speed = 6;
    int tempo = 125;
};

struct ChannelStates {
    std::array<ChannelState, kTicChannels> channels;
    Timing timing;
};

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
    mutable std::map<int, TicPitchAt> pitchOfPeriod;  // found once per period
};

// The pitch of a period on a voice, found once per period.
TicPitchAt PitchOf(int period, const Voice& voice);

// The kind of a cell's effect as the summary names it, e.g. "4xy vibrato".
std::string KindOf(const PatternCell& cell);

// Encodes module cells as cartridge rows, one channel at a time, row after row.
class RowEncoder {
public:
    RowEncoder(const std::vector<Voice>& voices, Tally* tally) : m_voices(voices), m_tally(tally) {}

    TicRow Encode(const PatternCell& cell, int rowIndex, ChannelState& state, Timing& timing) const;

private:
    void Drop(const PatternCell& cell) const {
        if (m_tally) ++m_tally->dropped[KindOf(cell)];
    }
    void Approximate(const std::string& kind) const {
        if (m_tally) ++m_tally->approximated[kind];
    }
    const Voice* VoiceOf(int sample) const {
        return sample >= 1 && sample <= static_cast<int>(m_voices.size()) ? &m_voices[sample - 1] : nullptr;
    }

    const std::vector<Voice>& m_voices;
    Tally* m_tally;
};

}  // namespace core
