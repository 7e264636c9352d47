/*
 * Checks the choices a user can make for a module's samples (kind, transposition, wave) along
 * their whole path: read from an argument or a settings file, applied to a found instrument, and
 * carried into the exported rows, SFX and waves. The export tests build or find a module, load it,
 * and run the export once without choices as a baseline and again with them. The two results are
 * then compared, so that a change outside the chosen sample shows up. The last test does this on
 * real modules and is skipped where there are none, so the built modules are what covers the
 * export everywhere.
 */
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/cart/choices_file.h"
#include "core/cart/instrument_choices.h"
#include "core/cart/instrument_report.h"
#include "core/cart/song_export.h"
#include "core/module/load_module.h"
#include "core/tic/codecs.h"
#include "support/cells.h"
#include "support/shared_modules.h"
#include "support/mod_builder.h"

namespace {

using core::InstrumentChoice;
using core::SoundKind;
using core::WaveShape;

TEST(ShapeWave, IsThirtyTwoStepsOfSixteenLevelsAsNamed) {
    const struct {
        WaveShape shape;
        const char* digits;  // WaveDigits: point 0 first
    } cases[] = {
        {WaveShape::Square, "ffffffffffffffff0000000000000000"},
        {WaveShape::Pulse25, "ffffffff000000000000000000000000"},
        {WaveShape::Pulse12, "ffff0000000000000000000000000000"},
        {WaveShape::Saw, "0011223345567789aabccdeeff"},
        {WaveShape::Triangle, "0123456789abcdeffedcba9876543210"},
        {WaveShape::Sine, "89acdeefffeedca98653211000112356"},
    };
    // Each shape is turned into digits, one per point, and its name is read back into the same
    // shape, so a shape whose name does not parse fails here too.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(core::NameOf(c.shape)));
        const std::string digits = core::WaveDigits(core::ShapeWave(c.shape));
        ASSERT_EQ(digits.size(), 32u);
        if (c.shape == WaveShape::Saw) {
            EXPECT_EQ(digits.front(), '0');
            EXPECT_EQ(digits.back(), 'f');
            EXPECT_TRUE(std::is_sorted(digits.begin(), digits.end()));
        } else {
            EXPECT_EQ(digits, c.digits);
        }
        EXPECT_EQ(core::WaveShapeNamed(core::NameOf(c.shape)), c.shape);
    }
    // Sample stands for the module's own wave, so it has no shape to draw and gives 32 zero
    // points.
    EXPECT_EQ(core::WaveDigits(core::ShapeWave(WaveShape::Sample)), std::string(32, '0'));
}

// A pitched instrument as found. Its cycle of 64 bytes lets whole octaves come out exact (32 an
// octave up, 256 two octaves down), and its triangle differs from the shapes chosen below.
core::Instrument Tone() {
    core::Instrument tone;
    tone.wave = core::ShapeWave(WaveShape::Triangle);
    tone.levels.fill(12);
    tone.cycleBytes = 64;
    return tone;
}

// Wave and cycle are left at their defaults, so any pitch or shape a test sees after a choice was
// worked out by ChosenInstrument and not carried over from here.
core::Instrument NoiseFound() {
    core::Instrument noise;
    noise.noise = true;
    noise.levels.fill(9);
    return noise;
}

// Bytes climb from -63 to 63 and drop back after 127 of them, so 2000 bytes hold 15 whole ramps
// and part of another: sound at a steady loudness from which a cycle can be cut.
core::ModuleSample RampSample() {
    core::ModuleSample sample;
    sample.volume = 64;
    for (int i = 0; i < 2000; ++i) sample.data.push_back(static_cast<std::int8_t>((i % 127) - 63));
    return sample;
}

TEST(ChosenInstrument, ChangesKindPitchAndWaveButNeverTheEnvelope) {
    const core::ModuleSample sample = RampSample();
    const auto tone = Tone();
    const auto noise = NoiseFound();
    // Applies a choice and checks the envelope on the way, so every expectation made through this
    // helper also tests that the levels are those found.
    const auto chosen = [&](const core::Instrument& found, InstrumentChoice choice) {
        const core::Instrument made = core::ChosenInstrument(found, sample, choice);
        EXPECT_EQ(made.levels, found.levels);
        return made;
    };
    // An empty choice must give back what was found: the wave and the cycle pass through
    // untouched.
    EXPECT_EQ(chosen(tone, {}).wave, tone.wave);
    EXPECT_EQ(chosen(tone, {}).cycleBytes, 64);

    const core::Instrument tonedNoise = chosen(tone, {.kind = SoundKind::Noise});
    EXPECT_TRUE(tonedNoise.noise);
    // A noise carries an empty wave, so the triangle it had as a tone must not linger in it.
    EXPECT_EQ(tonedNoise.wave, core::Wave{});
    EXPECT_EQ(tonedNoise.cycleBytes, 64) << "a noise plays at the pitch found";

    // The pitch is held as bytes per cycle, so going up shortens it: 64 / 2^(12/12) = 32, and 64 /
    // 2^(-24/12) = 256.
    EXPECT_DOUBLE_EQ(chosen(tone, {.transpose = 12}).cycleBytes, 32);
    EXPECT_DOUBLE_EQ(chosen(tone, {.transpose = -24}).cycleBytes, 256);
    // A fifth up has no exact value (64 / 1.498 is about 42.7), hence a tolerance in place of
    // equality.
    EXPECT_NEAR(chosen(tone, {.transpose = 7}).cycleBytes, 64 / std::exp2(7 / 12.0), 1e-9);
    EXPECT_EQ(chosen(tone, {.wave = WaveShape::Square}).wave, core::ShapeWave(WaveShape::Square));
    EXPECT_EQ(chosen(tone, {.kind = SoundKind::Noise, .wave = WaveShape::Square}).wave, core::Wave{}) << "noise has no shape";

    // A noise made a tone plays as a sample tuned to its note, a cycle of its loudest part.
    const core::Instrument tonedFromNoise = chosen(noise, {.kind = SoundKind::Tone});
    EXPECT_FALSE(tonedFromNoise.noise);
    // Period 428 plays about 8,290 bytes a second, so 65.406 Hz, the C two octaves below middle C,
    // means a cycle of nearly 127 bytes. The noise had no cycle of its own to take this from.
    EXPECT_NEAR(core::HeardFrequency(428, 0, tonedFromNoise.cycleBytes), 65.406, 0.01);
    EXPECT_NE(tonedFromNoise.wave, core::Wave{});
    // The ramp stays within -63 and 63, about half of what a signed byte holds. Reaching both 15
    // and 0 shows that the cycle is stretched to the wave's whole range.
    EXPECT_EQ(*std::max_element(tonedFromNoise.wave.begin(), tonedFromNoise.wave.end()), 15);
    EXPECT_EQ(*std::min_element(tonedFromNoise.wave.begin(), tonedFromNoise.wave.end()), 0);
    // A shape asked for by name goes before the cycle cut from the sample.
    EXPECT_EQ(chosen(noise, {.kind = SoundKind::Tone, .wave = WaveShape::Saw}).wave, core::ShapeWave(WaveShape::Saw));
    // A noise found as noise, transposed, gets a cycle an octave shorter than a tuned sample's.
    EXPECT_NEAR(core::HeardFrequency(428, 0, chosen(noise, {.transpose = 12}).cycleBytes), 2 * 65.406, 0.01);
    // Transposing alone leaves the kind as found: the noise gets a pitch but does not become a
    // tone.
    EXPECT_TRUE(chosen(noise, {.transpose = 12}).noise);
}

// ReadChoiceArgument returns nothing when it succeeds and a message when it fails, and it edits
// the map it is given. Several arguments for one sample therefore add up, each setting one of the
// three fields.
TEST(ReadChoiceArgument, ReadsEachChoiceOverWhatTheSampleHad) {
    core::InstrumentChoices choices;
    for (const char* text : {"3:noise", "3:+12", "3:wave=pulse12", "5:off", "7:-5", "7:tone", "9:found"})
        EXPECT_EQ(core::ReadChoiceArgument(text, choices), std::nullopt) << text;
    // Three arguments made this one entry: the kind, the transposition and the wave were set one
    // by one without resetting each other.
    EXPECT_EQ(choices[3], (InstrumentChoice{.kind = SoundKind::Noise, .transpose = 12, .wave = WaveShape::Pulse12}));
    EXPECT_EQ(choices[5], InstrumentChoice{.kind = SoundKind::Off});
    // "7:tone" came after "7:-5" and left the transposition standing.
    EXPECT_EQ(choices[7], (InstrumentChoice{.kind = SoundKind::Tone, .transpose = -5}));
    EXPECT_TRUE(choices[9].IsDefault());

    // Kept to show that a refused argument leaves no trace, not even an entry for a sample that
    // had none, as "0:noise" or "-1:noise" might.
    const core::InstrumentChoices before = choices;
    // The refusals cover a missing or impossible sample number, an empty or unknown word, a
    // capital letter, a number without its sign ("3:12"), trailing text, one semitone past the
    // limit of 48, and doubled signs, which a lenient number parser could let through after the
    // first.
    for (const char* text : {"3", ":noise", "x:noise", "0:noise", "-1:noise", "3:", "3:loud", "3:12", "3:+", "3:+1x", "3:+49",
                             "3:wave=", "3:wave=organ", "3:Noise",
                             "3:--999", "3:+-5", "3:-+5", "3:++5"}) {
        SCOPED_TRACE(text);
        const auto problem = core::ReadChoiceArgument(text, choices);
        ASSERT_TRUE(problem);
        // The message must quote the whole argument, so that a user who gave several can tell
        // which one was refused.
        EXPECT_NE(problem->find(std::string("\"") + text + "\""), std::string::npos) << *problem;
    }
    EXPECT_EQ(choices, before) << "a choice that cannot be read changes nothing";
    // Sample 9 is in the map with a default choice and is not mentioned, and parts left as found
    // are not spelled out: sample 5 says just "off".
    EXPECT_EQ(core::ChoicesSentence(choices), "Instrument choices: sample 3 noise, +12 semitones, pulse12 wave; sample 5 off; "
                                               "sample 7 tone, -5 semitones.");
    EXPECT_EQ(core::ChoicesSentence({{2, {}}}), "");
    // Sample 9 is the highest in the map, so nine samples are enough and eight are not. Its entry
    // counts although its choice is the default.
    EXPECT_EQ(core::SamplesProblem(choices, 9), std::nullopt);
    EXPECT_EQ(core::SamplesProblem(choices, 8), "the module has 8 samples (1 to 8), not sample 9");
}

TEST(ChoicesFile, TextRoundTripsEveryChoiceAndLeavesDefaultsOut) {
    core::InstrumentChoices choices;
    // The entries are made in rising order and must be written so. Between them they cover each
    // kind, both signs of transposition, and a wave set on a sample that is off, which has to
    // survive the file as well.
    choices[1] = {.kind = SoundKind::Noise};
    choices[2] = {.transpose = -12};
    choices[4] = {};  // the default: not written
    choices[12] = {.kind = SoundKind::Tone, .transpose = 7, .wave = WaveShape::Sine};
    choices[31] = {.kind = SoundKind::Off, .wave = WaveShape::Pulse25};
    const std::string text = core::ChoicesText(choices);
    // The text is compared as a whole because it is the file format. A written line carries all
    // three fields, even those at their default, and a transposition above zero has its plus sign.
    EXPECT_EQ(text,
              "vantrel-choices 1\n"
              "sample 1 kind=noise transpose=0 wave=sample\n"
              "sample 2 kind=found transpose=-12 wave=sample\n"
              "sample 12 kind=tone transpose=+7 wave=sine\n"
              "sample 31 kind=off transpose=0 wave=pulse25\n");
    const core::ChoicesReading reading = core::ReadChoicesText(text);
    EXPECT_FALSE(reading.failure);
    EXPECT_TRUE(reading.problems.empty());
    // The default entry was not written, so it cannot come back; it is dropped here before the
    // maps are compared.
    choices.erase(4);
    EXPECT_EQ(reading.choices, choices);
    // The suffix is added after ".mod" and does not replace it, so song.mod and another song.*
    // file would have settings files of their own.
    EXPECT_EQ(core::ChoicesPathOf("songs/song.mod"), std::filesystem::path("songs/song.mod.vantrel"));
}

TEST(ChoicesFile, ReadsWhatItCanAndNamesEachLineItCannot) {
    // Lines end in CR LF, as an editor on Windows may save them; a carriage return left on a line
    // would spoil its last value. The fields of the first sample line are also in another order
    // than ChoicesText writes.
    const core::ChoicesReading reading = core::ReadChoicesText(
        "vantrel-choices 1\r\n"
        "# a comment\r\n"
        "\r\n"
        "sample 2 wave=saw kind=tone\r\n"
        "sample 3 kind=loud\r\n"
        "sample x kind=noise\r\n"
        "instrument 4 kind=noise\r\n"
        "sample 5 transpose=+60\r\n"
        "sample 6 colour=red\r\n"
        "sample 7 transpose=+3\r\n"
        "sample 8 transpose=+-5\r\n"
        "sample 2 kind=noise\r\n");
    EXPECT_FALSE(reading.failure);
    EXPECT_EQ(reading.choices, (core::InstrumentChoices{{2, {.kind = SoundKind::Noise}}, {7, {.transpose = 3}}}))
        << "a sample named twice takes its last line, which sets all three";
    const std::vector<std::string> expected = {
        "line 5: \"kind=loud\": the kind is found, tone, noise or off",
        "line 6: \"x\" is not a sample number from 1",
        "line 7: it does not start with \"sample\" and a number",
        "line 8: \"transpose=+60\": the transposition is a number of semitones from -48 to +48",
        "line 9: \"colour=red\" is not kind=, transpose= or wave=",
        "line 11: \"transpose=+-5\": the transposition is a number of semitones from -48 to +48",
    };
    // Compared as a whole list, so the comment, the blank line and the repeated sample must not be
    // reported either.
    EXPECT_EQ(reading.problems, expected);
}

// The first line decides whether anything is read. A wrong one gives a failure, which concerns the
// whole file, and no choices, unlike the problems of single lines.
TEST(ChoicesFile, AnotherVersionOrAnotherFileIsNotRead) {
    const struct {
        const char* text;
        const char* said;
    } cases[] = {
        {"vantrel-choices 2\nsample 1 kind=noise\n", "it is of version 2, and this Vantrel reads version 1 only"},
        {"sample 1 kind=noise\n", "it is not a Vantrel settings file"},
        {"", "it is not a Vantrel settings file"},
        {"\x89PNG\r\n", "it is not a Vantrel settings file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const core::ChoicesReading reading = core::ReadChoicesText(c.text);
        ASSERT_TRUE(reading.failure);
        // The reason is looked for inside the message, which leaves the words around it free to
        // change.
        EXPECT_NE(reading.failure->message.find(c.said), std::string::npos) << reading.failure->message;
        EXPECT_TRUE(reading.choices.empty());
    }
}

TEST(ChoicesFile, SamplesTheModuleLacksAreLeftOutAndNamed) {
    // Reading a text does not need a module, so sample 200 gets through here; KeepSamplesOfModule
    // is what checks the numbers against a count.
    core::ChoicesReading reading = core::ReadChoicesText("vantrel-choices 1\nsample 15 kind=off\nsample 16 kind=noise\nsample 200 kind=off\n");
    // Edits the reading in place: entries past the count are erased and each adds a problem.
    // Sample 15 of 15 is the last one kept.
    core::KeepSamplesOfModule(reading, 15);
    EXPECT_EQ(reading.choices, (core::InstrumentChoices{{15, {.kind = SoundKind::Off}}}));
    EXPECT_EQ(reading.problems, (std::vector<std::string>{"sample 16: the module has 15 samples, so its choice is left out",
                                                          "sample 200: the module has 15 samples, so its choice is left out"}));
}

TEST(ChoicesFile, WritesThroughATemporaryFileAndReadsItBack) {
    test_support::TempFolder folder;
    const auto path = folder / "song.mod.vantrel";
    const core::InstrumentChoices choices{{3, {.kind = SoundKind::Tone, .transpose = -7, .wave = WaveShape::Square}}};
    // As with the argument reader, an empty result is success and a value is the problem met.
    ASSERT_EQ(core::WriteChoicesFile(path, choices), std::nullopt);
    // Counts the entries of the folder: the settings file must be alone there after the write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary file is left";
    const core::ChoicesReading reading = core::ReadChoicesFile(path);
    EXPECT_FALSE(reading.failure);
    EXPECT_EQ(reading.choices, choices);
    // A file that is not there is a failure with a message naming the file without its folder,
    // which keeps the text the same wherever the temporary folder lies.
    const core::ChoicesReading missing = core::ReadChoicesFile(folder / "none.vantrel");
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->message, "Cannot read the settings file \"none.vantrel\": it is not there, or not a regular file.");
    // The target here is the folder itself, so a problem must come back.
    EXPECT_TRUE(core::WriteChoicesFile(folder.path(), choices)) << "a folder is not overwritten";
}

// Two samples on channel 0, one after the other: a choice of one changes only the rows of its notes.
TEST(ExportWithChoices, AChoiceChangesOnlyItsSamplesRows) {
    test_support::ModRecipe recipe{.songLength = 1, .patterns = 1};
    // A note every 8 rows, alternating: sample 1 at period 428 on rows 0, 16, 32 and 48, and
    // sample 2 at period 254 on rows 8, 24, 40 and 56.
    for (int row = 0; row < 64; row += 8)
        recipe.cells.push_back({.pattern = 0, .row = row, .channel = 0, .bytes = test_support::CellOf(row % 16 ? 254 : 428, row % 16 ? 2 : 1)});
    // One cycle of a square, 16 bytes high and 16 low. The loop of 16 words is the same 32 bytes,
    // so the sample holds a steady tone until the next note.
    std::vector<std::int8_t> square(32, 60);
    std::fill(square.begin() + 16, square.end(), -60);
    recipe.samples = {{.volume = 64, .loopLengthWords = 16, .data = square}, {.volume = 64, .loopLengthWords = 16, .data = square}};
    test_support::TempFolder folder;
    test_support::WriteFile(folder / "two.mod", test_support::BuildMod(recipe));
    auto image = std::make_unique<core::ModuleImage>();
    core::LoadModule((folder / "two.mod").string(), *image);
    // Prepares the song with the given choices and unpacks channel 0 of its first order, where
    // each row takes three bytes.
    const auto rowsOf = [&](const core::InstrumentChoices& choices) {
        const core::PreparedSong prepared = core::PrepareSong(*image, {.instruments = choices});
        EXPECT_FALSE(prepared.failure);
        std::vector<core::TicRow> rows;
        for (int row = 0; row < 64; ++row) rows.push_back(core::UnpackTicRow(&prepared.parts.orders[0].channels[0][row * 3]));
        return rows;
    };
    const auto found = rowsOf({});
    // Each case says how a row of sample 1 must relate to the same row without a choice. Pitches
    // are compared as octave * 12 + note, so that a fifth down may cross into the octave below.
    // Off expects a written stop, note 1 with SFX 0: an empty row would let sample 2's looped note
    // sound on.
    const struct {
        const char* name;
        core::InstrumentChoices choices;
        std::function<bool(const core::TicRow& was, const core::TicRow& now)> onNote;
    } cases[] = {
        {"an octave up", {{1, {.transpose = 12}}}, [](auto& was, auto& now) { return now.note == was.note && now.octave == was.octave + 1; }},
        {"a fifth down", {{1, {.transpose = -7}}},
         [](auto& was, auto& now) { return (now.octave * 12 + now.note) == (was.octave * 12 + was.note) - 7; }},
        {"off", {{1, {.kind = SoundKind::Off}}}, [](auto&, auto& now) { return now.note == 1 && now.sfx == 0; }},
        {"noise keeps the note", {{1, {.kind = SoundKind::Noise}}}, [](auto& was, auto& now) { return now == was; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = rowsOf(c.choices);
        for (int row = 0; row < 64; ++row) {
            SCOPED_TRACE(row);
            if (row % 16 == 0) {
                // Makes sure the baseline row does hold sample 1, whose SFX has its number;
                // without this the case could compare the wrong rows.
                ASSERT_EQ(found[row].sfx, 1);
                EXPECT_TRUE(c.onNote(found[row], chosen[row]));
            } else {
                // Covers sample 2's notes and the empty rows alike: both must come out exactly as
                // without the choice.
                EXPECT_EQ(chosen[row], found[row]);
            }
        }
    }
}

TEST(InstrumentReport, SaysWhatEachPlayedSampleBecomesUnderAChoice) {
    test_support::ModRecipe recipe{.songLength = 1, .patterns = 1};
    // Four samples and the ways they can be used: sample 1 by number and then again by a cell with
    // sample 0, sample 3 an octave higher, sample 4 played but silent, and sample 2 in no cell.
    recipe.cells = {{.pattern = 0, .row = 0, .channel = 0, .bytes = test_support::CellOf(428, 1)},
                    {.pattern = 0, .row = 4, .channel = 0, .bytes = test_support::CellOf(428, 0)},
                    {.pattern = 0, .row = 8, .channel = 1, .bytes = test_support::CellOf(214, 3)},
                    {.pattern = 0, .row = 9, .channel = 2, .bytes = test_support::CellOf(428, 4)}};
    std::vector<std::int8_t> square(32, 60);
    std::fill(square.begin() + 16, square.end(), -60);
    recipe.samples = {{.name = "lead", .volume = 64, .loopLengthWords = 16, .data = square},
                      {.name = "unplayed", .volume = 64, .loopLengthWords = 16, .data = square},
                      {.name = "bass", .volume = 40, .loopLengthWords = 16, .data = square},
                      {.name = "mute", .volume = 0, .loopLengthWords = 16, .data = square}};
    test_support::TempFolder folder;
    test_support::WriteFile(folder / "four.mod", test_support::BuildMod(recipe));
    auto image = std::make_unique<core::ModuleImage>();
    core::LoadModule((folder / "four.mod").string(), *image);
    // Lists the samples the song plays, in order of number. The position in the list is not the
    // sample number: samples[1] is sample 3.
    const core::SongSamples song = core::SamplesOfSong(*image, {});
    ASSERT_FALSE(song.failure);
    ASSERT_EQ(song.samples.size(), 3u) << "sample 2 is not played";
    EXPECT_EQ(song.samples[0].number, 1);
    EXPECT_EQ(song.samples[0].sample.name, "lead");
    EXPECT_EQ(song.samples[0].notes, 2) << "a note without a sample number plays the channel's last sample";
    EXPECT_EQ(song.samples[1].number, 3);
    EXPECT_EQ(song.samples[2].number, 4);

    // A report puts one of these samples together with a choice, so the cases below need no new
    // pass over the song.
    const core::InstrumentReport lead = core::ReportOf(song.samples[0], {});
    EXPECT_EQ(lead.made, core::MadeAs::Tone);
    EXPECT_EQ(lead.moduleNote, "C-4");
    // 32 bytes a cycle at period 428: 259 Hz, C of stored octave 4, "C-5" in TIC-80's editor.
    EXPECT_EQ(lead.ticNote, "C-5");
    EXPECT_EQ(lead.instrument.wave, song.samples[0].found.wave);
    // Thirteen semitones are an octave and one more: C-5 goes to C-6 and then C#6.
    EXPECT_EQ(core::ReportOf(song.samples[0], {.transpose = 13}).ticNote, "C#6");
    EXPECT_EQ(core::ReportOf(song.samples[0], {.kind = SoundKind::Noise}).made, core::MadeAs::Noise);
    EXPECT_EQ(core::ReportOf(song.samples[0], {.kind = SoundKind::Off}).made, core::MadeAs::LeftOut);
    // A sample left out has no note in TIC-80 to name, so the text is empty.
    EXPECT_EQ(core::ReportOf(song.samples[0], {.kind = SoundKind::Off}).ticNote, "");
    EXPECT_EQ(core::ReportOf(song.samples[0], {.wave = WaveShape::Saw}).instrument.wave, core::ShapeWave(WaveShape::Saw));
    // Period 214 is half of 428, which doubles the speed and names the note an octave above sample
    // 1's.
    EXPECT_EQ(core::ReportOf(song.samples[1], {}).moduleNote, "C-5");
    EXPECT_EQ(core::ReportOf(song.samples[2], {}).made, core::MadeAs::LeftOut) << "volume 0 is silent";
}

}  // namespace

namespace {

// A wave with the same level at every point. Different levels give different waves, and the
// nearest to Flat(k) are its neighbours in level, so it is easy to say which waves are equal and
// which are close.
core::Wave Flat(std::uint8_t level) {
    core::Wave wave;
    wave.fill(level);
    return wave;
}

TEST(WithChosenWaves, PutsAChosenWaveInPlaceOfItsSamplesOwnAndKeepsEveryOtherWave) {
    const core::Wave square = core::ShapeWave(WaveShape::Square);
    // Sample 1 is the one that gets a chosen wave. Unshared, its Flat(1) gives way to the square
    // and 3 waves stay 3; shared with sample 2, Flat(1) must remain, so 2 become 3. Choosing
    // Flat(3), which sample 3 plays, leaves the size at 3. In the full table sample 1's wave is
    // shared and all 16 places are taken, so room has to come from a merge.
    const struct {
        const char* name;
        int samples;
        bool sharing;
        core::Wave chosenForOne;
        std::size_t waves;      // after
        bool othersKept;        // every other sample's wave as before
    } cases[] = {
        {"its own wave's place", 3, false, square, 3, true},
        {"a new wave when its own is shared", 3, true, square, 3, true},
        {"a wave already there is shared", 3, false, Flat(3), 3, true},
        {"a full table: the two nearest merge", 17, true, core::Wave{}, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sample k plays Flat(k), or Flat(k - 1) past a shared sample 2 (which plays sample 1's);
        // the 17th plays a square: 16 distinct waves.
        std::vector<core::Wave> found;
        for (int k = 1; k <= c.samples; ++k) found.push_back(Flat(static_cast<std::uint8_t>(c.sharing && k >= 2 ? k - 1 : k)));
        // By the rule above the 17th would be Flat(16), past the top level of 15, so a square
        // takes its place. With Flat(1) to Flat(15) that makes 16 waves.
        if (c.samples == 17) found[16] = square;
        // Holds sample numbers, in step with found and chosen. The results are indexed by position
        // in this list, so sample 1 is waveOf[0].
        std::vector<int> used;
        for (int k = 1; k <= c.samples; ++k) used.push_back(k);
        // The sharing without choices comes first, and WithChosenWaves starts from it; working out
        // the sharing afresh from the chosen waves could group the other samples differently.
        const core::WaveSharing before = core::ShareWaves(found);
        std::vector<core::Wave> chosen = found;
        chosen[0] = c.chosenForOne;
        const core::WaveSharing after = core::WithChosenWaves(before, used, found, chosen);
        EXPECT_LE(after.waves.size(), 16u);
        EXPECT_EQ(after.waves.size(), c.waves);
        // The wave chosen must be there exactly. When the table is full, it is other waves that
        // give way.
        EXPECT_EQ(after.waves[static_cast<std::size_t>(after.waveOf[0])], c.chosenForOne);
        int changed = 0;
        // Starts at 1 to pass over the chosen sample, and compares the waves themselves, since a
        // wave's number in the table may differ between the two.
        for (std::size_t i = 1; i < used.size(); ++i)
            if (after.waves[static_cast<std::size_t>(after.waveOf[i])] != before.waves[static_cast<std::size_t>(before.waveOf[i])]) ++changed;
        EXPECT_EQ(changed == 0, c.othersKept);
        if (!c.othersKept) {
            EXPECT_EQ(changed, 1) << "only one sample, merged with its nearest wave";
        }
    }
}

}  // namespace

namespace {

// Nineteen looped pulses of different widths: more waves than TIC-80's 16, so sample 2, nearly
// sample 1's and played less, shares sample 1's wave. Sample 9 is a square. A choice leaves every
// other sample's SFX and wave as they were.
TEST(ExportWithChoices, OtherSamplesKeepTheirSfxAndWavesWhenWavesAreShared) {
    test_support::ModRecipe recipe{.songLength = 1, .patterns = 1};
    for (int sample = 1; sample <= 19; ++sample) {
        // Samples 1 and 2 are 7 bytes wide, 3 to 8 run from 9 to 14, 9 and 10 are 16, and 11 to 19
        // run from 17 to 25.
        const int width = sample == 2 ? 7 : sample < 9 ? sample + 6 : sample == 9 ? 16 : sample + 6;
        std::vector<std::int8_t> pulse(32, -80);
        std::fill(pulse.begin(), pulse.begin() + width, std::int8_t{80});
        // One byte at -60 in place of -80 is all that sets sample 2 apart from sample 1, which
        // makes them the closest pair.
        if (sample == 2) pulse[20] = -60;
        recipe.samples.push_back({.volume = 64, .loopLengthWords = 16, .data = pulse});
        // Sample k plays on row 3k, so the last falls on row 57 and no two notes meet in one cell.
        recipe.cells.push_back({.pattern = 0, .row = 3 * sample, .channel = sample % 4, .bytes = test_support::CellOf(428, sample)});
    }
    // A second note for sample 1 on a free row makes it the more played of the close pair.
    recipe.cells.push_back({.pattern = 0, .row = 60, .channel = 0, .bytes = test_support::CellOf(428, 1)});
    test_support::TempFolder folder;
    test_support::WriteFile(folder / "pulses.mod", test_support::BuildMod(recipe));
    auto image = std::make_unique<core::ModuleImage>();
    core::LoadModule((folder / "pulses.mod").string(), *image);
    // Exports the song and collects, for each sample, its 66 SFX bytes and the wave of its first
    // step. The SFX has the sample's number, and the high half of its first byte is the wave's
    // number in the bank.
    const auto sounds = [&](const core::InstrumentChoices& choices) {
        const core::ExportResult exported = core::ExportSong(*image, {.instruments = choices});
        EXPECT_FALSE(exported.failure);
        const core::CartBank& bank = exported.cart.banks[0];
        std::vector<std::pair<std::array<std::uint8_t, 66>, std::array<std::uint8_t, 16>>> perSample;
        for (int sample = 1; sample <= 19; ++sample) {
            const auto& sfx = bank.sfx[static_cast<std::size_t>(sample)];
            perSample.push_back({sfx, bank.waves[static_cast<std::size_t>(sfx[0] >> 4)]});
        }
        return std::pair{perSample, exported.songs[0].summary.samplesSharingWaves};
    };
    const auto [found, sharedAsFound] = sounds({});
    // Without sharing the cases below would pass without testing anything, so the fixture checks
    // itself first.
    ASSERT_GT(sharedAsFound, 0) << "the fixture must share waves";
    // Sample 1 lends its wave to sample 2, so switching it off or transposing it must not take
    // that wave away. Sample 5 is changed both in wave and by being left out.
    const struct {
        int sample;
        InstrumentChoice choice;
    } cases[] = {{1, {.kind = SoundKind::Off}}, {1, {.transpose = 12}}, {5, {.wave = WaveShape::Square}}, {5, {.kind = SoundKind::Off}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(core::ChoicesText({{c.sample, c.choice}}));
        const auto [chosen, sharedChosen] = sounds({{c.sample, c.choice}});
        // Index i is sample i + 1. The SFX bytes contain wave numbers, so equal bytes also mean
        // that no other sample's wave has moved to another place in the bank.
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (static_cast<int>(i) + 1 == c.sample) continue;
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(chosen[i].second, found[i].second) << "its wave";
            EXPECT_EQ(chosen[i].first, found[i].first) << "its SFX";
        }
        if (c.choice.wave == WaveShape::Square) {
            // Index 4 is sample 5. The bank holds waves packed, so the shape is packed before
            // comparing.
            EXPECT_EQ(chosen[4].second, core::WaveBytes(core::ShapeWave(WaveShape::Square)));
        }
    }
}

}  // namespace

namespace {

TEST(ChoicesFile, TheReadmesExampleReadsAsItSays) {
    // The build supplies the path. Binary mode keeps the line ends as they are in the file, which
    // the search below depends on.
    std::ifstream in(VANTREL_README, std::ios::binary);
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    // Looks for the fence and the header together, so that another code block in the text is not
    // taken for the example.
    const auto start = readme.find("```\nvantrel-choices 1\n");
    ASSERT_NE(start, std::string::npos);
    // The opening fence and its line end are 4 characters. Skipping them keeps this search from
    // finding the opening fence again, and the same 4 come off the length below.
    const auto end = readme.find("```", start + 4);
    const core::ChoicesReading reading = core::ReadChoicesText(readme.substr(start + 4, end - start - 4));
    EXPECT_FALSE(reading.failure);
    EXPECT_TRUE(reading.problems.empty());
    EXPECT_EQ(reading.choices, (core::InstrumentChoices{{1, {.kind = SoundKind::Noise}},
                                                        {4, {.kind = SoundKind::Tone, .transpose = 12, .wave = WaveShape::Square}},
                                                        {9, {.kind = SoundKind::Off}}}));
}

}  // namespace

namespace {

// A packed wave's root mean square about its mean, over half TIC-80's range (a square's is 1).
double WaveStrengthOf(const std::array<std::uint8_t, core::kWaveBytes>& bytes) {
    const auto points = core::UnpackWave(bytes.data());
    double mean = 0, squares = 0;
    for (const std::uint8_t point : points) mean += point;
    mean /= double(points.size());
    for (const std::uint8_t point : points) squares += (point - mean) * (point - mean);
    // A square from 0 to 15 has mean 7.5 and every point lies 7.5 from it, which gives 7.5 / 7.5 =
    // 1. A flat wave gives 0.
    return std::sqrt(squares / double(points.size())) / 7.5;
}

std::vector<std::filesystem::path> RealModules() { return test_support::SharedModules(VANTREL_SHARED_MODS, {".mod"}); }

// In every real module, a choice for its most played sample changes that sample's rows, SFX and
// wave, and no other sample's, with the module's channels folded into four or not. (A level
// copy's rows are not told from other samples' and are left out.)
TEST(ExportWithChoices, RealModulesChangeOnlyTheChosenSamplesNotes) {
    const auto modules = RealModules();
    if (modules.empty()) GTEST_SKIP() << "no modules beside the repository";
    for (const auto& path : modules)
      for (const bool fold : {false, true}) {
        SCOPED_TRACE(path.filename().string() + (fold ? ", folded" : ""));
        auto image = std::make_unique<core::ModuleImage>();
        ASSERT_EQ(core::LoadModule(path, *image).outcome, core::LoadOutcome::Loaded);
        // Folding concerns modules of more than four channels; for the rest it would repeat the
        // run just made.
        if (fold && image->layout.channels <= 4) continue;
        const core::PreparedSong found = core::PrepareSong(*image, {.fold = fold});
        ASSERT_FALSE(found.failure);
        // Notes per sample over the whole song. The counts are kept by order, so they are added up
        // here.
        std::map<int, int> notes;
        for (const auto& slot : found.parts.orders)
            for (const auto& [sample, count] : slot.notesPerSample) notes[sample] += count;
        ASSERT_FALSE(notes.empty());
        // SFX numbers from firstLevelCopy on are level copies and not samples. Without copies the
        // limit becomes 1000, above any SFX number, so the comparisons with it below are simply
        // false.
        const int firstCopy = found.parts.firstLevelCopy > 0 ? found.parts.firstLevelCopy : 1000;
        int chosen = 0;
        // Takes the sample with the most notes, the lowest number winning a tie. Testing chosen ==
        // 0 first matters: notes[0] would otherwise add an entry to the map being walked.
        for (const auto& [sample, count] : notes)
            if (sample < firstCopy && (chosen == 0 || count > notes[chosen])) chosen = sample;
        const core::ExportResult foundCart = core::ExportSong(*image, {.fold = fold});
        const struct {
            const char* name;
            InstrumentChoice choice;
            std::function<bool(const core::TicRow& was, const core::TicRow& now)> onNote;
        } cases[] = {
            {"off", {.kind = SoundKind::Off}, [](auto&, auto& now) { return now.note == 1 && now.sfx == 0; }},
            {"noise", {.kind = SoundKind::Noise}, [](auto& was, auto& now) { return now == was; }},
            {"square", {.wave = WaveShape::Square}, [](auto& was, auto& now) { return now == was; }},
            // Twelve notes up, or one beside them: the note nearest the pitch an octave up as
            // TIC-80 plays it, whose notes are sharp by different amounts in different octaves.
            {"an octave up", {.transpose = 12},
             [](auto& was, auto& now) {
                 // Notes run from 4 (C) to 15 (B), so the highest value is 12 * 7 + 15 = 99. A B
                 // of octave 6 is 87 and goes to 99; a C of octave 7 is 88, would need 100, and is
                 // expected to stay.
                 const int from = 12 * was.octave + was.note;
                 const int to = from + 12 < 12 * 8 + 4 ? from + 12 : from;
                 return std::abs(12 * now.octave + now.note - to) <= 1;
             }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const core::PreparedSong prepared = core::PrepareSong(*image, {.fold = fold, .instruments = {{chosen, c.choice}}});
            ASSERT_FALSE(prepared.failure);
            // The rows are compared by order index below, so both songs must have the same number
            // of orders.
            ASSERT_EQ(prepared.parts.orders.size(), found.parts.orders.size());
            int changedRows = 0;
            int otherRowsChanged = 0;
            // The chosen sample's notes (its SFX's or a copy's, which may be of the chosen sample)
            // may leave TIC-80's P held on their channel, in Hz (a slide, or a note set a little off
            // TIC-80's), and the song may come back to any order: a note of another sample on that
            // channel is written as the note that plays its pitch with P as held, so under a
            // transposition its note may change, and its level go to a copy of its SFX where P
            // takes the row's one command; never to another sample's SFX.
            std::array<bool, 4> chosenPlaysOn{};
            // Marks the channels on which the chosen sample or a copy has a note anywhere. This
            // takes a pass of its own, because a row may be affected by a note in a later order
            // when the song comes back.
            for (const auto& slot : found.parts.orders)
                for (int channel = 0; channel < 4; ++channel)
                    for (int row = 0; row < 64; ++row) {
                        const core::TicRow was = core::UnpackTicRow(&slot.channels[channel][row * 3]);
                        // Values below 4 are no pitches: 1 is a stop, and an empty row is also
                        // below 4.
                        if (was.note >= 4 && (was.sfx == chosen || was.sfx >= firstCopy)) chosenPlaysOn[static_cast<std::size_t>(channel)] = true;
                    }
            // A row without a note carries commands for the note sounding on (a vibrato started
            // again, say, whose depth is worked out at that note's pitch): the chosen sample's,
            // or a level copy's, which may be of the chosen sample.
            std::array<bool, 4> chosenMaySound{};
            for (std::size_t order = 0; order < found.parts.orders.size(); ++order)
                for (int channel = 0; channel < 4; ++channel) {
                    // A reference into the array, so the state carries over from one order to the
                    // next as a sounding note does. Resetting it for each order would report the
                    // rows before a pattern's first note.
                    bool& chosenSounds = chosenMaySound[static_cast<std::size_t>(channel)];
                    for (int row = 0; row < 64; ++row) {
                        const auto& wasBytes = found.parts.orders[order].channels[channel];
                        const auto& nowBytes = prepared.parts.orders[order].channels[channel];
                        const core::TicRow was = core::UnpackTicRow(&wasBytes[row * 3]);
                        const core::TicRow now = core::UnpackTicRow(&nowBytes[row * 3]);
                        // A new note settles who sounds on the channel from here on; rows without
                        // one leave it as it was.
                        if (was.note >= 4) chosenSounds = was.sfx == chosen || was.sfx >= firstCopy;
                        // The order of these branches matters: the chosen sample's notes are
                        // checked first, then rows that cannot be told apart are passed over, and
                        // what is left must be equal or fall under the allowance for a
                        // transposition.
                        if (was.note >= 4 && was.sfx == chosen) {
                            EXPECT_TRUE(c.onNote(was, now)) << "order " << order << " channel " << channel << " row " << row;
                            // Counts the notes checked, whether or not they differ, since noise
                            // and square expect the same row.
                            ++changedRows;
                        } else if (was.note >= 4 && was.sfx >= firstCopy) {
                            continue;
                        } else if (was.note < 4 && chosenSounds && now.note == was.note) {
                            continue;
                        } else if (!(now == was) && !(chosenPlaysOn[static_cast<std::size_t>(channel)] && c.choice.transpose != 0 &&
                                                        (now.sfx == was.sfx || now.sfx >= firstCopy))) {
                            ++otherRowsChanged;
                        }
                    }
                }
            // Fails if the chosen sample had no note to check, in which case the comparisons above
            // would have shown nothing.
            EXPECT_GT(changedRows, 0);
            EXPECT_EQ(otherRowsChanged, 0);
            const core::ExportResult chosenCart = core::ExportSong(*image, {.fold = fold, .instruments = {{chosen, c.choice}}});
            ASSERT_FALSE(chosenCart.failure);
            // Each export says which bank holds its sounds, so the bank is looked up separately
            // for the two cartridges.
            const core::CartBank& before = foundCart.cart.banks[foundCart.songs[0].summary.soundBank];
            const core::CartBank& after = chosenCart.cart.banks[chosenCart.songs[0].summary.soundBank];
            // With all 16 waves taken, a chosen wave that cannot take its sample's place merges
            // the two nearest: the samples of one wave then play another wave of the cartridge.
            const bool full = foundCart.songs[0].summary.wavesMade == 16;
            // The old numbers of waves whose samples now play another one. Several samples of one
            // wave count once, which is what the limit at the end needs.
            std::set<int> merged;
            for (const auto& [sample, count] : notes) {
                if (sample == chosen || sample >= firstCopy) continue;
                SCOPED_TRACE(testing::Message() << "sample " << sample);
                const auto& sfxBefore = before.sfx[static_cast<std::size_t>(sample)];
                const auto& sfxAfter = after.sfx[static_cast<std::size_t>(sample)];
                // The wave of its body is that of its last step; its first steps may play an attack wave.
                constexpr std::size_t kLastStep = 58;
                const auto& waveBefore = before.waves[sfxBefore[kLastStep] >> 4];
                const auto& waveAfter = after.waves[sfxAfter[kLastStep] >> 4];
                if (full && waveAfter != waveBefore) {
                    merged.insert(sfxBefore[kLastStep] >> 4);
                    // A merged sample must have moved to a wave the cartridge already had, not to
                    // a new one.
                    EXPECT_NE(std::find(before.waves.begin(), before.waves.begin() + 16, waveAfter), before.waves.begin() + 16);
                    // All but the wave and the levels stay; the levels keep the sample as loud on
                    // the other wave (within a level, none above 15).
                    const double strengthBefore = WaveStrengthOf(waveBefore), strengthAfter = WaveStrengthOf(waveAfter);
                    for (std::size_t step = 0; step < sfxBefore.size(); ++step) {
                        // The first byte of a step holds wave and level. The second byte, and the
                        // bytes from 60 on, have nothing to do with either and must be equal.
                        if (step % 2 == 1 || step >= 60) {
                            EXPECT_EQ(sfxAfter[step], sfxBefore[step]) << "byte " << step;
                            continue;
                        }
                        // The low half is stored upside down, 0 being the loudest: a byte of 0x35
                        // is wave 3 at level 15 - 5 = 10.
                        const int levelBefore = 15 - (sfxBefore[step] & 0x0F), levelAfter = 15 - (sfxAfter[step] & 0x0F);
                        // Silence has no loudness to match, and a level that has reached 15 can go
                        // no higher, so the sample may fall short there.
                        if (levelBefore == 0 || levelAfter == 15) continue;
                        // Loudness is level times strength: level 6 on a wave of strength 1 equals
                        // level 12 on one of strength 0.5. The tolerance is one level on the new
                        // wave.
                        EXPECT_NEAR(levelAfter * strengthAfter, levelBefore * strengthBefore, strengthAfter) << "byte " << step;
                    }
                    continue;
                }
                // Each step plays the wave it played (its number may move with the waves before
                // it), at its level; an attack wave may give its room to the chosen wave when the
                // cartridge's 16 are taken, and the step then plays its body's wave.
                const bool fullAfter = chosenCart.songs[0].summary.wavesMade == 16;
                for (std::size_t byte = 0; byte < sfxBefore.size(); ++byte) {
                    if (byte % 2 == 1 || byte >= 60) {
                        EXPECT_EQ(sfxAfter[byte], sfxBefore[byte]) << "byte " << byte;
                        continue;
                    }
                    // The waves are looked up and compared by content, as the number alone may
                    // change while the sound does not.
                    const auto& stepBefore = before.waves[sfxBefore[byte] >> 4];
                    const auto& stepAfter = after.waves[sfxAfter[byte] >> 4];
                    // Applies to a step that played something other than the body's wave before
                    // and plays the body's wave now. Its level is passed over along with its wave.
                    if (fullAfter && stepBefore != waveBefore && stepAfter == waveAfter) continue;  // an attack given up
                    EXPECT_EQ(stepAfter, stepBefore) << "the wave of byte " << byte;
                    EXPECT_EQ(sfxAfter[byte] & 0x0F, sfxBefore[byte] & 0x0F) << "the level of byte " << byte;
                }
                EXPECT_EQ(waveAfter, waveBefore) << "its wave";
            }
            // One chosen wave needs one free place, and one merge makes it; a second would have
            // altered samples for nothing.
            EXPECT_LE(merged.size(), 1u) << "one wave merged at most";
        }
    }
}

}  // namespace
