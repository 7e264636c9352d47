#include "core/cart/mod_effects.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace core {

namespace {

int Clamp(long value, int low, int high) { return static_cast<int>(std::clamp<long>(value, low, high)); }

constexpr int kLowestPeriod = 113;
constexpr int kHighestPeriod = 856;

TicEffect Nothing(const ModCommand&, const EffectContext&) { return {}; }

// 0xy: C x y, the chord TIC-80 cycles through on every tick, as the module does.
TicEffect Chord(const ModCommand& command, const EffectContext&) {
    return {.command = TicCommand::Chord, .value = command.parameter, .held = true};
}

// 3xx, 5xy: S on the note the module slides to, as long as the module's slide. The module moves
// the period by the speed on every tick but a row's first, so a slide of n ticks lasts
// n x speed / (speed - 1) module ticks. Without a note to slide from, nothing.
TicEffect Slide(const ModCommand&, const EffectContext& context) {
    if (!context.noteStarts || context.previousPeriod <= 0 || context.portamentoSpeed <= 0) return {};
    const double slideTicks = std::ceil(std::abs(context.period - context.previousPeriod) / double(context.portamentoSpeed));
    const double moduleTicks = context.speed > 1 ? slideTicks * context.speed / (context.speed - 1) : slideTicks;
    return {.command = TicCommand::Slide, .value = Clamp(std::lround(TicTicks(moduleTicks, context.tempo)), 1, 255), .held = true};
}

// 4xy, 6xy: V of the module's speed and depth. One cycle is 64 / speed steps, one step on every
// tick but a row's first; TIC-80's period X is a cycle of 2X ticks. The depth moves the period by
// about 2 x depth, which is a frequency swing of f x 2 x depth / period, and TIC-80's Y is that
// swing in Hz.
TicEffect Vibrato(const ModCommand&, const EffectContext& context) {
    if (context.vibratoSpeed <= 0 || context.vibratoDepth <= 0 || context.period <= 0) return {};
    const double stepTicks = context.speed > 1 ? context.speed / double(context.speed - 1) : 1.0;
    const double cycle = TicTicks(64.0 / context.vibratoSpeed * stepTicks, context.tempo);
    const int period = Clamp(std::lround(cycle / 2), 1, 15);
    const int depth = Clamp(std::lround(context.frequency * 2 * context.vibratoDepth / context.period), 1, 15);
    return {.command = TicCommand::Vibrato, .value = period << 4 | depth, .held = true};
}

// 1xx, 2xx, E1x, E2x: P steps. TIC-80's S slides only from the note before to a row's new note,
// and starts that note's SFX again, while the module's slide bends the note that plays; P moves
// the note TIC-80 plays by whole hertz, held until the next P. So each row of a slide gets P at
// the pitch the module's row has on average ((speed - 1) / 2 slide ticks in, as its ticks hold
// 0 to speed - 1 of them): a step is then off by at most half a row's slide either way, where one
// aimed at the row's end would arrive a whole row's slide early. The rows after the slide keep
// the pitch it reached (the encoder holds P there), and the next note is in tune again. Past P's
// reach (-128..127 Hz: from C of octave 4, 262 Hz, about 7 semitones up and 11 down, more at
// lower notes) the step stops at its edge, marked approximate; the encoder glides on from there
// where the sound holds (SlideThePitch).
TicEffect Portamento(const ModCommand& command, const EffectContext& context) {
    if (context.period <= 0 || !(context.pitchScale > 0) || context.noteFrequency <= 0) return {};
    const int middle = SlidPeriod(command, context.period, AverageSlideTicks(context.speed));
    const FinePitch pitch = PitchOffsetFor(middle, context.pitchScale, context.noteFrequency);
    return {.command = TicCommand::Pitch, .value = kPitchZero + pitch.offset, .held = true, .approximate = !pitch.reached};
}

// EDx: the note x module ticks into its row, in TIC-80 ticks. Not as D: TIC-80's D holds a row
// back until the engine's next row, where it plays in place of that row, so with a row of the
// module on each row of TIC-80 a D note would sound a whole row late and take the next row's
// note away. The row encoder starts the note with a copy of its SFX whose first steps are silent.
TicEffect Delay(const ModCommand& command, const EffectContext& context) {
    if (command.y == 0) return {};
    return {.value = Clamp(std::lround(TicTicks(command.y, context.tempo)), 1, 255), .note = NoteChange::Late};
}

// ECx: a note-off; a cut inside the row lands on the next row.
TicEffect Cut(const ModCommand& command, const EffectContext& context) {
    if (command.y == 0) return {.note = NoteChange::Off};
    return {.note = command.y < context.speed ? NoteChange::OffNextRow : NoteChange::None};
}

using VC = VolumeChange;
using Role = EffectRole;

constexpr EffectEntry kEffects[] = {
    {ModEffect::None, "", Role::Mapped, VC::None, Nothing},
    {ModEffect::Arpeggio, "0xy arpeggio", Role::Mapped, VC::None, Chord},
    {ModEffect::PortamentoUp, "1xx portamento up", Role::Mapped, VC::None, Portamento},
    {ModEffect::PortamentoDown, "2xx portamento down", Role::Mapped, VC::None, Portamento},
    {ModEffect::TonePortamento, "3xx tone portamento", Role::Mapped, VC::None, Slide},
    {ModEffect::Vibrato, "4xy vibrato", Role::Mapped, VC::None, Vibrato},
    {ModEffect::TonePortamentoVolumeSlide, "5xy tone portamento with volume slide", Role::Mapped, VC::SlideByTick, Slide},
    {ModEffect::VibratoVolumeSlide, "6xy vibrato with volume slide", Role::Mapped, VC::SlideByTick, Vibrato},
    {ModEffect::Tremolo, "7xy tremolo", Role::Mapped, VC::Tremolo, Nothing},
    {ModEffect::Panning, "8xx panning", Role::Dropped, VC::None, Nothing},
    {ModEffect::SampleOffset, "9xx sample offset", Role::Mapped, VC::None, Nothing},
    {ModEffect::VolumeSlide, "Axy volume slide", Role::Mapped, VC::SlideByTick, Nothing},
    {ModEffect::PositionJump, "Bxx position jump", Role::Flow, VC::None, Nothing},
    {ModEffect::SetVolume, "Cxx volume", Role::Mapped, VC::Set, Nothing},
    {ModEffect::PatternBreak, "Dxx pattern break", Role::Flow, VC::None, Nothing},
    {ModEffect::SetSpeed, "Fxx speed", Role::Flow, VC::None, Nothing},
    {ModEffect::SetTempo, "Fxx tempo", Role::Flow, VC::None, Nothing},
    {ModEffect::Filter, "E0x filter", Role::Dropped, VC::None, Nothing},
    {ModEffect::FinePortamentoUp, "E1x fine portamento up", Role::Mapped, VC::None, Portamento},
    {ModEffect::FinePortamentoDown, "E2x fine portamento down", Role::Mapped, VC::None, Portamento},
    {ModEffect::Glissando, "E3x glissando", Role::Dropped, VC::None, Nothing},
    {ModEffect::VibratoWaveform, "E4x vibrato waveform", Role::Dropped, VC::None, Nothing},
    {ModEffect::Finetune, "E5x finetune", Role::Dropped, VC::None, Nothing},
    {ModEffect::PatternLoop, "E6x pattern loop", Role::Flow, VC::None, Nothing},
    {ModEffect::TremoloWaveform, "E7x tremolo waveform", Role::Dropped, VC::None, Nothing},
    {ModEffect::CoarsePanning, "E8x", Role::Dropped, VC::None, Nothing},
    {ModEffect::Retrigger, "E9x retrigger", Role::Mapped, VC::None, Nothing},
    {ModEffect::FineVolumeUp, "EAx fine volume slide up", Role::Mapped, VC::StepUp, Nothing},
    {ModEffect::FineVolumeDown, "EBx fine volume slide down", Role::Mapped, VC::StepDown, Nothing},
    {ModEffect::NoteCut, "ECx note cut", Role::Mapped, VC::Cut, Cut},
    {ModEffect::NoteDelay, "EDx note delay", Role::Mapped, VC::None, Delay},
    {ModEffect::PatternDelay, "EEx pattern delay", Role::Flow, VC::None, Nothing},
    {ModEffect::InvertLoop, "EFx invert loop", Role::Dropped, VC::None, Nothing},
};

constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < std::size(kEffects); ++i)
        if (static_cast<std::size_t>(kEffects[i].effect) != i) return false;
    return true;
}
static_assert(InEnumOrder(), "the table lists every ModEffect once, in the enum's order");

// The row's one command slot, the first claim here first.
struct SlotRank {
    SlotClaim claim;
    const char* name;
};

constexpr SlotRank kSlotRanks[] = {
    {SlotClaim::SlideOnNote, "S on a note"},
    {SlotClaim::GlideSlide, "S of a glide past P's reach"},
    {SlotClaim::ClearChordOnNote, "C cleared on a note"},
    {SlotClaim::PitchOffAtStart, "P off by more than a quarter semitone where the row starts"},
    {SlotClaim::VolumeFarOff, "M off by more than 2 of 15"},
    {SlotClaim::NotKnownOnNote, "S or P set on a note the song reaches with them held one way in only"},
    {SlotClaim::PitchFarOff, "P of a slide off by more than a quarter semitone"},
    {SlotClaim::Chord, "C"},
    {SlotClaim::Vibrato, "V"},
    {SlotClaim::ClearChord, "C cleared"},
    {SlotClaim::ClearVibrato, "V cleared"},
    {SlotClaim::VolumeNear, "M off by 2 of 15 or less"},
    {SlotClaim::PitchNear, "P off by a quarter semitone or less"},
    {SlotClaim::ClearFinishedSlide, "S cleared after its slide"},
    {SlotClaim::Pan, "M for the pan"},
    {SlotClaim::VolumeIntoPattern, "M carried into a pattern"},
    {SlotClaim::VolumeOnNote, "M on a note at its level"},
    {SlotClaim::VibratoAgain, "V again where the module's vibrato starts rising"},
};

constexpr std::size_t kSlotClaims = std::size(kSlotRanks);

// Each claim's place in kSlotRanks.
constexpr std::array<int, kSlotClaims> kRankOfClaim = [] {
    std::array<int, kSlotClaims> ranks{};
    ranks.fill(-1);
    for (std::size_t i = 0; i < kSlotClaims; ++i) ranks[static_cast<std::size_t>(kSlotRanks[i].claim)] = static_cast<int>(i);
    return ranks;
}();

constexpr bool EveryClaimRanked() {
    for (const int rank : kRankOfClaim)
        if (rank < 0) return false;
    return true;
}
static_assert(EveryClaimRanked(), "the ranks list every SlotClaim once");

}  // namespace

ModCommand ReadModEffect(int effect, int parameter) {
    static constexpr std::array<ModEffect, 16> kMain = {
        ModEffect::Arpeggio, ModEffect::PortamentoUp, ModEffect::PortamentoDown, ModEffect::TonePortamento,
        ModEffect::Vibrato, ModEffect::TonePortamentoVolumeSlide, ModEffect::VibratoVolumeSlide, ModEffect::Tremolo,
        ModEffect::Panning, ModEffect::SampleOffset, ModEffect::VolumeSlide, ModEffect::PositionJump,
        ModEffect::SetVolume, ModEffect::PatternBreak, ModEffect::None, ModEffect::SetSpeed};
    static constexpr std::array<ModEffect, 16> kExtended = {
        ModEffect::Filter, ModEffect::FinePortamentoUp, ModEffect::FinePortamentoDown, ModEffect::Glissando,
        ModEffect::VibratoWaveform, ModEffect::Finetune, ModEffect::PatternLoop, ModEffect::TremoloWaveform,
        ModEffect::CoarsePanning, ModEffect::Retrigger, ModEffect::FineVolumeUp, ModEffect::FineVolumeDown,
        ModEffect::NoteCut, ModEffect::NoteDelay, ModEffect::PatternDelay, ModEffect::InvertLoop};
    effect &= 0xF;
    parameter &= 0xFF;
    if (effect == 0xE) return {kExtended[parameter >> 4], parameter & 0xF, 0, parameter & 0xF};
    ModEffect named = kMain[effect];
    if (effect == 0x0 && parameter == 0) named = ModEffect::None;
    if (effect == 0xF) named = parameter == 0 ? ModEffect::None : parameter < 32 ? ModEffect::SetSpeed : ModEffect::SetTempo;
    return {named, parameter, parameter >> 4, parameter & 0xF};
}

int SlidPeriod(const ModCommand& command, int period, double slideTicks) {
    if (period <= 0) return period;
    long moved = period;
    switch (command.effect) {
    case ModEffect::PortamentoUp: moved -= std::lround(command.parameter * slideTicks); break;
    case ModEffect::PortamentoDown: moved += std::lround(command.parameter * slideTicks); break;
    case ModEffect::FinePortamentoUp: moved -= command.y; break;
    case ModEffect::FinePortamentoDown: moved += command.y; break;
    default: return period;
    }
    // ProTracker keeps a slid period within its three octaves (113..856), as libopenmpt plays a
    // MOD; a note already outside them goes no further that way.
    return Clamp(moved, std::min(kLowestPeriod, period), std::max(kHighestPeriod, period));
}

FinePitch PitchOffsetFor(int period, double pitchScale, int noteFrequency) {
    if (period <= 0 || !(pitchScale > 0) || noteFrequency <= 0) return {};
    const long offset = std::lround(pitchScale / period - noteFrequency);
    const int kept = Clamp(offset, -kPitchZero, kPitchZero - 1);
    return {kept, kept == offset};
}

int TremoloVolume(int volume, int position, int depth) {
    // ProTracker's sine table: half a cycle in 32 steps, 0..255.
    static constexpr std::array<int, 32> kSine = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                                  224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                                  212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
    position &= 63;
    const int swing = kSine[static_cast<std::size_t>(position & 31)] * depth / 64;
    return std::clamp(position < 32 ? volume + swing : volume - swing, 0, 64);
}

const EffectEntry& EntryOf(ModEffect effect) { return kEffects[static_cast<std::size_t>(effect)]; }

int RankOf(SlotClaim claim) { return kRankOfClaim[static_cast<std::size_t>(claim)]; }

const char* NameOf(SlotClaim claim) { return kSlotRanks[static_cast<std::size_t>(RankOf(claim))].name; }

TicEffect MapEffect(const ModCommand& command, const EffectContext& context) {
    return EntryOf(command.effect).map(command, context);
}

}  // namespace core
