/*
 * Ties the named effects to the letters each format writes for them, and turns slide parameters as
 * S3M and IT files write them into named commands. One constant table holds the names and letters;
 * the lookups search it by effect and return views of string literals, which stay valid for the
 * whole run. The slide functions split a byte into its two nibbles and let the first matching test
 * decide, so the order of their tests is part of the rule. Nothing here keeps state between calls.
 */
#include "core/module/module_model.h"

#include <algorithm>
#include <iterator>

namespace core {

namespace {

// One row per named effect: its name and the letters each format writes for it, in the effect
// column (MOD, XM, S3M, IT) and in the volume column (XM, IT). The volume columns' letters are
// MilkyTracker's for XM (FastTracker 2 draws arrows for some) and Impulse Tracker's for IT.
struct EffectRow {
    // The rows below are filled by position, and the strings all have one type: swapping two of
    // these fields would compile and silently give one format the letters of another.
    Effect effect;
    std::string_view name;
    std::string_view mod, xm, s3m, it, xmVolume, itVolume;
};

// An empty string means that the format has no such effect in that column. Rows are found by their
// `effect`, so their order is free except that None must stay first, as RowOf falls back to it. A
// new enum value needs a row here, or it will be reported as "no effect". Letters need not be
// unique: "Fxx" stands for both speed and tempo in a MOD or XM, so the table cannot be used to
// turn letters back into an effect.
constexpr EffectRow kEffects[] = {
    {Effect::None, "no effect", "", "", "", "", "", ""},
    {Effect::Arpeggio, "arpeggio", "0xy", "0xy", "Jxy", "Jxy", "", ""},
    {Effect::PortamentoUp, "portamento up", "1xx", "1xx", "Fxx", "Fxx", "", "Fx"},
    {Effect::PortamentoDown, "portamento down", "2xx", "2xx", "Exx", "Exx", "", "Ex"},
    {Effect::FinePortamentoUp, "fine portamento up", "E1x", "E1x", "FFx", "FFx", "", ""},
    {Effect::FinePortamentoDown, "fine portamento down", "E2x", "E2x", "EFx", "EFx", "", ""},
    {Effect::ExtraFinePortamentoUp, "extra fine portamento up", "", "X1x", "FEx", "FEx", "", ""},
    {Effect::ExtraFinePortamentoDown, "extra fine portamento down", "", "X2x", "EEx", "EEx", "", ""},
    {Effect::TonePortamento, "tone portamento", "3xx", "3xx", "Gxx", "Gxx", "Mx", "Gx"},
    {Effect::TonePortamentoVolumeSlide, "tone portamento and volume slide", "5xy", "5xy", "Lxy", "Lxy", "", ""},
    {Effect::Vibrato, "vibrato", "4xy", "4xy", "Hxy", "Hxy", "Vx", "Hx"},
    {Effect::FineVibrato, "fine vibrato", "", "", "Uxy", "Uxy", "", ""},
    {Effect::VibratoVolumeSlide, "vibrato and volume slide", "6xy", "6xy", "Kxy", "Kxy", "", ""},
    {Effect::Tremolo, "tremolo", "7xy", "7xy", "Rxy", "Rxy", "", ""},
    {Effect::Tremor, "tremor", "", "Txy", "Ixy", "Ixy", "", ""},
    {Effect::Panbrello, "panbrello", "", "", "", "Yxy", "", ""},
    {Effect::SetVibratoWaveform, "vibrato waveform", "E4x", "E4x", "S3x", "S3x", "", ""},
    {Effect::SetTremoloWaveform, "tremolo waveform", "E7x", "E7x", "S4x", "S4x", "", ""},
    {Effect::SetPanbrelloWaveform, "panbrello waveform", "", "", "", "S5x", "", ""},
    {Effect::Glissando, "glissando", "E3x", "E3x", "S1x", "S1x", "", ""},
    {Effect::SetFinetune, "set finetune", "E5x", "E5x", "S2x", "", "", ""},
    {Effect::SetVolume, "set volume", "Cxx", "Cxx", "", "", "vxx", "vxx"},
    {Effect::VolumeSlide, "volume slide", "Axy", "Axy", "Dxy", "Dxy", "+x/-x", "Cx/Dx"},
    {Effect::FineVolumeSlideUp, "fine volume slide up", "EAx", "EAx", "DxF", "DxF", "Ux", "Ax"},
    {Effect::FineVolumeSlideDown, "fine volume slide down", "EBx", "EBx", "DFx", "DFx", "Dx", "Bx"},
    {Effect::ChannelVolume, "channel volume", "", "", "", "Mxx", "", ""},
    {Effect::ChannelVolumeSlide, "channel volume slide", "", "", "", "Nxy", "", ""},
    {Effect::GlobalVolume, "global volume", "", "Gxx", "Vxx", "Vxx", "", ""},
    {Effect::GlobalVolumeSlide, "global volume slide", "", "Hxy", "", "Wxy", "", ""},
    {Effect::SetPanning, "set panning", "8xx", "8xx", "Xxx", "Xxx", "Px", "pxx"},
    {Effect::PanningSlide, "panning slide", "", "Pxy", "", "Pxy", "Lx/Rx", ""},
    {Effect::Surround, "surround", "8A4", "", "XA4", "S9x", "", ""},
    {Effect::SampleOffset, "sample offset", "9xx", "9xx", "Oxx", "Oxx", "", ""},
    {Effect::SampleOffsetHigh, "high sample offset", "", "", "", "SAx", "", ""},
    {Effect::Retrigger, "retrigger", "E9x", "E9x", "", "", "", ""},
    {Effect::MultiRetrigger, "retrigger with volume change", "", "Rxy", "Qxy", "Qxy", "", ""},
    {Effect::NoteCut, "note cut", "ECx", "ECx", "SCx", "SCx", "", ""},
    {Effect::NoteDelay, "note delay", "EDx", "EDx", "SDx", "SDx", "", ""},
    {Effect::KeyOff, "key off", "", "Kxx", "", "", "", ""},
    {Effect::SetEnvelopePosition, "envelope position", "", "Lxx", "", "", "", ""},
    {Effect::InstrumentControl, "instrument control", "", "", "", "S7x", "", ""},
    {Effect::SetSpeed, "set speed", "Fxx", "Fxx", "Axx", "Axx", "", ""},
    {Effect::SetTempo, "set tempo", "Fxx", "Fxx", "Txx", "Txx", "", ""},
    {Effect::TempoSlideDown, "tempo slide down", "", "", "", "T0x", "", ""},
    {Effect::TempoSlideUp, "tempo slide up", "", "", "", "T1x", "", ""},
    {Effect::PositionJump, "position jump", "Bxx", "Bxx", "Bxx", "Bxx", "", ""},
    {Effect::PatternBreak, "pattern break", "Dxx", "Dxx", "Cxx", "Cxx", "", ""},
    {Effect::PatternLoop, "pattern loop", "E6x", "E6x", "SBx", "SBx", "", ""},
    {Effect::PatternDelay, "pattern delay", "EEx", "EEx", "SEx", "SEx", "", ""},
    {Effect::FinePatternDelay, "fine pattern delay", "", "", "", "S6x", "", ""},
    {Effect::AmigaFilter, "Amiga filter", "E0x", "E0x", "S0x", "S0x", "", ""},
    {Effect::InvertLoop, "invert loop", "EFx", "EFx", "SFx", "", "", ""},
    {Effect::FilterCutoff, "filter cutoff", "", "", "", "Zxx", "", ""},
    {Effect::FilterResonance, "filter resonance", "", "", "", "Z8x", "", ""},
    {Effect::Unnamed, "an effect without a name", "", "", "", "", "", ""},
};

// A linear search that gives the None row for an effect without a row, so callers can use the
// result without a check. The reference points into the constant table and never dangles.
const EffectRow& RowOf(Effect effect) {
    const auto row = std::find_if(std::begin(kEffects), std::end(kEffects),
                                  [effect](const EffectRow& r) { return r.effect == effect; });
    return row != std::end(kEffects) ? *row : kEffects[0];
}

}  // namespace

std::string_view FormatShortName(TrackerFormat format) {
    switch (format) {
        case TrackerFormat::Mod: return "MOD";
        case TrackerFormat::Xm: return "XM";
        case TrackerFormat::S3m: return "S3M";
        case TrackerFormat::It: return "IT";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so that a
    // compiler can warn when a new format is not handled.
    return "MOD";
}

// The volume column is settled first, because its letters differ from the effect column's:
// VolumeSlide in an XM is "+x/-x" there but "Axy" in the effect column. A MOD gets an empty string
// for every volume-column request.
std::string_view CommandLetters(TrackerFormat format, Column column, Effect effect) {
    const EffectRow& row = RowOf(effect);
    if (column == Column::Volume) {
        if (format == TrackerFormat::Xm) return row.xmVolume;
        if (format == TrackerFormat::It) return row.itVolume;
        // The table has no volume field for S3M, whose volume column holds a plain volume here and
        // no other command. The same effect asked for in an S3M's effect column gives an empty
        // string.
        if (format == TrackerFormat::S3m && effect == Effect::SetVolume) return "vxx";
        return "";
    }
    switch (format) {
        case TrackerFormat::Mod: return row.mod;
        case TrackerFormat::Xm: return row.xm;
        case TrackerFormat::S3m: return row.s3m;
        case TrackerFormat::It: return row.it;
    }
    return "";
}

std::string_view EffectName(Effect effect) { return RowOf(effect).name; }

// Sorts the byte by its nibbles: 0x3F is a fine slide up by 3, 0xF3 a fine slide down by 3, and
// 0x40 a plain slide with the byte kept whole. Bits above the low eight are dropped.
Command S3mVolumeSlide(int parameter) {
    // The cast is needed because braces do not allow an int to narrow to a byte; the values passed
    // are within 0..255.
    const auto command = [](Effect effect, int value) { return Command{effect, static_cast<std::uint8_t>(value)}; };
    const int x = (parameter >> 4) & 0xF;
    const int y = parameter & 0xF;
    // This test comes before the one for down, so 0xFF is a fine slide up by 15. The nonzero
    // condition leaves 0x0F to the last line as a plain slide down by 15, and the one below does
    // the same for 0xF0, up by 15.
    if (y == 0xF && x != 0) return command(Effect::FineVolumeSlideUp, x);
    if (x == 0xF && y != 0) return command(Effect::FineVolumeSlideDown, y);
    return command(Effect::VolumeSlide, parameter & 0xFF);
}

// The high nibble alone picks the kind, and `up` only the direction. 0xF3 gives a fine slide of 3
// and 0xE3 an extra fine one of 3, with the marker nibble removed; 0xDF is the largest plain slide
// and keeps its full value of 223. A zero amount keeps its kind: 0xF0 is still a fine slide, with
// parameter 0.
Command S3mPortamento(bool up, int parameter) {
    const auto command = [](Effect effect, int value) { return Command{effect, static_cast<std::uint8_t>(value)}; };
    const int x = (parameter >> 4) & 0xF;
    const int y = parameter & 0xF;
    if (x == 0xF) return command(up ? Effect::FinePortamentoUp : Effect::FinePortamentoDown, y);
    if (x == 0xE) return command(up ? Effect::ExtraFinePortamentoUp : Effect::ExtraFinePortamentoDown, y);
    return command(up ? Effect::PortamentoUp : Effect::PortamentoDown, parameter & 0xFF);
}

// Both the order and the pattern number it names are checked. With orders {0, -1, 2} and two
// patterns, order 0 gives the first pattern, order 1 is a skip and gives nullptr, and so does
// order 2, since pattern 2 does not exist. Callers must test the result. The pointer leads into
// `patterns` and is valid only until that vector is changed or the model is destroyed.
const Pattern* ModuleModel::PatternAtOrder(int order) const {
    if (order < 0 || order >= static_cast<int>(orders.size())) return nullptr;
    const int pattern = orders[static_cast<std::size_t>(order)];
    // kSkipOrder is negative, so this range check also catches skip orders without naming them.
    if (pattern < 0 || pattern >= static_cast<int>(patterns.size())) return nullptr;
    return &patterns[static_cast<std::size_t>(pattern)];
}

}  // namespace core
