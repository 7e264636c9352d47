/*
 * Checks how the bytes of a MOD become a module image and the texts returned beside it: the layout
 * picked from the mark, the header fields, the order table and the outcomes that refuse a file.
 * The usual path is that BuildMod turns a recipe into bytes, Load writes them to a temporary file
 * and reads it into the fixture's one image, and the test then looks at both the result and the
 * image. That image outlives a single load, so tests of a refusal first load a good module, copy
 * the image, and compare it after the bad load.
 */
#include "core/module/load_module.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core/module/pattern_view.h"
#include "support/mod_builder.h"

using test_support::BuildMod;
using test_support::ModRecipe;
using test_support::TempFolder;
using test_support::WriteFile;

namespace {

class LoadModuleTest : public ::testing::Test {
protected:
    // Each call overwrites the same file and loads into the same image, so a second call in a test
    // shows what a load leaves behind from the one before.
    core::LoadedModule Load(const std::vector<std::uint8_t>& bytes) {
        WriteFile(m_folder / "song.mod", bytes);
        return core::LoadModule(m_folder / "song.mod", *m_image);
    }

    TempFolder m_folder;
    std::unique_ptr<core::ModuleImage> m_image = std::make_unique<core::ModuleImage>();
};

std::vector<std::string> Cells(std::initializer_list<const char*> texts) { return {texts.begin(), texts.end()}; }

}  // namespace

TEST(DetectFormat, ReadsTheMarkAtOffset1080) {
    // Patterns start at 1084, right after the four mark bytes at 1080, or at 600 when no mark is
    // recognised. A channel count comes from the mark's digits, so "10CH" gives 10 and "TDZ6"
    // gives 6, while a count of zero as in "TDZ0" or "0CHN" makes the mark unknown and falls back
    // to four channels at 600.
    const struct { const char* mark; bool thirtyOne; int firstPattern; int channels; } cases[] = {
        {"M.K.", true, 1084, 4}, {"M!K!", true, 1084, 4},  {"M&K!", true, 1084, 4},  {"N.T.", true, 1084, 4},
        {"FLT4", true, 1084, 4}, {"4CHN", true, 1084, 4},  {"6CHN", true, 1084, 6},  {"2CHN", true, 1084, 2},
        {"10CH", true, 1084, 10}, {"32CH", true, 1084, 32}, {"m.k.", false, 600, 4}, {"FLT8", true, 1084, 4},
        {"EXO8", true, 1084, 4}, {"OCTA", true, 1084, 8},  {"CD81", true, 1084, 8},  {"TDZ6", true, 1084, 6},
        {"TDZ0", false, 600, 4}, {"0CHN", false, 600, 4},  {"00CH", false, 600, 4},  {"\1\2\3\4", false, 600, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        auto image = std::make_unique<core::ModuleImage>();
        // Exactly four bytes are copied, without the string's terminator, since the mark has none
        // in a file.
        std::copy_n(c.mark, 4, image->bytes.begin() + 1080);
        const core::ModuleFormat format = core::DetectFormat(*image);
        EXPECT_EQ(format.thirtyOneSamples, c.thirtyOne);
        EXPECT_EQ(format.layout.firstPatternOffset, c.firstPattern);
        EXPECT_EQ(format.layout.channels, c.channels);
    }
}

TEST_F(LoadModuleTest, ShowsHeaderOrderRowAndHighestPattern) {
    // The table holds six entries but the song uses three. The 5 lies outside the song and still
    // sets the highest pattern, so the image must cover patterns 0 to 5.
    const auto loaded = Load(BuildMod({.title = "Space Debris", .songLength = 3, .order = {0, 1, 2, 0, 0, 5}, .patterns = 6}));
    ASSERT_EQ(loaded.outcome, core::LoadOutcome::Loaded);
    EXPECT_EQ(loaded.titleText, "Space Debris");
    EXPECT_EQ(loaded.typeText, "Protracker");
    EXPECT_EQ(loaded.songLengthText, "3");
    EXPECT_EQ(loaded.firstPatternMessage, "First Pattern : 0");
    EXPECT_EQ(loaded.orderCells, Cells({"0", "1", "2"}));  // every song position, the last one too
    EXPECT_EQ(loaded.highestPatternText, "5");              // entries beyond the song count
    EXPECT_EQ(m_image->songLength, 3);
    EXPECT_EQ(m_image->highestPattern, 5);
}

TEST_F(LoadModuleTest, OldSoundtrackerReadsItsOwnHeaderAndPatterns) {
    ModRecipe recipe{.fifteenSamples = true, .songLength = 3, .order = {7, 1, 2}, .patterns = 8};
    // The first two bytes hold the period 0x1AC, which is 428 and draws as C-4; the high digit of
    // the third byte is the sample number, 1. Together they draw as "C-401" with an empty effect.
    recipe.cells = {{.pattern = 0, .row = 0, .channel = 0, .bytes = {0x01, 0xAC, 0x10, 0x00}}};
    const auto loaded = Load(BuildMod(recipe));
    EXPECT_EQ(loaded.typeText, "Old Soundtracker");
    EXPECT_EQ(loaded.firstPatternMessage, "First Pattern : 7");
    EXPECT_EQ(loaded.orderCells, Cells({"7,", "1,", "2,"}));
    EXPECT_EQ(core::DrawPattern(*m_image, 0)[0].substr(0, 11), "C-401......");  // read from offset 600
}

TEST_F(LoadModuleTest, SongLengthsOfZeroAndOneAndBeyondTheTable) {
    // A length of 200 is limited to the 128 entries the order table has, and a length of 0 lists
    // no cells though the first pattern is still read from the table.
    const struct { int songLength; std::size_t cells; } cases[] = {{0, 0}, {1, 1}, {128, 128}, {200, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.songLength);
        const auto loaded = Load(BuildMod({.songLength = c.songLength, .order = {4}, .patterns = 5}));
        EXPECT_EQ(loaded.firstPatternMessage, "First Pattern : 4");
        EXPECT_EQ(loaded.orderCells.size(), c.cells);
    }
}

TEST_F(LoadModuleTest, TitleSkipsZeroBytes) {
    // The length 5 is passed because a plain literal would end at its embedded zero and lose the
    // "CD" that must still be shown.
    const struct { std::string title; const char* shown; } cases[] = {
        {"ABCD", "ABCD"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {std::string("AB\0CD", 5), "ABCD"},
        {"\xe9t\xe9", "\xe9t\xe9"},  // one character per byte, whatever its value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(Load(BuildMod({.title = c.title})).titleText, c.shown);
    }
}

TEST_F(LoadModuleTest, FilesThatAreNoModuleAreRefusedAndLeaveTheImageAlone) {
    Load(BuildMod({.songLength = 2, .order = {0, 3}, .patterns = 4}));
    const auto before = std::make_unique<core::ModuleImage>(*m_image);
    std::vector<std::uint8_t> noise(3000);
    std::uint32_t state = 12345;
    // The generator wraps at 32 bits and starts from a fixed state, so the noise is the same on
    // each run and a failure can be repeated.
    for (auto& byte : noise) byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    // At 754 bytes the text reaches past offset 600, where the patterns of a 15-sample module
    // begin, but is too short to have a mark at 1080.
    const std::string text = "# Notes\n\nThese are not the music you are looking for.\n" + std::string(700, '.');
    const struct { const char* name; std::vector<std::uint8_t> bytes; } cases[] = {
        {"empty", {}},
        {"five bytes", {'S', 'h', 'o', 'r', 't'}},
        {"text", {text.begin(), text.end()}},
        {"random bytes", noise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = Load(c.bytes);
        EXPECT_EQ(loaded.outcome, core::LoadOutcome::NotMod);
        ASSERT_TRUE(loaded.failure);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // message's prefix and leaves its ending free.
        EXPECT_EQ(loaded.failure->message.rfind("it is not a module", 0), 0u) << loaded.failure->message;
        EXPECT_EQ(m_image->bytes, before->bytes);
        EXPECT_EQ(m_image->highestPattern, 3);
    }
}

TEST_F(LoadModuleTest, SizeLimitIsExactly512KiB) {
    std::vector<std::uint8_t> largest = BuildMod({.songLength = 2, .order = {0, 1}, .patterns = 2});
    // The filler differs from zero, so finding it in the image's last byte shows that the file was
    // read right to the limit.
    largest.resize(core::kImageSize, 0x5A);
    ASSERT_EQ(Load(largest).outcome, core::LoadOutcome::Loaded);
    EXPECT_EQ(m_image->length, core::kImageSize);
    EXPECT_EQ(m_image->bytes.back(), 0x5A);

    const auto before = std::make_unique<core::ModuleImage>(*m_image);
    largest.push_back(0);
    EXPECT_EQ(Load(largest).outcome, core::LoadOutcome::TooLarge);
    EXPECT_EQ(m_image->length, core::kImageSize + 1);  // the size is taken before the check
    EXPECT_EQ(m_image->bytes, before->bytes);
    EXPECT_EQ(m_image->songLength, 2);
    EXPECT_EQ(m_image->highestPattern, 1);
}

TEST_F(LoadModuleTest, FilesThatCannotBeOpenedLeaveTheImageAlone) {
    Load(BuildMod({.songLength = 2, .order = {0, 3}, .patterns = 4}));
    const auto before = std::make_unique<core::ModuleImage>(*m_image);
    std::filesystem::create_directory(m_folder / "folder.mod");
    // The three paths fail differently: one does not exist, one is a directory, and one exists but
    // is a device instead of a regular file. Unlike a file that is too large, they leave the
    // length unchanged too.
    for (const auto& path : {m_folder / "missing.mod", m_folder / "folder.mod", std::filesystem::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(core::LoadModule(path, *m_image).outcome, core::LoadOutcome::CannotOpen);
        EXPECT_EQ(m_image->bytes, before->bytes);
        EXPECT_EQ(m_image->length, before->length);
        EXPECT_EQ(m_image->highestPattern, 3);
    }
}

TEST_F(LoadModuleTest, ShortFileShowsNothingOfTheModuleBefore) {
    ModRecipe longer{.songLength = 1, .order = {0, 9}, .patterns = 10};
    // This is the last cell of the last pattern, so its four bytes end the longer file at offset
    // 11324, far behind what the short file covers.
    longer.cells = {{.pattern = 9, .row = 63, .channel = 3, .bytes = {0x01, 0xAC, 0x10, 0x00}}};
    Load(BuildMod(longer));
    // Confirms that the cell really is visible in channel 3 first; otherwise the check for zeros
    // below would prove nothing.
    ASSERT_NE(core::DrawPattern(*m_image, 9)[3], core::DrawPattern(test_support::EmptyImage(), 9)[3]);

    // A module's header alone, without its patterns.
    const auto loaded = Load(BuildMod({.title = "Short", .patterns = 0}));
    EXPECT_EQ(loaded.titleText, "Short");
    EXPECT_EQ(loaded.typeText, "Protracker");
    EXPECT_EQ(loaded.highestPatternText, "0");
    EXPECT_TRUE(std::all_of(m_image->bytes.begin() + 1084, m_image->bytes.end(), [](auto b) { return b == 0; }));
}

TEST_F(LoadModuleTest, ReadsTheRealModulesOfTheSharedFolder) {
    const std::filesystem::path real = std::filesystem::path(VANTREL_SHARED_MODS) / "hiscreen.mod";
    if (!std::filesystem::exists(real)) GTEST_SKIP() << "no sample modules on this machine";
    const auto loaded = core::LoadModule(real, *m_image);
    ASSERT_EQ(loaded.outcome, core::LoadOutcome::Loaded);
    EXPECT_EQ(loaded.typeText, "Protracker");
    EXPECT_EQ(loaded.orderCells.size(), 1u);
}

namespace {

// A stream buffer that hands out `good` bytes and then nothing, like a file cut short while read.
class FailingBuffer : public std::streambuf {
public:
    // The get area spans the whole vector, so underflow is reached when the good bytes are used
    // up. The vector is a member and is built before this body takes its address.
    explicit FailingBuffer(std::size_t good) : m_data(good, 'R') { setg(m_data.data(), m_data.data(), m_data.data() + good); }

protected:
    int_type underflow() override { return traits_type::eof(); }

private:
    std::vector<char> m_data;
};

}  // namespace

TEST_F(LoadModuleTest, ReadErrorKeepsTheBytesReadAndStopsTheLoad) {
    // Eight channels differ from the default of four, which lets the end of the test tell a reset
    // layout from one that was kept.
    Load(BuildMod({.mark = "8CHN", .songLength = 2, .order = {0, 1}, .channels = 8, .patterns = 2}));
    ASSERT_EQ(m_image->layout.channels, 8);
    FailingBuffer buffer(100 * 1024);
    std::istream in(&buffer);
    // The caller promises 204800 bytes while the buffer yields 102400, so the shortfall is found
    // during reading and not by a size check beforehand.
    const core::LoadedModule loaded = core::ReadModule(in, 200 * 1024, *m_image);
    EXPECT_EQ(loaded.outcome, core::LoadOutcome::ReadStopped);
    ASSERT_TRUE(loaded.failure.has_value());
    EXPECT_EQ(loaded.failure->message, "Read error: the file ended after 102400 of 204800 bytes");
    EXPECT_EQ(loaded.titleText, "");
    EXPECT_TRUE(loaded.orderCells.empty());
    EXPECT_EQ(m_image->bytes[0], 'R');
    EXPECT_EQ(m_image->bytes[100 * 1024 - 1], 'R');
    EXPECT_EQ(m_image->bytes[100 * 1024], 0);
    EXPECT_EQ(m_image->songLength, 2);  // the header is not read again
    EXPECT_EQ(m_image->layout.channels, 4);  // the half-read bytes are not read as the module before
    EXPECT_EQ(m_image->layout.firstPatternOffset, 1084);
}

TEST_F(LoadModuleTest, PatternAtOrderReadsTheOrderTableOfEitherLayout) {
    // The same orders sit at different offsets: 952 after 31 sample headers of 30 bytes, 472 after
    // 15 of them. Equal answers show that the lookup follows the image's layout.
    const struct { const char* layout; ModRecipe recipe; } cases[] = {
        {"31 samples", {.songLength = 3, .order = {4, 7, 2}, .patterns = 8}},
        {"15 samples", {.fifteenSamples = true, .songLength = 3, .order = {4, 7, 2}, .patterns = 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_EQ(Load(BuildMod(c.recipe)).outcome, core::LoadOutcome::Loaded);
        EXPECT_EQ(core::PatternAtOrder(*m_image, 0), 4);
        EXPECT_EQ(core::PatternAtOrder(*m_image, 1), 7);
        EXPECT_EQ(core::PatternAtOrder(*m_image, 2), 2);
        EXPECT_EQ(core::PatternAtOrder(*m_image, 127), 0);
        EXPECT_EQ(core::PatternAtOrder(*m_image, 128), 0);  // past the table
        EXPECT_EQ(core::PatternAtOrder(*m_image, -1), 0);
    }
}
