// Runs the vantrel-cli program as a user would and checks its outputs and exit statuses.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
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
#include "support/cells.h"
#include "support/mod_builder.h"
#include "support/other_formats.h"

namespace {

using test_support::CellOf;
using test_support::TempFolder;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class Cli : public ::testing::Test {
protected:
    Outcome Run(const std::vector<std::string>& args) {
        std::string command = Quoted(VANTREL_CLI);
        for (const auto& arg : args) command += " " + Quoted(arg);
        command += " >" + Quoted((folder / "out").string()) + " 2>" + Quoted((folder / "err").string()) + " </dev/null";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(folder / "out"), ReadText(folder / "err")};
    }

    std::string Module(const std::string& name, const test_support::ModRecipe& recipe) {
        test_support::WriteFile(folder / name, test_support::BuildMod(recipe));
        return (folder / name).string();
    }

    // A two-order song with a note and ProTracker's tempo command.
    std::string Song() {
        return Module("song.mod", {.songLength = 2,
                                   .restartByte = 127,
                                   .order = {0, 1},
                                   .patterns = 2,
                                   .cells = {{.pattern = 0, .row = 0, .channel = 0, .bytes = CellOf(428, 1, 0xF, 125)},
                                             {.pattern = 1, .row = 3, .channel = 1, .bytes = CellOf(214, 1)}},
                                   .samples = {{.volume = 64, .loopLengthWords = 16, .data = std::vector<std::int8_t>(32, 50)}}});
    }

    core::ExportResult Exported(const std::string& path, core::ExportOptions options = {}) {
        auto image = std::make_unique<core::ModuleImage>();
        core::LoadModule(path, *image);
        return core::ExportSong(*image, options);
    }

    TempFolder folder;
};

TEST_F(Cli, HelpNamesTheStepsIntoOnesOwnGameAndVersionIsTheProjects) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* step : {"load song.tic music", "load song.tic sfx", "-- Vantrel player: start", "Vantrel.update()"})
        EXPECT_NE(help.out.find(step), std::string::npos) << step;
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vantrel-cli " VANTREL_VERSION "\n");
}

TEST_F(Cli, WrongUsageExitsWithTwo) {
    const std::string song = Song();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"play", song},
        {"export", song},
        {"export", song, (folder / "out.txt").string()},
        {"export", song, (folder / "out.tic").string(), "--orders", "3"},
        {"export", song, (folder / "out.tic").string(), "--orders"},
        {"export", song, (folder / "out.tic").string(), "--loud"},
        {"tracks", song},
        {"tracks", song, "x"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("vantrel-cli: "), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out.tic"));
}

TEST_F(Cli, ExportsBothFormsOfTheSameCartridgeAndSummarises) {
    const std::string song = Song();
    const core::ExportResult expected = Exported(song);
    const auto tic = folder / "song.tic";
    const auto lua = folder / "song.LUA";

    const Outcome binary = Run({"export", song, tic.string()});
    EXPECT_EQ(binary.status, 0) << binary.err;
    EXPECT_EQ(binary.out, "");
    EXPECT_NE(binary.err.find("Orders exported: 2 of the song's 2"), std::string::npos) << binary.err;
    const std::string ticBytes = ReadText(tic);
    EXPECT_EQ(core::ReadTicFile(core::Bytes(ticBytes.begin(), ticBytes.end())).cart, expected.cart);

    EXPECT_EQ(Run({"export", song, lua.string()}).status, 0);
    EXPECT_EQ(ReadText(lua), core::WriteTextCart(expected.cart));
}

TEST_F(Cli, ExportsAPartOfTheSong) {
    const std::string song = Song();
    const Outcome outcome = Run({"export", song, (folder / "part.tic").string(), "--orders", "1-1"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("Orders exported: 1 of the song's 2 (order 1)"), std::string::npos) << outcome.err;
    const std::string bytes = ReadText(folder / "part.tic");
    EXPECT_EQ(core::ReadTicFile(core::Bytes(bytes.begin(), bytes.end())).cart,
              Exported(song, {.firstOrder = 1, .lastOrder = 1}).cart);
}

TEST_F(Cli, BadInputExitsWithOneNamingTheFileAndWritesNothing) {
    const std::string song = Song();
    test_support::WriteFile(folder / "xm.mod", test_support::EmptyXm());
    const std::string empty = Module("empty.mod", {.songLength = 0});
    const auto target = folder / "out.tic";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"missing module", {"export", (folder / "none.mod").string(), target.string()}, "none.mod: cannot be opened"},
        {"another format", {"export", (folder / "xm.mod").string(), target.string()}, "FastTracker"},
        {"empty song", {"export", empty, target.string()}, "empty.mod: Nothing was exported: The song is empty"},
        {"orders outside the song", {"export", song, target.string(), "--orders", "1-9"}, "0-1"},
        {"pattern outside the module", {"tracks", song, "2"}, "song.mod: pattern 2 is not in the module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST_F(Cli, AFileThatCannotBeWrittenLeavesTheTargetAsItWas) {
    const std::string song = Song();
    std::filesystem::create_directory(folder / "taken.tic");
    const Outcome onFolder = Run({"export", song, (folder / "taken.tic").string()});
    EXPECT_EQ(onFolder.status, 1);
    EXPECT_NE(onFolder.err.find("Cannot write"), std::string::npos) << onFolder.err;
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.tic"));

    const Outcome noFolder = Run({"export", song, (folder / "missing" / "out.tic").string()});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("missing/out.tic"), std::string::npos) << noFolder.err;
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 4);  // song.mod taken.tic out err
}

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

}  // namespace
