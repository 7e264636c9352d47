// The "Export Cartridge" button and the sample waves of the Misc Tools page, driven as a user would.
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <fstream>
#include <iterator>
#include <memory>

#include "core/cart/song_export.h"
#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "core/module/load_module.h"
#include "support/cells.h"
#include "ui/window_fixture.h"

namespace {

using test_support::CellOf;
using test_support::PressOk;
using test_support::PressYes;
using test_support::SaveAs;

// Binary mode keeps line ends as they are on disk, which the byte comparison of the text cartridge
// needs. A file that can't be opened gives an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The tests compare what the button writes with what the core export functions make from the same
// module file, so they check the window's part and not the conversion itself.
class CartExport : public test_support::WindowTest {
protected:
    // A two-order song with a looped sample named "lead".
    test_support::ModRecipe Song() const {
        // One square cycle of 32 bytes: 16 at 100, then 16 at -100. The loop of 16 words below
        // spans all of it, and the wave test relies on this shape.
        std::vector<std::int8_t> square(32, 100);
        std::fill(square.begin() + 16, square.end(), -100);
        // Both orders hold a note, and both notes use sample 1, which is why the summary speaks of
        // two orders but one SFX.
        return {.songLength = 2,
                .restartByte = 127,
                .order = {0, 1},
                .patterns = 2,
                .cells = {{.pattern = 0, .row = 0, .channel = 0, .bytes = CellOf(428, 1, 0xF, 125)},
                          {.pattern = 1, .row = 8, .channel = 2, .bytes = CellOf(214, 1, 0xC, 0x20)}},
                .samples = {{.name = "lead", .loopLengthWords = 16, .data = square}}};
    }

    // Loads song.mod from the test folder again, so call it only after OpenModule(Song()) has put
    // the file there. Nothing done in the window since then can reach this result.
    core::ExportResult Expected() const {
        auto image = std::make_unique<core::ModuleImage>();
        core::LoadModule(m_folder / "song.mod", *image);
        return core::ExportSong(*image);
    }

    // What the converter page shows, which an export must leave as it is.
    QStringList ConverterTexts() const {
        QStringList texts;
        for (const char* name : {"Memo1", "Memo2", "Memo3", "Memo4", "track0_memo", "track1_memo", "track2_memo",
                                 "track3_memo", "trk1_lbl", "trk2_lbl", "trk3_lbl", "trk4_lbl", "Label2"})
            texts << Text(QString::fromLatin1(name));
        return texts;
    }
};

TEST_F(CartExport, BeforeAnyModuleItSaysSoAndAsksForNoFile) {
    QStringList texts;
    // The steps answer dialogs in the order they open. There is just one here, OK on the message,
    // and no SaveAs for a file dialog.
    Click("export_cart_btn", {PressOk(&texts)});
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("No module is loaded")) << texts[0].toStdString();
}

TEST_F(CartExport, SavesTheSongAsATicNamedAfterTheModuleAndSummarises) {
    OpenModule(Song());
    // Shifts a channel and converts first, so that the converter page holds something an export
    // could disturb. The shift must not show in the cartridge either, as Expected() knows nothing
    // of it.
    Click("Ch1_octup_btn");
    Click("Convert_btn");
    const QStringList before = ConverterTexts();

    QString proposed;
    QStringList texts;
    const auto target = m_folder / "song.tic";
    Click("export_cart_btn", {SaveAs(QString::fromStdString(target.string()), &proposed), PressOk(&texts)});
    EXPECT_EQ(proposed, "song.tic");
    ASSERT_EQ(texts.size(), 1);
    // The number of patterns is left open, so the text on either side of it is checked separately.
    for (const char* part : {"Exported \"song.tic\".", "Orders exported: 2 of the song's 2", "TIC-80 patterns used: ",
                             " of 60.", "SFX made: 1"})
        EXPECT_TRUE(texts[0].contains(QString::fromLatin1(part))) << part << " in " << texts[0].toStdString();

    const std::string bytes = ReadBytes(target);
    // Compares the cartridge read back from the file, not the raw bytes.
    EXPECT_EQ(core::ReadTicFile(core::Bytes(bytes.begin(), bytes.end())).cart, Expected().cart);
    EXPECT_EQ(ConverterTexts(), before);
}

TEST_F(CartExport, TheTextFormTakesItsExtensionFromTheFilter) {
    OpenModule(Song());
    // The name is given without an extension, so the .lua of the file read below can only come
    // from the chosen filter.
    Click("export_cart_btn", {SaveAs(QString::fromStdString((m_folder / "mysong").string()), nullptr,
                                     QStringLiteral("TIC-80 text cartridge (*.lua)")),
                              PressOk()});
    EXPECT_EQ(ReadBytes(m_folder / "mysong.lua"), core::WriteTextCart(Expected().cart));
}

TEST_F(CartExport, AnExistingCartridgeIsReplacedOnlyAfterQtsQuestion) {
    OpenModule(Song());
    const auto target = m_folder / "song.tic";
    test_support::WriteFile(target, {1, 2, 3});
    QStringList questions;
    Click("export_cart_btn", {SaveAs(QString::fromStdString(target.string())), PressYes(&questions), PressOk()});
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("already exists")) << questions[0].toStdString();
    EXPECT_GT(ReadBytes(target).size(), 3u);
}

TEST_F(CartExport, AnEmptySongIsNotExported) {
    auto recipe = Song();
    // The patterns and the sample stay in the module; only the order count says the song is empty.
    // The file name is still asked for before the refusal is shown.
    recipe.songLength = 0;
    OpenModule(recipe);
    QStringList texts;
    Click("export_cart_btn", {SaveAs(QString::fromStdString((m_folder / "empty.tic").string())), PressOk(&texts)});
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("Nothing was exported: The song is empty")) << texts[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(m_folder / "empty.tic"));
}

TEST_F(CartExport, AFailedOpenLeavesNoModuleToExport) {
    OpenModule(Song());
    // One byte more than the image can hold. The module opened before must be dropped as well, or
    // the export would go on with the old song.
    test_support::WriteFile(m_folder / "big.mod", std::vector<std::uint8_t>(core::kImageSize + 1, 0));
    OpenModule(m_folder / "big.mod");  // "Le fichier est trop grand pour tenir dans le tampon."
    QStringList texts;
    Click("export_cart_btn", {PressOk(&texts)});
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("No module is loaded"));
}

TEST_F(CartExport, APickedSampleWaveFillsTheWaveFields) {
    auto* picker = Find<QComboBox>("sample_wave_combo");
    EXPECT_FALSE(picker->isEnabled());
    OpenModule(Song());
    ASSERT_TRUE(picker->isEnabled());
    ASSERT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->itemText(0), "01 lead");

    Click("BitBtn1");  // the random generator, stopped by the pick
    picker->setCurrentIndex(0);
    // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the test
    // emits it itself.
    Q_EMIT picker->activated(0);
    // The sample has 32 bytes for 32 wave points, so each byte gives one digit: 100 becomes f and
    // -100 becomes 0.
    const QString digits = QString(16, 'f') + QString(16, '0');
    EXPECT_EQ(Text("rndedit"), digits);
    EXPECT_EQ(Text("luaedit"), "-- 000:" + digits);
    // If the timer still ran, the generator could overwrite the picked wave later.
    EXPECT_FALSE(m_form->findChild<QTimer*>("Timer1")->isActive());
}

}  // namespace
