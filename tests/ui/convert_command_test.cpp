/*
 * Presses the Convert button and the octave buttons and checks the text they leave in the memos,
 * labels and debug fields. Rows reach the four channel memos from a module built in code or
 * straight from the test. Convert reads that memo text, not the module, so an octave shift or a
 * typed row shows up in the tracks. Each track text is "04" followed by six hex digits a row,
 * which gives the lengths checked here: 2 + 64 * 6 = 386.
 */
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>

#include "ui/window_fixture.h"

using test_support::ContinueAfterError;
using test_support::ModRecipe;
using test_support::PressOk;
using test_support::WindowTest;

namespace {

class ConvertCommand : public WindowTest {
protected:
    void SetMemo(const QString& memo, const QString& text) { Find<QPlainTextEdit>(memo)->setPlainText(text); }
    // `messages` is how many message boxes the conversion is expected to open; each gets OK, and
    // their texts come back in order.
    QStringList Convert(int messages = 0) {
        QStringList texts;
        std::vector<test_support::ModalStep> steps;
        for (int i = 0; i < messages; ++i) steps.push_back(PressOk(&texts));
        Click("Convert_btn", steps);
        return texts;
    }
    // The fields hold binary digits and describe the last row converted. Tests pick them by
    // position: 0 is the note and 5 the sample.
    QStringList DebugFields() const {
        QStringList fields;
        for (const char* edit : {"note_eText", "param1_eText", "param2_eText", "sfx_h_eText", "com_eText", "sample_eText",
                                 "oct_eText", "sfx_l_eText"})
            fields << Text(edit);
        return fields;
    }
};

// A full four-channel pattern: every row of channel c holds a note, sample c + 1 and effect C.
ModRecipe BusyPattern() {
    // Pattern 1 is in the order list but gets no cells, so there is a second pattern to step to.
    // The bytes 01 AC are period 428, which the memo shows as C-4, and the effect's parameter is
    // the row number, 0 to 63.
    ModRecipe recipe{.title = "busy", .songLength = 2, .order = {0, 1}, .patterns = 2};
    for (int row = 0; row < 64; ++row)
        for (int channel = 0; channel < 4; ++channel)
            recipe.cells.push_back({.pattern = 0, .row = row, .channel = channel,
                                  .bytes = {0x01, 0xAC, static_cast<std::uint8_t>((channel + 1) << 4 | 0x0C),
                                            static_cast<std::uint8_t>(row)}});
    return recipe;
}

// Every row ends in a line break, the last one too, and that must not count as a further row: ten
// rows give "9" in Label2.
QString Rows(const QString& row, int count) {
    QString text;
    for (int i = 0; i < count; ++i) text += row + "\r\n";
    return text;
}

}  // namespace

TEST_F(ConvertCommand, WithoutAModuleEveryTrackIsEmptyAndDataIsMissing) {
    EXPECT_EQ(Convert(1), QStringList{"Pattern Data Missing !!"});
    // Label2 shows the index of the last row, not the number of rows, so no rows give -1 and 64
    // rows give 63.
    EXPECT_EQ(Text("Label2"), "-1");
    for (int track = 0; track < 4; ++track) EXPECT_EQ(Text(QStringLiteral("track%1_memo").arg(track)), "04");
    EXPECT_EQ(DebugFields(), (QStringList{"0000", "0000", "0000", "0", "000", "0000", "000", "0"}));
}

TEST_F(ConvertCommand, FullPatternGivesFourTracksOf64Rows) {
    OpenModule(BusyPattern());
    EXPECT_TRUE(Convert().isEmpty());
    EXPECT_EQ(Text("Label2"), "63");
    const QRegularExpression trackText(QStringLiteral("^04[0-9a-f]{384}$"));
    for (int track = 0; track < 4; ++track) {
        const QString text = Text(QStringLiteral("track%1_memo").arg(track));
        EXPECT_TRUE(trackText.match(text).hasMatch()) << text.toStdString();
    }
    // Row 0 is C-4 with no shown effect (C00): full volume; row 1 is C-4 with C01.
    EXPECT_EQ(Text("track0_memo").mid(2, 12), "4ff114401114");
    // Each byte is written low digit first. Here 4f is note 4 with first parameter f, f1 is second
    // parameter f with command 1, and 44 is SFX 4 with octave 2 in the top three bits.
    EXPECT_EQ(Text("track3_memo").mid(2, 6), "4ff144");
    // The debug box shows row 63 of channel 3: C-4, parameter 3F, sample 4.
    EXPECT_EQ(DebugFields(), (QStringList{"0100", "0011", "1111", "0", "001", "0100", "010", "0"}));
}

TEST_F(ConvertCommand, TwoConversionsGiveTheSameTracks) {
    OpenModule(BusyPattern());
    Convert();
    // Tracks appended to the old text instead of replacing it would differ on the second run.
    const QString first = Text("track2_memo");
    Convert();
    EXPECT_EQ(Text("track2_memo"), first);
}

TEST_F(ConvertCommand, EmptyRowsBecomeZeros) {
    OpenModule(ModRecipe{});
    Convert();
    // An empty row still counts as a row and gives six zeros, so no message about missing data is
    // expected, unlike with an empty memo.
    EXPECT_EQ(Text("track1_memo"), "04" + QString(384, '0'));
}

TEST_F(ConvertCommand, OnlyTheLastChannelEmpty) {
    OpenModule(BusyPattern());
    SetMemo("Memo4", "");
    EXPECT_EQ(Convert(1), QStringList{"Pattern Data Missing !!"});
    EXPECT_EQ(Text("track3_memo"), "04");
    EXPECT_EQ(Text("track2_memo").size(), 386);
    // With nothing in the last channel, the fields keep the last row that was converted.
    EXPECT_EQ(DebugFields().at(5), "0011");  // sample 3: row 63 of channel 2
}

TEST_F(ConvertCommand, RowCountComesFromTheFirstChannelAlone) {
    SetMemo("Memo1", Rows("C-301...C40", 10));
    SetMemo("Memo2", Rows("C-301...C40", 64));
    SetMemo("Memo3", Rows("C-301...C40", 64));
    SetMemo("Memo4", Rows("C-301...C40", 3));
    Convert();
    // The label follows Memo1's ten rows although Memo2 and Memo3 have 64. Track 3 ends after its
    // own three rows and isn't filled up to ten.
    EXPECT_EQ(Text("Label2"), "9");
    EXPECT_EQ(Text("track3_memo"), "04440112440112440112");
}

TEST_F(ConvertCommand, ShiftedChannelConvertsAtItsNewOctave) {
    ModRecipe recipe;
    // Period 0x358 is 856, shown as C-3, so two presses bring it to C-5.
    recipe.cells = {{.pattern = 0, .row = 0, .channel = 1, .bytes = {0x03, 0x58, 0x1C, 0x40}}};
    OpenModule(recipe);
    Click("Ch1_octup_btn");
    Click("Ch1_octup_btn");
    EXPECT_EQ(Text("Memo2").left(11), "C-501...C40");
    Convert();
    EXPECT_EQ(Text("track1_memo").mid(2, 6), "440116");  // octave 5 is TIC-80 octave 3
}

TEST_F(ConvertCommand, UnreadableRowStopsTheCommandKeepingWhatItWrote) {
    // The second row has "1." where the sample number belongs, so reading it fails after the first
    // row is already written.
    SetMemo("Memo1", "C-301...C40\r\nC-31....C40\r\nC-301...C40\r\n");
    SetMemo("Memo2", Rows("C-301...C40", 2));
    QStringList reports;
    Click("Convert_btn", {ContinueAfterError(&reports)});
    EXPECT_EQ(reports, QStringList{"\"1.\" is an invalid integer"});
    // The row count is set before the rows are read, so it covers the bad row too. Track 1 stays
    // without rows although Memo2 is readable, because the error ends the whole command.
    EXPECT_EQ(Text("Label2"), "2");
    EXPECT_EQ(Text("track0_memo"), "04440112");
    EXPECT_EQ(Text("track1_memo"), "04");
    EXPECT_EQ(DebugFields().at(0), "0100");
}

namespace {

// One octave button, the memo and label it acts on, and what they show after a single press on a
// memo whose first row is C-3.
struct OctaveButton {
    const char* button;
    const char* memo;
    const char* label;
    const char* shifted;
    const char* count;
};

constexpr OctaveButton kOctaveButtons[] = {
    {"Ch0_octup_btn", "Memo1", "trk1_lbl", "C-401...C40", "{1}"}, {"Ch0_octdw_btn", "Memo1", "trk1_lbl", "C-201...C40", "{-1}"},
    {"Ch1_octup_btn", "Memo2", "trk2_lbl", "C-401...C40", "{1}"}, {"Ch1_octdw_btn", "Memo2", "trk2_lbl", "C-201...C40", "{-1}"},
    {"Ch2_octup_btn", "Memo3", "trk3_lbl", "C-401...C40", "{1}"}, {"Ch2_octdw_btn", "Memo3", "trk3_lbl", "C-201...C40", "{-1}"},
    {"Ch3_octup_btn", "Memo4", "trk4_lbl", "C-401...C40", "{1}"}, {"Ch3_octdw_btn", "Memo4", "trk4_lbl", "C-201...C40", "{-1}"},
};

}  // namespace

TEST_F(ConvertCommand, EachOctaveButtonShiftsOnlyItsOwnChannel) {
    for (const OctaveButton& b : kOctaveButtons) {
        SCOPED_TRACE(b.button);
        // A new form for each button, so no count or shifted text carries over from the one
        // before.
        TForm1 form;
        for (int i = 1; i <= 4; ++i)
            form.findChild<QPlainTextEdit*>(QStringLiteral("Memo%1").arg(i))->setPlainText("C-301...C40\r\n...05......\r\n");
        form.findChild<QPushButton*>(b.button)->click();
        for (int i = 1; i <= 4; ++i) {
            const QString memo = QStringLiteral("Memo%1").arg(i);
            const QString label = QStringLiteral("trk%1_lbl").arg(i);
            const bool own = memo == QLatin1String(b.memo);
            // The memo gives back plain "\n" for the "\r\n" put in. The second row has a sample
            // but no note, so it must stay the same even in the shifted channel.
            EXPECT_EQ(form.findChild<QPlainTextEdit*>(memo)->toPlainText(),
                      QString(own ? b.shifted : "C-301...C40") + "\n...05......\n");
            EXPECT_EQ(form.findChild<QLabel*>(label)->text(), own ? b.count : "[0]");
        }
    }
}

TEST_F(ConvertCommand, OctavesStayWithinOneToEight) {
    SetMemo("Memo1", "B-5........\r\nC#1........\r\n");
    for (int press = 0; press < 4; ++press) Click("Ch0_octup_btn");
    // B-5 reaches octave 8 after three presses and the fourth leaves it there, while C#1 takes all
    // four and becomes C#5.
    EXPECT_EQ(Text("Memo1"), "B-8........\nC#5........\n");
    EXPECT_EQ(Text("trk1_lbl"), "{4}");
    for (int press = 0; press < 4; ++press) Click("Ch0_octdw_btn");
    // The limit loses information: four presses down take B-8 to B-4, not back to B-5, although
    // the label is at zero again.
    EXPECT_EQ(Text("Memo1"), "B-4........\nC#1........\n");
    EXPECT_EQ(Text("trk1_lbl"), "{0}");
    Click("Ch0_octdw_btn");
    EXPECT_EQ(Text("trk1_lbl"), "{-1}");
}

TEST_F(ConvertCommand, PressOnAnEmptyChannelStillCounts) {
    Click("Ch0_octup_btn");
    EXPECT_EQ(Text("trk1_lbl"), "{1}");
    EXPECT_EQ(Text("Memo1"), "");
}

TEST_F(ConvertCommand, RedrawDropsTheShiftButKeepsTheCount) {
    OpenModule(BusyPattern());
    for (int press = 0; press < 3; ++press) Click("Ch0_octup_btn");
    EXPECT_EQ(Text("Memo1").left(3), "C-7");
    // Stepping to another pattern and back writes the memo anew from the module, which never held
    // the shift.
    Find<QSpinBox>("Pattern_Spin")->stepUp();
    Find<QSpinBox>("Pattern_Spin")->stepDown();
    EXPECT_EQ(Text("Memo1").left(3), "C-4");
    EXPECT_EQ(Text("trk1_lbl"), "{3}");
}

TEST_F(ConvertCommand, OctaveShiftKeepsTheChannelWhereItWasScrolled) {
    OpenModule(BusyPattern());
    auto* memo = Find<QPlainTextEdit>("Memo2");
    QScrollBar* bar = memo->verticalScrollBar();
    // The bar holds values within its range, so with a smaller maximum setValue(20) would stop
    // short and the check below would prove nothing.
    ASSERT_GT(bar->maximum(), 20);
    bar->setValue(20);
    Click("Ch1_octup_btn");
    EXPECT_EQ(Text("Memo2").left(3), "C-5");
    EXPECT_EQ(bar->value(), 20);

    // Also when a row stops the shift.
    QString rows = Rows("C-301...C40", 40) + "X-\r\n" + Rows("C-301...C40", 23);
    // The unreadable row is the 41st of 64, so the rows above it are shifted before the error.
    // Setting new text can move the view, so the bar is set again afterwards.
    SetMemo("Memo2", rows);
    bar->setValue(30);
    Click("Ch1_octup_btn", {ContinueAfterError()});
    EXPECT_EQ(bar->value(), 30);
    // Rows above the bad one keep their shift from C-3 to C-4.
    EXPECT_EQ(Text("Memo2").left(3), "C-4");
}
