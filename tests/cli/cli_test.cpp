// Runs the vantrel-cli program as a user would and checks its outputs and exit statuses.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "core/cart/song_export.h"
#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "core/convert/convert_pattern.h"
#include "core/module/load_module.h"
#include "core/module/pattern_view.h"
#include "core/sound/cart_playback.h"
#include "core/sound/module_audio.h"
#include "core/sound/wav_file.h"
#include "support/cells.h"
#include "support/cli_run.h"
#include "support/it_builder.h"
#include "support/mod_builder.h"
#include "support/other_formats.h"
#include "support/s3m_builder.h"
#include "support/xm_builder.h"

namespace {

using test_support::CellOf;
using test_support::TempFolder;

using Outcome = test_support::CliOutcome;
using test_support::ReadText;
using test_support::RunProgram;

// Fixture for tests that run the built program as a separate process. GoogleTest makes a new
// fixture object for each test, so each has its own folder and names such as out.tic can be used
// again in another test. The expected results come from calling the core library in this process
// on the same module, so a test shows that the program passes its options on and writes the
// result, not that the library's export or sound is right.
class Cli : public ::testing::Test {
protected:
    // The arguments go without the program's name. The run also leaves its captured output in the
    // test's folder, as files named out and err, so a test that counts the folder's entries has to
    // include them.
    Outcome Run(const std::vector<std::string>& args) { return RunProgram(VANTREL_CLI, args, folder.path()); }

    // Writes the built MOD into the folder and gives its full path, ready to be used as an
    // argument. The messages checked below name the module by its file name, so the name chosen
    // here turns up in the expected texts.
    std::string Module(const std::string& name, const test_support::ModRecipe& recipe) {
        test_support::WriteFile(folder / name, test_support::BuildMod(recipe));
        return (folder / name).string();
    }

    // A two-order song with a note and ProTracker's tempo command.
    std::string Song() {
        // Several tests rest on these numbers. The two patterns of 64 rows make 128 rows, and the
        // tempo is set to 125 with the speed left at 6 ticks a row. The second note is in order 1
        // on channel 1, so starting at order 1, or hearing channel 1 alone, gives other sound than
        // the whole song. The loop of 16 words covers the whole 32-byte sample, so a note goes on
        // sounding.
        return Module("song.mod", {.songLength = 2,
                                   .restartByte = 127,
                                   .order = {0, 1},
                                   .patterns = 2,
                                   .cells = {{.pattern = 0, .row = 0, .channel = 0, .bytes = CellOf(428, 1, 0xF, 125)},
                                             {.pattern = 1, .row = 3, .channel = 1, .bytes = CellOf(214, 1)}},
                                   .samples = {{.volume = 64, .loopLengthWords = 16, .data = std::vector<std::int8_t>(32, 50)}}});
    }

    // Exports in this process, as the reference for what the program writes. The library's default
    // options take channels 0 to 3, while the program folds a module of more than four channels
    // unless told otherwise. For such a module the caller has to pass .fold = true to get the
    // program's default result.
    core::ExportResult Exported(const std::string& path, core::ExportOptions options = {}) {
        auto image = std::make_unique<core::ModuleImage>();
        core::LoadModule(path, *image);
        return core::ExportSong(*image, options);
    }

    // The modules, the cartridges and the captured output of one test share this folder, so a
    // target must not have the name of an input.
    TempFolder folder;
};

// Help and version are answers that were asked for, so they go to standard output with status 0.
TEST_F(Cli, HelpNamesTheStepsIntoOnesOwnGameAndVersionIsTheProjects) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    // Each text is searched for on its own, so the help may be reworded or reordered around them,
    // but these pieces have to stay letter for letter.
    for (const char* step : {"load song.tic music", "load song.tic sfx", "-- Vantrel player: start", "Vantrel.update()",
                             "TITLE.mod LEVEL.mod BOSS.mod", "--channels A,B,C,D", "--fold", "--no-fold", "Vantrel.play(song, order)", "Vantrel.stop()",
                             "Vantrel.loop = false"})
        EXPECT_NE(help.out.find(step), std::string::npos) << step;
    // Unlike the help, the version is compared whole, so one more line or space fails.
    // VANTREL_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vantrel-cli " VANTREL_VERSION "\n");
}

// Status 2 is for a command that is wrong as written; status 1, in the tests further down, is for
// a right command whose files or contents cannot be used.
TEST_F(Cli, WrongUsageExitsWithTwo) {
    const std::string song = Song();
    // Each list has one mistake: no command, a missing file name or value, an ending that is no
    // cartridge's, one number where --orders needs a range, an unknown option, --orders with two
    // songs, too few or too many channels, or a value that is no number or out of range. The song
    // itself is good, so the status cannot come from the module.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"play", song},
        {"export", song},
        {"export", song, (folder / "out.txt").string()},
        {"export", song, (folder / "out.tic").string(), "--orders", "3"},
        {"export", song, (folder / "out.tic").string(), "--orders"},
        {"export", song, (folder / "out.tic").string(), "--loud"},
        {"export", song, song, (folder / "out.tic").string(), "--orders", "0-1"},
        {"export", song, (folder / "out.tic").string(), "--channels", "0,1,2"},
        {"export", song, (folder / "out.tic").string(), "--channels", "0,1,2,3,4"},
        {"export", song, (folder / "out.tic").string(), "--channels", "0,1,x,3"},
        {"export", song, (folder / "out.tic").string(), "--channels"},
        {"export", song, (folder / "out.tic").string(), "--pan", "101"},
        {"export", song, (folder / "out.tic").string(), "--pan", "-5"},
        {"export", song, (folder / "out.tic").string(), "--pan"},
        {"render", song, (folder / "out.wav").string(), "--pan", "x"},
        {"tracks", song},
        {"tracks", song, "x"},
    };
    // The trace prints the argument list, which is the only name a case has here. The prefix
    // looked for in the error output shows that the program itself reported the mistake.
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("vantrel-cli: "), std::string::npos);
    }
    // One check after the loop is enough for the cases that name out.tic, because nothing in the
    // loop removes the file: had any of them written it, it would still be there.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.tic"));
}

// The ending of the target picks the form, and song.LUA shows that its case does not matter. The
// song has four channels, so nothing is folded and the library's default options give the expected
// cartridge.
TEST_F(Cli, ExportsBothFormsOfTheSameCartridgeAndSummarises) {
    const std::string song = Song();
    const core::ExportResult expected = Exported(song);
    const auto tic = folder / "song.tic";
    const auto lua = folder / "song.LUA";

    const Outcome binary = Run({"export", song, tic.string()});
    EXPECT_EQ(binary.status, 0) << binary.err;
    // The summary goes to the error output and standard output stays empty.
    EXPECT_EQ(binary.out, "");
    EXPECT_NE(binary.err.find("Orders exported: 2 of the song's 2"), std::string::npos) << binary.err;
    // The binary form is read back and compared as a cartridge, so this does not depend on how its
    // bytes are laid out. The text form below has to match the library's text exactly.
    const std::string ticBytes = ReadText(tic);
    EXPECT_EQ(core::ReadTicFile(core::Bytes(ticBytes.begin(), ticBytes.end())).cart, expected.cart);

    EXPECT_EQ(Run({"export", song, lua.string()}).status, 0);
    EXPECT_EQ(ReadText(lua), core::WriteTextCart(expected.cart));
}

// These lists are right in form, four numbers with commas, and only the module shows that the
// first is wrong: it has channels 0 to 3, so 4 is one too many. The status is still 2, as for a
// list that is malformed.
TEST_F(Cli, AChannelListThatDoesNotSuitTheModuleIsWrongUsage) {
    const std::string song = Song();
    const struct {
        const char* list;
        const char* said;
    } cases[] = {{"0,1,2,4", "song.mod: --channels the module has 4 channels (0 to 3), not channel 4"},
                 {"0,1,1,2", "channel 1 is named twice"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const Outcome outcome = Run({"export", song, (folder / "out.tic").string(), "--channels", c.list});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
    }
    // This has to come before the next run, which succeeds and writes the same out.tic.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.tic"));
    // A changed order is allowed: the place in the list is the cartridge's channel and the number
    // is the module's, so 1,0,2,3 puts module channel 1 on channel 0 and module channel 0 on
    // channel 1.
    const Outcome swapped = Run({"export", song, (folder / "out.tic").string(), "--channels", "1,0,2,3"});
    EXPECT_EQ(swapped.status, 0) << swapped.err;
    const std::string bytes = ReadText(folder / "out.tic");
    EXPECT_EQ(core::ReadTicFile(core::Bytes(bytes.begin(), bytes.end())).cart, Exported(song, {.channels = {1, 0, 2, 3}}).cart);
}

// Six channels, each with a held note of its own sample; channel 5, the highest, plays a tune.
TEST_F(Cli, FoldsAModuleOfMoreThanFourChannelsUnlessToldOtherwise) {
    // The mark and .channels both say six channels. Samples count from 1, so channel 0 plays
    // sample 1 and channel 5 plays sample 6. Six notes start on row 0, two more than four channels
    // can hold at once.
    const std::string song = Module("six.mod", [] {
        test_support::ModRecipe recipe{.mark = "6CHN", .restartByte = 127, .channels = 6};
        const int periods[] = {856, 762, 678, 640, 570, 214};
        for (int channel = 0; channel < 6; ++channel) {
            recipe.cells.push_back({.pattern = 0, .row = 0, .channel = channel, .bytes = CellOf(periods[channel], channel + 1)});
            recipe.samples.push_back({.volume = 64, .loopLengthWords = 16, .data = std::vector<std::int8_t>(32, 50)});
        }
        // The periods become 198, 182 and 166, and a smaller period is a higher pitch, so the tune
        // rises from 214. With its note on row 0, channel 5 has the 4 notes that the summary
        // counts when the channel is left out.
        for (int row : {16, 32, 48})  // a tune
            recipe.cells.push_back({.pattern = 0, .row = row, .channel = 5, .bytes = CellOf(periods[5] - row, 6)});
        return recipe;
    }());
    // The three results the program may give for this module. If the folded one were equal to
    // either of the others, the cases below could not tell whether the program had folded, so the
    // test stops there.
    const core::Cartridge folded = Exported(song, {.fold = true}).cart;
    const core::Cartridge firstFour = Exported(song).cart;
    const core::Cartridge chosen = Exported(song, {.channels = {5, 4, 3, 2}}).cart;
    ASSERT_NE(folded, firstFour);
    ASSERT_NE(folded, chosen);
    // Each case pairs its options with the cartridge they should give and a piece of the summary.
    // Folding drops two of the six notes on row 0, hence "harmony x2". The list 5,4,3,2 leaves out
    // channels 0 and 1, with one note each.
    const struct {
        const char* name;
        std::vector<std::string> options;
        const core::Cartridge* cart;
        const char* said;
    } cases[] = {
        {"folded by default", {}, &folded, "Folded every module channel into TIC-80's four: channel 0: module channel "},
        {"--fold", {"--fold"}, &folded, "Notes dropped, by role: harmony x2."},
        {"--no-fold: channels 0 to 3", {"--no-fold"}, &firstFour, "Module channels left out: channel 4 (1 note), channel 5 (4 notes)."},
        {"--channels: four plainly", {"--channels", "5,4,3,2"}, &chosen, "Module channels left out: channel 0 (1 note), channel 1 (1 note)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"export", song, (folder / "out.tic").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(args);
        // This has to be an ASSERT: the cases share out.tic, so after a failed run the file of the
        // case before would be read and judged as this one's.
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        const std::string bytes = ReadText(folder / "out.tic");
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing the contents of two
        // whole cartridges.
        EXPECT_TRUE(core::ReadTicFile(core::Bytes(bytes.begin(), bytes.end())).cart == *c.cart);
    }
    // Both pairs ask for two different ways of choosing channels. They are refused as wrong usage
    // instead of letting one option win. The target is both.tic because out.tic is already there
    // from the cases above.
    for (const auto& both : std::vector<std::vector<std::string>>{{"--fold", "--no-fold"}, {"--no-fold", "--channels", "0,1,2,3"}}) {
        std::vector<std::string> args{"export", song, (folder / "both.tic").string()};
        args.insert(args.end(), both.begin(), both.end());
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("cannot be given together"), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "both.tic"));

    // The module's own sound: every channel when folded, channels 0 to 3 with --no-fold.
    std::ifstream in(song, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of reading the file.
    const core::Bytes songBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The library's default for a module's sound is channels 0 to 3, so hearing all six has to be
    // asked for with kEveryChannel.
    const core::Bytes whole = core::WavFileBytes(core::RenderModule(songBytes, {.channels = core::kEveryChannel, .seconds = 1.0}).audio);
    const core::Bytes four = core::WavFileBytes(core::RenderModule(songBytes, {.seconds = 1.0}).audio);
    // The two sounds must differ, or the loop below would pass even if the program ignored the
    // option.
    ASSERT_NE(whole, four);
    // With --module the option decides which of the module's own channels are heard, and no
    // cartridge is compared. The whole WAV file has to match, header included.
    for (const auto& [option, sound] : {std::pair{"--fold", &whole}, std::pair{"--no-fold", &four}}) {
        SCOPED_TRACE(option);
        const Outcome outcome = Run({"render", song, (folder / "m.wav").string(), "--module", option, "--seconds", "1"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string wav = ReadText(folder / "m.wav");
        EXPECT_TRUE(wav == std::string(sound->begin(), sound->end()));
    }
}

// Several songs go in together or not at all. The last file name is the target and those before it
// are songs, so the same song may be given twice and is then reported as Song 1 and Song 2.
TEST_F(Cli, ExportsSeveralSongsIntoOneCartridgeOrNoneWhenTheyDoNotFit) {
    const std::string song = Song();
    const Outcome two = Run({"export", song, song, (folder / "two.lua").string()});
    EXPECT_EQ(two.status, 0) << two.err;
    for (const char* part : {"Exported \"", "Song 1, song.mod:\n  Orders exported: 2", "Song 2, song.mod:",
                             "(sample n is SFX 1 + n)"})
        EXPECT_NE(two.err.find(part), std::string::npos) << part << "\n" << two.err;
    // The player's code has to be in the cartridge, since a game calls Vantrel.play to choose
    // among the songs.
    EXPECT_NE(ReadText(folder / "two.lua").find("Vantrel.play"), std::string::npos);

    // Four new patterns in each of 128 orders: 512, more than the cartridge's 480.
    static constexpr int kPeriods[] = {428, 404, 381, 360};
    test_support::ModRecipe big{.songLength = 128, .restartByte = 127, .patterns = 128};
    // Each of the 512 channel patterns has to be different, or equal ones could be shared and the
    // song might fit. The row tells 64 patterns apart and the shift raises the second 64 by an
    // octave: patterns 3 and 67 both have their note on row 3, but channel 0 has period 428 in one
    // and 214 in the other. The four periods keep the channels apart.
    for (int p = 0; p < 128; ++p) {
        big.order.push_back(static_cast<std::uint8_t>(p));
        for (int channel = 0; channel < 4; ++channel)
            big.cells.push_back({.pattern = p, .row = p % 64, .channel = channel, .bytes = CellOf(kPeriods[channel] >> (p / 64), 1)});
    }
    const std::string large = Module("large.mod", big);
    // The small song comes first and would fit alone, so this shows that a later song that does
    // not fit keeps the earlier one from being written too. The command is right as written, hence
    // status 1.
    const Outcome none = Run({"export", song, large, (folder / "none.tic").string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("Nothing was exported: Song 2 (large.mod) does not fit"), std::string::npos) << none.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "none.tic"));
}

// Both ends of the range are included and orders count from 0, so 1-1 is one order, the song's
// second. The cartridge has to equal the library's export with the same first and last order.
TEST_F(Cli, ExportsAPartOfTheSong) {
    const std::string song = Song();
    const Outcome outcome = Run({"export", song, (folder / "part.tic").string(), "--orders", "1-1"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("Orders exported: 1 of the song's 2 (order 1)"), std::string::npos) << outcome.err;
    const std::string bytes = ReadText(folder / "part.tic");
    EXPECT_EQ(core::ReadTicFile(core::Bytes(bytes.begin(), bytes.end())).cart,
              Exported(song, {.firstOrder = 1, .lastOrder = 1}).cart);
}

// Here the commands are right in form and their files or contents are at fault, so the status is 1
// and the message starts with the file concerned where there is one to name.
TEST_F(Cli, BadInputExitsWithOneNamingTheFileAndWritesNothing) {
    const std::string song = Song();
    test_support::WriteFile(folder / "669.mod", test_support::Composer669());
    // At 2000 bytes this is longer than the 1084-byte header of a MOD with 31 samples, and the
    // place of the mark holds only x.
    test_support::WriteFile(folder / "notes.mod", std::vector<std::uint8_t>(2000, 'x'));
    const std::string empty = Module("empty.mod", {.songLength = 0});
    const auto target = folder / "out.tic";
    // Compare these with the wrong usage above: "1-9" is a proper range and "2" a proper number,
    // and only this song of two orders and two patterns makes them wrong. The range error has to
    // name the orders that exist, 0-1.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"missing module", {"export", (folder / "none.mod").string(), target.string()}, "none.mod: cannot be opened"},
        {"another format", {"export", (folder / "669.mod").string(), target.string()}, "669.mod: it is a module of another format ("},
        {"no module", {"export", (folder / "notes.mod").string(), target.string()}, "notes.mod: it is not a module"},
        {"empty song", {"export", empty, target.string()}, "empty.mod: Nothing was exported: The song is empty"},
        {"orders outside the song", {"export", song, target.string(), "--orders", "1-9"}, "0-1"},
        {"pattern outside the module", {"tracks", song, "2"}, "song.mod: pattern 2 is not in the module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        // Checked in each round, so that a file wrongly written is reported under the case that
        // wrote it.
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST_F(Cli, ExportsAndRendersModulesOfOtherFormats) {
    const test_support::XmSample square{.data = std::vector<std::int16_t>(32, 90), .loopType = 1, .loopStart = 0, .loopLength = 32};
    // A TIC-80 pattern holds 64 rows, so this one pattern of 128 rows takes two slots, and the
    // summary speaks of 2 orders. Row 90 falls in the second slot, at row 90 - 64 = 26. XM notes
    // count from 1 at C of octave 0, so note 61 is C of octave (61 - 1) / 12 = 5.
    test_support::XmPattern pattern{.rows = 128, .cells = {{.row = 0, .note = 49, .instrument = 1}, {.row = 90, .channel = 5, .note = 61, .instrument = 1}}};
    test_support::WriteFile(folder / "song.xm",
                            test_support::BuildXm({.title = "Eight", .channels = 8, .patterns = {pattern}, .instruments = {{.samples = {square}}}}));
    test_support::WriteFile(folder / "song.s3m", test_support::BuildS3m({.title = "Tracks", .channels = 10}));
    // Over the 512 KiB of a MOD, which is no limit of an IT.
    test_support::ItSample longSample{.data = std::vector<std::int16_t>(600000, 3)};
    // With 600000 sample values the data is larger than 512 KiB, which is 524288 bytes, even at
    // one byte a value.
    test_support::WriteFile(folder / "long.it", test_support::BuildIt({.title = "Long", .channels = 9, .samples = {longSample}}));

    // Channel 5 is first in the list, so its note should land on the cartridge's channel 0.
    // Channel 3 is not in the list and has no notes, and the summary still names it as left out.
    const Outcome xm = Run({"export", (folder / "song.xm").string(), (folder / "xm.tic").string(), "--channels", "5,0,1,2"});
    EXPECT_EQ(xm.status, 0) << xm.err;
    EXPECT_NE(xm.err.find("Orders exported: 2 of the song's 2"), std::string::npos) << xm.err;
    EXPECT_NE(xm.err.find("channel 3 (0 notes)"), std::string::npos) << xm.err;
    const std::string ticText = ReadText(folder / "xm.tic");
    const core::TicReading reading = core::ReadTicFile(core::Bytes(ticText.begin(), ticText.end()));
    ASSERT_FALSE(reading.failure);
    // Slot 1, the second, on channel 0. An id of 0 means no pattern, and the others count from 1,
    // so the array index is id - 1; the ASSERT below keeps that index from becoming -1.
    const int id = core::FramePatternId(reading.cart.banks[0].tracks[0], 1, 0);
    ASSERT_NE(id, 0) << "channel 5's note is in the second slot, on TIC-80's channel 0";
    EXPECT_EQ(core::UnpackTicRow(&reading.cart.banks[0].patterns[id - 1][26 * core::kTicRowBytes]).octave, 5);

    // Folded by default, as a MOD of more than four channels is; --no-fold plays channels 0 to 3.
    const Outcome folded = Run({"export", (folder / "song.xm").string(), (folder / "folded.tic").string()});
    EXPECT_EQ(folded.status, 0) << folded.err;
    EXPECT_NE(folded.err.find("Folded every module channel into TIC-80's four: channel 0: module channel"), std::string::npos)
        << folded.err;
    EXPECT_NE(folded.err.find("5 (1 note)"), std::string::npos) << folded.err;
    // Without folding, channel 5 lies beyond the four channels taken, so its note is reported as
    // left out, and no word of folding may appear.
    const Outcome plain = Run({"export", (folder / "song.xm").string(), (folder / "plain.tic").string(), "--no-fold"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("channel 5 (1 note)"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("Folded"), std::string::npos) << plain.err;

    EXPECT_EQ(Run({"export", (folder / "song.s3m").string(), (folder / "s3m.lua").string()}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "s3m.lua"));
    EXPECT_EQ(Run({"export", (folder / "long.it").string(), (folder / "it.tic").string()}).status, 0);
    const Outcome render = Run({"render", (folder / "song.xm").string(), (folder / "xm.wav").string(), "--seconds", "1"});
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(Run({"render", (folder / "song.xm").string(), (folder / "module.wav").string(), "--module", "--seconds", "1"}).status, 0);

    // The choices name an XM's instruments: a number it lacks is wrong usage, nothing written.
    for (const auto& args : {std::vector<std::string>{"--instrument", "2:noise"}, std::vector<std::string>{"--settings", "two"}}) {
        SCOPED_TRACE(args[0]);
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the program starts. The file says "sample" for an XM as well, while the messages
        // say "instrument".
        std::ofstream(folder / "two") << "vantrel-choices 1\nsample 2 kind=off\n";
        std::vector<std::string> command{"export", (folder / "song.xm").string(), (folder / "chosen.tic").string()};
        command.insert(command.end(), args.begin(), args.end());
        // The list holds only the bare name of the settings file; the program gets its full path.
        if (args[0] == "--settings") command.back() = (folder / "two").string();
        const Outcome refused = Run(command);
        EXPECT_EQ(refused.status, args[0] == "--settings" ? 1 : 2);
        EXPECT_NE(refused.err.find("the module has 1 instrument (1 to 1), not instrument 2"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(folder / "chosen.tic"));
    }
    // The same two ways of giving a choice, now for an instrument that exists. Both have to be
    // accepted and lead to the same summary and the same cartridge row.
    for (const auto& args : {std::vector<std::string>{"--instrument", "1:off"}, std::vector<std::string>{"--settings", "one"}}) {
        SCOPED_TRACE(args[0]);
        std::ofstream(folder / "one") << "vantrel-choices 1\nsample 1 kind=off\n";
        std::vector<std::string> command{"export", (folder / "song.xm").string(), (folder / "chosen.tic").string()};
        command.insert(command.end(), args.begin(), args.end());
        if (args[0] == "--settings") command.back() = (folder / "one").string();
        const Outcome chosen = Run(command);
        EXPECT_EQ(chosen.status, 0) << chosen.err;
        EXPECT_NE(chosen.err.find("Instrument choices: instrument 1 off."), std::string::npos) << chosen.err;
        const std::string text = ReadText(folder / "chosen.tic");
        const core::TicReading cart = core::ReadTicFile(core::Bytes(text.begin(), text.end()));
        ASSERT_FALSE(cart.failure);
        // The first slot of channel 0 begins with the note of instrument 1. With that instrument
        // off, row 0 holds a note-off in its place; the pattern itself is still there, so the id
        // is not 0.
        const int first = core::FramePatternId(cart.cart.banks[0].tracks[0], 0, 0);
        ASSERT_NE(first, 0);
        EXPECT_EQ(core::UnpackTicRow(&cart.cart.banks[0].patterns[first - 1][0]).note, core::kNoteOff);
        // Removed so that the second round cannot read the first round's cartridge.
        std::filesystem::remove(folder / "chosen.tic");
    }

    // The XM is readable and exports above, so this refusal is about the command: tracks works on
    // a MOD's patterns only.
    const Outcome tracks = Run({"tracks", (folder / "song.xm").string(), "0"});
    EXPECT_EQ(tracks.status, 1);
    EXPECT_NE(tracks.err.find("song.xm: it is an XM module; the track texts are made from a MOD's patterns"), std::string::npos)
        << tracks.err;
}

TEST_F(Cli, AModuleOverTheExportsLimitIsRefusedAndNothingIsWritten) {
    std::vector<std::uint8_t> bytes = test_support::BuildIt({.title = "Huge"});
    // One byte over the limit, 16777216 + 1, is the smallest size that must be refused. The zeros
    // are added at the end, so the file still begins as a proper IT module and is refused for its
    // size, not its format.
    bytes.resize(core::kLargestExportedModule + 1, 0);
    test_support::WriteFile(folder / "huge.it", bytes);
    const Outcome outcome = Run({"export", (folder / "huge.it").string(), (folder / "out.tic").string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("huge.it: it is 16777217 bytes, more than the 16777216 bytes (16 MiB)"), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.tic"));
}

TEST_F(Cli, AFileThatCannotBeWrittenLeavesTheTargetAsItWas) {
    const std::string song = Song();
    // A folder with the target's name makes the write fail although the module is good. The folder
    // has to be a folder still afterwards.
    std::filesystem::create_directory(folder / "taken.tic");
    const Outcome onFolder = Run({"export", song, (folder / "taken.tic").string()});
    EXPECT_EQ(onFolder.status, 1);
    EXPECT_NE(onFolder.err.find("Cannot write"), std::string::npos) << onFolder.err;
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.tic"));

    // The program does not create a missing folder on the way to the target; it fails and names
    // the path.
    const Outcome noFolder = Run({"export", song, (folder / "missing" / "out.tic").string()});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("missing/out.tic"), std::string::npos) << noFolder.err;
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 4);  // song.mod taken.tic out err
}

// The expected text takes the same path through the library: the pattern is drawn as four channel
// texts, which are converted into four tracks. The output is compared whole, so each track ends
// with one line break and nothing else may be printed.
TEST_F(Cli, TracksPrintsWhatConvertGivesForThePattern) {
    const std::string song = Song();
    const Outcome outcome = Run({"tracks", song, "1"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    auto image = std::make_unique<core::ModuleImage>();
    core::LoadModule(song, *image);
    const auto texts = core::DrawPattern(*image, 1);
    const auto converted = core::ConvertPattern({texts[0], texts[1], texts[2], texts[3]});
    EXPECT_EQ(outcome.out, converted.tracks[0] + "\n" + converted.tracks[1] + "\n" + converted.tracks[2] + "\n" +
                               converted.tracks[3] + "\n");
}

TEST_F(Cli, RendersAModuleThroughItsCartridgeOrItselfOrACartridgeAsAWav) {
    const std::string song = Song();
    const core::Cartridge cart = Exported(song).cart;
    test_support::WriteFile(folder / "song.tic", core::WriteTicFile(cart));
    const std::string text = core::WriteTextCart(cart);
    test_support::WriteFile(folder / "song.lua", core::Bytes(text.begin(), text.end()));
    // The references are whole WAV files, so a match covers the header as well as the sound.
    const core::Bytes cartSecond = core::WavFileBytes(core::RenderCart(cart, 1.0).audio);
    // A cartridge's channels are chosen by a mask with one bit a channel, so channel 1 is 1 << 1 =
    // 2; the module's renderer below takes the channel's number instead.
    const core::Bytes cartSecondOfChannel1 = core::WavFileBytes(core::RenderCart(cart, 1.0, {.audible = 1u << 1}).audio);
    std::ifstream in(song, std::ios::binary);
    const core::Bytes songBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const core::Bytes moduleSecond = core::WavFileBytes(core::RenderModule(songBytes, {.seconds = 1.0}).audio);
    const core::Bytes moduleSecondFromOrder1 = core::WavFileBytes(core::RenderModule(songBytes, {.startOrder = 1, .seconds = 1.0}).audio);
    const core::Bytes moduleSecondOfChannel1 = core::WavFileBytes(core::RenderModule(songBytes, {.solo = 1, .seconds = 1.0}).audio);
    // The references have to differ from each other, or an ignored --solo, --module or --orders
    // would go unnoticed. They do because the first second holds only channel 0's note: channel 1
    // has its single note in order 1.
    ASSERT_NE(cartSecond, cartSecondOfChannel1);
    ASSERT_NE(moduleSecond, cartSecond);
    ASSERT_NE(moduleSecond, moduleSecondFromOrder1);
    ASSERT_NE(moduleSecond, moduleSecondOfChannel1);
    const struct {
        const char* name;
        std::vector<std::string> args;
        // Frames at 44100 a second. At tempo 125 a tick lasts 2.5 / 125 s, or 882 frames, so the
        // whole song has 128 * 6 * 882 = 677376 and one order has half of that.
        std::size_t frames;
        const core::Bytes* sameAs = nullptr;  // the whole file, when given
    } cases[] = {
        {"a module, a second", {"render", song, (folder / "a.wav").string(), "--seconds", "1"}, 44100, &cartSecond},
        {"--cart says the same", {"render", song, (folder / "b.WAV").string(), "--cart", "--seconds", "1"}, 44100, &cartSecond},
        {"a .tic cartridge", {"render", (folder / "song.tic").string(), (folder / "c.wav").string(), "--seconds", "1"}, 44100, &cartSecond},
        {"a .lua cartridge", {"render", (folder / "song.lua").string(), (folder / "l.wav").string(), "--seconds", "1"}, 44100, &cartSecond},
        {"the song once through: 128 rows of 6 ticks at tempo 125", {"render", song, (folder / "d.wav").string()}, 677376},
        {"a part of the song", {"render", song, (folder / "e.wav").string(), "--orders", "1-1"}, 677376 / 2},
        {"the module itself, a second", {"render", song, (folder / "f.wav").string(), "--module", "--seconds", "1"}, 44100, &moduleSecond},
        {"the module from the first order of --orders",
         {"render", song, (folder / "g.wav").string(), "--module", "--orders", "1-1", "--seconds", "1"}, 44100, &moduleSecondFromOrder1},
        {"the module once through, as long as its cartridge", {"render", song, (folder / "h.wav").string(), "--module"}, 677376},
        {"the module's part, as long as the cartridge's", {"render", song, (folder / "i.wav").string(), "--module", "--orders", "0-0"}, 677376 / 2},
        {"channel 1 alone", {"render", song, (folder / "j.wav").string(), "--solo", "1", "--seconds", "1"}, 44100, &cartSecondOfChannel1},
        {"the module's channel 1 alone", {"render", song, (folder / "k.wav").string(), "--module", "--solo", "1", "--seconds", "1"}, 44100,
         &moduleSecondOfChannel1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // The output file is the third argument in each case, so a new case has to keep its
        // options after the two file names.
        const std::string wav = ReadText(c.args[2]);
        // The header has to be there before it is looked at, since substr throws when its start is
        // past the end.
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        // After the 44 header bytes each frame takes 4 bytes, two channels of 16 bits: one second
        // gives 44 + 44100 * 4 = 176444 bytes.
        EXPECT_EQ(wav.size(), 44 + c.frames * 4);
        // Cases without a reference are checked for the header and the length only.
        if (c.sameAs) {
            EXPECT_TRUE(wav == std::string(c.sameAs->begin(), c.sameAs->end())) << "a different sound";
        }
    }
}

TEST_F(Cli, RenderRefusesWrongUsageAndCartsItCannotPlay) {
    const std::string song = Song();
    core::Cartridge broken;
    broken.code = "function TIC( end";
    test_support::WriteFile(folder / "broken.tic", core::WriteTicFile(broken));
    core::Cartridge stuck;
    // One gsub call that takes far too long. The text has no b, so the pattern never matches, and
    // from each of the 300000 starts the match backs off one letter at a time, about 45 billion
    // steps in all. The call does not return to Lua code meanwhile, so the time limit has to work
    // inside a library call too.
    stuck.code = "function TIC() string.rep('a', 300000):gsub('(a*)*b', '') end";
    test_support::WriteFile(folder / "stuck.tic", core::WriteTicFile(stuck));
    const std::string unreadable = "x=1\n-- <WAVES>\n-- 000:0\n-- </WAVES>\n";
    test_support::WriteFile(folder / "unreadable.lua", core::Bytes(unreadable.begin(), unreadable.end()));
    const auto target = (folder / "out.wav").string();
    // Status 2 is for the command and 1 for what the files hold. The cartridges given with
    // --orders or --module are themselves broken or unreadable, yet the status is 2: the misused
    // option has to be reported before the fault in the file.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {"one file", {"render", song}, 2, "render takes a song and a WAV file name"},
        {"not a .wav", {"render", song, (folder / "out.mp3").string()}, 2, "must end in .wav"},
        {"no seconds given", {"render", song, target, "--seconds"}, 2, "--seconds needs a value"},
        {"zero seconds", {"render", song, target, "--seconds", "0"}, 2, "--seconds takes"},
        {"seconds not a number", {"render", song, target, "--seconds", "ten"}, 2, "--seconds takes"},
        {"orders of a cartridge", {"render", (folder / "broken.tic").string(), target, "--orders", "0-1"}, 2, "for modules"},
        {"an unknown option", {"render", song, target, "--loud"}, 2, "unknown option --loud"},
        {"a solo channel past 3", {"render", song, target, "--solo", "4"}, 2, "--solo takes a channel, 0 to 3"},
        {"a solo without its channel", {"render", song, target, "--solo"}, 2, "--solo takes a channel"},
        {"a missing module", {"render", (folder / "none.mod").string(), target}, 1, "none.mod: cannot be opened"},
        {"a missing cartridge", {"render", (folder / "none.tic").string(), target}, 1, "none.tic: cannot be opened"},
        {"a cartridge whose code fails", {"render", (folder / "broken.tic").string(), target}, 1,
         "broken.tic: the cartridge's code cannot be played: the code: cart:1:"},
        {"the module of a cartridge", {"render", (folder / "broken.tic").string(), target, "--module"}, 2, "for modules"},
        {"a cartridge stuck inside a library call", {"render", (folder / "stuck.tic").string(), target, "--seconds", "2"}, 1,
         "stuck.tic: the cartridge's code cannot be played: TIC(): the code ran for more than 50 ms without returning"},
        {"a text cartridge it cannot read", {"render", (folder / "unreadable.lua").string(), target}, 1,
         "unreadable.lua: line 3: a row of <WAVES> has 1 hexadecimal digits, not 32"},
        {"orders of a text cartridge", {"render", (folder / "unreadable.lua").string(), target, "--orders", "0-1"}, 2, "for modules"},
        {"a start past the song's end", {"render", song, target, "--module", "--orders", "2-3"}, 1, "song.mod: "},
    };
    // The target is looked for after each case, so a render that fails part of the way, like the
    // stuck cartridge asked for 2 seconds, must leave no file behind either.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

}  // namespace
