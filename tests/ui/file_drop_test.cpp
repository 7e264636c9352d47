/*
 * Drives the main window with hand-made drag and drop events and checks what it then shows: the
 * page in front, labels, pattern text, swatches and message boxes. The fixture writes files into
 * the test's folder, wraps their URLs in mime data and sends a drag-enter, then a drop if the drag
 * was accepted. Files open after the drop event has returned, so the event queue is run inside the
 * modal runner, whose steps answer the boxes that come up meanwhile.
 */
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>

#include "ui/picture_text_view.h"
#include "ui/widgets.h"
#include "support/it_builder.h"
#include "support/other_formats.h"
#include "support/s3m_builder.h"
#include "support/xm_builder.h"
#include "ui/window_fixture.h"

using test_support::ContinueAfterError;
using test_support::ModRecipe;
using test_support::PressOk;
using test_support::RunWithModals;
using test_support::WindowTest;

namespace {

const QString kWhatTheWindowTakes = QStringLiteral(
    "Vantrel opens one file at a time: a module (.mod, .stk, .xm, .s3m, .it), a PNG picture (.png) "
    "or a palette (.hex, .gpl, .pal).");

class FileDrop : public WindowTest {
protected:
    // Drags the files over the window and drops them, as a file manager would.
    bool Drop(const QList<QUrl>& urls, std::vector<test_support::ModalStep> steps = {}) {
        // Both events below keep a pointer to this data and do not own it, so it has to live until
        // the last of them is handled.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(500, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_form.get(), &enter);
        // A window that refuses the drag gets no drop, and the steps are then not used. True at
        // the end means that the drag was taken, not that the file opened: a module refused for
        // its size still gives true.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(500, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        RunWithModals(
            [&] {
                QApplication::sendEvent(m_form.get(), &drop);
                QCoreApplication::processEvents();  // the files open once the drop has returned
            },
            std::move(steps));
        return true;
    }

    bool DropFile(const std::string& name, std::vector<test_support::ModalStep> steps = {}) {
        return Drop({QUrl::fromLocalFile(QString::fromStdString((m_folder / name).string()))}, std::move(steps));
    }

    void Write(const std::string& name, const std::string& text) {
        test_support::WriteFile(m_folder / name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    QString Page() const { return Find<QTabWidget>("PageControl1")->currentWidget()->objectName(); }
    void ShowPage(const char* page) const { Find<QTabWidget>("PageControl1")->setCurrentWidget(Find(page)); }
    QColor Fill(int swatch) const { return Find<Swatch>(QStringLiteral("c%1").arg(swatch))->fill(); }
};

}  // namespace

TEST_F(FileDrop, ModuleLoadsAsFromTheDialogAndShowsTheConverter) {
    // The cell is packed as MOD files do it: 0x03 and 0x58 give period 0x358, 856, which the text
    // view writes C-3; the 1 of 0x1C is the sample, and its C with 0x40 the effect C40. That is
    // the text checked at the end.
    ModRecipe recipe{.title = "dropped", .songLength = 2, .order = {1, 3}, .patterns = 4};
    recipe.cells = {{.pattern = 0, .row = 0, .channel = 0, .bytes = {0x03, 0x58, 0x1C, 0x40}}};
    test_support::WriteFile(m_folder / "dropped.STK", test_support::BuildMod(recipe));
    // The module before leaves the spin at 4 and another page in front, so the later checks on
    // pattern 0 and the page need the drop to have reset both.
    OpenModule(ModRecipe{.songLength = 1, .order = {5}, .patterns = 6});
    Find<QSpinBox>("Pattern_Spin")->setValue(4);
    ShowPage("TabSheet1");

    QStringList messages;
    // Stays as it is if the box does not open, and the check on the memo then fails on this text
    // instead of on an empty one.
    QString memoWhenAsked = "not asked";
    ASSERT_TRUE(DropFile("dropped.STK", {[&](QWidget* box) {
                             memoWhenAsked = Text("Memo1");
                             PressOk(&messages)(box);
                         }}));
    EXPECT_EQ(messages, QStringList{"First Pattern : 1"});
    // Setting the spin back to 0 redrew pattern 0 of the module before, as a pick in the dialog does.
    EXPECT_EQ(memoWhenAsked.left(12), "...........\n");
    EXPECT_EQ(Page(), "TabSheet2");
    EXPECT_EQ(Text("Mod_title_lbl"), "dropped");
    EXPECT_EQ(Text("Label2"), "3");
    EXPECT_EQ(Find<QSpinBox>("Pattern_Spin")->value(), 0);
    EXPECT_EQ(Text("Memo1").left(11), "C-301...C40");
}

TEST_F(FileDrop, ModulesOfOtherFormatsOpenAndTheTextViewSaysItIsForMods) {
    test_support::WriteFile(m_folder / "song.xm", test_support::BuildXm({.title = "Eight", .channels = 8}));
    test_support::WriteFile(m_folder / "song.s3m", test_support::BuildS3m({.title = "Ten", .channels = 10}));
    test_support::WriteFile(m_folder / "song.it", test_support::BuildIt({.title = "Nine", .channels = 9}));
    const struct { const char* file; const char* title; const char* format; } cases[] = {
        {"song.xm", "Eight", "XM"}, {"song.s3m", "Ten", "S3M"}, {"song.it", "Nine", "IT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        OpenModule(ModRecipe{.title = "before", .songLength = 1, .order = {2}, .patterns = 3});
        ASSERT_TRUE(DropFile(c.file));
        EXPECT_EQ(Page(), "TabSheet2");
        EXPECT_EQ(Text("Mod_title_lbl"), c.title);
        EXPECT_EQ(Text("Mod_type_lbl"), c.format);
        EXPECT_TRUE(Text("Memo1").startsWith(QStringLiteral("The text view is for MOD files: this %1 module's").arg(c.format)))
            << Text("Memo1").toStdString();
        EXPECT_EQ(Text("Memo2"), "");
        EXPECT_TRUE(Find("play_mod_btn")->isEnabled());
        EXPECT_TRUE(Find("play_cart_btn")->isEnabled());
        EXPECT_TRUE(Text("instrument_status").startsWith("The choices here are for MOD files")) << Text("instrument_status").toStdString();
        Find<QSpinBox>("Pattern_Spin")->setValue(2);  // the MOD before is not drawn
        EXPECT_TRUE(Text("Memo1").startsWith("The text view is for MOD files"));
    }
    // Here the name says MOD and the contents do not. The check stops at the opening bracket, so
    // what the message names inside it is left open.
    test_support::WriteFile(m_folder / "named.mod", test_support::Composer669());
    QStringList messages;
    ASSERT_TRUE(DropFile("named.mod", {PressOk(&messages)}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("\"named.mod\": it is a module of another format (")) << messages[0].toStdString();
}

TEST_F(FileDrop, ModuleTooLargeGetsTheLoadersMessage) {
    // One byte more than 512 KiB: 512 * 1024 is 524288. The result of the drop is not looked at,
    // since a refused drag would leave the list of messages empty and fail the comparison.
    test_support::WriteFile(m_folder / "huge.mod", std::vector<std::uint8_t>(524289, 0));
    QStringList messages;
    DropFile("huge.mod", {PressOk(&messages)});
    EXPECT_EQ(messages, QStringList{"Le fichier est trop grand pour tenir dans le tampon."});
}

TEST_F(FileDrop, AnItOverTheExportsLimitSaysSoAndLeavesNoModule) {
    std::vector<std::uint8_t> bytes = test_support::BuildIt({.title = "Huge"});
    // Zeros after a well-formed module make the size the one thing wrong with it: 16 << 20 is
    // 16777216, and one more gives the 16777217 in the message.
    bytes.resize((16u << 20) + 1, 0);
    test_support::WriteFile(m_folder / "huge.it", bytes);
    QStringList messages;
    ASSERT_TRUE(DropFile("huge.it", {PressOk(&messages)}));
    EXPECT_EQ(messages, QStringList{"\"huge.it\": it is 16777217 bytes, more than the 16777216 bytes (16 MiB) an XM, S3M or IT "
                                    "module may have to be exported."});
    EXPECT_FALSE(Find("play_cart_btn")->isEnabled());
}

TEST_F(FileDrop, PictureLoadsAndShowsTheMiscTools) {
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::black);
    picture.setPixelColor(3, 2, Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((m_folder / "dot.png").string()), "PNG"));
    ASSERT_TRUE(DropFile("dot.png"));
    EXPECT_EQ(Page(), "TabSheet1");
    EXPECT_EQ(Find<QLabel>("Image1")->pixmap().size(), QSize(4, 3));
    Click("get_data_btn");
    EXPECT_EQ(Find<PictureTextView>("picture_Memo")->text(), "data = {3,2}");
}

TEST_F(FileDrop, BrokenPictureIsReportedAndChangesNothing) {
    // The hex escape ends at P, which is no hex digit, so the file starts with the first four
    // bytes of a PNG signature and then goes wrong.
    Write("broken.png", "\x89PNG but nothing more");
    QStringList reports;
    DropFile("broken.png", {ContinueAfterError(&reports)});
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("broken.png"));
    EXPECT_EQ(Page(), "TabSheet2");
    EXPECT_EQ(Find<QLabel>("Image1")->pixmap().size(), QSize(162, 93));
}

TEST_F(FileDrop, PaletteFilesFillTheLineAndTheSwatches) {
    // The same two colours in three notations: hex 14 0c 1c is 20 12 28, and de ee d6 is 222 238
    // 214, so one set of checks serves all three files.
    const struct { const char* name; const char* text; } cases[] = {
        {"two.hex", "140c1c\ndeeed6\n"},
        {"two.gpl", "GIMP Palette\nName: two\n#\n20 12 28 ink\n222 238 214 bone\n"},
        {"two.pal", "JASC-PAL\r\n0100\r\n2\r\n20 12 28\r\n222 238 214\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window each round, or the colours of the file before could pass for those of this
        // one.
        ReplaceWindow();
        Write(c.name, c.text);
        ASSERT_TRUE(DropFile(c.name));
        EXPECT_EQ(Page(), "TabSheet1");
        // Sixteen colours of six digits make 96; the two from the file take 12 and the other 84
        // are zeros, which is why the last swatch is black.
        EXPECT_EQ(Text("paledit"), "140c1cdeeed6" + QString(84, '0'));
        EXPECT_EQ(Fill(0), QColor(20, 12, 28));
        EXPECT_EQ(Fill(1), QColor(222, 238, 214));
        EXPECT_EQ(Fill(15), QColor(Qt::black));
        EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), "Select Palette");
    }
}

TEST_F(FileDrop, FilesThatAreNoPaletteSayWhyAndChangeNothing) {
    Write("notes.gpl", "GIMP Palette\n20 12\n");
    QStringList messages;
    DropFile("notes.gpl", {PressOk(&messages)});
    EXPECT_EQ(messages, QStringList{"\"notes.gpl\" is not a palette Vantrel can read: line 2 is not a colour (R G B)."});
    EXPECT_EQ(Text("paledit"), "");
    EXPECT_EQ(Fill(1), QColor(Qt::white));
    EXPECT_EQ(Page(), "TabSheet2");
}

TEST_F(FileDrop, AnythingElseOrSeveralFilesNameWhatTheWindowTakes) {
    Write("readme.txt", "hello");
    Write("a.hex", "ffffff\n");
    Write("b.hex", "000000\n");
    // The second case holds two palettes that would each open alone. Neither may be applied, not
    // even the first, which the empty palette line shows.
    const QList<QUrl> cases[] = {
        {QUrl::fromLocalFile(QString::fromStdString((m_folder / "readme.txt").string()))},
        {QUrl::fromLocalFile(QString::fromStdString((m_folder / "a.hex").string())),
         QUrl::fromLocalFile(QString::fromStdString((m_folder / "b.hex").string()))},
    };
    for (const auto& urls : cases) {
        QStringList messages;
        EXPECT_TRUE(Drop(urls, {PressOk(&messages)}));
        EXPECT_EQ(messages, QStringList{kWhatTheWindowTakes});
        EXPECT_EQ(Text("paledit"), "");
        EXPECT_EQ(Page(), "TabSheet2");
    }
}

TEST_F(FileDrop, OnlyLocalFilesCanBeDragged) {
    // No steps are passed because both end at the drag-enter: a web address and an empty list are
    // refused before a box could come up.
    EXPECT_FALSE(Drop({QUrl(QStringLiteral("https://example.org/song.mod"))}));
    EXPECT_FALSE(Drop({}));
}
