// vantrel-cli's --instrument and --settings, run as a user would, heard through the sound model's
// registers: a choice changes its sample's notes and no other sample's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

#include "core/cart/tic_file.h"
#include "core/sound/cart_machine.h"
#include "core/tic/note_freqs.h"
#include "support/cells.h"
#include "support/cli_run.h"
#include "support/lcg.h"
#include "support/mod_builder.h"

namespace {

using test_support::CellOf;

using Outcome = test_support::CliOutcome;
using test_support::ReadText;
using test_support::RunProgram;

// Where a sample plays in the fixture: a channel and its note rows; each note lasts until the
// channel's next note.
struct NoteAt {
    // Channel and row count from 0, as in the module's pattern, while sample counts from 1, so 0
    // is free to mean no sample.
    int channel;
    int row;
    int sample;
    // A smaller period plays higher: 214 is an octave above 428.
    int period;
};

// Three samples on three channels, two of them sharing channel 0: 1 a square tone, 2 a saw
// tone, 3 a noise (a one-shot of random bytes).
const std::vector<NoteAt> kNotes = {
    {0, 0, 1, 428}, {0, 16, 2, 428}, {0, 32, 1, 214}, {0, 48, 2, 320},
    {1, 8, 2, 339}, {1, 24, 1, 285}, {1, 40, 2, 254}, {1, 56, 1, 428},
    {2, 0, 3, 428}, {2, 32, 3, 214},
};

// With 32 bytes, 0 to 15 are 60 and 16 to 31 are -60, which makes exactly one cycle.
std::vector<std::int8_t> Square(int bytes) {
    std::vector<std::int8_t> data(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i) data[static_cast<std::size_t>(i)] = i < bytes / 2 ? 60 : -60;
    return data;
}

std::vector<std::int8_t> Saw(int bytes) {
    std::vector<std::int8_t> data(static_cast<std::size_t>(bytes));
    // The integer division keeps the ramp inside a signed byte: with 64 bytes it starts at -100
    // and ends at -100 + 12600 / 64 = 96.
    for (int i = 0; i < bytes; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(-100 + 200 * i / bytes);
    return data;
}

std::vector<std::int8_t> Noise(int bytes) {
    // The fixed seed gives the same bytes on each call, so the module does not differ between
    // tests.
    Lcg random(7);
    std::vector<std::int8_t> data(static_cast<std::size_t>(bytes));
    for (auto& byte : data) byte = static_cast<std::int8_t>(random.Uniform() * 200 - 100);
    return data;
}

// The note that sounds on a channel at a row, when the row is well inside that note (not its
// first row, nor the one before the next note): nothing otherwise.
const NoteAt* NoteWellInside(int channel, int row) {
    const NoteAt* sounding = nullptr;
    // The pattern has 64 rows, so a channel's last note counts as ending there.
    int next = 64;
    for (const NoteAt& note : kNotes) {
        if (note.channel != channel) continue;
        // Taking the latest start at or before the row means kNotes needs no order within a
        // channel.
        if (note.row <= row && (!sounding || note.row > sounding->row)) sounding = &note;
        if (note.row > row) next = std::min(next, note.row);
    }
    // On channel 0, row 20 falls in the note from 16 to 32 and gives sample 2. Rows 16 and 31 give
    // nothing, so a register change that lands slightly early or late at a note's edge is not
    // judged.
    return sounding && row > sounding->row && row < next - 1 ? sounding : nullptr;
}

int SampleWellInside(int channel, int row) {
    const NoteAt* note = NoteWellInside(channel, row);
    return note ? note->sample : 0;
}

// Whether the cart's register is the TIC-80 note whose sound (as TIC-80 plays it) is nearest the
// square's pitch at the note's period (a cycle of 32 bytes) moved by `semitones`: no note beside
// it plays nearer.
bool PlaysSquareAt(const core::TickRegisters& now, int channel, int row, int semitones) {
    // The row must be well inside a note, as the pointer is used unchecked. The test below skips
    // the frames where SampleWellInside gives 0 before it gets here.
    const NoteAt* note = NoteWellInside(channel, row);
    // Period 428 gives 3546895 / 13696, about 259 Hz; 12 semitones up doubles that to about 518
    // Hz, and 12 down halves it to about 129.5 Hz.
    const double hz = 3546895.0 / (note->period * 32) * std::exp2(semitones / 12.0);
    // The register must equal a table entry exactly; a frequency between two notes fails on the
    // next line.
    const auto played = std::find(core::kNoteFreqs.begin(), core::kNoteFreqs.begin() + core::kTicNotes, now.Frequency(channel));
    if (played == core::kNoteFreqs.begin() + core::kTicNotes) return false;
    const int index = static_cast<int>(played - core::kNoteFreqs.begin());
    // The distance is in octaves, so being sharp or flat by the same interval counts the same.
    const auto off = [hz](int i) { return std::abs(std::log2(core::PlayedNoteFrequency(i) / hz)); };
    // The index tests come first so that off is not called below the first note or past the last.
    // A tie with a neighbour passes.
    return (index == 0 || off(index) <= off(index - 1)) && (index == core::kTicNotes - 1 || off(index) <= off(index + 1));
}

// The row travels with the registers because the tests look up which note should be sounding by
// row, not by frame number.
struct Frame {
    int row = -1;
    core::TickRegisters registers;
};

class InstrumentChoicesCli : public ::testing::Test {
protected:
    // The module is built from kNotes itself, so the expectations and the song cannot drift apart.
    void SetUp() override {
        test_support::ModRecipe recipe{.songLength = 1, .restartByte = 127, .order = {0}, .patterns = 1};
        for (const NoteAt& note : kNotes)
            recipe.cells.push_back({.pattern = 0, .row = note.row, .channel = note.channel, .bytes = CellOf(note.period, note.sample)});
        // The order sets the sample numbers that kNotes uses. Loops of 16 and 32 words are 32 and
        // 64 bytes, so the square and the saw repeat whole. The noise has no loop: its 12000 bytes
        // last about 1.4 s at period 428, and its volume falls to 0 before the channel's next
        // note.
        recipe.samples = {{.name = "square", .volume = 64, .loopLengthWords = 16, .data = Square(32)},
                          {.name = "saw", .volume = 48, .loopLengthWords = 32, .data = Saw(64)},
                          {.name = "noise", .volume = 64, .data = Noise(12000)}};
        test_support::WriteFile(module, test_support::BuildMod(recipe));
    }

    // The program's error text ends up in the file err in this folder and is replaced by the next
    // run, so a test must read it before running again.
    Outcome Run(const std::vector<std::string>& args) { return RunProgram(VANTREL_CLI, args, folder.path()); }

    // The cart the command line exports with these extra arguments, played frame by frame by
    // the sound model: the module row its player shows and the sound registers of each frame.
    std::vector<Frame> Played(const std::vector<std::string>& extra) {
        const std::string cartName = (folder / "song.tic").string();
        // One test calls this several times with the same path; without the removal, an export
        // that failed could leave the previous cart to be read as its own.
        std::filesystem::remove(cartName);
        std::vector<std::string> args = {"export", module.string(), cartName};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome outcome = Run(args);
        // This function returns a value, so it can use EXPECT but not ASSERT, which returns from
        // the function without one.
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        const std::string bytes = ReadText(cartName);
        // The span only borrows the bytes, so the string has to outlive this call.
        const core::TicReading reading = core::ReadTicFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_FALSE(reading.failure);
        core::CartMachine machine(reading.cart);
        std::vector<Frame> frames;
        // At 60 frames a second and 0.12 s a row, 440 frames cover about 61 of the 64 rows, so
        // playing stops before the song ends. A machine that stops sooner leaves fewer frames and
        // fails the count below.
        for (int i = 0; i < 440 && machine.Frame(); ++i) frames.push_back({machine.Row(), machine.Registers()});
        EXPECT_EQ(frames.size(), 440u);
        return frames;
    }

    // Must be declared before module, whose initializer uses it.
    test_support::TempFolder folder;
    std::filesystem::path module = folder / "song.mod";
};

// TIC-80 plays a wave of 16 zero bytes as noise, so this tells a noise from a tone. The pointer
// must have 16 bytes behind it.
bool AllZero(const std::uint8_t* wave) { return std::all_of(wave, wave + 16, [](std::uint8_t b) { return b == 0; }); }

// One cart exported without choices is the reference. Each case exports another with a single
// choice, then both are compared frame by frame: the chosen sample's notes by the case's own
// check, the other samples' notes byte for byte.
TEST_F(InstrumentChoicesCli, EachChoiceChangesItsSamplesNotesAndNoOthers) {
    const std::vector<Frame> found = Played({});
    using Check = std::function<bool(const core::TickRegisters& found, const core::TickRegisters& chosen, int channel, int row)>;
    const struct {
        const char* choice;
        int sample;
        Check heard;  // on each frame well inside one of the sample's notes
    } cases[] = {
        {"1:noise", 1,
         [](const auto& was, const auto& now, int c, int) { return !AllZero(was.Wave(c)) && AllZero(now.Wave(c)) && now.Volume(c) > 0; }},
        // The note nearest the module's pitch an octave away as TIC-80 plays it: not always twice
        // the register, as TIC-80's notes are sharp by different amounts in different octaves.
        {"1:+12", 1,
         [](const auto& was, const auto& now, int c, int row) {
             // The equal volume shows that transposing moves the pitch alone.
             return was.Frequency(c) > 0 && PlaysSquareAt(now, c, row, 12) && now.Volume(c) == was.Volume(c);
         }},
        {"1:-12", 1, [](const auto&, const auto& now, int c, int row) { return PlaysSquareAt(now, c, row, -12); }},
        {"1:off", 1, [](const auto& was, const auto& now, int c, int) { return was.Volume(c) > 0 && now.Volume(c) == 0; }},
        {"2:wave=square", 2,
         [](const auto& was, const auto& now, int c, int) {
             // Each byte holds two 4-bit steps, so 8 bytes of 0xFF and 8 of 0 are 16 steps at the
             // top, then 16 at the bottom.
             const std::uint8_t* wave = now.Wave(c);
             const bool square = std::all_of(wave, wave + 8, [](std::uint8_t b) { return b == 0xFF; }) &&
                                 std::all_of(wave + 8, wave + 16, [](std::uint8_t b) { return b == 0; });
             return square && now.Frequency(c) == was.Frequency(c) && now.Volume(c) == was.Volume(c);
         }},
        {"3:tone", 3, [](const auto& was, const auto& now, int c, int) { return AllZero(was.Wave(c)) && !AllZero(now.Wave(c)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        const std::vector<Frame> chosen = Played({"--instrument", c.choice});
        // Stops the test here, as the loop below indexes both lists by the size of one.
        ASSERT_EQ(chosen.size(), found.size());
        int heard = 0;
        int others = 0;
        for (std::size_t i = 0; i < found.size(); ++i) {
            // One row lookup serves both carts, so they must be on the same row in each frame.
            ASSERT_EQ(chosen[i].row, found[i].row) << "frame " << i;
            for (int channel = 0; channel < 3; ++channel) {
                const int sample = SampleWellInside(channel, found[i].row);
                // No note is well inside here, as on channel 1 before row 8 or at a note's edges.
                if (sample == 0) continue;
                const core::TickRegisters& was = found[i].registers;
                const core::TickRegisters& now = chosen[i].registers;
                if (sample == c.sample) {
                    if (was.Volume(channel) == 0) continue;  // a one-shot that has ended
                    EXPECT_TRUE(c.heard(was, now, channel, found[i].row)) << "frame " << i << ", channel " << channel;
                    ++heard;
                } else {
                    // Each channel's registers are one block of kRegisterBytes, so this compares
                    // frequency, volume and wave together.
                    const int at = channel * core::tic_ram::kRegisterBytes;
                    EXPECT_TRUE(std::equal(was.registers.begin() + at, was.registers.begin() + at + core::tic_ram::kRegisterBytes,
                                           now.registers.begin() + at))
                        << "sample " << sample << " changed at frame " << i << ", channel " << channel;
                    ++others;
                }
            }
        }
        // Without these counts the test would pass if nearly all frames were skipped. A 16-row
        // note alone has 14 rows well inside it, about 100 frames.
        EXPECT_GT(heard, 40);
        EXPECT_GT(others, 100);
    }
}

// Both ways of giving choices must end in identical cart bytes, and when both are given, the
// command line wins for the sample it names while the file still decides the others.
TEST_F(InstrumentChoicesCli, TheWindowsSettingsFileGivesTheSameCartAsTheSameChoicesGiven) {
    const std::string text = "vantrel-choices 1\nsample 1 kind=noise transpose=+12\nsample 2 wave=saw\n";
    test_support::WriteFile(folder / "song.mod.vantrel", std::vector<std::uint8_t>(text.begin(), text.end()));
    // Each call writes the same out.tic, so the bytes are returned at once for comparing later.
    const auto cart = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"export", module.string(), (folder / "out.tic").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(Run(args).status, 0);
        return ReadText(folder / "out.tic");
    };
    const std::string asFound = cart({});
    EXPECT_NE(ReadText(folder / "err").find("Not used: the window's choices in " + (folder / "song.mod.vantrel").string()),
              std::string::npos)
        << "a settings file beside the module is named, and not read";
    const std::string fromFile = cart({"--settings", (folder / "song.mod.vantrel").string()});
    EXPECT_EQ(ReadText(folder / "err").find("Not used"), std::string::npos);
    // Two choices for sample 1 add up here: the noise kind and the transposition are separate
    // settings, and the second does not undo the first.
    const std::string given = cart({"--instrument", "1:noise", "--instrument", "1:+12", "--instrument", "2:wave=saw"});
    EXPECT_NE(ReadText(folder / "err").find("Instrument choices: sample 1 noise, +12 semitones; sample 2 saw wave."), std::string::npos)
        << ReadText(folder / "err");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two binary carts.
    EXPECT_TRUE(fromFile == given);
    // Rules out the two carts being equal only because both ignored the choices.
    EXPECT_FALSE(fromFile == asFound);
    // --instrument goes over the file's choice of the same sample.
    EXPECT_TRUE(cart({"--settings", (folder / "song.mod.vantrel").string(), "--instrument", "1:found", "--instrument", "1:+0"}) ==
                cart({"--instrument", "2:wave=saw"}));
}

TEST_F(InstrumentChoicesCli, ChoicesThatCannotBeUsedWriteNothing) {
    const auto write = [&](const char* name, const std::string& text) {
        test_support::WriteFile(folder / name, std::vector<std::uint8_t>(text.begin(), text.end()));
        return (folder / name).string();
    };
    const std::string brokenLine = write("broken.vantrel", "vantrel-choices 1\nsample 1 kind=loud\n");
    const std::string newer = write("newer.vantrel", "vantrel-choices 2\nsample 1 kind=noise\n");
    // This file is well formed; it fails only against the module, which has 31 samples.
    const std::string pastTheSamples = write("past.vantrel", "vantrel-choices 1\nsample 32 kind=noise\n");
    const std::string out = (folder / "out.tic").string();
    const std::string wav = (folder / "out.wav").string();
    const std::string song = module.string();
    const struct {
        const char* name;
        std::vector<std::string> args;
        // 2 when the arguments themselves are refused, 1 when the settings file they name cannot
        // be used.
        int status;
        // A part of the error text, not the whole message.
        std::string said;
    } cases[] = {
        {"a sample the module lacks", {"export", song, out, "--instrument", "32:noise"}, 2, "the module has 31 samples (1 to 31), not sample 32"},
        {"sample 0", {"export", song, out, "--instrument", "0:noise"}, 2, "the sample number must be a whole number from 1"},
        {"an unknown choice", {"export", song, out, "--instrument", "1:loud"}, 2, "\"1:loud\" is not a choice"},
        {"an unknown wave", {"export", song, out, "--instrument", "1:wave=organ"}, 2, "the wave must be sample, square"},
        {"too far a transposition", {"export", song, out, "--instrument", "1:+49"}, 2, "is not a choice"},
        {"no sample number", {"export", song, out, "--instrument", "noise"}, 2, "is not N:CHOICE"},
        {"no choice given", {"export", song, out, "--instrument"}, 2, "--instrument needs N:CHOICE"},
        {"no settings file given", {"export", song, out, "--settings"}, 2, "--settings needs a file"},
        {"several songs", {"export", song, song, out, "--instrument", "1:noise"}, 2, "apply to a single song only"},
        {"a missing settings file", {"export", song, out, "--settings", (folder / "none").string()}, 1, "it is not there"},
        {"a broken line", {"export", song, out, "--settings", brokenLine}, 1, "line 2: \"kind=loud\": the kind is found, tone, noise or off"},
        {"another version", {"export", song, out, "--settings", newer}, 1, "it is of version 2"},
        {"a file naming a sample the module lacks", {"export", song, out, "--settings", pastTheSamples}, 1, "not sample 32"},
        {"render: a sample the module lacks", {"render", song, wav, "--instrument", "40:off"}, 2, "not sample 40"},
        {"render: a cartridge", {"render", (folder / "x.tic").string(), wav, "--instrument", "1:off"}, 2, "are for modules"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        // Both paths are checked whatever the command, and nothing is removed between cases, so a
        // file written by one case also fails those after it.
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(wav));
    }
}

TEST_F(InstrumentChoicesCli, RenderPlaysTheChoices) {
    const std::string wav = (folder / "out.wav").string();
    ASSERT_EQ(Run({"render", module.string(), wav, "--seconds", "2"}).status, 0);
    // Read before the second render, which writes to the same path.
    const std::string found = ReadText(wav);
    ASSERT_EQ(Run({"render", module.string(), wav, "--seconds", "2", "--instrument", "1:off", "--instrument", "2:off",
                   "--instrument", "3:off"}).status, 0);
    const std::string silent = ReadText(wav);
    // Turning samples off mutes them but must not shorten the sound.
    ASSERT_EQ(silent.size(), found.size());
    // Shows that the first render was not silent already, which would make the next check prove
    // nothing.
    EXPECT_FALSE(silent == found);
    // The first 44 bytes are the WAV header; all the sound data after it must be zero.
    EXPECT_TRUE(std::all_of(silent.begin() + 44, silent.end(), [](char b) { return b == 0; }));
}

// Asking for help is a success, so the text is looked for in standard output, unlike the refusals
// above, which go to the error text.
TEST_F(InstrumentChoicesCli, HelpNamesTheChoices) {
    const Outcome outcome = Run({"--help"});
    ASSERT_EQ(outcome.status, 0);
    const std::string& help = outcome.out;
    for (const char* name : {"--instrument N:CHOICE", "--settings FILE", "noise", "tone", "off", "+S, -S", "wave=NAME", "square",
                             "pulse25", "pulse12", "saw", "triangle", "sine", "song.mod.vantrel"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

}  // namespace
