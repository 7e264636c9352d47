/*
 * Checks how ProTracker effects are read from a cell's digits and turned into TIC-80 commands.
 * ReadModEffect splits the digits into an effect and its parameter; MapEffect takes that together
 * with the channel's context (speed, tempo, periods, vibrato) and gives the TIC-80 command and any
 * change to the note. SlidPeriod, PitchOffsetFor and TremoloVolume are tested by themselves for
 * the arithmetic of pitch and volume. Pitch is counted in Amiga periods, where a smaller period is
 * a higher note.
 */
#include "core/cart/mod_effects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::ModEffect;
using core::TicCommand;

TEST(ModEffects, ReadsTheFilesDigitsAsProTrackerMeansThem) {
    // The parameter helps to choose the effect in three places: 000 is no effect while 037 is an
    // arpeggio, F1F is still a speed while F20 is a tempo, and under E the high digit picks the
    // effect and leaves the low one as its parameter.
    const struct {
        int effect;
        int parameter;
        ModEffect expected;
        int y;
        const char* kind;
    } cases[] = {
        {0x0, 0x00, ModEffect::None, 0, ""},
        {0x0, 0x37, ModEffect::Arpeggio, 7, "0xy arpeggio"},
        {0x3, 0x20, ModEffect::TonePortamento, 0, "3xx tone portamento"},
        {0x5, 0x04, ModEffect::TonePortamentoVolumeSlide, 4, "5xy tone portamento with volume slide"},
        {0xA, 0x0F, ModEffect::VolumeSlide, 15, "Axy volume slide"},
        {0xC, 0x40, ModEffect::SetVolume, 0, "Cxx volume"},
        {0xF, 0x00, ModEffect::None, 0, ""},
        {0xF, 0x1F, ModEffect::SetSpeed, 15, "Fxx speed"},
        {0xF, 0x20, ModEffect::SetTempo, 0, "Fxx tempo"},
        {0xE, 0x0F, ModEffect::Filter, 15, "E0x filter"},
        {0xE, 0xA3, ModEffect::FineVolumeUp, 3, "EAx fine volume slide up"},
        {0xE, 0xB3, ModEffect::FineVolumeDown, 3, "EBx fine volume slide down"},
        {0xE, 0xC0, ModEffect::NoteCut, 0, "ECx note cut"},
        {0xE, 0xD2, ModEffect::NoteDelay, 2, "EDx note delay"},
        {0xE, 0xFF, ModEffect::InvertLoop, 15, "EFx invert loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const core::ModCommand command = core::ReadModEffect(c.effect, c.parameter);
        EXPECT_EQ(command.effect, c.expected);
        EXPECT_EQ(command.y, c.y);
        EXPECT_EQ(std::string(core::KindOf(command.effect)), c.kind);
        if (c.effect == 0xE) {
            EXPECT_EQ(command.parameter, c.parameter & 0xF) << "the Ex parameter is its last digit";
        }
    }
}

TEST(ModEffects, EachEffectBecomesItsTicEightyCommand) {
    // A note at period 428 (259 Hz, which TIC-80 plays as its C at 262 Hz) after one at 214, at
    // speed 6 and 125 BPM.
    const core::EffectContext onNote{.speed = 6, .tempo = 125, .noteStarts = true, .previousPeriod = 214, .period = 428,
                                     .frequency = 259, .portamentoSpeed = 0x20, .vibratoSpeed = 4, .vibratoDepth = 4,
                                     .pitchScale = 262.0 * 428, .noteFrequency = 262};
    // The same context on a row that starts no note: 320 then gives no command, while 604 goes on
    // with the vibrato speed and depth the context holds.
    core::EffectContext noNote = onNote;
    noNote.noteStarts = false;
    // TIC-80 runs 60 ticks a second and a module at 125 BPM runs 50, so the 3 ticks of ED3 are
    // 3.6, rounded to 4. A Pitch value is 128 plus the offset in Hz: E13 moves the period to 425,
    // 262 x 428 / 425 = 263.8 Hz, which is +2.
    const struct {
        const char* name;
        int effect;
        int parameter;
        core::EffectContext context;
        TicCommand command;
        int value;
        bool held;
        core::NoteChange note;
        core::EffectRole role;
    } cases[] = {
        {"037: C 3 7", 0x0, 0x37, onNote, TicCommand::Chord, 0x37, true, core::NoteChange::None, core::EffectRole::Mapped},
        {"320 on a note: S of 10 ticks", 0x3, 0x20, onNote, TicCommand::Slide, 10, true, core::NoteChange::None,
         core::EffectRole::Mapped},
        {"320 without a note: nothing", 0x3, 0x20, noNote, TicCommand::None, 0, false, core::NoteChange::None,
         core::EffectRole::Mapped},
        {"444: V 12 5", 0x4, 0x44, onNote, TicCommand::Vibrato, 0xC5, true, core::NoteChange::None, core::EffectRole::Mapped},
        {"604 goes on with the vibrato", 0x6, 0x04, noNote, TicCommand::Vibrato, 0xC5, true, core::NoteChange::None,
         core::EffectRole::Mapped},
        {"ED3: the note 4 TIC-80 ticks late", 0xE, 0xD3, onNote, TicCommand::None, 4, false, core::NoteChange::Late,
         core::EffectRole::Mapped},
        {"ED0: no delay", 0xE, 0xD0, onNote, TicCommand::None, 0, false, core::NoteChange::None, core::EffectRole::Mapped},
        {"EC0: a note-off", 0xE, 0xC0, onNote, TicCommand::None, 0, false, core::NoteChange::Off, core::EffectRole::Mapped},
        {"EC3: a note-off on the next row", 0xE, 0xC3, onNote, TicCommand::None, 0, false, core::NoteChange::OffNextRow,
         core::EffectRole::Mapped},
        {"EC7 past the row: nothing", 0xE, 0xC7, onNote, TicCommand::None, 0, false, core::NoteChange::None,
         core::EffectRole::Mapped},
        {"C20: M comes from the volume", 0xC, 0x20, onNote, TicCommand::None, 0, false, core::NoteChange::None,
         core::EffectRole::Mapped},
        // 262 x 428 / 423 = 265.1 Hz: P +3 at the row's average, 2.5 of its 5 slide ticks in.
        {"102: P at the row's average pitch", 0x1, 0x02, onNote, TicCommand::Pitch, 128 + 3, true, core::NoteChange::None,
         core::EffectRole::Mapped},
        {"202: P the other way", 0x2, 0x02, onNote, TicCommand::Pitch, 128 - 3, true, core::NoteChange::None,
         core::EffectRole::Mapped},
        {"E13: once, at the row's start (period 425)", 0xE, 0x13, onNote, TicCommand::Pitch, 128 + 2, true,
         core::NoteChange::None, core::EffectRole::Mapped},
        {"E23", 0xE, 0x23, onNote, TicCommand::Pitch, 128 - 2, true, core::NoteChange::None, core::EffectRole::Mapped},
        {"1FF past P's reach: its edge", 0x1, 0xFF, onNote, TicCommand::Pitch, 255, true, core::NoteChange::None,
         core::EffectRole::Mapped},
        {"9xx: the note's SFX says it", 0x9, 0x10, onNote, TicCommand::None, 0, false, core::NoteChange::None,
         core::EffectRole::Mapped},
        {"8xx dropped", 0x8, 0x80, onNote, TicCommand::None, 0, false, core::NoteChange::None, core::EffectRole::Dropped},
        {"Bxx follows the flow", 0xB, 0x01, onNote, TicCommand::None, 0, false, core::NoteChange::None, core::EffectRole::Flow},
        {"EE2 follows the flow", 0xE, 0xE2, onNote, TicCommand::None, 0, false, core::NoteChange::None, core::EffectRole::Flow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ModCommand command = core::ReadModEffect(c.effect, c.parameter);
        const core::TicEffect mapped = core::MapEffect(command, c.context);
        EXPECT_EQ(mapped.command, c.command);
        // For a late note the command is None and the value carries the delay in TIC-80 ticks.
        EXPECT_EQ(mapped.value, c.value);
        EXPECT_EQ(mapped.held, c.held);
        EXPECT_EQ(mapped.note, c.note);
        // The role comes from the effect's own entry, not from MapEffect. A dropped effect and one
        // that belongs to the flow map to the same empty result, and the role is what tells them
        // apart.
        EXPECT_EQ(core::EntryOf(command.effect).role, c.role);
    }
}

}  // namespace

TEST(ModEffects, SlidesMoveThePeriodOnTheirTicks) {
    // The slide ticks count for 1xx and 2xx, so 103 gives 428 - 5 x 3 = 413. E1x and E2x move the
    // period once whatever the count, even at 0, where E24 gives 432. Slides stop at 113 going up
    // and at 856 going down.
    const struct {
        const char* name;
        int effect;
        int parameter;
        int slideTicks;
        int period;
    } cases[] = {
        {"103 after 5 ticks", 0x1, 0x03, 5, 428 - 15}, {"203 after 5 ticks", 0x2, 0x03, 5, 428 + 15},
        {"103 before its first slide tick", 0x1, 0x03, 0, 428}, {"E14 once", 0xE, 0x14, 5, 424},
        {"E24 at the row's start", 0xE, 0x24, 0, 432},       {"1FF stops at period 113", 0x1, 0xFF, 5, 113},
        {"2FF stops at 856", 0x2, 0xFF, 20, 856},           {"A01 leaves it", 0xA, 0x01, 5, 428},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::SlidPeriod(core::ReadModEffect(c.effect, c.parameter), 428, c.slideTicks), c.period);
    }
    // A period already beyond the upper end stays where it is and is not pulled back to 113.
    // Downwards the slide works as usual: 100 + 5 x 4 = 120.
    EXPECT_EQ(core::SlidPeriod(core::ReadModEffect(0x1, 0x04), 100, 5), 100) << "past 113 already: no further up";
    EXPECT_EQ(core::SlidPeriod(core::ReadModEffect(0x2, 0x04), 100, 5), 120) << "but down as far as it goes";
}

TEST(ModEffects, FinePitchFollowsThePeriodWithinItsReach) {
    // The offset is the distance in Hz from the note's 262, kept within -128 to 127. Period 214 is
    // an octave up, 524 Hz or +262, so the offset stops at 127 and `reached` is false.
    const struct {
        int period;
        int offset;
        bool reached;
    } cases[] = {
        {428, 0, true}, {214, 127, false}, {856, -128, false}, {400, 18, true}, {460, -18, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        // 262 Hz standing for period 428: 262 x 428 / 400 = 280.3, 262 x 428 / 460 = 243.8
        const core::FinePitch pitch = core::PitchOffsetFor(c.period, 262.0 * 428, 262);
        EXPECT_EQ(pitch.offset, c.offset);
        EXPECT_EQ(pitch.reached, c.reached);
    }
}

TEST(ModEffects, TremoloSwingsAroundTheVolume) {
    // The swing is a sine value of up to 255, times depth / 64, with the fraction dropped before
    // it is added or taken away: 255 x 8 / 64 is 31, which gives 63 and 1. Positions repeat after
    // 64, so 80 equals 16, and the second half swings down. The result stays within 0 to 64: 60 +
    // 59 is heard as 64, and 4 - 59 as 0.
    const struct {
        int volume;
        int position;
        int depth;
        int heard;
    } cases[] = {
        {32, 0, 8, 32}, {32, 16, 8, 32 + 255 * 8 / 64}, {32, 48, 8, 32 - 255 * 8 / 64}, {32, 64 + 16, 8, 32 + 31},
        {60, 16, 15, 64}, {4, 48, 15, 0}, {32, 8, 4, 32 + 180 * 4 / 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(core::TremoloVolume(c.volume, c.position, c.depth), c.heard);
    }
}
