/*
 * Turns the bytes of a tracker module into one ModuleModel, whatever its format. ReadModuleModel
 * limits the size, has IdentifyModule settle the format, then sends XM, S3M and IT files through
 * libxmp and MOD files through ReadModule and ModelOfImage. On the libxmp path the order of steps
 * matters: the patterns need the channel count and orders that the header step stores, and the
 * instruments write tuning and volumes into samples that must already be there. Both paths
 * translate their effects to the same Command values. Where libxmp drops or alters something, the
 * value is read from the file's own headers beside it.
 */
#include "core/module/module_reader.h"

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/cart/samples.h"
#include "core/module/load_module.h"
#include "core/module/pattern_view.h"

namespace core {

namespace {

// libxmp's effect codes (its effects.h, which it does not install): the ones its XM, S3M and
// IT loaders write.
enum LibxmpEffect : int {
    // These are matched against the raw type numbers in libxmp's events, so they must stay equal
    // to libxmp's. A code with no entry here ends in the default case of FromLibxmp. Code 0 with
    // parameter 0 is also what an empty effect column looks like.
    kArpeggio = 0x00, kPortaUp = 0x01, kPortaDown = 0x02, kTonePorta = 0x03, kVibrato = 0x04,
    kTonePortaVolSlide = 0x05, kVibratoVolSlide = 0x06, kTremolo = 0x07, kSetPan = 0x08, kOffset = 0x09,
    kVolSlide = 0x0a, kJump = 0x0b, kVolSet = 0x0c, kBreak = 0x0d, kExtended = 0x0e, kSpeed = 0x0f,
    kGlobalVol = 0x10, kGlobalVolSlide = 0x11, kKeyOff = 0x14, kEnvPos = 0x15, kPanSlide = 0x19,
    kMultiRetrig = 0x1b, kTremor = 0x1d, kExtraFinePorta = 0x21,
    kChannelVol = 0x80, kChannelVolSlide = 0x81, kInstrumentFunction = 0x83, kFilterCutoff = 0x84,
    kFilterResonance = 0x85, kItTempo = 0x87, kItRowDelay = 0x88, kItPanSlide = 0x89, kPanbrello = 0x8a,
    kPanbrelloWaveform = 0x8b, kHighOffset = 0x8c, kSurround = 0x8d, kItBreak = 0x8e,
    kS3mSpeed = 0xa3, kVolSlide2 = 0xa4, kS3mTempo = 0xab, kFineVibrato = 0xac, kS3mArpeggio = 0xb4,
    kPanSlideNoMemory = 0xb5, kVolSlideUp2 = 0xc0, kVolSlideDown2 = 0xc1, kFineVolSlideUp2 = 0xc2,
    kFineVolSlideDown2 = 0xc3,
};

// The sub-effects of kExtended, ProTracker's Exy numbering.
constexpr Effect kExtendedEffects[16] = {
    Effect::AmigaFilter,         Effect::FinePortamentoUp,   Effect::FinePortamentoDown,  Effect::Glissando,
    Effect::SetVibratoWaveform,  Effect::SetFinetune,        Effect::PatternLoop,         Effect::SetTremoloWaveform,
    Effect::SetPanning,          Effect::Retrigger,          Effect::FineVolumeSlideUp,   Effect::FineVolumeSlideDown,
    Effect::NoteCut,             Effect::NoteDelay,          Effect::PatternDelay,        Effect::InvertLoop,
};

// The cast keeps only the low eight bits, so callers clamp or scale first. The largest scaled
// value passed here is 15 * 17 = 255, which still fits.
Command Make(Effect effect, int parameter) { return {effect, static_cast<std::uint8_t>(parameter)}; }

// There is no mask, so the result is a nibble only for a parameter of 0 to 255. Extended relies on
// that when it uses it as an index.
int High(int parameter) { return parameter >> 4; }
int Low(int parameter) { return parameter & 0x0F; }

// A finetune nibble as ProTracker stores it (8..15 for -8..-1), as the byte of a signed value.
int SignedNibble(int nibble) { return static_cast<std::uint8_t>(static_cast<std::int8_t>(nibble < 8 ? nibble : nibble - 16)); }

// ProTracker's Exy and the same numbering in libxmp's kExtended, `x` the sub-effect.
Command Extended(int parameter) {
    // The table has an entry for each of the 16 nibbles, so a byte parameter cannot index past it.
    const Effect effect = kExtendedEffects[High(parameter)];
    // The finetune goes out as a signed byte: E5F has nibble 15, which is -1 and is stored as 255.
    if (effect == Effect::SetFinetune) return Make(effect, SignedNibble(Low(parameter)));
    // Spreads a nibble over the whole 0 to 255 pan range: 0 stays 0, 8 becomes 136 and 15 becomes
    // 255.
    if (effect == Effect::SetPanning) return Make(effect, Low(parameter) * 17);
    return Make(effect, Low(parameter));
}

// One libxmp effect (its code and parameter after the format's loader) of an XM, S3M or IT
// cell, in the column it came from.
Command FromLibxmp(TrackerFormat format, Column column, int code, int parameter) {
    // S3M and IT pack normal, fine and extra fine slides into one parameter byte, which the S3m
    // helpers take apart. XM has separate effects for these, so its parameters pass unchanged. For
    // portamento the split applies to the effect column alone.
    const bool s3mFamily = format == TrackerFormat::S3m || format == TrackerFormat::It;
    const bool effectColumn = column == Column::Effect;
    switch (code) {
        // Code 0 with parameter 0 is an empty column, so it gives no command. The S3M arpeggio
        // below has a code of its own, and there a parameter of 0 is still a command.
        case kArpeggio: return parameter == 0 ? Command{} : Make(Effect::Arpeggio, parameter);
        case kS3mArpeggio: return Make(Effect::Arpeggio, parameter);
        case kPortaUp:
            return s3mFamily && effectColumn ? S3mPortamento(true, parameter) : Make(Effect::PortamentoUp, parameter);
        case kPortaDown:
            return s3mFamily && effectColumn ? S3mPortamento(false, parameter) : Make(Effect::PortamentoDown, parameter);
        case kTonePorta: return Make(Effect::TonePortamento, parameter);
        case kTonePortaVolSlide: return Make(Effect::TonePortamentoVolumeSlide, parameter);
        case kVibrato: return Make(Effect::Vibrato, parameter);
        case kFineVibrato: return Make(Effect::FineVibrato, parameter);
        case kVibratoVolSlide: return Make(Effect::VibratoVolumeSlide, parameter);
        case kTremolo: return Make(Effect::Tremolo, parameter);
        case kTremor: return Make(Effect::Tremor, parameter);
        case kPanbrello: return Make(Effect::Panbrello, parameter);
        case kPanbrelloWaveform: return Make(Effect::SetPanbrelloWaveform, parameter);
        case kSetPan: return Make(Effect::SetPanning, parameter);
        case kSurround: return Make(Effect::Surround, parameter);
        case kPanSlide:
        case kItPanSlide:
        case kPanSlideNoMemory: return Make(Effect::PanningSlide, parameter);
        case kOffset: return Make(Effect::SampleOffset, parameter);
        case kHighOffset: return Make(Effect::SampleOffsetHigh, parameter);
        case kVolSlide: return s3mFamily ? S3mVolumeSlide(parameter) : Make(Effect::VolumeSlide, parameter);
        case kVolSlide2: return Make(Effect::VolumeSlide, parameter);
        // VolumeSlide keeps the upward amount in the high nibble and the downward one in the low
        // nibble, so up by 3 becomes 0x30 and down by 3 stays 0x03.
        case kVolSlideUp2: return Make(Effect::VolumeSlide, Low(parameter) << 4);
        case kVolSlideDown2: return Make(Effect::VolumeSlide, Low(parameter));
        case kFineVolSlideUp2: return Make(Effect::FineVolumeSlideUp, parameter);
        case kFineVolSlideDown2: return Make(Effect::FineVolumeSlideDown, parameter);
        // 64 is full volume in these formats, and a larger parameter is held to it.
        case kVolSet: return Make(Effect::SetVolume, std::min(parameter, 64));
        case kChannelVol: return Make(Effect::ChannelVolume, std::min(parameter, 64));
        case kChannelVolSlide: return Make(Effect::ChannelVolumeSlide, parameter);
        case kGlobalVol:
            // The model keeps global volume on IT's scale of 0 to 128. The other formats count to
            // 64 and are doubled after the clamp: 40 becomes 80, and 70 becomes 128.
            return Make(Effect::GlobalVolume, format == TrackerFormat::It ? std::min(parameter, 128) : std::min(parameter, 64) * 2);
        case kGlobalVolSlide: return Make(Effect::GlobalVolumeSlide, parameter);
        case kJump: return Make(Effect::PositionJump, parameter);
        // The row is written in decimal digits, one to a nibble: 0x32 means row 32, not 50. IT's
        // own break, in the next case, is plain binary and needs no conversion.
        case kBreak: return Make(Effect::PatternBreak, High(parameter) * 10 + Low(parameter));
        case kItBreak: return Make(Effect::PatternBreak, parameter);
        case kExtended: {
            // libxmp gives an IT's S6x (a delay in ticks) the number of ProTracker's EEx.
            if (format == TrackerFormat::It && High(parameter) == 0xE) return Make(Effect::FinePatternDelay, Low(parameter));
            return Extended(parameter);
        }
        case kItRowDelay: return Make(Effect::PatternDelay, parameter);
        // One code serves both settings, split at 0x20: 0x1F sets speed 31, 0x20 sets tempo 32.
        case kSpeed: return parameter < 0x20 ? Make(Effect::SetSpeed, parameter) : Make(Effect::SetTempo, parameter);
        case kS3mSpeed: return Make(Effect::SetSpeed, parameter);
        case kS3mTempo: return Make(Effect::SetTempo, parameter);
        case kItTempo:
            // IT's tempo effect slides for small values and sets for the rest: 0x05 slides down by
            // 5, 0x13 slides up by 3, and 0x7D sets a tempo of 125. The tests must keep this
            // order, since the second does not exclude values below 0x10.
            if (parameter < 0x10) return Make(Effect::TempoSlideDown, Low(parameter));
            if (parameter < 0x20) return Make(Effect::TempoSlideUp, Low(parameter));
            return Make(Effect::SetTempo, parameter);
        case kKeyOff: return Make(Effect::KeyOff, parameter);
        case kEnvPos: return Make(Effect::SetEnvelopePosition, parameter);
        case kMultiRetrig: return Make(Effect::MultiRetrigger, parameter);
        case kExtraFinePorta:
            // The high nibble picks the direction and the low one is the amount: 0x14 is up by 4,
            // 0x24 down by 4. Other high nibbles give no command.
            if (High(parameter) == 1) return Make(Effect::ExtraFinePortamentoUp, Low(parameter));
            if (High(parameter) == 2) return Make(Effect::ExtraFinePortamentoDown, Low(parameter));
            return Command{};
        case kInstrumentFunction: return Make(Effect::InstrumentControl, parameter);
        case kFilterCutoff: return Make(Effect::FilterCutoff, parameter);
        case kFilterResonance: return Make(Effect::FilterResonance, parameter);
        // An unknown code is kept as Unnamed with its parameter, so the cell does not pass for an
        // empty one.
        default: return Make(Effect::Unnamed, parameter);
    }
}

// ---- MOD ---------------------------------------------------------------------------------

// A MOD cell's effect digit and parameter.
Command ModCommand(int effect, int parameter) {
    // Cases 0 to 0xE are spelled out and the default stands for digit 0xF. The parameters mean
    // what they mean in FromLibxmp, but no S3M style splitting is done, since MOD keeps its fine
    // slides under digit 0xE.
    switch (effect) {
        case 0x0: return parameter == 0 ? Command{} : Make(Effect::Arpeggio, parameter);
        case 0x1: return Make(Effect::PortamentoUp, parameter);
        case 0x2: return Make(Effect::PortamentoDown, parameter);
        case 0x3: return Make(Effect::TonePortamento, parameter);
        case 0x4: return Make(Effect::Vibrato, parameter);
        case 0x5: return Make(Effect::TonePortamentoVolumeSlide, parameter);
        case 0x6: return Make(Effect::VibratoVolumeSlide, parameter);
        case 0x7: return Make(Effect::Tremolo, parameter);
        // 8A4 is surround, as libopenmpt reads it (after ModPlug, as an S3M's XA4).
        case 0x8: return parameter == 0xA4 ? Make(Effect::Surround, 1) : Make(Effect::SetPanning, parameter);
        case 0x9: return Make(Effect::SampleOffset, parameter);
        case 0xA: return Make(Effect::VolumeSlide, parameter);
        case 0xB: return Make(Effect::PositionJump, parameter);
        case 0xC: return Make(Effect::SetVolume, std::min(parameter, 64));
        // The parameter is two decimal digits, so D20 breaks to row 20 and not to row 32.
        case 0xD: return Make(Effect::PatternBreak, High(parameter) * 10 + Low(parameter));
        case 0xE: return Extended(parameter);
        // Below 0x20 the parameter is a speed in ticks, from there on a tempo: F06 sets speed 6,
        // F7D sets tempo 125.
        default: return parameter < 0x20 ? Make(Effect::SetSpeed, parameter) : Make(Effect::SetTempo, parameter);
    }
}

// The key nearest to an Amiga period: 428 is C-5, each octave up halves it.
int KeyOfPeriod(int period) {
    // The period must be above 0, as ModCell makes sure; 0 would give an infinite key that cannot
    // be rounded. Period 214 gives log2(2) = 1, so 12 keys above kMiddleKey, and 856 gives 12
    // below. Rounding takes a period between two keys, such as a finetuned one, to the nearer key.
    const double key = kMiddleKey + 12.0 * std::log2(428.0 / period);
    // A very small or very large period would land outside the key range, so the result is held to
    // the first or last key.
    return std::clamp(static_cast<int>(std::lround(key)), 0, kKeys - 1);
}

// The four bytes are copied as they are, unprintable ones and zeros included, so IsPrintable has
// to be asked before the mark is shown to a user.
std::string MarkOf(const ModuleImage& image) {
    std::string mark;
    for (int i = 0; i < 4; ++i) mark += static_cast<char>(image.At(kMarkOffset + i));
    return mark;
}

// Bytes of 0x80 and above fail whether char is signed or not: signed, they are negative and miss
// the lower bound, and unsigned, they miss the upper one.
bool IsPrintable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Translates a stored MOD cell. The period is kept beside the key because the key is only the
// nearest match and cannot give back the exact pitch.
Cell ModCell(const PatternCell& cell) {
    Cell model;
    model.period = cell.period;
    // With period 0 there is no note, so action and key stay at their defaults. The sample number
    // and effect are still taken, since a cell may hold them without a note.
    if (cell.period > 0) {
        model.action = NoteAction::Play;
        model.key = KeyOfPeriod(cell.period);
    }
    model.instrument = cell.sample;
    model.effect = ModCommand(cell.effect, cell.parameter);
    return model;
}

// Samples play sample k for instrument k at every key.
ModuleInstrument PlainInstrument(const std::string& name, int sample) {
    ModuleInstrument instrument;
    instrument.name = name;
    // Each entry is a sample and the key to sound it at. Mapping a key to itself means no
    // transposition.
    for (int key = 0; key < kKeys; ++key) instrument.keys[static_cast<std::size_t>(key)] = {sample, key};
    return instrument;
}

// ---- libxmp ------------------------------------------------------------------------------

struct ContextDeleter {
    void operator()(char* context) const {
        // A module can be released only if one was loaded. After a failed load the state is below
        // XMP_STATE_LOADED and just the context is left to free. The release needs the context, so
        // it comes first.
        if (xmp_get_player(context, XMP_PLAYER_STATE) >= XMP_STATE_LOADED) xmp_release_module(context);
        xmp_free_context(context);
    }
};
using ContextPtr = std::unique_ptr<char, ContextDeleter>;

// Reads a fixed size text field. Such a field may be full to its last byte with no terminator, so
// strnlen limits the search to its size. Trailing spaces are padding and are dropped; leading ones
// stay.
std::string Text(const char* text, std::size_t size) {
    std::string result(text, strnlen(text, size));
    while (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

// Reads past the end of the file give 0 instead of failing. Callers treat a 0 pointer as no header
// and a 0 speed as not given, so a file cut short needs no other check here.
std::uint32_t Little32(std::span<const std::uint8_t> file, std::size_t at) {
    if (at + 4 > file.size()) return 0;
    // The top byte is widened to unsigned before its shift, since 0x80 or more moved up by 24 bits
    // does not fit a signed int.
    return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (static_cast<std::uint32_t>(file[at + 3]) << 24);
}
// The same for two bytes, also with 0 past the end; for a flag word that means no flag is set.
std::uint16_t Little16(std::span<const std::uint8_t> file, std::size_t at) {
    if (at + 2 > file.size()) return 0;
    return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
}

// What libxmp keeps to itself of an S3M's or IT's samples, read from the file's own headers:
// the C5 speed (libxmp keeps it as a note and a finetune, within a cent) and an IT's sustain loop.
struct SampleExtras {
    // Empty when the header is out of reach or holds 0. TakeInstruments then works the speed out
    // from libxmp's note and finetune.
    std::optional<int> c5Speed;
    // Filled from IT headers alone; the S3M reader leaves it empty.
    std::optional<SampleLoop> sustainLoop;
};

SampleExtras S3mSampleExtras(std::span<const std::uint8_t> file, int sample) {
    const int orders = Little16(file, 0x20);
    // The order list starts at 0x60 and the 16-bit instrument pointers follow it, counted in units
    // of 16 bytes. With 32 orders, the pointer of sample 3 is at 96 + 32 + 6 = 134, and a stored
    // 0x0123 means offset 0x1230.
    const std::size_t pointer = static_cast<std::size_t>(Little16(file, 0x60 + orders + 2 * sample)) * 16;
    // Type 1 marks a sampled instrument; the other types, such as AdLib ones, have no C5 speed to
    // take. The size test comes before the type byte is read, so the read stays inside the file.
    if (pointer == 0 || pointer + 0x50 > file.size() || file[pointer] != 1) return {};
    const auto speed = static_cast<int>(Little32(file, pointer + 0x20) & 0xFFFF);
    return {speed > 0 ? std::optional<int>(speed) : std::nullopt, std::nullopt};
}

SampleExtras ItSampleExtras(std::span<const std::uint8_t> file, int sample) {
    // After the 0xC0 byte header come the orders, one byte each, then the instrument offsets and
    // the sample offsets, four bytes each. With 16 orders and 2 instruments, the offset of sample
    // 1 is at 192 + 16 + 8 + 4 = 220.
    const std::size_t pointerAt = 0xC0 + Little16(file, 0x20) + 4u * Little16(file, 0x22) + 4u * static_cast<unsigned>(sample);
    const std::size_t header = Little32(file, pointerAt);
    // The offset comes from the file, so it has to lead to a whole header that begins with the IT
    // sample tag before anything else there is used.
    if (header == 0 || header + 0x50 > file.size() || std::memcmp(&file[header], "IMPS", 4) != 0) return {};
    SampleExtras extras;
    // The limit is applied while the value is unsigned. Casting first could turn a huge value into
    // a negative int. The loop bounds below are limited for the same reason.
    const auto speed = static_cast<int>(std::min<std::uint32_t>(Little32(file, header + 0x3C), 9999999));
    if (speed > 0) extras.c5Speed = speed;
    const int flags = file[header + 0x12];
    const auto begin = static_cast<int>(std::min<std::uint32_t>(Little32(file, header + 0x40), INT32_MAX));
    const auto end = static_cast<int>(std::min<std::uint32_t>(Little32(file, header + 0x44), INT32_MAX));
    // Flag 0x20 turns the sustain loop on and 0x80 makes it ping-pong. Empty or reversed ranges
    // are dropped here; whether the end lies inside the sample is left to TakeSamples, which knows
    // the length.
    if ((flags & 0x20) && begin < end) extras.sustainLoop = SampleLoop{begin, end, (flags & 0x80) != 0};
    return extras;
}

Envelope EnvelopeOf(const xmp_envelope& envelope, TrackerFormat format) {
    Envelope result;
    result.enabled = (envelope.flg & XMP_ENVELOPE_ON) != 0;
    // The point count is held to what the data array can store. Each point takes two entries, its
    // position and then its value, hence the 2 * i.
    const int points = std::clamp(envelope.npt, 0, XMP_MAX_ENV_POINTS);
    for (int i = 0; i < points; ++i) result.points.push_back({envelope.data[2 * i], envelope.data[2 * i + 1]});
    // Accepts a range only if both ends name existing points: with 4 points, 1 to 3 passes and 2
    // to 4 does not. With no points every range fails. A rejected range leaves the sustain or loop
    // unset and the rest of the envelope intact.
    const auto inside = [points](int first, int last) { return first >= 0 && first <= last && last < points; };
    if (envelope.flg & XMP_ENVELOPE_SUS) {
        // An XM holds one sustain point; libxmp keeps an IT's sustain loop as its first and last point.
        const PointRange sustain = format == TrackerFormat::Xm ? PointRange{envelope.sus, envelope.sus}
                                                              : PointRange{envelope.sus, envelope.sue};
        if (inside(sustain.first, sustain.last)) result.sustain = sustain;
    }
    if ((envelope.flg & XMP_ENVELOPE_LOOP) && inside(envelope.lps, envelope.lpe)) result.loop = PointRange{envelope.lps, envelope.lpe};
    return result;
}

NewNoteAction ActionOf(int nna) {
    switch (nna) {
        case XMP_INST_NNA_CONT: return NewNoteAction::Continue;
        case XMP_INST_NNA_OFF: return NewNoteAction::NoteOff;
        case XMP_INST_NNA_FADE: return NewNoteAction::NoteFade;
        // Covers libxmp's cut action and also any value not listed above.
        default: return NewNoteAction::Cut;
    }
}

Cell LibxmpCell(TrackerFormat format, const xmp_event& event) {
    Cell cell;
    if (event.note == XMP_KEY_OFF) {
        // libxmp reads an S3M's ^^ (which stops the note: S3M has no envelopes) as a key-off.
        cell.action = format == TrackerFormat::S3m ? NoteAction::Cut : NoteAction::Off;
    } else if (event.note == XMP_KEY_CUT) {
        cell.action = NoteAction::Cut;
    } else if (event.note == XMP_KEY_FADE) {
        // libxmp reads an XM's key-off beside an instrument as a fade; the file says key-off.
        cell.action = format == TrackerFormat::Xm ? NoteAction::Off : NoteAction::Fade;
    } else if (event.note > 0 && event.note <= kKeys) {
        cell.action = NoteAction::Play;
        // libxmp counts notes from 1 and uses 0 for no note, so its note 61 is key 60. Its special
        // notes lie above the range tested here and were handled first.
        cell.key = event.note - 1;
    }
    cell.instrument = event.ins;
    // libxmp stores a volume as one more than its value, with 0 for none: 1 sets volume 0 and 65
    // sets 64. A set volume wins; the second effect slot is read as the volume column only without
    // one.
    if (event.vol > 0) cell.volume = Make(Effect::SetVolume, std::min(event.vol - 1, 64));
    else if (event.f2t != 0 || event.f2p != 0) cell.volume = FromLibxmp(format, Column::Volume, event.f2t, event.f2p);
    // An empty column arrives as code 0 with parameter 0, which FromLibxmp turns into an empty
    // command.
    cell.effect = FromLibxmp(format, Column::Effect, event.fxt, event.fxp);
    return cell;
}

std::optional<TrackerFormat> FormatBySignature(std::span<const std::uint8_t> file) {
    // The length is compared before the bytes, so a file too short for the text counts as not
    // having it.
    const auto holds = [&](std::size_t at, std::string_view text) {
        return file.size() >= at + text.size() && std::memcmp(file.data() + at, text.data(), text.size()) == 0;
    };
    // The MOD mark is tested last. It is just four bytes well inside the file, which an XM, IT or
    // S3M could hold there by chance, so their own signatures get the first say.
    if (holds(0, "Extended Module: ")) return TrackerFormat::Xm;
    if (holds(0, "IMPM")) return TrackerFormat::It;
    if (holds(44, "SCRM")) return TrackerFormat::S3m;
    if (file.size() >= kMarkOffset + 4 &&
        ChannelsOfMark(std::string_view(reinterpret_cast<const char*>(file.data()) + kMarkOffset, 4)) > 0)
        return TrackerFormat::Mod;
    return std::nullopt;
}

// Whether an S3M plays with Scream Tracker 3's one effect memory, as libopenmpt decides it by
// the tracker that saved the file (the header's word at 0x28): not for Impulse Tracker (3xxx),
// Schism Tracker (4xxx), Imago Orpheus (2xxx), nor for old ModPlug Tracker, which wrote "3.20"
// with its own marks (no special pointer, orders a multiple of 16, no ultra-click setting, no
// flag but 0x10 and 0x40).
bool PlaysAsScreamTracker(std::span<const std::uint8_t> file) {
    // The top four bits name the tracker and the rest its version: 0x1320 gives 1, and 0x3214
    // gives 3. In a file too short for the word it reads as 0 and falls to the default.
    const int tracker = Little16(file, 0x28);
    switch (tracker >> 12) {
        case 0x2:
        case 0x3:
        case 0x4: return false;
        case 0x1: {
            // All the marks must be there together. One that fails is enough to keep the file as
            // Scream Tracker's, for example 33 orders, since 33 & 15 is 1.
            const bool modPlug = tracker == 0x1320 && Little16(file, 0x3E) == 0 && (Little16(file, 0x20) & 0x0F) == 0 &&
                                 file.size() > 0x34 && file[0x34] == 0 && (Little16(file, 0x26) & ~0x50) == 0;
            return !modPlug;
        }
        default: return true;
    }
}

// The song's header: orders up to an S3M's or IT's end mark, speed, tempo, global volume, pans.
void TakeHeader(const xmp_module& xm, std::span<const std::uint8_t> file, ModuleModel& model) {
    const TrackerFormat format = model.format;
    model.formatName = Text(xm.type, sizeof xm.type);
    model.title = Text(xm.name, sizeof xm.name);
    model.channels = xm.chn;
    // The length is limited to the size of libxmp's order array before it is used to walk it.
    for (int i = 0; i < std::clamp(xm.len, 0, XMP_MAX_MOD_LENGTH); ++i) {
        const int entry = xm.xxo[i];
        // In S3M and IT, 0xFF ends the song and 0xFE is a position to skip. In an XM both are
        // ordinary pattern numbers, so there neither test applies.
        if (entry == 0xFF && format != TrackerFormat::Xm) break;
        model.orders.push_back(entry == 0xFE && format != TrackerFormat::Xm ? kSkipOrder : entry);
    }
    // Compared with the orders actually kept, not with xm.len, because an end mark may have cut
    // the list short. A restart position beyond it falls back to the first order.
    model.restartOrder = xm.rst >= 0 && xm.rst < static_cast<int>(model.orders.size()) ? xm.rst : 0;
    model.initialSpeed = xm.spd;
    model.initialTempo = xm.bpm;
    // Uses the same 0 to 128 scale as the GlobalVolume effect in FromLibxmp, so both can be
    // compared and replaced by one another.
    model.initialGlobalVolume = format == TrackerFormat::It ? std::min(xm.gvl, 128) : std::min(xm.gvl, 64) * 2;
    // libxmp leaves an S3M's global volume at 64; the header's byte 48 holds it.
    if (format == TrackerFormat::S3m && file.size() > 48) model.initialGlobalVolume = std::min<int>(file[48], 64) * 2;
    if (format == TrackerFormat::Xm) model.linearFrequencies = (Little16(file, 74) & 1) != 0;
    if (format == TrackerFormat::It) model.linearFrequencies = (Little16(file, 0x2C) & 8) != 0;
    // An IT without flag 4 lets its patterns name samples directly, as an S3M does.
    // TakeInstruments fills the instrument list in either case, so this flag, not the length of
    // the list, tells whether the song uses instruments.
    model.hasInstruments = format == TrackerFormat::Xm || (format == TrackerFormat::It && (Little16(file, 0x2C) & 4) != 0);
    if (format == TrackerFormat::S3m) model.sharedEffectMemory = PlaysAsScreamTracker(file);
    if (format == TrackerFormat::It) model.tonePortamentoSharesMemory = (Little16(file, 0x2C) & 0x20) == 0;
    for (int channel = 0; channel < model.channels; ++channel) {
        // The three channel lists grow together, one entry a turn, so each ends with
        // model.channels entries. ReadWithLibxmp has checked the count against XMP_MAX_CHANNELS,
        // which keeps this index inside libxmp's channel array.
        model.channelPan.push_back(std::clamp(xm.xxc[channel].pan, 0, 255));
        // An S3M's channel setting and an IT's channel pan carry the channel's off switch in their
        // top bit (an S3M's 255: no channel); an IT's initial channel volumes follow its pans.
        const std::size_t setting = 0x40 + static_cast<std::size_t>(channel);
        const bool off = (format == TrackerFormat::S3m || format == TrackerFormat::It) && setting < file.size() &&
                         (file[setting] & 0x80) != 0 && channel < 64;
        model.channelMuted.push_back(off);
        const std::size_t volume = 0x80 + static_cast<std::size_t>(channel);
        // 64 is full volume, and it stands wherever the format stores no channel volume or the
        // file ends too early.
        model.channelVolume.push_back(format == TrackerFormat::It && channel < 64 && volume < file.size() ? std::min<int>(file[volume], 64) : 64);
    }
}

// A pattern of more rows than kMostRows is read as an empty one of 64 rows, as libopenmpt reads it.
constexpr int kMostRows = 1024;

// Must follow TakeHeader: it sizes the cells by model.channels and looks through model.orders at
// the end. Patterns keep their numbers, since one that cannot be read is still added as an empty
// one and the orders refer to them by index.
void TakePatterns(const xmp_module& xm, std::span<const std::uint8_t> file, ModuleModel& model) {
    for (int p = 0; p < xm.pat; ++p) {
        Pattern pattern;
        const xmp_pattern* source = xm.xxp[p];
        if (source && source->rows > kMostRows) source = nullptr;
        // At least one row is kept even if libxmp reports none, so a pattern is not left without
        // cells.
        pattern.rows = source ? std::max(source->rows, 1) : 64;
        // Cells are stored row by row: with 4 channels, row 2 of channel 3 is at 2 * 4 + 3 = 11.
        // All start empty, so whatever is not filled below reads as silence.
        pattern.cells.resize(static_cast<std::size_t>(pattern.rows) * static_cast<std::size_t>(model.channels));
        for (int channel = 0; source && channel < model.channels; ++channel) {
            // A libxmp pattern holds a track number for each channel and not the events
            // themselves. A number that leads to no track leaves that channel empty.
            const int track = source->index[channel];
            if (track < 0 || track >= xm.trk || !xm.xxt[track]) continue;
            const xmp_track& events = *xm.xxt[track];
            // A track may be shorter or longer than its pattern, so the smaller row count limits
            // the copy.
            for (int row = 0; row < std::min(pattern.rows, events.rows); ++row)
                pattern.cells[static_cast<std::size_t>(row * model.channels + channel)] = LibxmpCell(model.format, events.event[row]);
        }
        model.patterns.push_back(std::move(pattern));
    }
    // libxmp adds an empty pattern to an XM's for orders that name a pattern the file lacks.
    if (model.format == TrackerFormat::Xm) {
        // The XM header's own pattern count. With 5 stored, a sixth pattern from libxmp is removed
        // as long as the orders stay within 0 to 4. If one names 5 or more, the extra pattern
        // stays, so that the order still leads somewhere.
        const int stored = Little16(file, 70);
        const bool named = std::any_of(model.orders.begin(), model.orders.end(), [stored](int order) { return order >= stored; });
        if (!named && stored < static_cast<int>(model.patterns.size())) model.patterns.resize(static_cast<std::size_t>(stored));
    }
}

// The samples' data and loops, and what the file's own headers say of them (SampleExtras); which
// samples had their exact C5 speed there.
std::vector<bool> TakeSamples(const xmp_module& xm, std::span<const std::uint8_t> file, ModuleModel& model) {
    std::vector<bool> exactSpeed;
    for (int s = 0; s < xm.smp; ++s) {
        const xmp_sample& source = xm.xxs[s];
        Sample sample;
        sample.name = Text(source.name, sizeof source.name);
        sample.bits = (source.flg & XMP_SAMPLE_16BIT) ? 16 : 8;
        // A sample without data gets 0 frames, and the checks below then refuse its loops too.
        const int frames = source.data ? std::max(source.len, 0) : 0;
        sample.pcm.resize(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            if (sample.bits == 16) {
                std::int16_t value;
                // The data is a byte array, so a 16-bit value is copied out with memcpy instead of
                // being read through a cast pointer.
                std::memcpy(&value, source.data + 2 * static_cast<std::size_t>(i), 2);
                sample.pcm[static_cast<std::size_t>(i)] = value;
            } else {
                // 8-bit samples are scaled to the 16-bit range: -128 becomes -32768 and 127
                // becomes 32512. The cast to a signed byte is needed because libxmp declares the
                // data unsigned.
                sample.pcm[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(static_cast<std::int8_t>(source.data[i]) * 256);
            }
        }
        // A loop's end is exclusive, so it may equal the frame count. A loop that is empty or runs
        // outside the data is dropped and the sample plays once.
        if ((source.flg & XMP_SAMPLE_LOOP) && source.lps >= 0 && source.lps < source.lpe && source.lpe <= frames)
            sample.loop = SampleLoop{source.lps, source.lpe, (source.flg & XMP_SAMPLE_LOOP_BIDIR) != 0};
        // Stays empty for an XM, whose C5 speed TakeInstruments computes from the relative note
        // and finetune.
        SampleExtras extras;
        if (model.format == TrackerFormat::S3m) extras = S3mSampleExtras(file, s);
        if (model.format == TrackerFormat::It) extras = ItSampleExtras(file, s);
        if (extras.sustainLoop && extras.sustainLoop->end <= frames) sample.sustainLoop = extras.sustainLoop;
        // Past the end of its loops a sample is never heard, and libxmp has written there: a
        // copy of the loop's start for its interpolation, and a ping-pong loop played backwards.
        if (sample.loop) {
            // The later of the two ends has to survive: with a loop to 1000 and a sustain loop to
            // 1500, 1500 frames are kept. Both ends were checked against the frame count, so the
            // resize only shortens. With a sustain loop alone nothing is cut, since the sample
            // plays on past it after the key is released.
            const int end = std::max(sample.loop->end, sample.sustainLoop ? sample.sustainLoop->end : 0);
            sample.pcm.resize(static_cast<std::size_t>(end));
        }
        if (extras.c5Speed) sample.c5Speed = *extras.c5Speed;
        // One entry for every sample, even one without data, because TakeInstruments looks it up
        // by sample number.
        exactSpeed.push_back(extras.c5Speed.has_value());
        model.samples.push_back(std::move(sample));
    }
    return exactSpeed;
}

// Instruments, and the settings of each sample that libxmp keeps in them: volumes, pan, tuning.
void TakeInstruments(const xmp_module& xm, const std::vector<bool>& exactSpeed, ModuleModel& model) {
    const TrackerFormat format = model.format;
    for (int i = 0; i < xm.ins; ++i) {
        const xmp_instrument& source = xm.xxi[i];
        ModuleInstrument instrument;
        instrument.name = Text(source.name, sizeof source.name);
        for (int key = 0; key < kKeys; ++key) {
            // A key does not name a sample directly: it names a sub-instrument, and that one holds
            // the sample number. 0xFF means no sub-instrument. A key that fails either check keeps
            // its default entry.
            const int sub = source.map[key].ins;
            if (sub == 0xFF || sub >= source.nsm) continue;
            const int sample = source.sub[sub].sid;
            if (sample < 0 || sample >= xm.smp) continue;
            // The key's transposition is built into the key to sound. With a transposition of 12,
            // key 50 sounds as 62, and near the ends the result is held to the key range.
            instrument.keys[static_cast<std::size_t>(key)] = {sample, std::clamp(key + source.map[key].xpo, 0, kKeys - 1)};
        }
        instrument.volumeEnvelope = EnvelopeOf(source.aei, format);
        instrument.fadeout = source.rls;
        instrument.globalVolume = std::clamp(source.vol, 0, 64);
        if (source.nsm > 0) {
            const xmp_subinstrument& first = source.sub[0];
            // libxmp keeps vibrato and new note action with each sub-instrument while the model
            // has one of each per instrument, so the first sub-instrument speaks for all. With no
            // sub-instruments the defaults stay.
            instrument.vibrato = {first.vwf, first.vde, first.vra, first.vsw};
            instrument.newNoteAction = ActionOf(first.nna);
            // A negative pan means none was set. It has to stay unset here, since clamping it to 0
            // would mean hard left.
            if (format == TrackerFormat::It && first.pan >= 0) instrument.pan = std::min(first.pan, 255);
        }
        for (int sub = 0; sub < source.nsm; ++sub) {
            const xmp_subinstrument& settings = source.sub[sub];
            if (settings.sid < 0 || settings.sid >= xm.smp) continue;
            // TakeSamples added one sample for each of libxmp's, so a number that passed the check
            // above is a valid index. When several sub-instruments use the same sample, the
            // settings of the last one remain.
            Sample& sample = model.samples[static_cast<std::size_t>(settings.sid)];
            sample.defaultVolume = std::clamp(settings.vol, 0, 64);
            sample.globalVolume = std::clamp(settings.gvl, 0, 64);
            if (format == TrackerFormat::Xm) {
                sample.relativeNote = settings.xpo;
                sample.finetune = settings.fin;
                sample.pan = std::clamp(settings.pan, 0, 255);
                // 8363 Hz is the speed at relative note 0 and finetune 0, and the finetune counts
                // 128ths of a semitone. A relative note of 12 gives an exponent of 1 and so 16726
                // Hz.
                sample.c5Speed = static_cast<int>(std::lround(8363.0 * std::exp2((settings.xpo + settings.fin / 128.0) / 12.0)));
            } else if (!exactSpeed[static_cast<std::size_t>(settings.sid)]) {
                // libxmp's note and 128ths of a semitone of the C5 speed, within a cent of it.
                sample.c5Speed = static_cast<int>(std::lround(8363.0 * std::exp2((settings.xpo * 128 + settings.fin) / 1536.0)));
            }
            if (format == TrackerFormat::It && settings.pan >= 0) sample.pan = std::min(settings.pan, 255);
        }
        model.instruments.push_back(std::move(instrument));
    }
}

// Gives back either a model or a failure, not both. The context frees itself on every return, the
// early ones included.
ModuleReading ReadWithLibxmp(std::span<const std::uint8_t> file, TrackerFormat format) {
    ContextPtr context(xmp_create_context());
    if (!context) return {std::nullopt, Failure{"libxmp could not start"}};
    const int loaded = xmp_load_module_from_memory(context.get(), file.data(), static_cast<long>(file.size()));
    if (loaded != 0) {
        // libxmp returns its error codes negated, hence the minus. A format error means the header
        // was not recognised; the other errors share the second wording.
        const std::string why = loaded == -XMP_ERROR_FORMAT ? " (its header is not a module's)" : " (it is damaged or cut short)";
        return {std::nullopt, Failure{"it begins as an " + std::string(FormatShortName(format)) +
                                      " module, but libxmp cannot read it as one" + why}};
    }
    xmp_module_info info{};
    xmp_get_module_info(context.get(), &info);
    // This refers to memory that belongs to the context. It holds good here because the steps
    // below copy what they need into the model before the context is freed.
    const xmp_module& xm = *info.mod;
    // libxmp takes a header of no channels, and gives its patterns no tracks to read.
    if (xm.chn < 1 || xm.chn > XMP_MAX_CHANNELS)
        return {std::nullopt, Failure{"it begins as an " + std::string(FormatShortName(format)) + " module, but it has " +
                                      std::to_string(xm.chn) + " channels"}};

    ModuleModel model;
    model.format = format;
    TakeHeader(xm, file, model);
    TakePatterns(xm, file, model);
    const std::vector<bool> exactSpeed = TakeSamples(xm, file, model);
    // Runs last, as it changes entries of model.samples and reads the exactSpeed list, both made
    // by the step before.
    TakeInstruments(xm, exactSpeed, model);
    return {std::move(model), std::nullopt};
}

// An old Soundtracker module has no mark: its 15 sample headers and song header are plausible,
// with volumes of at most 64, finetunes of at most 15, a song of 1 to 128 orders and order
// entries below 128. libopenmpt asks more of one (sample data, for one), and the pattern view
// has always shown such files.
bool LooksLikeFifteenSampleMod(std::span<const std::uint8_t> file) {
    // Every fixed offset below lies before the first pattern, so this one test covers all the
    // reads that follow.
    if (file.size() < static_cast<std::size_t>(kFifteenSampleLayout.firstPattern)) return false;
    for (int slot = 0; slot < kFifteenSampleLayout.sampleSlots; ++slot) {
        const std::size_t header = static_cast<std::size_t>(kSampleRecordsOffset + kSampleRecordBytes * slot);
        // In a sample record the finetune is byte 24 and the volume byte 25, after a name of 22
        // bytes and a two byte length.
        if (file[header + 24] > 15 || file[header + 25] > 64) return false;
    }
    const int songLength = file[static_cast<std::size_t>(kFifteenSampleLayout.songLength)];
    if (songLength < 1 || songLength > kOrderEntries) return false;
    // The whole table is tested, even past the song's length. Random data rarely keeps all of
    // these bytes below the limit, so this does much to tell a module from other files.
    for (int entry = 0; entry < kOrderEntries; ++entry)
        if (file[static_cast<std::size_t>(kFifteenSampleLayout.orderTable + entry)] >= kOrderEntries) return false;
    return true;
}

// libopenmpt's name of the format of a file it reads ("mod", "669"...), and its long name.
struct OpenmptType {
    std::string type;
    std::string longName;
};

std::optional<OpenmptType> TypeByLibopenmpt(std::span<const std::uint8_t> file) {
    // Not load.skip_patterns: libopenmpt then leaves the format's name empty.
    const openmpt_module_initial_ctl controls[] = {{"load.skip_samples", "1"}, {"load.skip_plugins", "1"}, {nullptr, nullptr}};
    // Log and errors are silenced because a file that libopenmpt refuses is an ordinary answer
    // here, told by the null result.
    openmpt_module* module = openmpt_module_create_from_memory2(file.data(), file.size(), openmpt_log_func_silent, nullptr,
                                                                openmpt_error_func_ignore, nullptr, nullptr, nullptr, controls);
    if (!module) return std::nullopt;
    // libopenmpt hands out a string that the caller must free, so the text is copied first and the
    // original freed after. A null string becomes an empty text.
    const auto metadata = [module](const char* key) {
        const char* value = openmpt_module_get_metadata(module, key);
        std::string text = value ? value : "";
        openmpt_free_string(value);
        return text;
    };
    // Both names must be read before the module is destroyed on the next line.
    OpenmptType type{metadata("type"), metadata("type_long")};
    openmpt_module_destroy(module);
    return type;
}

}  // namespace

// Asks from the most certain test to the least: signatures, libopenmpt, the Soundtracker check,
// then libxmp. The first that answers decides.
ModuleIdentity IdentifyModule(std::span<const std::uint8_t> file) {
    // A signature settles the format without any decoding, so a damaged XM is still identified as
    // one and the reader can then say what is wrong with it.
    if (const auto format = FormatBySignature(file)) return {ContentKind::Module, *format, {}};
    if (const auto type = TypeByLibopenmpt(file)) {
        if (type->type == "mod" || type->type == "m15" || type->type == "stk") return {ContentKind::Module, TrackerFormat::Mod, {}};
        // The format given with OtherModule only fills its place, so callers must look at the kind
        // first. The short type name stands in when libopenmpt has no long one.
        return {ContentKind::OtherModule, TrackerFormat::Mod, type->longName.empty() ? type->type : type->longName};
    }
    // Before libxmp, whose Soundtracker loader takes such files as a format of its own.
    if (LooksLikeFifteenSampleMod(file)) return {ContentKind::Module, TrackerFormat::Mod, {}};
    // libxmp returns 0 when it recognises the file, and only then is the type text used.
    xmp_test_info test{};
    if (xmp_test_module_from_memory(file.data(), static_cast<long>(file.size()), &test) == 0)
        return {ContentKind::OtherModule, TrackerFormat::Mod, Text(test.type, sizeof test.type)};
    return {};
}

ModuleReading ReadModuleModel(std::span<const std::uint8_t> file) {
    // Tested first, so that a huge file is refused before any of the parsers has to look through
    // it.
    if (file.size() > kLargestModuleFile)
        return {std::nullopt, Failure{"it is larger than the " + std::to_string(kLargestModuleFile) + " bytes a module may have"}};
    const ModuleIdentity identity = IdentifyModule(file);
    if (identity.kind == ContentKind::NotAModule) return {std::nullopt, Failure{DescribeNotAModule()}};
    if (identity.kind == ContentKind::OtherModule) return {std::nullopt, Failure{DescribeOtherFormat(identity.formatName)}};
    if (identity.format != TrackerFormat::Mod) return ReadWithLibxmp(file, identity.format);
    // A MOD is read into an image of fixed size, which gives it a limit of its own beside the
    // general one above.
    if (file.size() > static_cast<std::size_t>(kImageSize))
        return {std::nullopt, Failure{"it is a MOD module larger than the " + std::to_string(kImageSize) + " bytes a MOD may have"}};
    auto image = std::make_unique<ModuleImage>();
    // ReadModule reads from a stream, so the bytes are copied into one. The explicit size keeps
    // zero bytes, which would otherwise end the text.
    std::istringstream in(std::string(reinterpret_cast<const char*>(file.data()), file.size()));
    // Fills the image through its last argument. Only a Loaded outcome lets it go on to
    // ModelOfImage; otherwise the reader's own failure is passed on, or a general one if it gave
    // none.
    const LoadedModule loaded = ReadModule(in, file.size(), *image);
    if (loaded.outcome != LoadOutcome::Loaded)
        return {std::nullopt, loaded.failure ? loaded.failure : Failure{"it cannot be read as a MOD module"}};
    return {ModelOfImage(*image), std::nullopt};
}

// Builds the model from a MOD image alone, without libxmp. It needs no failure result: what does
// not fit, such as too long a song or a restart past its end, is brought into range instead.
ModuleModel ModelOfImage(const ModuleImage& image) {
    const ModuleFormat layout = DetectFormat(image);
    const ModHeaderLayout& header = HeaderLayout(layout.thirtyOneSamples);
    const std::string mark = MarkOf(image);
    // Startrekker's FLT8 keeps each 8-channel pattern as two 4-channel ones, the first four
    // channels in the even one, which the order table names.
    const bool split = layout.thirtyOneSamples && IsEightChannelSplitMark(mark);

    ModuleModel model;
    model.format = TrackerFormat::Mod;
    model.formatName = layout.thirtyOneSamples ? "Protracker" + (IsPrintable(mark) ? " (" + mark + ")" : std::string())
                                               : std::string("Old Soundtracker (15 samples)");
    // Zero bytes are skipped and do not end the title, so text stored after one is still shown.
    for (int offset = 0; offset < kTitleBytes; ++offset)
        if (const auto byte = image.At(offset); byte != 0) model.title += static_cast<char>(byte);
    // A split file is laid out with half of its channels in each stored pattern, so the model has
    // twice the layout's count: 2 * 4 = 8.
    model.channels = split ? 2 * layout.layout.channels : layout.layout.channels;
    const int songLength = std::min<int>(image.At(header.songLength), kOrderEntries);
    // In a split file the table names the even pattern of each pair, so halving gives the model's
    // number: entry 6 becomes pattern 3.
    for (int position = 0; position < songLength; ++position)
        model.orders.push_back(image.At(header.orderTable + position) / (split ? 2 : 1));
    // The byte after the song length counts as a restart position only if it lies inside the song.
    // With 20 orders, a value of 127 gives 0.
    const int restart = image.At(header.songLength + 1);
    model.restartOrder = restart < songLength ? restart : 0;

    // All entries of the table are searched, not just those of the song, because the header stores
    // no pattern count and entries past the song's end may name stored patterns.
    int highest = 0;
    for (int entry = 0; entry < kOrderEntries; ++entry) highest = std::max<int>(highest, image.At(header.orderTable + entry));
    // Patterns count from 0, hence the 1 added. A highest entry of 6 gives 7 patterns, or 4 in a
    // split file.
    const int patterns = split ? highest / 2 + 1 : highest + 1;
    for (int p = 0; p < patterns; ++p) {
        Pattern pattern;
        pattern.rows = kRowsPerPattern;
        pattern.cells.reserve(static_cast<std::size_t>(kRowsPerPattern * model.channels));
        for (int row = 0; row < kRowsPerPattern; ++row)
            for (int channel = 0; channel < model.channels; ++channel) {
                // Finds where a channel is stored. In pattern 3 of a split file with 4 channels to
                // a half, channel 5 is in half 1, so it comes from stored pattern 2 * 3 + 1 = 7,
                // channel 5 - 4 = 1. Otherwise half is 0 and both numbers stay as they are.
                const int half = split ? channel / layout.layout.channels : 0;
                const int stored = split ? 2 * p + half : p;
                pattern.cells.push_back(ModCell(CellAt(image, stored, row, channel - half * layout.layout.channels)));
            }
        model.patterns.push_back(std::move(pattern));
    }

    for (const ModuleSample& source : ReadSamples(image)) {
        Sample sample;
        sample.name = source.name;
        sample.pcm.reserve(source.data.size());
        // The same scaling to 16 bits that TakeSamples gives the 8-bit samples of the other
        // formats.
        for (const std::int8_t value : source.data) sample.pcm.push_back(static_cast<std::int16_t>(value * 256));
        if (source.Looped()) sample.loop = SampleLoop{source.loopStart, source.LoopEnd(), false};
        sample.finetune = source.finetune;
        // A MOD's finetune counts eighths of a semitone, so 96 steps make an octave. A finetune of
        // -8 is one semitone down, about 7894 Hz.
        sample.c5Speed = static_cast<int>(std::lround(8363.0 * std::exp2(source.finetune / 96.0)));
        sample.defaultVolume = source.volume;
        // The instrument must be added before its sample: the size of the list at this moment is
        // the index the sample is about to get.
        model.instruments.push_back(PlainInstrument(source.name, static_cast<int>(model.samples.size())));
        model.samples.push_back(std::move(sample));
    }
    // The Amiga's channels: left, right, right, left, and so on.
    for (int channel = 0; channel < model.channels; ++channel) model.channelPan.push_back((channel % 4 == 1 || channel % 4 == 2) ? 255 : 0);
    // A MOD has no channel switches or channel volumes, so every channel is on and at full volume.
    // The lists are filled all the same, to match the length of channelPan.
    model.channelMuted.assign(static_cast<std::size_t>(model.channels), false);
    model.channelVolume.assign(static_cast<std::size_t>(model.channels), 64);
    return model;
}

// Builds a phrase such as: it is an XM module, "Song" (its format name, 8 channels), not a MOD
// module. An empty title is left out, and an empty format name is replaced by the short name.
std::string DescribeOtherModule(const ModuleModel& model) {
    const std::string_view name = FormatShortName(model.format);
    // The article follows how the name is spoken: MOD is said as a word and takes "a", while XM,
    // S3M and IT are spelled out and take "an".
    std::string text = std::string(name == "MOD" ? "a " : "an ") + std::string(name) + " module";
    if (!model.title.empty()) text += ", \"" + model.title + "\"";
    text += " (" + (model.formatName.empty() ? std::string(name) : model.formatName) + ", " + std::to_string(model.channels) +
            (model.channels == 1 ? " channel" : " channels") + ")";
    return "it is " + text + ", not a MOD module";
}

// Like the other failure texts it starts in lower case with "it", so a caller can set it after
// words of its own. The name is used as given, even if empty.
std::string DescribeOtherFormat(const std::string& formatName) {
    return "it is a module of another format (" + formatName + "), not a MOD module";
}

// Used when none of the tests in IdentifyModule claimed the file. If a format is added to the
// reader, the list in this text has to follow.
std::string DescribeNotAModule() {
    return "it is not a module: its content is none of the formats Vantrel reads (MOD, XM, S3M, IT) nor another tracker's";
}

}  // namespace core
