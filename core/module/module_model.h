// module_model.h: a tracker module as the program reads it, the same for every format: orders,
// patterns, cells with named effects, instruments and samples.
//
// Each format's digits are converted once, when the file is read (module_reader.h), into the
// named effects of one enum with their parameters in one meaning, as a tracker's loader does: a
// MOD's E1x, an XM's E1x and an S3M's or IT's FFx are all FinePortamentoUp with the amount x.
// What a player needs beyond that meaning (the format's quirks) it reads from `format`. The
// letters a format writes for each effect stay known (CommandLetters), so that what the export
// cannot play is named as the format's own users know it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class TrackerFormat {
    Mod,  // Amiga MOD of every mark (M.K., xCHN, xxCH, FLT4, FLT8...) and 15-sample Soundtracker files
    Xm,   // FastTracker 2
    S3m,  // Scream Tracker 3
    It,   // Impulse Tracker
};

// "MOD", "XM", "S3M" or "IT".
std::string_view FormatShortName(TrackerFormat format);

// Every effect and volume-column command of the four formats, by what it does. The parameter's
// meaning is given per effect; "xy" is a byte of two nibbles x (high) and y (low). A parameter of
// 0 where the format's effect has a memory means "the last value", as the format plays it.
enum class Effect : std::uint8_t {
    None,
    Arpeggio,                   // xy: the note, x semitones up, y semitones up, in turn each tick
    PortamentoUp,               // xx: period units (Amiga) or 1/16 semitones (linear) per tick after the first
    PortamentoDown,             // xx, as PortamentoUp
    FinePortamentoUp,           // x: once, on the row's first tick
    FinePortamentoDown,         // x
    ExtraFinePortamentoUp,      // x: once, a quarter of a fine step
    ExtraFinePortamentoDown,    // x
    TonePortamento,             // xx: slide to the row's note by xx a tick
    TonePortamentoVolumeSlide,  // xy: TonePortamento on, and VolumeSlide xy
    Vibrato,                    // xy: speed x, depth y
    FineVibrato,                // xy: speed x, depth y of a quarter of Vibrato's
    VibratoVolumeSlide,         // xy: Vibrato on, and VolumeSlide xy
    Tremolo,                    // xy: speed x, depth y
    Tremor,                     // xy: x ticks on, y ticks off
    Panbrello,                  // xy: speed x, depth y
    SetVibratoWaveform,         // x
    SetTremoloWaveform,         // x
    SetPanbrelloWaveform,       // x
    Glissando,                  // x: 0 off, 1 on
    SetFinetune,                // x: -8..7 as a signed value in the byte (MOD E5x, XM E5x, S3M S2x)
    SetVolume,                  // xx: 0..64
    VolumeSlide,                // xy: up by x or down by y each tick after the first
    FineVolumeSlideUp,          // x: once, on the row's first tick
    FineVolumeSlideDown,        // x
    ChannelVolume,              // xx: 0..64 (IT Mxx)
    ChannelVolumeSlide,         // xy, as VolumeSlide (IT Nxy)
    GlobalVolume,               // xx: 0..128 (a MOD's, XM's or S3M's 0..64 doubled)
    GlobalVolumeSlide,          // xy, as VolumeSlide, in the format's own units
    SetPanning,                 // xx: 0 left .. 255 right
    PanningSlide,               // xy: right by x or left by y (XM Pxy, IT Pxy with its fine forms)
    Surround,                   // x
    SampleOffset,               // xx: start xx * 256 frames into the sample
    SampleOffsetHigh,           // x: x * 65536 frames added to the next SampleOffset (IT SAx)
    Retrigger,                  // x: the note again every x ticks (MOD E9x)
    MultiRetrigger,             // xy: the note again every y ticks, volume changed by x's rule
    NoteCut,                    // x: the volume to 0 on tick x
    NoteDelay,                  // x: the row's note starts on tick x
    KeyOff,                     // xx: the note is released on tick xx (XM Kxx)
    SetEnvelopePosition,        // xx: ticks into the volume envelope (XM Lxx)
    InstrumentControl,          // x: IT S7x (past notes, new-note action, envelopes on and off)
    SetSpeed,                   // xx: ticks per row
    SetTempo,                   // xx: beats per minute, 32..255
    TempoSlideDown,             // x: BPM down by x each tick after the first (IT T0x)
    TempoSlideUp,               // x: (IT T1x)
    PositionJump,               // xx: the order to go on at
    PatternBreak,               // xx: the row of the next order to go on at (the MOD's and XM's decimal digits read)
    PatternLoop,                // x: 0 sets the loop start, x plays back to it x times
    PatternDelay,               // x: the row lasts x more rows
    FinePatternDelay,           // x: the row lasts x more ticks (IT S6x)
    AmigaFilter,                // x: the Amiga's low-pass filter (MOD E0x)
    InvertLoop,                 // x: ProTracker's "funk repeat" (MOD EFx)
    FilterCutoff,               // xx: IT Zxx, 0..127 doubled
    FilterResonance,            // xx: IT Z80..Z8F, 0..15 times 16
    Unnamed,                    // an effect the reader knows no name for; its parameter is kept
};

// Which column of a cell a command comes from; the formats write different letters in each.
enum class Column { Effect, Volume };

// The letters a format writes for an effect in a column, with the parameter's digits as x and y:
// "E1x" for FinePortamentoUp in a MOD or XM, "FFx" in an S3M or IT; "-x" for an XM's volume
// column slide down, "Dx" for an IT's. Empty where the format has no such effect in that column.
std::string_view CommandLetters(TrackerFormat format, Column column, Effect effect);

// A human name of the effect, for summaries: "fine portamento up".
std::string_view EffectName(Effect effect);

struct Command {
    Effect effect = Effect::None;
    std::uint8_t parameter = 0;

    bool operator==(const Command&) const = default;
};

// An S3M's or IT's Dxy (and the slide of Kxy and Lxy) by its parameter as written: DxF and DFy
// are fine slides (D0F and DF0 plain ones).
Command S3mVolumeSlide(int parameter);
// An S3M's or IT's Fxx (`up`) or Exx by its parameter as written: Fx and Ex above F0 are fine,
// above E0 extra fine.
Command S3mPortamento(bool up, int parameter);

enum class NoteAction : std::uint8_t {
    None,
    Play,  // `key` starts
    Off,   // note-off: the instrument's sustain is released (XM's key-off, IT's ===)
    Cut,   // note cut: silent at once (IT's ^^^)
    Fade,  // note fade: the instrument's fadeout starts (IT's ~~~)
};

constexpr int kKeys = 120;          // keys 0 (C-0) to 119 (B-9)
constexpr int kMiddleKey = 60;      // C-5: a sample plays at its C5 speed (a MOD's period 428, an XM's C-4)

struct Cell {
    NoteAction action = NoteAction::None;
    int key = 0;          // 0..119, when action is Play
    int instrument = 0;   // 0: none; from 1
    Command volume;       // the volume column: SetVolume for a plain volume, or a command
    Command effect;       // the effect column
    int period = 0;       // MOD only: the Amiga period as the file writes it (0..4095; 0 none)

    bool operator==(const Cell&) const = default;
};

struct Pattern {
    int rows = 64;  // 1..1024; a file's pattern of more is read as an empty one of 64, as libopenmpt reads it
    std::vector<Cell> cells;  // rows x the module's channels, row by row

    const Cell& At(int row, int channel, int channels) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
    }
};

struct EnvelopePoint {
    int tick = 0;   // from the envelope's start
    int value = 0;  // 0..64
};

struct PointRange {
    int first = 0;  // point indices, from 0; first == last for an XM's single sustain point
    int last = 0;
};

struct Envelope {
    bool enabled = false;
    std::vector<EnvelopePoint> points;
    std::optional<PointRange> sustain;  // held while the note is not released
    std::optional<PointRange> loop;
};

struct AutoVibrato {
    int waveform = 0;  // the format's own: XM 0 sine, 1 square, 2 ramp down, 3 ramp up; IT 0 sine, 1 ramp down, 2 square, 3 random
    int depth = 0;     // as libxmp scales it: an XM's depth times 4, an IT's times 2
    int rate = 0;
    int sweep = 0;
};

enum class NewNoteAction { Cut, Continue, NoteOff, NoteFade };

struct KeyMapping {
    int sample = -1;  // an index in ModuleModel::samples; -1: the key plays nothing
    int key = 0;      // the key the sample is played at
};

struct ModuleInstrument {  // an XM or IT instrument (core::Instrument is a cartridge's)
    std::string name;
    std::array<KeyMapping, kKeys> keys{};  // what each key plays
    Envelope volumeEnvelope;
    int fadeout = 0;               // volume lost each tick after release, in 1/65536 of full (XM, IT); 0: none
    AutoVibrato vibrato;
    std::optional<int> pan;        // 0..255, when the instrument sets the channel's pan
    NewNoteAction newNoteAction = NewNoteAction::Cut;
    int globalVolume = 64;         // 0..64
};

struct SampleLoop {
    int start = 0;  // frames
    int end = 0;    // one past the last frame looped
    bool pingPong = false;

    bool operator==(const SampleLoop&) const = default;
};

struct Sample {
    std::string name;
    int bits = 8;                    // 8 or 16, as the file holds it
    std::vector<std::int16_t> pcm;   // one value a frame, mono, at 16-bit scale (an 8-bit value times 256);
                                     // a looped XM, S3M or IT sample ends with its loops' end, past which it is never heard
    std::optional<SampleLoop> loop;
    std::optional<SampleLoop> sustainLoop;  // IT: looped while the note is held
    int c5Speed = 8363;              // frames a second at key C-5, from the tuning below where the format tunes so
    int relativeNote = 0;            // XM: semitones added to the key; MOD, S3M, IT: 0
    int finetune = 0;                // MOD: -8..7 eighths of a semitone; XM: -128..127 128ths; S3M, IT: 0
    int defaultVolume = 64;          // 0..64
    int globalVolume = 64;           // 0..64 (IT); 64 elsewhere
    std::optional<int> pan;          // 0..255, when the sample sets the channel's pan (XM, IT)

    // The 8-bit value of frame `i` (-128..127), the top byte of a 16-bit one.
    int Value8(std::size_t i) const { return pcm[i] >> 8; }
};

constexpr int kSkipOrder = -1;  // an S3M's or IT's "+++" order, which the song passes over

struct ModuleModel {
    TrackerFormat format = TrackerFormat::Mod;
    std::string formatName;        // the format and what wrote it: "FastTracker 2 (XM 1.04)", "Impulse Tracker 2.14"
    std::string title;
    int channels = 4;              // an IT's: the channels its patterns use, as libxmp counts them
    std::vector<int> orders;       // pattern numbers in song order, up to the song's end; kSkipOrder for "+++"
    int restartOrder = 0;
    std::vector<Pattern> patterns;
    bool hasInstruments = false;   // false: every instrument k plays sample k at every key (MOD, S3M, IT's sample mode)
    std::vector<ModuleInstrument> instruments;  // a cell's instrument n is instruments[n - 1]
    std::vector<Sample> samples;
    std::vector<int> channelPan;   // 0..255 a channel
    std::vector<bool> channelMuted;  // per channel: switched off in the file (an S3M's or IT's), which libopenmpt plays silent
    std::vector<int> channelVolume;  // per channel: 0..64, an IT's initial channel volume; 64 elsewhere
    int initialSpeed = 6;
    int initialTempo = 125;
    int initialGlobalVolume = 128;  // 0..128
    bool linearFrequencies = false; // XM and IT may slide in semitone steps; MOD and S3M slide in Amiga periods
    // An S3M as Scream Tracker 3 plays it (libopenmpt's rule: every S3M but those saved by
    // Impulse Tracker, Schism Tracker, Imago Orpheus and old ModPlug): a channel keeps one
    // parameter, the last nonzero one of any effect, which Dxy, Exx, Fxx, Ixy, Jxy, Kxy, Lxy,
    // Qxy, Rxy and Sxy written with 00 take.
    bool sharedEffectMemory = false;
    // An IT without "compatible Gxx": Gxx shares its parameter's memory with Exx and Fxx.
    bool tonePortamentoSharesMemory = false;

    // The pattern of order `order`, or nullptr for a skip order or a pattern the module lacks.
    const Pattern* PatternAtOrder(int order) const;
};

}  // namespace core
