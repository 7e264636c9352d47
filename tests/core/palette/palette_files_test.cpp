/*
 * Checks the reading of palette files in three text formats. A successful read gives one line of
 * 96 lowercase hex digits, with black for colours the file does not supply. A failed read gives an
 * empty line and a failure that says why, with file lines counted from 1. The caller passes the
 * format along with the text or path; PaletteFormatOfName can supply it from a file name's
 * extension.
 */
#include "core/palette/palette_files.h"

#include <gtest/gtest.h>

#include "support/core_values.h"
#include "support/mod_builder.h"

using core::PaletteFileFormat;
using test_support::FailureText;

namespace {

// The line for the given groups, black for the rest.
std::string LineStartingWith(const std::string& groups) {
    // Sixteen colours of six digits make 96. The groups must not be longer than that, as the
    // unsigned subtraction would wrap.
    return groups + std::string(96 - groups.size(), '0');
}

}  // namespace

TEST(PaletteFiles, ReadsColoursOfEachFormat) {
    // Hex accepts a leading #, and of eight digits the first two are dropped as alpha: ff00ff00
    // becomes 00ff00. The other formats use decimal values, so 20 12 28 becomes 140c1c. Gimp's
    // header fields and colour names are skipped.
    const struct { const char* name; PaletteFileFormat format; const char* text; std::string line; } cases[] = {
        {"lospec hex", PaletteFileFormat::Hex, "140c1c\n442434\r\n30346d\n", LineStartingWith("140c1c44243430346d")},
        {"hex with marks, blanks, comments and alpha", PaletteFileFormat::Hex,
         "; paint.net palette\n\n  #FF0000  \nff00ff00\n", LineStartingWith("ff000000ff00")},
        {"gimp", PaletteFileFormat::Gimp,
         "GIMP Palette\nName: Two\nColumns: 2\n#\n 20  12  28\tBlack\n222 238 214 Bone white\n",
         LineStartingWith("140c1cdeeed6")},
        {"jasc", PaletteFileFormat::Jasc, "JASC-PAL\r\n0100\r\n2\r\n20 12 28\r\n222 238 214\r\n",
         LineStartingWith("140c1cdeeed6")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = core::ReadPaletteText(c.text, c.format);
        EXPECT_EQ(read.failure, std::nullopt);
        EXPECT_EQ(read.line, c.line);
    }
}

TEST(PaletteFiles, TakesTheFirstSixteenColours) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += std::to_string(i) + " 0 0\n";
    const auto read = core::ReadPaletteText("JASC-PAL\n0100\n20\n" + text, PaletteFileFormat::Jasc);
    ASSERT_EQ(read.line.size(), 96u);
    // The last six digits are the sixteenth colour, index 15, whose red is 0x0f; colours 16 to 19
    // are left out.
    EXPECT_EQ(read.line.substr(90), "0f0000");
}

TEST(PaletteFiles, SaysWhyATextIsNotAPalette) {
    const struct { PaletteFileFormat format; const char* text; const char* problem; } cases[] = {
        {PaletteFileFormat::Hex, "", "it holds no colour"},
        {PaletteFileFormat::Hex, "; only a comment\n", "it holds no colour"},
        {PaletteFileFormat::Hex, "140c1c\n44243\n", "line 2 is not a colour (RRGGBB)"},
        {PaletteFileFormat::Hex, "140c1g\n", "line 1 is not a colour (RRGGBB)"},
        {PaletteFileFormat::Hex, "GIMP Palette\n", "line 1 is not a colour (RRGGBB)"},
        {PaletteFileFormat::Gimp, "20 12 28\n", "it does not begin with \"GIMP Palette\""},
        {PaletteFileFormat::Gimp, "GIMP Palette\n20 12\n", "line 2 is not a colour (R G B)"},
        {PaletteFileFormat::Gimp, "GIMP Palette\n20 12 256\n", "line 2 is not a colour (R G B)"},
        {PaletteFileFormat::Gimp, "GIMP Palette\nName: none\n", "it holds no colour"},
        {PaletteFileFormat::Jasc, "JASC-PAL\n0200\n1\n0 0 0\n", "it does not begin with \"JASC-PAL\" and \"0100\""},
        {PaletteFileFormat::Jasc, "JASC-PAL\n0100\nmany\n0 0 0\n", "line 3 is not a colour count"},
        {PaletteFileFormat::Jasc, "JASC-PAL\n0100\n3\n0 0 0\n", "it ends before its 3 colours"},
        {PaletteFileFormat::Jasc, "JASC-PAL\n0100\n1\n0 0 0 name\n", "line 4 is not a colour (R G B)"},
        {PaletteFileFormat::Jasc, "JASC-PAL\n0100\n0\n", "it holds no colour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = core::ReadPaletteText(c.text, c.format);
        // Colours read before the bad line are not handed out.
        EXPECT_EQ(read.line, "");
        EXPECT_EQ(FailureText(read.failure), c.problem);
    }
}

TEST(PaletteFiles, FormatComesFromTheFileName) {
    // Only the extension counts, in upper or lower case, and a bare "hex" without a dot has none.
    EXPECT_EQ(core::PaletteFormatOfName("db16.hex"), PaletteFileFormat::Hex);
    EXPECT_EQ(core::PaletteFormatOfName("/a/b/Endesga.GPL"), PaletteFileFormat::Gimp);
    EXPECT_EQ(core::PaletteFormatOfName("c64.Pal"), PaletteFileFormat::Jasc);
    EXPECT_EQ(core::PaletteFormatOfName("song.mod"), std::nullopt);
    EXPECT_EQ(core::PaletteFormatOfName("hex"), std::nullopt);
}

TEST(PaletteFiles, ReadsFilesAndRefusesWhatIsNoFile) {
    test_support::TempFolder folder;
    test_support::WriteFile(folder / "two.hex", {'f', 'f', '0', '0', '0', '0', '\n'});
    EXPECT_EQ(core::ReadPaletteFile(folder / "two.hex", PaletteFileFormat::Hex).line, LineStartingWith("ff0000"));
    EXPECT_EQ(FailureText(core::ReadPaletteFile(folder / "missing.hex", PaletteFileFormat::Hex).failure), "it cannot be opened");
    EXPECT_EQ(FailureText(core::ReadPaletteFile(folder.path(), PaletteFileFormat::Hex).failure), "it cannot be opened");
    test_support::WriteFile(folder / "big.hex", std::vector<std::uint8_t>((1 << 20) + 1, 'a'));
    EXPECT_EQ(FailureText(core::ReadPaletteFile(folder / "big.hex", PaletteFileFormat::Hex).failure),
              "it is too large to be a palette");
}
