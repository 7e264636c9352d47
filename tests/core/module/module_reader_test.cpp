/*
 * Checks that modules of the MOD, XM, S3M and IT formats are read into one common model, and that
 * other files fail with a message that says why. The builders make small files with known fields,
 * Model reads them, and the tests compare orders, cells, instruments, envelopes and samples with
 * values worked out by hand. Effects are checked by tables that put one case on each row and read
 * the rows back in the same order. MODs are also compared with the older image reader, and the
 * files of a shared folder with libopenmpt, when that folder is present.
 */
#include "core/module/module_reader.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "core/cart/samples.h"
#include "core/module/load_module.h"
#include "core/module/pattern_view.h"
#include "support/cells.h"
#include "support/it_builder.h"
#include "support/mod_builder.h"
#include "support/other_formats.h"
#include "support/s3m_builder.h"
#include "support/xm_builder.h"

namespace {

using core::Command;
using core::Effect;

// A failed read is recorded but does not stop the caller, which then gets an empty model. Tests
// must therefore assert that patterns or samples exist before they index them. The message is
// streamed only when the expectation fails, so the missing failure is not dereferenced on success.
core::ModuleModel Model(const std::vector<std::uint8_t>& bytes) {
    const core::ModuleReading reading = core::ReadModuleModel(bytes);
    EXPECT_FALSE(reading.failure) << reading.failure->message;
    return reading.model.value_or(core::ModuleModel{});
}

// Compares commands as text, such as "name 18", so that a failed expectation prints the effect's
// name and number instead of raw bytes.
std::string Text(const Command& command) {
    return std::string(core::EffectName(command.effect)) + " " + std::to_string(command.parameter);
}

// A row of a table of effects: the file's digits and the named effect they stand for.
struct EffectCase {
    int digit;  // the format's effect number (or volume column byte)
    // The parameter byte as the file stores it. Volume column cases leave it at 0, because there
    // the one byte in digit holds both the effect and its amount.
    int parameter;
    Effect effect;
    // The parameter expected in the model, which may differ from the file's. An XM's E with 0x12
    // becomes a fine portamento up of 2, since the high digit went into choosing the effect.
    int converted;
};

test_support::XmSample Ramp(int frames, bool sixteenBit) {
    test_support::XmSample sample{.name = "ramp", .sixteenBit = sixteenBit};
    // Neighbouring frames differ by a fixed step, so a frame read from the wrong place gives a
    // wrong value. The 8-bit ramp stays within a signed byte up to frame 62, where it is 126;
    // longer 16-bit ramps wrap in the cast.
    for (int i = 0; i < frames; ++i) sample.data.push_back(static_cast<std::int16_t>(sixteenBit ? i * 300 - 9000 : i * 3 - 60));
    return sample;
}

}  // namespace

TEST(ModuleReader, ReadsAnXmsFields) {
    test_support::XmInstrument lead{.name = "lead"};
    test_support::XmSample wide = Ramp(40, true);
    // Loop type 2 is a loop that runs forwards and back, which the model shows as the true in its
    // SampleLoop. Start 8 and length 16 become start 8 and end 24, where the end is one past the
    // last frame.
    wide.loopType = 2;
    wide.loopStart = 8;
    wide.loopLength = 16;
    // Twelve semitones up double the 8363 Hz base rate, and a finetune of -64 out of 128 takes off
    // half a semitone. That gives about 16250 Hz, the c5Speed checked below.
    wide.relativeNote = 12;
    wide.finetune = -64;
    wide.volume = 40;
    wide.pan = 200;
    lead.samples = {Ramp(30, false), wide};
    lead.keymap.fill(0);
    // The keymap counts notes from zero and gives sample numbers within the instrument. Notes from
    // 48 up use the second sample, so both sides of the split can be checked.
    for (int note = 48; note < 96; ++note) lead.keymap[static_cast<std::size_t>(note)] = 1;
    // Each XM point is written tick first and value second. The IT builder's nodes further down
    // are the other way round.
    lead.volumePoints = {{0, 64}, {10, 32}, {30, 16}, {50, 0}};
    // The three bits turn the envelope on, give it a sustain point and give it a loop. An XM has a
    // single sustain point, so the model's sustain range begins and ends at point 1.
    lead.volumeType = 1 | 2 | 4;
    lead.sustainPoint = 1;
    lead.loopStart = 1;
    lead.loopEnd = 2;
    lead.fadeout = 0x200;
    lead.vibratoType = 1;
    lead.vibratoSweep = 4;
    lead.vibratoDepth = 5;
    lead.vibratoRate = 6;
    // XM notes count from 1, and the model's key is the note plus 11: 49 becomes 60, the middle
    // key, and 96 becomes 107. Note 97 is no pitch but the key-off, and must come out as an
    // action. A volume byte of 0x30 means 0x30 less 0x10, so 32.
    test_support::XmPattern first{.rows = 32,
                                  .cells = {{.row = 0, .channel = 1, .note = 49, .instrument = 1, .volume = 0x30},
                                            {.row = 5, .channel = 5, .note = 97},
                                            {.row = 31, .channel = 0, .note = 96, .instrument = 1, .effect = 0xF, .parameter = 3}}};
    const core::ModuleModel model = Model(test_support::BuildXm({.title = "Song",
                                                                 .channels = 6,
                                                                 .orders = {1, 0, 1},
                                                                 .restart = 1,
                                                                 .speed = 4,
                                                                 .tempo = 140,
                                                                 .patterns = {test_support::XmPattern{}, first},
                                                                 .instruments = {lead}}));
    EXPECT_EQ(model.format, core::TrackerFormat::Xm);
    EXPECT_NE(model.formatName.find("XM 1.04"), std::string::npos) << model.formatName;
    EXPECT_EQ(model.title, "Song");
    EXPECT_EQ(model.channels, 6);
    EXPECT_EQ(model.orders, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(model.restartOrder, 1);
    EXPECT_EQ(model.initialSpeed, 4);
    EXPECT_EQ(model.initialTempo, 140);
    EXPECT_TRUE(model.linearFrequencies);
    EXPECT_TRUE(model.hasInstruments);
    ASSERT_EQ(model.patterns.size(), 2u);
    // The second pattern is the one with cells. The first is left at its defaults, so reading the
    // wrong index would show up in the row count.
    const core::Pattern& pattern = model.patterns[1];
    EXPECT_EQ(pattern.rows, 32);
    // The third argument is the channel count, which At needs to find a cell, and it must match
    // the model's own. A wrong count would land on another cell.
    const core::Cell& note = pattern.At(0, 1, 6);
    EXPECT_EQ(note.action, core::NoteAction::Play);
    EXPECT_EQ(note.key, core::kMiddleKey);  // an XM's C-4
    EXPECT_EQ(note.instrument, 1);
    EXPECT_EQ(note.volume, (Command{Effect::SetVolume, 32}));
    EXPECT_EQ(pattern.At(5, 5, 6).action, core::NoteAction::Off);
    EXPECT_EQ(pattern.At(31, 0, 6).key, 96 + 11);
    EXPECT_EQ(pattern.At(31, 0, 6).effect, (Command{Effect::SetSpeed, 3}));

    ASSERT_EQ(model.instruments.size(), 1u);
    const core::ModuleInstrument& instrument = model.instruments[0];
    EXPECT_EQ(instrument.name, "lead");
    EXPECT_EQ(instrument.keys[12 + 47].sample, 0);  // XM note 48 (B-3) is key 59
    EXPECT_EQ(instrument.keys[12 + 48].sample, 1);
    const core::Envelope& envelope = instrument.volumeEnvelope;
    EXPECT_TRUE(envelope.enabled);
    ASSERT_EQ(envelope.points.size(), 4u);
    EXPECT_EQ(envelope.points[2].tick, 30);
    EXPECT_EQ(envelope.points[2].value, 16);
    // Both ranges are optional, and the lines below dereference them, so the test has to stop here
    // if either is absent.
    ASSERT_TRUE(envelope.sustain && envelope.loop);
    EXPECT_EQ(envelope.sustain->first, 1);
    EXPECT_EQ(envelope.sustain->last, 1);
    EXPECT_EQ(envelope.loop->first, 1);
    EXPECT_EQ(envelope.loop->last, 2);
    EXPECT_EQ(instrument.fadeout, 0x400);  // 1/65536 a tick: an XM's 1/32768 doubled
    EXPECT_EQ(instrument.vibrato.waveform, 1);
    EXPECT_EQ(instrument.vibrato.sweep, 4);
    EXPECT_EQ(instrument.vibrato.rate, 6);

    ASSERT_EQ(model.samples.size(), 2u);
    const core::Sample& eight = model.samples[0];
    EXPECT_EQ(eight.bits, 8);
    ASSERT_EQ(eight.pcm.size(), 30u);
    // Samples of 8 bits are scaled by 256 to share the 16-bit range. The last frame is 29 times 3
    // less 60, which is 27, and is stored as 6912.
    EXPECT_EQ(eight.pcm[29], (29 * 3 - 60) * 256);  // delta coding undone
    EXPECT_FALSE(eight.loop);
    const core::Sample& sixteen = model.samples[1];
    EXPECT_EQ(sixteen.bits, 16);
    // The file holds 40 frames, but playback never gets past the loop's end at 24, so the 16
    // frames behind it are not kept.
    ASSERT_EQ(sixteen.pcm.size(), 24u);  // up to the loop's end
    EXPECT_EQ(sixteen.pcm[23], 23 * 300 - 9000);
    EXPECT_EQ(sixteen.loop, (core::SampleLoop{8, 24, true}));
    EXPECT_EQ(sixteen.relativeNote, 12);
    EXPECT_EQ(sixteen.finetune, -64);
    EXPECT_NEAR(sixteen.c5Speed, 8363 * 2 * std::exp2(-0.5 / 12), 1);
    EXPECT_EQ(sixteen.defaultVolume, 40);
    EXPECT_EQ(sixteen.globalVolume, 64);
    EXPECT_EQ(sixteen.pan, 200);

    EXPECT_FALSE(Model(test_support::BuildXm({.linear = false})).linearFrequencies);
}

TEST(ModuleReader, ConvertsXmEffectsAndVolumeColumn) {
    // Effects above 15 go on through the alphabet, so 16 is G and 33 is X. Several parameters are
    // converted: D reads its digits as decimal, so 0x12 means row 12; F sets the speed below 0x20
    // and the tempo from there on; global volume is doubled from a scale of 64 to one of 128, so
    // 0x20 becomes 0x40. The finetune digit is centred on 8, so 0xA becomes 2.
    const EffectCase effects[] = {
        {0x0, 0x37, Effect::Arpeggio, 0x37},         {0x1, 0x10, Effect::PortamentoUp, 0x10},
        {0x2, 0x08, Effect::PortamentoDown, 0x08},   {0x3, 0x20, Effect::TonePortamento, 0x20},
        {0x4, 0x46, Effect::Vibrato, 0x46},          {0x5, 0x02, Effect::TonePortamentoVolumeSlide, 0x02},
        {0x6, 0x20, Effect::VibratoVolumeSlide, 0x20}, {0x7, 0x46, Effect::Tremolo, 0x46},
        {0x8, 0x80, Effect::SetPanning, 0x80},       {0x9, 0x10, Effect::SampleOffset, 0x10},
        {0xA, 0x0F, Effect::VolumeSlide, 0x0F},      {0xB, 0x02, Effect::PositionJump, 2},
        {0xC, 0x20, Effect::SetVolume, 0x20},        {0xD, 0x12, Effect::PatternBreak, 12},
        {0xE, 0x12, Effect::FinePortamentoUp, 2},    {0xE, 0x23, Effect::FinePortamentoDown, 3},
        {0xE, 0x5A, Effect::SetFinetune, 2},         {0xE, 0x60, Effect::PatternLoop, 0},
        {0xE, 0x93, Effect::Retrigger, 3},           {0xE, 0xA3, Effect::FineVolumeSlideUp, 3},
        {0xE, 0xB4, Effect::FineVolumeSlideDown, 4}, {0xE, 0xC3, Effect::NoteCut, 3},
        {0xE, 0xD2, Effect::NoteDelay, 2},           {0xE, 0xE4, Effect::PatternDelay, 4},
        {0xF, 0x05, Effect::SetSpeed, 5},            {0xF, 0x80, Effect::SetTempo, 0x80},
        {16, 0x20, Effect::GlobalVolume, 0x40},      {17, 0x12, Effect::GlobalVolumeSlide, 0x12},
        {20, 0x03, Effect::KeyOff, 3},               {21, 0x10, Effect::SetEnvelopePosition, 0x10},
        {25, 0x20, Effect::PanningSlide, 0x20},      {27, 0x35, Effect::MultiRetrigger, 0x35},
        {29, 0x23, Effect::Tremor, 0x23},            {33, 0x12, Effect::ExtraFinePortamentoUp, 2},
        {33, 0x23, Effect::ExtraFinePortamentoDown, 3},
    };
    // The high digit picks the effect and the low digit is its amount, placed where the matching
    // effect column command would have it. Thus 0x65 slides down as 0x05 and 0x75 slides up as
    // 0x50, while 0xA4 sets the vibrato speed as 0x40 and 0xB5 its depth as 0x05. Volumes are
    // offset by 0x10, so 0x50 is the full 64.
    const EffectCase volumes[] = {
        {0x10, 0, Effect::SetVolume, 0},           {0x50, 0, Effect::SetVolume, 64},
        {0x65, 0, Effect::VolumeSlide, 0x05},      {0x75, 0, Effect::VolumeSlide, 0x50},
        {0x83, 0, Effect::FineVolumeSlideDown, 3}, {0x93, 0, Effect::FineVolumeSlideUp, 3},
        {0xA4, 0, Effect::Vibrato, 0x40},          {0xB5, 0, Effect::Vibrato, 0x05},
        {0xC8, 0, Effect::SetPanning, 0x80},       {0xD2, 0, Effect::PanningSlide, 0x20},
        {0xE3, 0, Effect::PanningSlide, 0x03},     {0xF2, 0, Effect::TonePortamento, 0x20},
    };
    test_support::XmPattern pattern;
    int row = 0;
    // The case's index is its row, and the loops that read the cells back count rows the same way.
    // Volume cases use channel 1, so both tables fit into one pattern without sharing a cell.
    for (const EffectCase& c : effects) pattern.cells.push_back({.row = row++, .effect = c.digit, .parameter = c.parameter});
    row = 0;
    for (const EffectCase& c : volumes) pattern.cells.push_back({.row = row++, .channel = 1, .volume = c.digit});
    const core::ModuleModel model = Model(test_support::BuildXm({.patterns = {pattern}}));
    ASSERT_FALSE(model.patterns.empty());
    row = 0;
    for (const EffectCase& c : effects) {
        SCOPED_TRACE(testing::Message() << "effect " << c.digit << " " << c.parameter);
        const Command command = model.patterns[0].At(row++, 0, 4).effect;
        EXPECT_EQ(Text(command), Text({c.effect, static_cast<std::uint8_t>(c.converted)}));
        // A converted effect must also have letters in its own format, or the cell would hold a
        // command that cannot be written out.
        EXPECT_FALSE(core::CommandLetters(core::TrackerFormat::Xm, core::Column::Effect, command.effect).empty());
    }
    row = 0;
    for (const EffectCase& c : volumes) {
        SCOPED_TRACE(testing::Message() << "volume column " << c.digit);
        const Command command = model.patterns[0].At(row++, 1, 4).volume;
        EXPECT_EQ(Text(command), Text({c.effect, static_cast<std::uint8_t>(c.converted)}));
        EXPECT_FALSE(core::CommandLetters(core::TrackerFormat::Xm, core::Column::Volume, command.effect).empty());
    }
}

TEST(ModuleReader, ReadsAnS3msFieldsAndItsOwnTuning) {
    // The loop ends at 20 of 24 frames, so the model should keep 20. The rate of 22050 is not a
    // multiple of the usual 8363, which shows that it is taken from the header.
    test_support::S3mSample loop{.name = "loop", .looped = true, .loopStart = 4, .loopEnd = 20, .volume = 48, .c2Speed = 22050};
    for (int i = 0; i < 24; ++i) loop.data.push_back(static_cast<std::int16_t>(i * 5 - 60));
    test_support::S3mSample wide{.name = "wide", .sixteenBit = true};
    for (int i = 0; i < 10; ++i) wide.data.push_back(static_cast<std::int16_t>(i * 1000 - 5000));
    // An S3M note packs the octave in the high digit and the semitone in the low one. 0x40 is the
    // C of octave 4, and 0x52 is the D one octave higher, 12 plus 2 keys above the middle key. The
    // value 254 is a note cut.
    const std::vector<test_support::S3mCell> cells = {
        {.row = 0, .channel = 9, .note = 0x40, .instrument = 1, .volume = 40},
        {.row = 1, .channel = 2, .note = 254},
        {.row = 2, .channel = 0, .note = 0x52, .instrument = 2, .command = 1, .parameter = 3},
    };
    // In the order list 254 is a marker that is skipped and 255 ends the song. The 0 after the end
    // mark must not appear in the model, while the marker stays as kSkipOrder to keep later
    // positions in place.
    const core::ModuleModel model = Model(test_support::BuildS3m({.title = "Tracks",
                                                                  .channels = 10,
                                                                  .orders = {0, 254, 1, 255, 0},
                                                                  .speed = 5,
                                                                  .tempo = 150,
                                                                  .globalVolume = 48,
                                                                  .patterns = {{}, cells},
                                                                  .samples = {loop, wide}}));
    EXPECT_EQ(model.format, core::TrackerFormat::S3m);
    EXPECT_NE(model.formatName.find("Scream Tracker 3.20"), std::string::npos) << model.formatName;
    EXPECT_EQ(model.title, "Tracks");
    EXPECT_EQ(model.channels, 10);
    EXPECT_EQ(model.orders, (std::vector<int>{0, core::kSkipOrder, 1}));  // up to the end mark
    EXPECT_EQ(model.initialSpeed, 5);
    EXPECT_EQ(model.initialTempo, 150);
    // An S3M's global volume runs to 64 and the model's to 128, so 48 becomes 96.
    EXPECT_EQ(model.initialGlobalVolume, 96);
    EXPECT_FALSE(model.linearFrequencies);
    EXPECT_FALSE(model.hasInstruments);
    ASSERT_EQ(model.patterns.size(), 2u);
    const core::Cell& note = model.patterns[1].At(0, 9, 10);
    EXPECT_EQ(note.action, core::NoteAction::Play);
    EXPECT_EQ(note.key, core::kMiddleKey);  // an S3M's C-4
    EXPECT_EQ(note.instrument, 1);
    EXPECT_EQ(note.volume, (Command{Effect::SetVolume, 40}));
    EXPECT_EQ(model.patterns[1].At(1, 2, 10).action, core::NoteAction::Cut);
    EXPECT_EQ(model.patterns[1].At(2, 0, 10).key, core::kMiddleKey + 14);
    EXPECT_EQ(model.patterns[1].At(2, 0, 10).effect, (Command{Effect::SetSpeed, 3}));

    ASSERT_EQ(model.samples.size(), 2u);
    EXPECT_EQ(model.samples[0].c5Speed, 22050);  // exact, from the sample's own header
    EXPECT_EQ(model.samples[0].loop, (core::SampleLoop{4, 20, false}));
    EXPECT_EQ(model.samples[0].defaultVolume, 48);
    ASSERT_EQ(model.samples[0].pcm.size(), 20u);  // up to the loop's end
    EXPECT_EQ(model.samples[0].pcm[19], (19 * 5 - 60) * 256);  // unsigned data made signed
    EXPECT_EQ(model.samples[1].bits, 16);
    // Frames of 16 bits keep their value: 9 times 1000 less 5000 is 4000, with no scaling by 256.
    EXPECT_EQ(model.samples[1].pcm[9], 4000);
    // An S3M has no instruments of its own, yet the model gives one for each sample, so that code
    // can go from a cell to a sample in the same way for each format. Instrument 1 plays sample 1,
    // as the line below checks on one key.
    ASSERT_EQ(model.instruments.size(), 2u);
    EXPECT_EQ(model.instruments[1].keys[30].sample, 1);
}

TEST(ModuleReader, ConvertsS3mEffects) {
    // Commands count from 1 for A. In D, an F digit makes the slide fine, and its side gives the
    // direction: 0xF3 goes down by 3 and 0x3F up by 3. In E and F, a high digit of F is a fine
    // slide and one of E an extra fine one. Panning is scaled up to the model's range, so X with
    // 0x40 becomes 0x80 and S with 0x8C becomes 0xC0, while X with 0xA4 is no position but the
    // surround.
    const EffectCase cases[] = {
        {1, 0x06, Effect::SetSpeed, 6},              {2, 0x02, Effect::PositionJump, 2},
        {3, 0x12, Effect::PatternBreak, 12},         {4, 0x05, Effect::VolumeSlide, 0x05},
        {4, 0x50, Effect::VolumeSlide, 0x50},        {4, 0xF3, Effect::FineVolumeSlideDown, 3},
        {4, 0x3F, Effect::FineVolumeSlideUp, 3},     {5, 0x20, Effect::PortamentoDown, 0x20},
        {5, 0xF3, Effect::FinePortamentoDown, 3},    {5, 0xE3, Effect::ExtraFinePortamentoDown, 3},
        {6, 0x10, Effect::PortamentoUp, 0x10},       {6, 0xF2, Effect::FinePortamentoUp, 2},
        {6, 0xE2, Effect::ExtraFinePortamentoUp, 2}, {7, 0x10, Effect::TonePortamento, 0x10},
        {8, 0x46, Effect::Vibrato, 0x46},            {9, 0x23, Effect::Tremor, 0x23},
        {10, 0x37, Effect::Arpeggio, 0x37},          {11, 0x05, Effect::VibratoVolumeSlide, 0x05},
        {12, 0x05, Effect::TonePortamentoVolumeSlide, 0x05}, {15, 0x10, Effect::SampleOffset, 0x10},
        {17, 0x13, Effect::MultiRetrigger, 0x13},    {18, 0x46, Effect::Tremolo, 0x46},
        {19, 0x11, Effect::Glissando, 1},            {19, 0x32, Effect::SetVibratoWaveform, 2},
        {19, 0x41, Effect::SetTremoloWaveform, 1},   {19, 0x8C, Effect::SetPanning, 0xC0},
        {19, 0xB2, Effect::PatternLoop, 2},          {19, 0xC3, Effect::NoteCut, 3},
        {19, 0xD2, Effect::NoteDelay, 2},            {19, 0xE3, Effect::PatternDelay, 3},
        {20, 0x80, Effect::SetTempo, 0x80},          {21, 0x46, Effect::FineVibrato, 0x46},
        {22, 0x20, Effect::GlobalVolume, 0x40},      {24, 0x40, Effect::SetPanning, 0x80},
        {24, 0xA4, Effect::Surround, 1},
    };
    std::vector<test_support::S3mCell> cells;
    int row = 0;
    // One case takes one row, on channel 1, so the read below must use that channel and the same
    // count of rows.
    for (const EffectCase& c : cases) cells.push_back({.row = row++, .channel = 1, .command = c.digit, .parameter = c.parameter});
    const core::ModuleModel model = Model(test_support::BuildS3m({.patterns = {cells}}));
    ASSERT_FALSE(model.patterns.empty());
    row = 0;
    for (const EffectCase& c : cases) {
        // Shows the command as a musician would write it: 19 with 0xB2 is traced as "Sb2".
        SCOPED_TRACE(testing::Message() << static_cast<char>('A' + c.digit - 1) << std::hex << c.parameter);
        const Command command = model.patterns[0].At(row++, 1, 4).effect;
        EXPECT_EQ(Text(command), Text({c.effect, static_cast<std::uint8_t>(c.converted)}));
        EXPECT_FALSE(core::CommandLetters(core::TrackerFormat::S3m, core::Column::Effect, command.effect).empty());
    }
}

TEST(ModuleReader, ReadsAnItsInstrumentsEnvelopesAndSustainLoops) {
    // The flag bits turn on the loop, the sustain loop and the back-and-forth mode of the sustain
    // loop alone. The model must therefore report the normal loop as {2, 30, false} and the
    // sustain loop as {10, 20, true}.
    test_support::ItSample held{.name = "held", .sixteenBit = true, .flags = 0x10 | 0x20 | 0x80, .loopStart = 2, .loopEnd = 30,
                                .sustainStart = 10, .sustainEnd = 20, .volume = 50, .globalVolume = 32, .c5Speed = 16000};
    for (int i = 0; i < 32; ++i) held.data.push_back(static_cast<std::int16_t>(i * 1000 - 16000));
    test_support::ItSample plain{.name = "plain"};
    for (int i = 0; i < 8; ++i) plain.data.push_back(static_cast<std::int16_t>(i * 10 - 40));
    // New note action 3 lets the old note fade out when a new one starts, which the model names
    // NoteFade.
    test_support::ItInstrument pad{.name = "pad", .newNoteAction = 3, .fadeout = 256};
    // Sample numbers here count from 1, and the model's from 0. Keys below 60 use number 2, which
    // is index 1, and keys from 60 up use number 1, which is index 0.
    pad.keySample.fill(2);
    for (int key = 60; key < 120; ++key) pad.keySample[static_cast<std::size_t>(key)] = 1;
    pad.envelopeFlags = 1 | 2 | 4;
    // A node is the value first and then the tick, so {48, 5} must come out as value 48 at tick 5.
    pad.nodes = {{64, 0}, {48, 5}, {40, 15}, {0, 40}};
    pad.loopStart = 1;
    pad.loopEnd = 2;
    pad.sustainStart = 0;
    pad.sustainEnd = 1;
    // An IT note is already the model's key, so 60 and 119 pass unchanged. The top values are
    // actions: 255 is note-off, 254 a cut and 253 a fade. The 100 rows and the cell on row 99
    // check that patterns are not limited to 64 rows.
    test_support::ItPattern pattern{.rows = 100,
                                    .cells = {{.row = 0, .channel = 2, .note = 60, .instrument = 1, .volume = 20},
                                              {.row = 1, .channel = 2, .note = 255},
                                              {.row = 2, .channel = 2, .note = 254},
                                              {.row = 3, .channel = 2, .note = 253},
                                              {.row = 99, .channel = 3, .note = 119, .command = 3, .parameter = 0x12}}};
    const core::ModuleModel model = Model(test_support::BuildIt({.title = "Pads",
                                                                 .orders = {0, 254, 0, 255},
                                                                 .speed = 3,
                                                                 .tempo = 100,
                                                                 .globalVolume = 100,
                                                                 .patterns = {pattern},
                                                                 .samples = {held, plain},
                                                                 .instruments = {pad}}));
    EXPECT_EQ(model.format, core::TrackerFormat::It);
    EXPECT_NE(model.formatName.find("Impulse Tracker"), std::string::npos) << model.formatName;
    EXPECT_EQ(model.title, "Pads");
    EXPECT_EQ(model.orders, (std::vector<int>{0, core::kSkipOrder, 0}));
    // An IT's global volume already runs to 128, so 100 stays 100, where an XM's or S3M's is
    // doubled.
    EXPECT_EQ(model.initialGlobalVolume, 100);
    EXPECT_TRUE(model.linearFrequencies);
    EXPECT_TRUE(model.hasInstruments);
    ASSERT_EQ(model.patterns.size(), 1u);
    const core::Pattern& rows = model.patterns[0];
    EXPECT_EQ(rows.rows, 100);
    // The recipe sets no channel count, so the test takes the model's and requires at least 4,
    // because a cell sits on channel 3. Each lookup below passes this count on.
    const int channels = model.channels;
    ASSERT_GE(channels, 4);
    EXPECT_EQ(rows.At(0, 2, channels).key, core::kMiddleKey);
    EXPECT_EQ(rows.At(0, 2, channels).volume, (Command{Effect::SetVolume, 20}));
    EXPECT_EQ(rows.At(1, 2, channels).action, core::NoteAction::Off);
    EXPECT_EQ(rows.At(2, 2, channels).action, core::NoteAction::Cut);
    EXPECT_EQ(rows.At(3, 2, channels).action, core::NoteAction::Fade);
    EXPECT_EQ(rows.At(99, 3, channels).key, 119);
    EXPECT_EQ(rows.At(99, 3, channels).effect, (Command{Effect::PatternBreak, 0x12}));  // IT's Cxx is hexadecimal

    ASSERT_EQ(model.instruments.size(), 1u);
    const core::ModuleInstrument& instrument = model.instruments[0];
    EXPECT_EQ(instrument.keys[59].sample, 1);
    EXPECT_EQ(instrument.keys[60].sample, 0);
    EXPECT_EQ(instrument.newNoteAction, core::NewNoteAction::NoteFade);
    // The check is just that some fade is present, so the scale used for the IT's value of 256 is
    // left open here.
    EXPECT_GT(instrument.fadeout, 0);
    const core::Envelope& envelope = instrument.volumeEnvelope;
    EXPECT_TRUE(envelope.enabled);
    ASSERT_EQ(envelope.points.size(), 4u);
    EXPECT_EQ(envelope.points[1].tick, 5);
    EXPECT_EQ(envelope.points[1].value, 48);
    ASSERT_TRUE(envelope.sustain && envelope.loop);
    EXPECT_EQ(envelope.sustain->first, 0);
    EXPECT_EQ(envelope.sustain->last, 1);
    EXPECT_EQ(envelope.loop->first, 1);
    EXPECT_EQ(envelope.loop->last, 2);

    ASSERT_EQ(model.samples.size(), 2u);
    const core::Sample& sample = model.samples[0];
    EXPECT_EQ(sample.bits, 16);
    // Two of the 32 frames lie behind the loop's end and are dropped. The last one kept is 29
    // times 1000 less 16000, which is 13000.
    ASSERT_EQ(sample.pcm.size(), 30u);  // up to the loop's end
    EXPECT_EQ(sample.pcm[29], 13000);
    EXPECT_EQ(sample.loop, (core::SampleLoop{2, 30, false}));
    EXPECT_EQ(sample.sustainLoop, (core::SampleLoop{10, 20, true}));
    EXPECT_EQ(sample.c5Speed, 16000);
    EXPECT_EQ(sample.defaultVolume, 50);
    EXPECT_EQ(sample.globalVolume, 32);
    EXPECT_EQ(model.samples[1].pcm[7], 30 * 256);
}

TEST(ModuleReader, ConvertsItEffectsAndVolumeColumn) {
    // The same letter can read differently than in an S3M. C takes its parameter as hexadecimal,
    // so 0x12 is row 18; global volume is not doubled; X uses the whole byte. T has three ranges:
    // 0x05 slides the tempo down by 5, 0x15 slides it up by 5, and 0x90 sets it.
    const EffectCase effects[] = {
        {1, 0x06, Effect::SetSpeed, 6},             {3, 0x12, Effect::PatternBreak, 0x12},
        {4, 0xF3, Effect::FineVolumeSlideDown, 3},  {4, 0x04, Effect::VolumeSlide, 0x04},
        {5, 0xF3, Effect::FinePortamentoDown, 3},   {6, 0xE2, Effect::ExtraFinePortamentoUp, 2},
        {13, 0x30, Effect::ChannelVolume, 0x30},    {14, 0x12, Effect::ChannelVolumeSlide, 0x12},
        {16, 0x12, Effect::PanningSlide, 0x12},     {17, 0x13, Effect::MultiRetrigger, 0x13},
        {19, 0x53, Effect::SetPanbrelloWaveform, 3}, {19, 0x62, Effect::FinePatternDelay, 2},
        {19, 0x73, Effect::InstrumentControl, 3},   {19, 0x91, Effect::Surround, 1},
        {19, 0xA1, Effect::SampleOffsetHigh, 1},    {19, 0xB0, Effect::PatternLoop, 0},
        {19, 0xC2, Effect::NoteCut, 2},             {19, 0xD3, Effect::NoteDelay, 3},
        {19, 0xE2, Effect::PatternDelay, 2},        {20, 0x05, Effect::TempoSlideDown, 5},
        {20, 0x15, Effect::TempoSlideUp, 5},        {20, 0x90, Effect::SetTempo, 0x90},
        {22, 0x80, Effect::GlobalVolume, 0x80},     {23, 0x12, Effect::GlobalVolumeSlide, 0x12},
        {24, 0xFF, Effect::SetPanning, 0xFF},       {25, 0x46, Effect::Panbrello, 0x46},
    };
    // The volume byte is cut into ranges, and the amount is the distance from the start of its
    // range. For example, 68 is 3 above 65, a fine slide up of 3. Pitch slides are four times
    // finer in this column, so 107 is step 2 and becomes 8. Panning starts at 128 and counts to
    // 64, so 160 is 32 and scales to 128. Tone portamento picks its speed from a table, where 196,
    // step 3, gives 8.
    const EffectCase volumes[] = {
        {32, 0, Effect::SetVolume, 32},              {68, 0, Effect::FineVolumeSlideUp, 3},
        {77, 0, Effect::FineVolumeSlideDown, 2},     {89, 0, Effect::VolumeSlide, 0x40},
        {99, 0, Effect::VolumeSlide, 0x04},          {107, 0, Effect::PortamentoDown, 8},
        {117, 0, Effect::PortamentoUp, 8},           {160, 0, Effect::SetPanning, 128},
        {196, 0, Effect::TonePortamento, 8},         {207, 0, Effect::Vibrato, 4},
    };
    test_support::ItPattern pattern;
    int row = 0;
    for (const EffectCase& c : effects) pattern.cells.push_back({.row = row++, .command = c.digit, .parameter = c.parameter});
    row = 0;
    for (const EffectCase& c : volumes) pattern.cells.push_back({.row = row++, .channel = 1, .volume = c.digit});
    const core::ModuleModel model = Model(test_support::BuildIt({.patterns = {pattern}}));
    ASSERT_FALSE(model.patterns.empty());
    row = 0;
    for (const EffectCase& c : effects) {
        SCOPED_TRACE(testing::Message() << static_cast<char>('A' + c.digit - 1) << std::hex << c.parameter);
        // The channel count is taken from the model, since the recipe names none and a fixed
        // number could point At to the wrong cell.
        const Command command = model.patterns[0].At(row++, 0, model.channels).effect;
        EXPECT_EQ(Text(command), Text({c.effect, static_cast<std::uint8_t>(c.converted)}));
        EXPECT_FALSE(core::CommandLetters(core::TrackerFormat::It, core::Column::Effect, command.effect).empty());
    }
    row = 0;
    for (const EffectCase& c : volumes) {
        SCOPED_TRACE(testing::Message() << "volume column " << c.digit);
        const Command command = model.patterns[0].At(row++, 1, model.channels).volume;
        EXPECT_EQ(Text(command), Text({c.effect, static_cast<std::uint8_t>(c.converted)}));
        EXPECT_FALSE(core::CommandLetters(core::TrackerFormat::It, core::Column::Volume, command.effect).empty());
    }
}

TEST(ModuleReader, NamesEffectsInEachFormatsOwnLetters) {
    // One effect has different letters in each format and column: tone portamento is "Mx" in an
    // XM's volume column and "Gx" in an IT's. An effect that a format lacks, such as global volume
    // in a MOD, gives an empty string and not another format's letters.
    const struct { core::TrackerFormat format; core::Column column; Effect effect; const char* letters; } cases[] = {
        {core::TrackerFormat::Mod, core::Column::Effect, Effect::FinePortamentoUp, "E1x"},
        {core::TrackerFormat::Xm, core::Column::Effect, Effect::GlobalVolume, "Gxx"},
        {core::TrackerFormat::S3m, core::Column::Effect, Effect::FinePortamentoUp, "FFx"},
        {core::TrackerFormat::S3m, core::Column::Effect, Effect::PatternLoop, "SBx"},
        {core::TrackerFormat::It, core::Column::Effect, Effect::GlobalVolume, "Vxx"},
        {core::TrackerFormat::It, core::Column::Effect, Effect::FinePatternDelay, "S6x"},
        {core::TrackerFormat::Xm, core::Column::Volume, Effect::TonePortamento, "Mx"},
        {core::TrackerFormat::It, core::Column::Volume, Effect::TonePortamento, "Gx"},
        {core::TrackerFormat::Mod, core::Column::Effect, Effect::GlobalVolume, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letters);
        EXPECT_EQ(core::CommandLetters(c.format, c.column, c.effect), c.letters);
    }
}

TEST(ModuleReader, FilesThatLieAboutTheirFormatFailPlainly) {
    std::vector<std::uint8_t> noise(4000);
    std::uint32_t state = 99;
    for (auto& byte : noise) byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    // Puts a signature into a fresh copy of the noise, so the file passes the first look at its
    // format and fails when its contents are read. The shared noise itself stays unchanged for the
    // other cases.
    const auto over = [&](std::string_view signature, std::size_t at) {
        std::vector<std::uint8_t> bytes = noise;
        std::copy(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    // The bytes are taken by value, so shortening them leaves the caller's full file as it was.
    // The loop at the end of the test relies on this to cut the same file again and again.
    const auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    // Thousands of frames make the sample data a large part of each file, so the many cuts below
    // fall inside samples as well as inside headers and patterns.
    const std::vector<std::uint8_t> xm = test_support::BuildXm({.instruments = {{.samples = {Ramp(2000, true)}}}});
    const std::vector<std::uint8_t> s3m = test_support::BuildS3m({.samples = {{.data = std::vector<std::int16_t>(3000, 5)}}});
    const std::vector<std::uint8_t> it = test_support::BuildIt({.samples = {{.data = std::vector<std::int16_t>(3000, 5)}}});
    // Each signature stands where its format keeps it: at 0 for XM and IT, and at 44 for S3M. The
    // XM without channels has a sound header and is refused for its count, with a message of its
    // own, and the last two cases have no signature to be named by.
    const struct { const char* name; std::vector<std::uint8_t> bytes; const char* said; } cases[] = {
        {"an XM header over noise", over("Extended Module: ", 0), "it begins as an XM module, but libxmp cannot read it"},
        {"an S3M signature over noise", over("SCRM", 44), "it begins as an S3M module, but libxmp cannot read it"},
        {"an IT signature over noise", over("IMPM", 0), "it begins as an IT module, but libxmp cannot read it"},
        {"an XM cut inside its header", cut(xm, 70), "it begins as an XM module, but libxmp cannot read it"},
        {"an S3M cut inside its header", cut(s3m, 60), "it begins as an S3M module, but libxmp cannot read it"},
        {"an IT cut inside its header", cut(it, 100), "it begins as an IT module, but libxmp cannot read it"},
        {"an XM of no channels", test_support::BuildXm({.channels = 0}), "it begins as an XM module, but it has 0 channels"},
        {"noise", noise, "it is not a module"},
        {"nothing", {}, "it is not a module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ModuleReading reading = core::ReadModuleModel(c.bytes);
        EXPECT_FALSE(reading.model);
        ASSERT_TRUE(reading.failure);
        // Just the start of the message is compared, so any detail that follows it may change
        // without breaking the test.
        EXPECT_EQ(reading.failure->message.rfind(c.said, 0), 0u) << reading.failure->message;
    }
    // Cut anywhere after its header, a module reads as far as it goes or fails with a message.
    for (const auto* file : {&xm, &s3m, &it}) {
        // The step of 97 is odd and prime, so the cuts fall at changing places within the fields
        // and frames instead of at the same boundary each time.
        for (std::size_t size = 100; size < file->size(); size += 97) {
            SCOPED_TRACE(size);
            const core::ModuleReading reading = core::ReadModuleModel(cut(*file, size));
            // The two must differ, so a reading has either a model or a failure, and neither both
            // nor none.
            EXPECT_NE(reading.model.has_value(), reading.failure.has_value());
            if (!reading.model) continue;
            for (const core::Sample& sample : reading.model->samples) {
                if (sample.loop) {
                    // A cut sample may have lost the frames its loop points to. A loop end beyond
                    // the frames that remain would send a player past the end of pcm, so it has to
                    // be brought in or removed.
                    EXPECT_LE(sample.loop->end, static_cast<int>(sample.pcm.size()));
                }
            }
        }
    }
}

TEST(ModuleReader, IdentifiesWhatAFileHolds) {
    // With 1200 spaces the text goes beyond offset 1084, so there are bytes where a mark would be,
    // and they must not be taken for one.
    const std::string text = "Not music at all, but a text that goes on for a while." + std::string(1200, ' ');
    // The format has a meaning only when the kind is Module. For the 669 and the text the table
    // expects Mod, which is merely the value left when no format applies.
    const struct { const char* name; std::vector<std::uint8_t> bytes; core::ContentKind kind; core::TrackerFormat format; } cases[] = {
        {"M.K.", test_support::BuildMod({}), core::ContentKind::Module, core::TrackerFormat::Mod},
        {"15 samples", test_support::BuildMod({.fifteenSamples = true}), core::ContentKind::Module, core::TrackerFormat::Mod},
        {"15 samples that libopenmpt plays",
         test_support::BuildMod({.title = "old", .fifteenSamples = true, .cells = {{.bytes = test_support::CellOf(428, 1)}},
                                 .samples = {{.name = "s", .data = std::vector<std::int8_t>(512, 20)}}}),
         core::ContentKind::Module, core::TrackerFormat::Mod},
        {"XM", test_support::EmptyXm(), core::ContentKind::Module, core::TrackerFormat::Xm},
        {"S3M", test_support::BuildS3m({}), core::ContentKind::Module, core::TrackerFormat::S3m},
        {"IT", test_support::BuildIt({}), core::ContentKind::Module, core::TrackerFormat::It},
        {"669", test_support::Composer669(), core::ContentKind::OtherModule, core::TrackerFormat::Mod},
        {"text", {text.begin(), text.end()}, core::ContentKind::NotAModule, core::TrackerFormat::Mod},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ModuleIdentity identity = core::IdentifyModule(c.bytes);
        EXPECT_EQ(identity.kind, c.kind);
        EXPECT_EQ(identity.format, c.format);
    }
    const core::ModuleReading other = core::ReadModuleModel(test_support::Composer669());
    ASSERT_TRUE(other.failure);
    // A file that is recognised but not supported gets another message than noise does, one that
    // names the format found, so a user can tell the two apart.
    EXPECT_EQ(other.failure->message.rfind("it is a module of another format (", 0), 0u) << other.failure->message;
    EXPECT_NE(other.failure->message.find("669"), std::string::npos) << other.failure->message;
}

// The model of a MOD holds what the pattern view reads: every cell's period, sample and effect,
// every sample slot, for every mark.
TEST(ModuleReader, ReadsAModAsThePatternViewDoesForEveryMark) {
    // The marks cover each way to a channel count: fixed marks, one and two digits, and a mark
    // that stands for eight. The last entry has no mark and uses the 15-sample header, so its
    // patterns lie at another offset.
    const struct { const char* mark; bool fifteen; int channels; } marks[] = {
        {"M.K.", false, 4}, {"6CHN", false, 6}, {"10CH", false, 10}, {"FLT4", false, 4}, {"OCTA", false, 8}, {"", true, 4},
    };
    for (const auto& m : marks) {
        SCOPED_TRACE(m.fifteen ? "15 samples" : m.mark);
        test_support::ModRecipe recipe{.mark = m.mark, .fifteenSamples = m.fifteen, .songLength = 3, .order = {1, 0, 1},
                                       .channels = m.channels, .patterns = 2};
        int row = 0;
        // The row runs on from one channel to the next, 16 effects for each, and wraps at 64.
        // Channel 4 starts at row 0 again, which cannot overwrite a cell because the channel
        // differs. Periods cycle through 856, 428 and 214 and sample numbers through 1 to 15, so
        // swapped fields would be noticed.
        for (int channel = 0; channel < m.channels; ++channel)
            for (int effect = 0; effect < 16; ++effect, ++row)
                recipe.cells.push_back({.pattern = 1, .row = row % 64, .channel = channel,
                                        .bytes = test_support::CellOf(856 >> (effect % 3), 1 + effect % 15, effect, 0x20 + effect)});
        // MOD loops are counted in words of two frames: start 2 and length 4 are frames 4 to 12.
        // The finetune byte is a signed digit, so 15 means -1. Both are checked as numbers at the
        // end of the loop, besides the comparison with ReadSamples.
        recipe.samples = {{.name = "one", .finetuneByte = 15, .volume = 40, .loopStartWords = 2, .loopLengthWords = 4,
                           .data = std::vector<std::int8_t>(16, -3)},
                          {.name = "two", .data = {1, 2, 3, 4}}};
        const std::vector<std::uint8_t> bytes = test_support::BuildMod(recipe);
        auto image = std::make_unique<core::ModuleImage>();
        // The string is built from a range and not from a C string, since a module is full of zero
        // bytes that would otherwise end it.
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(core::ReadModule(in, bytes.size(), *image).outcome, core::LoadOutcome::Loaded);
        const core::ModuleModel model = Model(bytes);
        EXPECT_EQ(model.format, core::TrackerFormat::Mod);
        EXPECT_EQ(model.channels, m.channels);
        EXPECT_EQ(model.orders, (std::vector<int>{1, 0, 1}));
        ASSERT_EQ(model.patterns.size(), 2u);
        for (int pattern = 0; pattern < 2; ++pattern)
            for (int r = 0; r < 64; ++r)
                for (int channel = 0; channel < m.channels; ++channel) {
                    // The same bytes were read by two separate paths, the image and the model. The
                    // asserts stop at the first difference, as one shifted cell would otherwise
                    // bring hundreds of failures.
                    const core::PatternCell view = core::CellAt(*image, pattern, r, channel);
                    const core::Cell& cell = model.patterns[static_cast<std::size_t>(pattern)].At(r, channel, m.channels);
                    ASSERT_EQ(cell.period, view.period);
                    ASSERT_EQ(cell.instrument, view.sample);
                    // A MOD cell has no note number, just a period, so a period of 0 is the sign
                    // that nothing is played there.
                    ASSERT_EQ(cell.action, view.period > 0 ? core::NoteAction::Play : core::NoteAction::None);
                    // Effect 0 with parameter 0 is an empty column, but effect 0 with any other
                    // parameter is an arpeggio, so both must be zero for None.
                    ASSERT_EQ(cell.effect.effect == Effect::None, view.effect == 0 && view.parameter == 0);
                }
        const std::vector<core::ModuleSample> samples = core::ReadSamples(*image);
        ASSERT_EQ(model.samples.size(), samples.size());
        for (std::size_t s = 0; s < samples.size(); ++s) {
            EXPECT_EQ(model.samples[s].name, samples[s].name);
            EXPECT_EQ(model.samples[s].finetune, samples[s].finetune);
            EXPECT_EQ(model.samples[s].defaultVolume, samples[s].volume);
            ASSERT_EQ(model.samples[s].pcm.size(), samples[s].data.size());
            // Value8 gives the frame back on the 8-bit scale, undoing the factor of 256, so it can
            // be compared with the bytes of the image.
            for (std::size_t i = 0; i < samples[s].data.size(); ++i) EXPECT_EQ(model.samples[s].Value8(i), samples[s].data[i]);
            EXPECT_EQ(model.samples[s].loop.has_value(), samples[s].Looped());
        }
        EXPECT_EQ(model.samples[0].loop, (core::SampleLoop{4, 12, false}));
        EXPECT_EQ(model.samples[0].finetune, -1);
        EXPECT_EQ(model.instruments[1].keys[40].sample, 1);
    }
}

TEST(ModuleReader, ReadsStartrekkersEightChannelsFromTheirTwoHalves) {
    // FLT8 stores eight channels as two patterns of four, one after the other, which is why the
    // recipe is built with 4 channels and 4 patterns. File patterns 0 and 1 form the model's
    // pattern 0, and 2 and 3 form pattern 1. An order entry therefore halves: 2 becomes 1.
    test_support::ModRecipe recipe{.mark = "FLT8", .songLength = 2, .order = {0, 2}, .channels = 4, .patterns = 4};
    recipe.cells = {{.pattern = 0, .row = 1, .channel = 2, .bytes = test_support::CellOf(428, 1)},
                    {.pattern = 1, .row = 1, .channel = 2, .bytes = test_support::CellOf(214, 2)},
                    {.pattern = 3, .row = 63, .channel = 3, .bytes = test_support::CellOf(107, 3, 0xC, 0x20)}};
    const core::ModuleModel model = Model(test_support::BuildMod(recipe));
    EXPECT_EQ(model.channels, 8);
    EXPECT_EQ(model.orders, (std::vector<int>{0, 1}));
    ASSERT_EQ(model.patterns.size(), 2u);
    EXPECT_EQ(model.patterns[0].At(1, 2, 8).period, 428);
    // Channel 2 of the second half moves up by four and becomes channel 6; in the same way channel
    // 3 of file pattern 3 is channel 7 of pattern 1.
    EXPECT_EQ(model.patterns[0].At(1, 6, 8).period, 214);
    EXPECT_EQ(model.patterns[1].At(63, 7, 8).period, 107);
    EXPECT_EQ(model.patterns[1].At(63, 7, 8).effect, (Command{Effect::SetVolume, 0x20}));
}

TEST(ModuleReader, ConvertsModEffectsAndKeys) {
    // Some parameters are changed on the way: C is limited to 64, so 0x50 gives 64; D reads
    // decimal digits, so 0x21 is row 21; E5 takes its digit as signed, so 8 is -8, stored as 0xF8.
    // F splits at 0x20, with 0x1F a speed of 31 and 0x20 a tempo of 32. 8 with 0xA4 is the
    // surround and not a position.
    const EffectCase cases[] = {
        {0x0, 0x00, Effect::None, 0},                {0x0, 0x47, Effect::Arpeggio, 0x47},
        {0x1, 0x03, Effect::PortamentoUp, 3},        {0x2, 0x03, Effect::PortamentoDown, 3},
        {0x3, 0x10, Effect::TonePortamento, 0x10},   {0x4, 0x46, Effect::Vibrato, 0x46},
        {0x5, 0x01, Effect::TonePortamentoVolumeSlide, 1}, {0x6, 0x10, Effect::VibratoVolumeSlide, 0x10},
        {0x7, 0x46, Effect::Tremolo, 0x46},          {0x8, 0x80, Effect::SetPanning, 0x80},
        {0x8, 0xA4, Effect::Surround, 1},
        {0x9, 0x04, Effect::SampleOffset, 4},        {0xA, 0x0F, Effect::VolumeSlide, 0x0F},
        {0xB, 0x10, Effect::PositionJump, 0x10},     {0xC, 0x50, Effect::SetVolume, 64},
        {0xD, 0x21, Effect::PatternBreak, 21},       {0xE, 0x01, Effect::AmigaFilter, 1},
        {0xE, 0x1F, Effect::FinePortamentoUp, 15},   {0xE, 0x58, Effect::SetFinetune, 0xF8},
        {0xE, 0x63, Effect::PatternLoop, 3},         {0xE, 0x93, Effect::Retrigger, 3},
        {0xE, 0xC0, Effect::NoteCut, 0},             {0xE, 0xEF, Effect::PatternDelay, 15},
        {0xE, 0xF1, Effect::InvertLoop, 1},          {0xF, 0x1F, Effect::SetSpeed, 31},
        {0xF, 0x20, Effect::SetTempo, 32},
    };
    test_support::ModRecipe recipe;
    int row = 0;
    for (const EffectCase& c : cases)
        recipe.cells.push_back({.row = row++, .bytes = test_support::CellOf(0, 0, c.digit, c.parameter)});
    // Halving a period raises the note by an octave of 12 keys: 856 is key 48, 428 is 60 and 214
    // is 72. The values go beyond the three classic octaves at both ends, to 1712 and 57.
    const struct { int period; int key; } keys[] = {{1712, 36}, {856, 48}, {428, 60}, {214, 72}, {113, 83}, {107, 84}, {57, 95}};
    row = 0;
    // The notes share rows with the effects but sit on channel 1, so neither list disturbs the
    // other.
    for (const auto& k : keys) recipe.cells.push_back({.row = row++, .channel = 1, .bytes = test_support::CellOf(k.period, 1)});
    const core::ModuleModel model = Model(test_support::BuildMod(recipe));
    row = 0;
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.digit << c.parameter);
        EXPECT_EQ(Text(model.patterns[0].At(row++, 0, 4).effect), Text({c.effect, static_cast<std::uint8_t>(c.converted)}));
    }
    row = 0;
    for (const auto& k : keys) {
        SCOPED_TRACE(k.period);
        EXPECT_EQ(model.patterns[0].At(row++, 1, 4).key, k.key);
    }
}

// Every module of the shared folder, against what libopenmpt reads of it: channels, orders up to
// the song's end, patterns and samples.
TEST(ModuleReader, ReadsTheRealModulesOfTheSharedFolderAsLibopenmptDoes) {
    const std::filesystem::path folder = VANTREL_SHARED_MODS;
    // One file that belongs to the collection stands for the whole folder. Where it is missing the
    // test is skipped, not failed, since the modules are not on each machine.
    if (!std::filesystem::exists(folder / "pingus-6.it")) GTEST_SKIP() << "no sample modules on this machine";
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // The null arguments leave out the optional callbacks, error results and settings. The
        // call returns null for a file libopenmpt cannot read, and the next check uses that as the
        // answer the model has to agree with.
        openmpt_module* truth = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                                   nullptr, nullptr, nullptr, nullptr);
        const core::ModuleReading reading = core::ReadModuleModel(bytes);
        EXPECT_EQ(reading.model.has_value(), truth != nullptr);
        if (!truth || !reading.model) continue;
        const core::ModuleModel& model = *reading.model;
        EXPECT_EQ(model.channels, openmpt_module_get_num_channels(truth));
        EXPECT_EQ(static_cast<int>(model.orders.size()), openmpt_module_get_num_orders(truth));
        EXPECT_EQ(static_cast<int>(model.patterns.size()), openmpt_module_get_num_patterns(truth));
        EXPECT_EQ(static_cast<int>(model.samples.size()), openmpt_module_get_num_samples(truth));
        // The C interface hands the module over to the caller, who has to destroy it once the
        // counts are compared.
        openmpt_module_destroy(truth);
        ++read;
    }
    // Without a lower limit, a folder where nothing could be read by either side would pass with
    // no comparison made.
    EXPECT_GE(read, 20);
}

// libxmp takes an IT pattern of any row count; libopenmpt, which plays the song, reads one of over
// 1,024 rows as empty, and so does the model.
TEST(ModuleReader, APatternOfOverATrackersRowsReadsAsAnEmptyOne) {
    // Both patterns get the same cells and differ in their row count. Row 1500 lies inside the
    // longer one alone, and 1024 rows is the largest size that is still read.
    const std::vector<test_support::ItCell> cells = {{.row = 0, .note = 60, .instrument = 1}, {.row = 1500, .note = 62, .instrument = 1}};
    const core::ModuleModel model = Model(test_support::BuildIt(
        {.orders = {0, 1}, .patterns = {test_support::ItPattern{.rows = 1024, .cells = cells}, test_support::ItPattern{.rows = 1600, .cells = cells}}}));
    ASSERT_EQ(model.patterns.size(), 2u);
    EXPECT_EQ(model.patterns[0].rows, 1024);
    EXPECT_EQ(model.patterns[0].At(0, 0, model.channels).key, 60);
    // The pattern is replaced by 64 empty rows instead of being removed, so the numbers in the
    // order list still point to the right patterns.
    EXPECT_EQ(model.patterns[1].rows, 64);
    for (const core::Cell& cell : model.patterns[1].cells) EXPECT_EQ(cell.action, core::NoteAction::None);
}

// Every cell of every module of the shared folder against libopenmpt's reading of it: the note (or
// note-off, cut, fade), the instrument, and the effect column's letter as libopenmpt writes it in
// the module's format.
TEST(ModuleReader, ReadsTheCellsOfTheSharedModulesAsLibopenmptDoes) {
    const std::filesystem::path folder = VANTREL_SHARED_MODS;
    if (!std::filesystem::exists(folder / "pingus-6.it")) GTEST_SKIP() << "no sample modules on this machine";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const core::ModuleReading reading = core::ReadModuleModel(bytes);
        // Files without a model are passed over here, because the test of the counts above already
        // checks that libopenmpt refuses them too.
        if (!reading.model) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const core::ModuleModel& model = *reading.model;
        openmpt_module* truth = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(truth, nullptr);
        // Differences are counted, and just the first is kept as text. A module has thousands of
        // cells, and a failure for each would bury the one that explains the rest.
        int notes = 0, wrongNotes = 0, wrongInstruments = 0, effects = 0, wrongLetters = 0, missing = 0;
        std::string firstWrong, firstMissing;
        for (int p = 0; p < static_cast<int>(model.patterns.size()); ++p) {
            const core::Pattern& pattern = model.patterns[static_cast<std::size_t>(p)];
            // The row counts have to agree before the cells are compared, or the loop below would
            // ask libopenmpt for rows it does not have.
            ASSERT_EQ(pattern.rows, openmpt_module_get_pattern_num_rows(truth, p));
            for (int row = 0; row < pattern.rows; ++row)
                for (int channel = 0; channel < model.channels; ++channel) {
                    const core::Cell& cell = pattern.At(row, channel, model.channels);
                    const int note = openmpt_module_get_pattern_row_channel_command(truth, p, row, channel, OPENMPT_MODULE_COMMAND_NOTE);
                    // libopenmpt counts notes from 1 and the model's keys from 0, so key 60 is
                    // expected as 61. The values 255, 254 and 253 are its note-off, cut and fade,
                    // and 0 is an empty cell.
                    const int expected = cell.action == core::NoteAction::Play ? cell.key + 1
                                         : cell.action == core::NoteAction::Off ? 255
                                         : cell.action == core::NoteAction::Cut ? 254
                                         : cell.action == core::NoteAction::Fade ? 253 : 0;
                    notes += note != 0;
                    if (note != expected) {
                        ++wrongNotes;
                        if (firstWrong.empty()) firstWrong = "pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " +
                                                             std::to_string(channel) + ": note " + std::to_string(note) +
                                                             ", the model's " + std::to_string(expected);
                    }
                    wrongInstruments += openmpt_module_get_pattern_row_channel_command(truth, p, row, channel,
                                                                                        OPENMPT_MODULE_COMMAND_INSTRUMENT) != cell.instrument;
                    const int command = openmpt_module_get_pattern_row_channel_command(truth, p, row, channel, OPENMPT_MODULE_COMMAND_EFFECT);
                    // The model has no named effect here, so there are no letters to compare. If
                    // libopenmpt does see a command, the cell counts as missing, and the first one
                    // is kept as it would be written.
                    if (cell.effect.effect == Effect::None || cell.effect.effect == Effect::Unnamed) {
                        if (command != 0) {
                            ++missing;
                            const char* shown = openmpt_module_format_pattern_row_channel_command(truth, p, row, channel, OPENMPT_MODULE_COMMAND_EFFECT);
                            const char* value = openmpt_module_format_pattern_row_channel_command(truth, p, row, channel, OPENMPT_MODULE_COMMAND_PARAMETER);
                            if (firstMissing.empty()) firstMissing = std::string(shown ? shown : "") + (value ? value : "");
                            // Strings from libopenmpt belong to the caller and are freed by its
                            // own function. The text has been copied into firstMissing before
                            // this, so it stays valid.
                            openmpt_free_string(shown);
                            openmpt_free_string(value);
                        }
                        continue;
                    }
                    const char* text = openmpt_module_format_pattern_row_channel_command(truth, p, row, channel, OPENMPT_MODULE_COMMAND_EFFECT);
                    const std::string_view letters = core::CommandLetters(model.format, core::Column::Effect, cell.effect.effect);
                    ++effects;
                    // libopenmpt writes "?" for what it reads as a command the format has no letter for
                    // (a MOD's 8A4, its surround); the model keeps the file's own letters for it.
                    const bool lettered = text && text[0] != '?';
                    // Only the first letter is compared, since the model's text ends in
                    // placeholders, as in "E1x". A portamento and its fine form share that letter,
                    // so this check does not tell them apart; the tables above do.
                    if (lettered && (letters.empty() || letters[0] != text[0])) {
                        ++wrongLetters;
                        if (firstWrong.empty()) firstWrong = std::string(core::EffectName(cell.effect.effect)) + " as " +
                                                             std::string(letters) + ", libopenmpt's " + (text ? text : "");
                    }
                    openmpt_free_string(text);
                }
        }
        openmpt_module_destroy(truth);
        // A module in which no note was seen would pass the checks for zero differences without
        // having tested anything.
        EXPECT_GT(notes, 0);
        EXPECT_EQ(wrongNotes, 0) << firstWrong;
        EXPECT_EQ(wrongInstruments, 0);
        EXPECT_EQ(wrongLetters, 0) << firstWrong << " (of " << effects << " effects)";
        EXPECT_EQ(missing, 0) << firstMissing;
    }
}
