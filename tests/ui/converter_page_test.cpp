/*
 * Drives the converter window through its widgets: modules are opened by way of the dialogs, then
 * the labels, the order grid, the spin box and the text of the four channels are read back.
 * NumberedPatterns gives patterns different sample numbers, so the first row of Memo1 tells which
 * pattern is on screen. Many tests open several files in one window, because what an opening
 * clears, keeps or resets depends on what was shown before. Failed and cancelled openings are
 * checked in the same way, against the module loaded earlier.
 */
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <sys/stat.h>

#include "ui/window_fixture.h"

using test_support::CancelDialog;
using test_support::CellBytes;
using test_support::ChooseFile;
using test_support::ModRecipe;
using test_support::PressOk;
using test_support::WindowTest;

namespace {

// Cell gives an empty string both for a grid cell without an item and for one without text, and
// Row gives one for a line that is not there, so a missing line fails a comparison instead of
// crashing the test.
class ConverterPage : public WindowTest {
protected:
    QSpinBox* Spin() const { return Find<QSpinBox>("Pattern_Spin"); }
    QString Cell(int column) const {
        const QTableWidgetItem* item = Find<QTableWidget>("pattable_grid")->item(0, column);
        return item ? item->text() : QString();
    }
    QString Row(const QString& memo, int row) const { return Text(memo).split('\n').value(row); }
    void ClickSpinUp() { Spin()->stepUp(); }
};

// Pattern p holds, in row 0 of channel 0, a cell with sample p + 1 and effect C with parameter 40.
ModRecipe NumberedPatterns(int patterns, std::vector<std::uint8_t> order, int songLength) {
    ModRecipe recipe{.title = "numbered", .songLength = songLength, .order = std::move(order), .patterns = patterns};
    // For p = 2 the third byte is 0x3C: sample 3 and effect C, shown as "C-303...C40". The mask
    // keeps the sample to four bits, so the numbers tell patterns apart up to p = 14; p = 15 gives
    // sample 0.
    for (int p = 0; p < patterns; ++p)
        recipe.cells.push_back({.pattern = p, .row = 0, .channel = 0,
                              .bytes = {0x03, 0x58, static_cast<std::uint8_t>(((p + 1) & 0x0F) << 4 | 0x0C), 0x40}});
    return recipe;
}

QString EmptyPatternText() {
    QString text;
    for (int row = 0; row < 64; ++row) text += "...........\n";
    return text;
}

}  // namespace

TEST_F(ConverterPage, OpeningAModuleShowsItsHeaderOrderAndFirstPattern) {
    // Six order entries but a song length of 3: the grid must stop after the third, although the
    // fourth entry holds a valid pattern.
    ModRecipe recipe = NumberedPatterns(3, {0, 1, 2, 0, 0, 2}, 3);
    recipe.title = "Axel F";
    recipe.cells.push_back({.pattern = 0, .row = 63, .channel = 3, .bytes = {0x00, 0x00, 0x5F, 0x06}});
    const QStringList messages = OpenModule(recipe);

    EXPECT_EQ(messages, QStringList{"First Pattern : 0"});
    EXPECT_EQ(Text("Mod_title_lbl"), "Axel F");
    EXPECT_EQ(Text("Mod_len_lbl"), "3");
    EXPECT_EQ(Text("Mod_type_lbl"), "Protracker");
    EXPECT_EQ(Cell(0), "0");
    EXPECT_EQ(Cell(1), "1");
    EXPECT_EQ(Cell(2), "2");
    EXPECT_EQ(Cell(3), "");
    EXPECT_EQ(Text("Label2"), "2");
    EXPECT_EQ(Row("Memo1", 0), "C-301...C40");
    // The cell holds sample 5 and effect F06; the expected text has the sample but dots in place
    // of that effect.
    EXPECT_EQ(Row("Memo4", 63), "...05......");
    EXPECT_EQ(Text("Memo2"), EmptyPatternText());
    EXPECT_EQ(Spin()->value(), 0);
    EXPECT_EQ(Spin()->maximum(), 2);
}

TEST_F(ConverterPage, HeaderIsOnScreenWhileTheFirstPatternMessageIsOpen) {
    test_support::WriteFile(m_folder / "song.mod", test_support::BuildMod(NumberedPatterns(2, {1, 0}, 2)));
    QString titleMeanwhile, memoMeanwhile;
    // The second handler runs while the message is open, so it copies the texts for checking
    // later. It must still press OK itself, as the message waits for an answer.
    Click("open_mod_btn", {ChooseFile(QString::fromStdString((m_folder / "song.mod").string())),
                           [&](QWidget* box) {
                               titleMeanwhile = Text("Mod_title_lbl");
                               memoMeanwhile = Text("Memo1");
                               PressOk()(box);
                           }});
    EXPECT_EQ(titleMeanwhile, "numbered");
    EXPECT_EQ(memoMeanwhile, "");
    // The order begins with pattern 1, yet pattern 0, the one with sample 1, is expected on
    // screen.
    EXPECT_EQ(Row("Memo1", 0), "C-301...C40");
}

TEST_F(ConverterPage, OldSoundtrackerModulesShowCommasAndTheirOwnPatterns) {
    ModRecipe recipe{.fifteenSamples = true, .songLength = 2, .order = {0, 1}, .patterns = 2};
    recipe.cells = {{.pattern = 0, .row = 0, .channel = 2, .bytes = {0x00, 0x00, 0x0E, 0x01}}};
    OpenModule(recipe);
    EXPECT_EQ(Text("Mod_type_lbl"), "Old Soundtracker");
    EXPECT_EQ(Cell(0), "0,");
    EXPECT_EQ(Cell(1), "1,");
    EXPECT_EQ(Row("Memo3", 0), "........E01");
}

TEST_F(ConverterPage, EachLoadShowsOnlyItsOwnSongInTheOrderRow) {
    OpenModule(NumberedPatterns(6, {0, 1, 2, 3, 4, 5}, 6));
    OpenModule(NumberedPatterns(1, {0}, 1), "short.mod");
    EXPECT_EQ(Cell(0), "0");
    for (int column = 1; column < 6; ++column) EXPECT_EQ(Cell(column), "") << column;
}

TEST_F(ConverterPage, SpinShowsEveryPatternUpToTheHighest) {
    // Pattern 2 is missing from the order but must still be reachable: the range runs up to the
    // highest number, 3, and a further step stays there.
    OpenModule(NumberedPatterns(4, {0, 3, 1}, 3));
    for (int pattern = 1; pattern <= 3; ++pattern) {
        ClickSpinUp();
        EXPECT_EQ(Spin()->value(), pattern);
        EXPECT_EQ(Row("Memo1", 0), QStringLiteral("C-3%1...C40").arg(pattern + 1, 2, 10, QLatin1Char('0')));
    }
    ClickSpinUp();
    EXPECT_EQ(Spin()->value(), 3);
}

TEST_F(ConverterPage, SpinMaximumFollowsTheModuleShown) {
    OpenModule(NumberedPatterns(31, {0, 30}, 2));
    Spin()->setValue(12);
    OpenModule(NumberedPatterns(6, {0, 5}, 2), "small.mod");
    // One step from 12 would be refused or clamped to 5; reaching 1 shows that the opening went
    // back to pattern 0.
    ClickSpinUp();
    EXPECT_EQ(Spin()->value(), 1);
    EXPECT_EQ(Spin()->maximum(), 5);
    Spin()->setValue(9);
    EXPECT_EQ(Spin()->value(), 5);
    EXPECT_EQ(Row("Memo1", 0), "C-306...C40");
}

TEST_F(ConverterPage, ModuleWithOnlyPatternZeroDoesNotLockTheNextOne) {
    // A single pattern leaves the spin box a range of 0 to 0, which the next opening has to widen
    // before a step can move it.
    OpenModule(NumberedPatterns(1, {0}, 1));
    ClickSpinUp();
    EXPECT_EQ(Spin()->value(), 0);
    OpenModule(NumberedPatterns(4, {0, 3}, 2), "next.mod");
    ClickSpinUp();
    ClickSpinUp();
    EXPECT_EQ(Spin()->value(), 2);
    EXPECT_EQ(Row("Memo1", 0), "C-303...C40");
}

TEST_F(ConverterPage, BeforeAnyModuleTheFirstArrowShowsTheEmptyPatternZero) {
    ClickSpinUp();
    EXPECT_EQ(Spin()->value(), 0);
    EXPECT_EQ(Spin()->maximum(), 0);
    // Without a module the page draws 64 blank rows, unlike the wholly empty text that a refused
    // file leaves.
    EXPECT_EQ(Text("Memo1"), EmptyPatternText());
}

TEST_F(ConverterPage, CancellingKeepsWhatTheOpeningEmptied) {
    OpenModule(NumberedPatterns(4, {0, 3}, 2));
    // The texts are emptied even though no file is chosen, while the order grid and the highest
    // pattern number stay. The spin box is at 0 here and Memo1 stays empty; from pattern 3, below,
    // the same cancelling draws pattern 0 again.
    Click("open_mod_btn", {CancelDialog()});
    for (const char* empty : {"Memo1", "Memo4", "Mod_title_lbl", "Mod_len_lbl", "Mod_type_lbl"})
        EXPECT_EQ(Text(empty), "") << empty;
    EXPECT_EQ(Cell(1), "3");
    EXPECT_EQ(Text("Label2"), "3");

    Spin()->setValue(3);
    Click("open_mod_btn", {CancelDialog()});
    EXPECT_EQ(Row("Memo1", 0), "C-301...C40");  // back to pattern 0 of the module still held
    EXPECT_EQ(Text("Mod_title_lbl"), "");
}

TEST_F(ConverterPage, FilesThatCannotBeLoadedChangeNothingElse) {
    OpenModule(NumberedPatterns(4, {0, 3}, 2));
    // One byte more than 512 KiB (524288).
    std::vector<std::uint8_t> tooLarge(524289, 0);
    test_support::WriteFile(m_folder / "huge.mod", tooLarge);
    // A pipe without a writer: a plain blocking open for reading would wait on it, so a page that
    // tried one would hang here rather than fail.
    ASSERT_EQ(::mkfifo((m_folder / "pipe.mod").c_str(), 0600), 0);
    const struct { const char* file; const char* message; } cases[] = {
        {"huge.mod", "Le fichier est trop grand pour tenir dans le tampon."},
        {"pipe.mod", "Erreur lors de l'ouverture du fichier."},
    };
    // The second case runs on what the first leaves, so the module opened above has to outlast
    // both refusals.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Spin()->setValue(3);
        EXPECT_EQ(OpenModule(m_folder / c.file), QStringList{c.message});
        EXPECT_EQ(Text("Mod_title_lbl"), "");
        EXPECT_EQ(Text("Label2"), "3");
        EXPECT_EQ(Cell(1), "3");
        Spin()->setValue(3);
        EXPECT_EQ(Row("Memo1", 0), "C-304...C40");  // the image still holds the module before
    }
}

TEST_F(ConverterPage, FilesThatAreNoModuleSaySoAndShowNothing) {
    std::vector<std::uint8_t> noise(3000);
    std::uint32_t state = 12345;
    // The fixed seed gives the same bytes on each run. The top byte of the state is taken because
    // the low bits of such a generator repeat after short periods.
    for (auto& byte : noise) byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    test_support::WriteFile(m_folder / "noise.mod", noise);
    test_support::WriteFile(m_folder / "empty.mod", {});
    for (const char* name : {"empty.mod", "noise.mod"}) {
        SCOPED_TRACE(name);
        // Opened again on each pass, so that the type and the text are filled beforehand and their
        // being empty afterwards is the refused file's doing.
        OpenModule(NumberedPatterns(4, {0, 3}, 2));
        const QStringList messages = OpenModule(m_folder / name);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("\"%1\": it is not a module").arg(name))) << messages[0].toStdString();
        EXPECT_EQ(Text("Mod_type_lbl"), "");
        EXPECT_EQ(Text("Memo1"), "");
    }
}

TEST_F(ConverterPage, RealModulesOpen) {
    const std::filesystem::path folder = VANTREL_SHARED_MODS;
    if (!std::filesystem::exists(folder / "starpaws.mod")) GTEST_SKIP() << "no sample modules on this machine";
    EXPECT_EQ(OpenModule(folder / "starpaws.mod").size(), 1);
    EXPECT_EQ(Text("Mod_type_lbl"), "Protracker");
    EXPECT_NE(Text("Memo1"), EmptyPatternText());
    // The text ends with a newline, whose empty last part is skipped; the other rows need at least
    // the 11 characters of note, sample, dots and effect.
    for (int i = 1; i <= 4; ++i)
        for (const QString& row : Text(QStringLiteral("Memo%1").arg(i)).split('\n', Qt::SkipEmptyParts))
            EXPECT_GE(row.size(), 11) << row.toStdString();
}

TEST_F(ConverterPage, ReadErrorReachesTheErrorReportAndTheWindowGoesOn) {
    // The kernel's attribute files claim 4096 bytes and hold a few: the read ends early.
    const std::filesystem::path shortRead = "/sys/devices/system/cpu/online";
    std::error_code error;
    // If the file is missing, file_size returns the largest value of its type and sets the error,
    // so this one comparison skips the test in that case too.
    if (std::filesystem::file_size(shortRead, error) != 4096) GTEST_SKIP() << "no kernel attribute files here";
    OpenModule(NumberedPatterns(4, {0, 3}, 2));

    QStringList reports;
    Click("open_mod_btn", {ChooseFile(QString::fromStdString(shortRead.string())), test_support::ContinueAfterError(&reports)});
    ASSERT_EQ(reports.size(), 1);
    // The count of bytes read depends on the machine's processors, so the report is compared
    // around that number.
    EXPECT_TRUE(reports[0].startsWith("Read error: the file ended after ")) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].endsWith(" of 4096 bytes"));
    EXPECT_EQ(Text("Mod_title_lbl"), "");
    EXPECT_EQ(Text("Label2"), "3");  // the steps after the reading are not done
    EXPECT_EQ(Cell(1), "3");

    OpenModule(NumberedPatterns(2, {0, 1}, 2), "after.mod");  // and the window goes on
    EXPECT_EQ(Text("Label2"), "1");
}
