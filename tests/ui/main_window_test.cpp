/*
 * Pins down the window as it is built: names, kinds, sizes, start values, fonts and tooltips of
 * its controls. The remaining tests cover behaviour shared by the whole window: the swinging
 * banner, the debug box and the report shown when a handler throws. Handlers such as Timer2Timer()
 * are called directly where exact steps matter, and left to the event loop where the timer itself
 * is tested. Controls are looked up by object name, so renaming one breaks tests here and in the
 * page tests.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "ui/picture_text_view.h"
#include "ui/widgets.h"
#include "ui/window_fixture.h"

using test_support::WindowTest;
using test_support::kPatience;

namespace {

class MainWindow : public WindowTest {};

// Both ends are included: Names("c%1", 0, 15) gives the 16 names c0 to c15.
QStringList Names(const char* pattern, int first, int last) {
    QStringList names;
    for (int i = first; i <= last; ++i) names << QString::fromLatin1(pattern).arg(i);
    return names;
}

}  // namespace

TEST_F(MainWindow, EveryDesignedControlIsThereUnderItsName) {
    const struct { QStringList names; const char* kind; } groups[] = {
        {{"PageControl1"}, "QTabWidget"},
        {{"TabSheet1", "TabSheet2", "Panel1"}, "QWidget"},
        {{"GroupBox1", "GroupBox2", "GroupBox3", "DebugBox"}, "QGroupBox"},
        {{"verstxt", "Image1", "Label1", "Label2", "Label7", "Label8", "Label9", "title", "title1", "note_title",
          "param1_title", "param2_title", "sfxhi_title", "com_title", "sample_title", "oct_title", "sfxlo_title"}, "QLabel"},
        {Names("Label%1", 3, 6) + Names("trk%1_lbl", 1, 4), "QLabel"},
        {{"picture_Memo"}, "PictureTextView"},
        {{"get_data_btn", "open_picDialog", "BitBtn1", "rndbtn", "rndcpybtn", "Pal_genbtn", "Pal_reversebtn",
          "open_mod_btn", "Convert_btn", "Ch0_octup_btn", "Ch0_octdw_btn", "Ch1_octup_btn", "Ch1_octdw_btn",
          "Ch2_octup_btn", "Ch2_octdw_btn", "Ch3_octup_btn", "Ch3_octdw_btn"}, "QPushButton"},
        {{"divider_Btn"}, "QRadioButton"},
        {{"debug_CheckBox"}, "QCheckBox"},
        {{"rndedit", "luaedit", "paledit", "Mod_title_lbl", "Mod_len_lbl", "Mod_type_lbl", "note_eText", "param1_eText",
          "param2_eText", "sfx_h_eText", "com_eText", "sample_eText", "oct_eText", "sfx_l_eText"}, "QLineEdit"},
        {Names("c%1", 0, 15), "Swatch"},
        {{"ComboBox1"}, "QComboBox"},
        {{"pattable_grid"}, "QTableWidget"},
        {Names("Memo%1", 1, 4) + Names("track%1_memo", 0, 3), "QPlainTextEdit"},
        {{"Pattern_Spin"}, "QSpinBox"},
        {{"Timer1", "Timer2"}, "QTimer"},
    };
    for (const auto& group : groups)
        for (const QString& name : group.names) {
            SCOPED_TRACE(name.toStdString());
            // Searched as QObject because the two timers are not widgets. A missing name ends the
            // test here, since the next line uses the pointer.
            QObject* control = m_form->findChild<QObject*>(name);
            ASSERT_NE(control, nullptr);
            // inherits() compares class names from the meta-object and accepts derived classes.
            // Swatch and PictureTextView therefore need their Q_OBJECT macro, and moving them into
            // a namespace would change the name to look for.
            EXPECT_TRUE(control->inherits(group.kind)) << control->metaObject()->className();
        }
}

TEST_F(MainWindow, ControlsHaveTheirDesignedSizes) {
    const struct { const char* name; int width; int height; } sizes[] = {
        {"Memo1", 100, 524},        {"Memo4", 100, 524},     {"track0_memo", 592, 104}, {"track3_memo", 592, 104},
        {"pattable_grid", 394, 38}, {"Image1", 480, 272},    {"picture_Memo", 514, 300}, {"c0", 30, 30},
        {"c15", 30, 30},            {"Convert_btn", 112, 43}, {"Pattern_Spin", 48, 24},   {"Ch2_octdw_btn", 32, 25},
        {"title", 505, 37},         {"Label2", 592, 32},     {"PageControl1", 1153, 753},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(Find(s.name)->size(), QSize(s.width, s.height));
    }
    const struct { const char* name; int width; } widths[] = {
        {"rndedit", 752}, {"luaedit", 753}, {"paledit", 800}, {"Mod_title_lbl", 164}, {"Mod_len_lbl", 48}, {"Mod_type_lbl", 147},
    };
    for (const auto& w : widths) EXPECT_EQ(Find(w.name)->width(), w.width) << w.name;
    EXPECT_EQ(m_form->size(), QSize(1153, 772));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(m_form->minimumSize(), m_form->maximumSize());
    EXPECT_FALSE(m_form->windowFlags() & Qt::WindowMaximizeButtonHint);
    // These places hold only until the first banner tick, which moves both labels to about x =
    // 600. Nothing before this line may let Timer2 fire.
    EXPECT_EQ(Find("title")->pos(), QPoint(504, 8));
    EXPECT_EQ(Find("title1")->pos(), QPoint(500, 8));
    // A step of 32 with swatches 30 wide leaves gaps of 2 pixels. x() counts from the parent, so
    // the comparison needs all 16 in the same one.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Find(QStringLiteral("c%1").arg(i))->x(), Find("c0")->x() + 32 * i);
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(Find(QStringLiteral("Memo%1").arg(i + 1))->x(), Find(QStringLiteral("Memo%1").arg(i))->x());
}

TEST_F(MainWindow, StartsAsDesigned) {
    EXPECT_EQ(m_form->windowTitle(), "Vantrel");
    auto* pages = Find<QTabWidget>("PageControl1");
    EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheet2");
    EXPECT_EQ(pages->tabText(0), "Misc Tools");
    EXPECT_EQ(pages->tabText(1), "Tic-80 Pattern Converter");
    EXPECT_EQ(Text("verstxt"), "V 0.0.1m");
    EXPECT_EQ(Find<Swatch>("c0")->fill(), QColor(Qt::black));
    for (int i = 1; i < 16; ++i) EXPECT_EQ(Find<Swatch>(QStringLiteral("c%1").arg(i))->fill(), QColor(Qt::white)) << i;
    // isVisible() is true only when the parents are visible as well, so the box must not sit on
    // the page hidden at the start.
    EXPECT_TRUE(Find("DebugBox")->isVisible());
    EXPECT_FALSE(Find<QCheckBox>("debug_CheckBox")->isChecked());

    auto* spin = Find<QSpinBox>("Pattern_Spin");
    EXPECT_EQ(spin->value(), 0);
    EXPECT_EQ(spin->minimum(), 0);
    // A start value only: the range is replaced as soon as a module is opened or the spin is first
    // moved.
    EXPECT_EQ(spin->maximum(), 20);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(Text(QStringLiteral("trk%1_lbl").arg(i)), "[0]");
    for (const char* empty : {"Memo1", "Memo2", "Memo3", "Memo4", "Mod_title_lbl", "Mod_len_lbl", "Mod_type_lbl",
                              "Label2", "paledit", "rndedit", "luaedit", "track0_memo", "track1_memo"})
        EXPECT_EQ(Text(empty), "") << empty;
    EXPECT_TRUE(Find<PictureTextView>("picture_Memo")->text().empty());
    const struct { const char* edit; const char* text; } debug[] = {
        {"note_eText", "0000"}, {"param1_eText", "0000"}, {"param2_eText", "0000"}, {"sfx_h_eText", "0"},
        {"com_eText", "000"},   {"sample_eText", "0000"}, {"oct_eText", "000"},     {"sfx_l_eText", "0"},
    };
    for (const auto& d : debug) EXPECT_EQ(Text(d.edit), d.text) << d.edit;

    auto* combo = Find<QComboBox>("ComboBox1");
    EXPECT_EQ(combo->count(), 28);
    // No preset is chosen at the start; the text is a prompt in the edit field, not one of the 28
    // entries.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->currentText(), "Select Palette");
    EXPECT_FALSE(Find<QRadioButton>("divider_Btn")->isChecked());
    EXPECT_FALSE(Find("rndcpybtn")->isVisible());
    EXPECT_TRUE(Find<QTimer>("Timer2")->isActive());
    EXPECT_EQ(Find<QTimer>("Timer2")->interval(), 25);
    EXPECT_FALSE(Find<QTimer>("Timer1")->isActive());
    EXPECT_EQ(Find<QTimer>("Timer1")->interval(), 5);
    // The picture keeps its own size, although the label that shows it measures 480 by 272.
    EXPECT_EQ(Find<QLabel>("Image1")->pixmap().size(), QSize(162, 93));
}

TEST_F(MainWindow, ReadOnlyFlagsAndFixedPitchFonts) {
    for (const char* readOnly : {"Memo1", "Memo2", "Memo3", "Memo4", "track1_memo", "track2_memo", "track3_memo"})
        EXPECT_TRUE(Find<QPlainTextEdit>(readOnly)->isReadOnly()) << readOnly;
    EXPECT_FALSE(Find<QPlainTextEdit>("track0_memo")->isReadOnly());
    for (const char* readOnly : {"paledit", "Mod_title_lbl", "Mod_len_lbl", "Mod_type_lbl", "note_eText", "sfx_l_eText"})
        EXPECT_TRUE(Find<QLineEdit>(readOnly)->isReadOnly()) << readOnly;
    EXPECT_FALSE(Find<QLineEdit>("rndedit")->isReadOnly());
    EXPECT_EQ(Find<QPlainTextEdit>("Memo1")->lineWrapMode(), QPlainTextEdit::NoWrap);
    for (const char* program : {"Memo1", "track0_memo", "rndedit", "luaedit", "paledit", "picture_Memo"}) {
        SCOPED_TRACE(program);
        // QFontInfo describes the font actually found, so this also fails when the requested
        // family is missing and a proportional one takes its place.
        EXPECT_TRUE(QFontInfo(Find(program)->font()).fixedPitch());
    }
    // Channels count from 0 and memos from 1, so Memo2 belongs to channel 1. The octave buttons
    // count like the channels: Ch0 works on Memo1.
    EXPECT_EQ(Find("Memo2")->toolTip(), "Protracker Channel 1");
    EXPECT_EQ(Find("Ch0_octup_btn")->toolTip(), "Octave UP");
    EXPECT_EQ(Find("Ch0_octdw_btn")->toolTip(), "Octave Down");
}

TEST_F(MainWindow, BannerSwingsAroundItsCentre) {
    const int titleAt[] = {602, 605, 607, 610, 612};
    const int frontAt[] = {603, 605, 608, 611, 614};
    // Timer2 is running, but its ticks need the event loop, which this loop does not enter. The
    // positions thus come from the direct calls alone, one step each.
    for (int tick = 0; tick < 5; ++tick) {
        m_form->Timer2Timer();
        EXPECT_EQ(Find("title")->pos(), QPoint(titleAt[tick], 8)) << tick;
        EXPECT_EQ(Find("title1")->pos(), QPoint(frontAt[tick], 8)) << tick;
    }
    // Start values outside the swing, so the first tick replaces both. The ends 550 and 650 lie 50
    // pixels either side of the centre at 600, and 200 ticks are more than one whole swing.
    int lowest = 1000, highest = 0;
    for (int tick = 0; tick < 200; ++tick) {
        m_form->Timer2Timer();
        lowest = std::min(lowest, Find("title")->x());
        highest = std::max(highest, Find("title")->x());
    }
    EXPECT_EQ(lowest, 550);
    EXPECT_EQ(highest, 650);
}

// The banner's labels copy pictures of themselves and move over a see-through strip: through a
// whole swing the screen shows what a fresh painting of the window shows, and clicks, drops and
// tooltips over the banner reach the panel beneath.
TEST_F(MainWindow, BannerLeavesNothingBehindAndTakesNoMouse) {
    // With the timer stopped, the labels stand still between the two pictures being compared; a
    // tick in between would make them differ.
    Find<QTimer>("Timer2")->stop();
    const QRect banner(0, 0, m_form->width(), 60);
    for (int tick = 0; tick < 130; ++tick) {
        m_form->Timer2Timer();
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();  // paints, takes the pictures
        // Each tick is painted, but only every tenth is compared, 13 in all. Leftovers from the
        // ticks in between would still be on the screen.
        if (tick % 10 != 0) continue;
        SCOPED_TRACE(tick);
        EXPECT_EQ(OnScreen(banner), FreshlyPainted(banner));
    }
    const QPoint overTitle = Find("title")->mapTo(m_form.get(), QPoint(40, 18));
    // childAt() passes over widgets that are transparent to the mouse, so getting the panel at a
    // point inside the title shows that the label lets events through.
    EXPECT_EQ(m_form->childAt(overTitle), Find("Panel1"));
}

TEST_F(MainWindow, BannerMovesOnItsOwn) {
    const QPoint start = Find("title")->pos();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Find("title")->pos() != start; }, kPatience));
}

TEST_F(MainWindow, DebugBoxHidesAndShowsKeepingItsTexts) {
    auto* debug = Find<QCheckBox>("debug_CheckBox");
    Find<QLineEdit>("note_eText")->setText("0110");
    // The check box starts unchecked with the box visible, so the first click, which checks it,
    // hides the box.
    debug->click();
    EXPECT_FALSE(Find("DebugBox")->isVisible());
    debug->click();
    EXPECT_TRUE(Find("DebugBox")->isVisible());
    EXPECT_EQ(Text("note_eText"), "0110");
}

TEST_F(MainWindow, ErrorInAHandlerIsReportedAndTheWindowGoesOn) {
    // A row without its note field cannot be shifted: the rows before it stay shifted.
    Find<QPlainTextEdit>("Memo1")->setPlainText("C-301...C40\r\nX-\r\nD-2........\r\n");
    QStringList reports;
    // Rows are shifted in turn, the octave being the third character: C-3 becomes C-4, then "X-"
    // has none and the error ends the work. D-2 below stays as it is, and the label still says [0]
    // because the failed shift is not counted.
    Click("Ch0_octup_btn", {test_support::ContinueAfterError(&reports)});
    EXPECT_EQ(reports, QStringList{"\"\" is an invalid integer"});
    EXPECT_EQ(Text("Memo1"), "C-401...C40\nX-\nD-2........\n");
    EXPECT_EQ(Text("trk1_lbl"), "[0]");

    // The broken row is still there, so this shift fails as well. Had it been counted as one down,
    // the good shift below would end at 0 and not at {1}.
    Click("Ch0_octdw_btn", {test_support::ContinueAfterError()});
    Find<QPlainTextEdit>("Memo1")->setPlainText("C-301...C40\r\n");
    Click("Ch0_octup_btn");
    EXPECT_EQ(Text("Memo1"), "C-401...C40\n");
    EXPECT_EQ(Text("trk1_lbl"), "{1}");
}

TEST_F(MainWindow, ErrorReportCanEndTheProgram) {
    // The threadsafe style starts the test program anew for the child instead of going on in a
    // bare fork, which matters because a Qt program may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must end inside the report, when its end button is pressed. If the program
    // survives that, the exit with 0 is reached and the expected failure code does not match.
    EXPECT_EXIT(
        {
            Find<QPlainTextEdit>("Memo1")->setPlainText("X-\r\n");
            test_support::RunWithModals([&] { Click("Ch0_octup_btn"); },
                                        {[](QWidget* modal) {
                                            modal->findChild<QPushButton*>(QStringLiteral("EndProgramButton"))->click();
                                        }});
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "");
}
