// The window's controls, built in code: one function per group, positions as designed.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "core/palette/preset_palettes.h"
#include "ui/main_window.h"
#include "ui/picture_text_view.h"
#include "ui/widgets.h"

namespace {

constexpr QColor kMaroon(0x80, 0x00, 0x00);

// Sizes are set in pixels because the controls have fixed pixel positions. A point size would grow
// with the screen's DPI and push text out of boxes that do not grow with it.
QFont PixelFont(const QString& family, int pixels, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The fixed-pitch font of every control that shows program text.
QFont CourierNew(int pixels, bool bold = false) {
    QFont font = PixelFont(QStringLiteral("Courier New"), pixels, bold);
    // The hint and the fixed pitch steer Qt's font matching to another monospaced font where
    // Courier New is not installed. Columns of program text line up only in such a font.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// Sets two roles because labels draw their text with WindowText, while edits and item views use
// Text. It starts from the widget's own palette, so the other roles stay as they were. Setting a
// role without naming a colour group covers the disabled state too, so the colour does not fade
// when the widget is disabled.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// Gives a new widget its object name, parent and place, and returns it with its own type, so that
// creation and assignment fit on one line. The parent owns the widget from here on. The name is
// what findChild() looks for, so renaming a control breaks lookups by name. The parent must come
// before the geometry, since setParent() moves a widget to (0, 0) of its new parent.
template <typename Widget>
Widget* Named(Widget* widget, const QString& name, QWidget* parent, QRect geometry) {
    widget->setObjectName(name);
    widget->setParent(parent);
    // A rectangle is valid when its width and height are both positive. Otherwise only its top
    // left corner is used and the widget keeps the size it has.
    if (geometry.isValid()) widget->setGeometry(geometry);
    else widget->move(geometry.topLeft());
    return widget;
}

QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent, QRect geometry) {
    return Named(new QLabel(text), name, parent, geometry);
}

QPushButton* MakeButton(const QString& name, const QString& text, QWidget* parent, QRect geometry) {
    return Named(new QPushButton(text), name, parent, geometry);
}

// Read-only stops typing alone: the user can still select and copy the text, and setText() still
// works from code.
QLineEdit* MakeReadOnlyEdit(const QString& name, QWidget* parent, QRect geometry) {
    auto* edit = Named(new QLineEdit, name, parent, geometry);
    edit->setReadOnly(true);
    return edit;
}

// Lines do not wrap by default, so one row of data stays one line. A caller that wants wrapping
// turns it on afterwards, as BuildTrackMemos does.
QPlainTextEdit* MakeMemo(const QString& name, QWidget* parent, QRect geometry, const QFont& font) {
    auto* memo = Named(new QPlainTextEdit, name, parent, geometry);
    memo->setFont(font);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    return memo;
}

// `Group` lets a caller put in a class derived from QGroupBox, as BuildWaveGroup does with
// PaintedOnce<QGroupBox>; it needs a constructor that takes the caption. The font set here passes
// down to the controls inside the group, except those that set their own.
template <class Group = QGroupBox>
QGroupBox* MakeGroup(const QString& name, const QString& caption, QWidget* parent, QRect geometry) {
    auto* group = Named(new Group(caption), name, parent, geometry);
    group->setFont(PixelFont(QStringLiteral("Amstrad CPC464"), 11, true));
    return group;
}

}  // namespace

// Creates the window, its three pages, the version label and two timers, but connects none of them
// to handlers: Wire does that and needs the pointers stored here, so it has to run later. Each
// page is built as a whole and only then added as a tab, which hands its ownership to the tab
// widget.
void TForm1::BuildWindow() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vantrel"));
    // CustomizeWindowHint switches off the default title bar buttons, so only those named here
    // appear. There is no maximize button, as the window cannot change its size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Controls without a font of their own inherit this one from the window.
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13));
    // The tabs take the upper 753 pixels and the version label the strip below them: it starts at
    // 754 and is 17 high, so it ends at 771, just inside the 772.
    setFixedSize(1153, 772);
    setAcceptDrops(true);
    // Centres the window on the part of the screen that task bars leave free. This has to follow
    // setFixedSize(), because rect() must already have the final size. With a free area of 1920 by
    // 1040 at the origin the centres are (959, 519) and (576, 385), which puts the window at (383,
    // 134). Without a screen the window stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    PageControl1 = Named(new QTabWidget, QStringLiteral("PageControl1"), this, {0, 0, 1153, 753});
    PageControl1->setDocumentMode(true);
    PageControl1->tabBar()->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    TabSheet1 = BuildMiscToolsPage();
    TabSheet2 = BuildConverterPage();
    PageControl1->addTab(TabSheet1, QStringLiteral("Misc Tools"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Tic-80 Pattern Converter"));
    TabSheet3 = BuildInstrumentsPage();
    PageControl1->addTab(TabSheet3, QStringLiteral("Instruments"));
    // Must come after addTab(): the tab widget can only switch to a page it already holds. The
    // converter is the page seen first, though it is the second tab.
    PageControl1->setCurrentWidget(TabSheet2);

    verstxt = MakeLabel(QStringLiteral("verstxt"), QStringLiteral("V 0.0.3"), this, {953, 754, 192, 17});
    verstxt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont versionFont = PixelFont(QStringLiteral("MS Sans Serif"), 13, true);
    versionFont.setItalic(true);
    verstxt->setFont(versionFont);
    SetTextColour(verstxt, Qt::red);

    // Timer1 gets its interval but is not started here.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    // 25 milliseconds make 40 ticks a second, the pace of the banner. Starting the timer before
    // Wire connects it loses nothing as long as the event loop does not run in between, since
    // ticks are delivered only from there.
    Timer2->setInterval(25);
    Timer2->start();
}

// ---- Misc Tools -----------------------------------------------------------------------------

QWidget* TForm1::BuildMiscToolsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    // The waveform edits repaint through GroupBox1 and GroupBox2 60 times a second while the
    // generator runs: those two copy their look instead of drawing it each time.
    GroupBox1 = Named(new PaintedOnce<QGroupBox>(QStringLiteral("Good Luck")), QStringLiteral("GroupBox1"), page, {4, 4, 1141, 712});
    BuildPaletteGroup(GroupBox1);
    BuildWaveGroup(GroupBox1);
    BuildPictureTools(GroupBox1);
    return page;
}

// The swatches stand 32 pixels apart and are 30 wide, which leaves a gap of 2: swatch 3 starts at
// 16 + 96 = 112.
void TForm1::BuildPaletteGroup(QWidget* parent) {
    GroupBox3 = MakeGroup(QStringLiteral("GroupBox3"), QStringLiteral("Random Palette Generator"), parent, {12, 22, 1117, 110});
    for (int i = 0; i < core::kPaletteColours; ++i)
        m_swatches[i] = Named(new Swatch, QStringLiteral("c%1").arg(i), GroupBox3, {16 + 32 * i, 28, 30, 30});

    // The box is editable so that it can show a text that is not in its list, such as the prompt
    // set below. NoInsert keeps typed text from being added to the presets.
    ComboBox1 = Named(new QComboBox, QStringLiteral("ComboBox1"), GroupBox3, {560, 30, 200, 24});
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMaxVisibleItems(28);
    // Rows are added in table order, so the row number is also the preset's index in the table.
    // The length is passed with the name, which therefore need not end in a null character.
    for (const auto& preset : core::PresetPaletteTable)
        ComboBox1->addItem(QString::fromLatin1(preset.name.data(), static_cast<qsizetype>(preset.name.size())));
    // Filling an empty combo box selects its first row. Clearing the choice also clears the edit's
    // text, so the prompt has to be set after it.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral("Select Palette"));
    // Only a choice in the list picks a palette: text typed into the box, even a whole preset
    // name followed by Enter, picks nothing.
    ComboBox1->setCompleter(nullptr);
    // These calls drop the connections that the combo box itself made to its line edit. They need
    // setEditable(true) first, since that creates the edit, and anything that gives the box a new
    // line edit brings the connections back.
    QObject::disconnect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, ComboBox1, nullptr);
    QObject::disconnect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, ComboBox1, nullptr);

    Pal_genbtn = MakeButton(QStringLiteral("Pal_genbtn"), QStringLiteral("Generate"), GroupBox3, {776, 28, 100, 28});
    Pal_reversebtn = MakeButton(QStringLiteral("Pal_reversebtn"), QStringLiteral("Invert"), GroupBox3, {884, 28, 100, 28});

    paledit = Named(new LowerCaseEdit, QStringLiteral("paledit"), GroupBox3, {16, 70, 800, 26});
    paledit->setReadOnly(true);
    // The edit takes the focus when clicked, for selecting and copying, but the Tab key passes it
    // by.
    paledit->setFocusPolicy(Qt::ClickFocus);
    paledit->setFont(CourierNew(13, true));
}

void TForm1::BuildWaveGroup(QWidget* parent) {
    GroupBox2 = MakeGroup<PaintedOnce<QGroupBox>>(QStringLiteral("GroupBox2"), QStringLiteral("Random Wave Generator"), parent, {12, 140, 1117, 124});
    rndedit = Named(new LowerCaseEdit, QStringLiteral("rndedit"), GroupBox2, {16, 26, 752, 28});
    Label1 = MakeLabel(QStringLiteral("Label1"), QStringLiteral("Lua Wave"), GroupBox2, {16, 60, 200, 16});
    luaedit = Named(new LowerCaseEdit, QStringLiteral("luaedit"), GroupBox2, {16, 80, 753, 28});
    for (auto* edit : {rndedit, luaedit}) edit->setFont(CourierNew(17));

    BitBtn1 = MakeButton(QStringLiteral("BitBtn1"), QStringLiteral("Start"), GroupBox2, {790, 26, 100, 28});
    rndbtn = MakeButton(QStringLiteral("rndbtn"), QStringLiteral("Stop"), GroupBox2, {898, 26, 100, 28});
    rndcpybtn = MakeButton(QStringLiteral("rndcpybtn"), QStringLiteral("Copy"), GroupBox2, {1006, 26, 100, 28});
    // A child hidden explicitly stays hidden when the window is shown, until something calls
    // show() on it.
    rndcpybtn->hide();

    sample_wave_combo = Named(new QComboBox, QStringLiteral("sample_wave_combo"), GroupBox2, {790, 80, 316, 28});
    // The placeholder shows only while no row is chosen.
    sample_wave_combo->setPlaceholderText(QStringLiteral("Wave of a module sample"));
    sample_wave_combo->setToolTip(QStringLiteral("Open a module to pick one of its samples as a wave"));
    sample_wave_combo->setEnabled(false);
}

void TForm1::BuildPictureTools(QWidget* parent) {
    Image1 = MakeLabel(QStringLiteral("Image1"), QString(), parent, {16, 300, 480, 272});
    // A picture of any size is stretched to fill the label's 480 by 272 pixels, without keeping
    // its proportions.
    Image1->setScaledContents(true);
    // The path begins with a colon, so the picture comes from the resources built into the program
    // and not from a file on disk.
    ShowPicture(QImage(QStringLiteral(":/resources/sample_picture.png")));

    open_picDialog = MakeButton(QStringLiteral("open_picDialog"), QStringLiteral("Open Picture"), parent, {16, 584, 130, 28});
    get_data_btn = MakeButton(QStringLiteral("get_data_btn"), QStringLiteral("Get Datas"), parent, {156, 584, 130, 28});
    divider_Btn = Named(new CheckOnlyRadioButton(QStringLiteral("Divide Datas By 2")), QStringLiteral("divider_Btn"), parent, {300, 588, 190, 20});
    Label9 = MakeLabel(QStringLiteral("Label9"), QStringLiteral("[1 Bit Color Picture Less Than 16 Kb]"), parent, {16, 622, 480, 18});
    Label9->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    SetTextColour(Label9, kMaroon);

    Label8 = MakeLabel(QStringLiteral("Label8"), QStringLiteral("Datas(x,y)"), parent, {520, 280, 200, 16});
    picture_Memo = Named(new PictureTextView, QStringLiteral("picture_Memo"), parent, {520, 300, 514, 300});
    picture_Memo->setFont(CourierNew(13));
}

// ---- Tic-80 Pattern Converter ---------------------------------------------------------------

QWidget* TForm1::BuildConverterPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto* panel = Named(new BorderedPanel, QStringLiteral("Panel1"), page, {0, 0, 1153, 728});
    // The frame's style and width must be set before contentsRect() is read for the banner,
    // because the border's 4 pixels are taken off that rectangle.
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(4);
    // A control without a tooltip passes the request on to its parent, so this text also appears
    // over the panel's controls that set none.
    panel->setToolTip(QStringLiteral("Pattern Number"));
    Panel1 = panel;
    // The strip is a sibling of the panel, added to the page after it, and so lies above the panel
    // and everything in it, including controls built later.
    BuildBanner(page, panel->contentsRect());
    BuildModuleHeader(panel);
    BuildChannelColumns(panel);
    BuildTrackMemos(panel);
    BuildDebugBox(panel);
    BuildPlayRow(panel);
    return page;
}

// The banner's two labels move 40 times a second. They lie on a see-through strip over the
// panel, with the panel's origin, which keeps their positions in the panel's coordinates while
// a move leaves the panel's many controls alone, and which clips them inside its border.
void TForm1::BuildBanner(QWidget* page, QRect insideBorder) {
    // The panel is 1153 wide with a border of 4, so the inside ends at x = 1148 and the strip is
    // 1149 wide, stopping where the right border begins.
    auto* strip = Named(new QWidget, QStringLiteral("banner_strip"), page, {0, 0, insideBorder.right() + 1, 53});
    // The strip covers the top 53 pixels of the panel, where the module and export buttons are.
    // Without this attribute it would take their clicks.
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    title = Named(new PaintedOnce<QLabel>(QStringLiteral("VANTREL")), QStringLiteral("title"), strip, {504, 8, 505, 37});
    title->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 38, true));
    SetTextColour(title, Qt::gray);
    title1 = Named(new PaintedOnce<QLabel>(QStringLiteral("VANTREL")), QStringLiteral("title1"), strip, {500, 8, 505, 37});
    title1->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 32, true));
    SetTextColour(title1, palette().color(QPalette::HighlightedText));
    // Keeps title1 in front of the larger grey title wherever the two overlap.
    title1->raise();
}

void TForm1::BuildModuleHeader(QWidget* panel) {
    open_mod_btn = MakeButton(QStringLiteral("open_mod_btn"), QStringLiteral("Open Protracker Module"), panel, {12, 10, 190, 28});
    export_cart_btn = MakeButton(QStringLiteral("export_cart_btn"), QStringLiteral("Export Cartridge"), panel, {210, 10, 150, 28});
    export_cart_btn->setToolTip(QStringLiteral("Save the whole song as a TIC-80 cartridge that plays it"));
    MakeLabel(QStringLiteral("Mod_title_caption"), QStringLiteral("       Module Name"), panel, {12, 44, 164, 16});
    Mod_title_lbl = MakeReadOnlyEdit(QStringLiteral("Mod_title_lbl"), panel, {12, 60, 164, 24});
    MakeLabel(QStringLiteral("Mod_len_caption"), QStringLiteral("Length"), panel, {184, 44, 48, 16});
    Mod_len_lbl = MakeReadOnlyEdit(QStringLiteral("Mod_len_lbl"), panel, {184, 60, 48, 24});
    MakeLabel(QStringLiteral("Mod_type_caption"), QStringLiteral("  Module Type"), panel, {240, 44, 147, 16});
    Mod_type_lbl = MakeReadOnlyEdit(QStringLiteral("Mod_type_lbl"), panel, {240, 60, 147, 24});

    // One row of 256 cells, each 22 pixels wide, so about 17 are in view at a time and the rest
    // are reached with the scroll bar, which is always shown. The row is only 16 high to leave
    // room for that bar within the grid's 38 pixels.
    pattable_grid = Named(new QTableWidget(1, 256), QStringLiteral("pattable_grid"), panel, {12, 92, 394, 38});
    pattable_grid->horizontalHeader()->hide();
    pattable_grid->verticalHeader()->hide();
    pattable_grid->horizontalHeader()->setMinimumSectionSize(22);
    pattable_grid->horizontalHeader()->setDefaultSectionSize(22);
    pattable_grid->verticalHeader()->setMinimumSectionSize(16);
    pattable_grid->verticalHeader()->setDefaultSectionSize(16);
    // The user cannot edit the cells, but code can still fill them.
    pattable_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pattable_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pattable_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pattable_grid->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 10, true));
    SetTextColour(pattable_grid, kMaroon);
}

// Builds four columns, 108 pixels apart, each with its octave buttons, label and memo. Channel 2
// starts at 12 + 216 = 228, with its buttons at 228 and 261 and its label at 296. The object names
// do not count alike: the buttons start at Ch0, the labels at trk1 and the memos at Memo1, so
// channel 2 has Ch2_octup_btn, trk3_lbl and Memo3.
void TForm1::BuildChannelColumns(QWidget* panel) {
    for (int channel = 0; channel < 4; ++channel) {
        const int left = 12 + 108 * channel;
        m_octaveUpButtons[channel] = MakeButton(QStringLiteral("Ch%1_octup_btn").arg(channel), QStringLiteral("+"), panel, {left, 138, 32, 25});
        m_octaveUpButtons[channel]->setToolTip(QStringLiteral("Octave UP"));
        m_octaveDownButtons[channel] = MakeButton(QStringLiteral("Ch%1_octdw_btn").arg(channel), QStringLiteral("-"), panel, {left + 33, 138, 32, 25});
        m_octaveDownButtons[channel]->setToolTip(QStringLiteral("Octave Down"));
        m_octaveLabels[channel] = MakeLabel(QStringLiteral("trk%1_lbl").arg(channel + 1), QStringLiteral("[0]"), panel, {left + 68, 142, 40, 17});

        m_channelMemos[channel] = MakeMemo(QStringLiteral("Memo%1").arg(channel + 1), panel, {left, 168, 100, 524}, CourierNew(13));
        m_channelMemos[channel]->setReadOnly(true);
        // Eleven characters fill the memo's width: it scrolls with the wheel and the keys, and
        // its scroll bars would hide the effect column.
        m_channelMemos[channel]->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_channelMemos[channel]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Qt's default margin is 4 on each side. Halving it leaves 4 more pixels of the memo's 100
        // for text.
        m_channelMemos[channel]->document()->setDocumentMargin(2);
        m_channelMemos[channel]->setToolTip(QStringLiteral("Protracker Channel %1").arg(channel));
    }
    auto* caption = MakeLabel(QStringLiteral("Label7"), QStringLiteral("Protracker Pattern Data"), panel, {12, 698, 180, 20});
    caption->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13, true));

    Pattern_Spin = Named(new QSpinBox, QStringLiteral("Pattern_Spin"), panel, {196, 696, 48, 24});
    Pattern_Spin->setRange(0, 20);
    Pattern_Spin->setToolTip(QStringLiteral("Pattern List"));
    Pattern_Spin->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    SetTextColour(Pattern_Spin, Qt::red);
    // The spin box does not give public access to its line edit, so it is looked up as a child.
    // Making only the edit read-only stops typing while the arrows still change the number; a
    // read-only spin box would stop those too.
    if (auto* digits = Pattern_Spin->findChild<QLineEdit*>()) digits->setReadOnly(true);
}

// Stacks four captions and memos 124 pixels apart. The last caption is at 52 + 372 = 424 and its
// memo runs from 442 to 545, just above Label2 at 548. The captions are named Label3 to Label6,
// since the number is the channel plus 3.
void TForm1::BuildTrackMemos(QWidget* panel) {
    for (int channel = 0; channel < 4; ++channel) {
        const int top = 52 + 124 * channel;
        MakeLabel(QStringLiteral("Label%1").arg(channel + 3), QStringLiteral("Channel %1").arg(channel), panel, {470, top, 200, 16});
        m_trackMemos[channel] = MakeMemo(QStringLiteral("track%1_memo").arg(channel), panel, {470, top + 18, 592, 104}, CourierNew(13, true));
        // Replaces the NoWrap set by MakeMemo. Wrapping may break a line at any character, so a
        // long run of data without spaces still folds at the memo's edge.
        m_trackMemos[channel]->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_trackMemos[channel]->setWordWrapMode(QTextOption::WrapAnywhere);
        // Only channel 0's memo accepts typing; the other three are filled from code alone.
        m_trackMemos[channel]->setReadOnly(channel != 0);
    }
    Label2 = MakeLabel(QStringLiteral("Label2"), QString(), panel, {470, 548, 592, 32});
    Label2->setWordWrap(true);
    Label2->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13, true));
}

void TForm1::BuildDebugBox(QWidget* panel) {
    // The check box belongs to the panel and not to DebugBox, so hiding or disabling the box
    // leaves it usable.
    debug_CheckBox = Named(new QCheckBox(QStringLiteral("Debug")), QStringLiteral("debug_CheckBox"), panel, {470, 584, 100, 20});
    DebugBox = Named(new QGroupBox, QStringLiteral("DebugBox"), panel, {470, 606, 472, 64});

    // The order of this table fixes both the position of a field and its index in m_debugFields,
    // so moving an entry also changes which field code reaches by number. The eight are 58 pixels
    // apart: the last starts at 8 + 406 = 414 and ends inside the box's 472.
    const struct { const char* caption; const char* captionName; const char* editName; const char* text; } fields[] = {
        {"Note", "note_title", "note_eText", "0000"},      {"Param1", "param1_title", "param1_eText", "0000"},
        {"Param2", "param2_title", "param2_eText", "0000"}, {"SfxH", "sfxhi_title", "sfx_h_eText", "0"},
        {"Com", "com_title", "com_eText", "000"},          {"Sfx", "sample_title", "sample_eText", "0000"},
        {"Oct", "oct_title", "oct_eText", "000"},          {"SfxL", "sfxlo_title", "sfx_l_eText", "0"},
    };
    for (int i = 0; i < 8; ++i) {
        const int left = 8 + 58 * i;
        auto* caption = MakeLabel(QString::fromLatin1(fields[i].captionName), QString::fromLatin1(fields[i].caption), DebugBox, {left, 8, 54, 16});
        caption->setAlignment(Qt::AlignCenter);
        m_debugFields[i] = MakeReadOnlyEdit(QString::fromLatin1(fields[i].editName), DebugBox, {left, 28, 54, 24});
        m_debugFields[i]->setAlignment(Qt::AlignCenter);
        m_debugFields[i]->setFont(CourierNew(13));
        m_debugFields[i]->setText(QString::fromLatin1(fields[i].text));
    }
    // Index 4 is the "Com" field. The limit also holds for setText(), which cuts longer text to
    // four characters.
    m_debugFields[4]->setMaxLength(4);

    Convert_btn = MakeButton(QStringLiteral("Convert_btn"), QStringLiteral("Convert"), panel, {950, 612, 112, 43});
}

// Under the track memos, beside the pattern number: the song heard from the window, and which
// module channels the cartridge takes (shown for modules of more than four channels).
void TForm1::BuildPlayRow(QWidget* panel) {
    play_mod_btn = MakeButton(QStringLiteral("play_mod_btn"), QStringLiteral("Play Module"), panel, {470, 694, 104, 26});
    play_mod_btn->setToolTip(QStringLiteral("Hear the module's channels that the cartridge takes (all of them when folded)"));
    play_cart_btn = MakeButton(QStringLiteral("play_cart_btn"), QStringLiteral("Play Cartridge"), panel, {580, 694, 116, 26});
    play_cart_btn->setToolTip(QStringLiteral("Hear the exported cartridge as TIC-80 plays it"));
    stop_play_btn = MakeButton(QStringLiteral("stop_play_btn"), QStringLiteral("Stop"), panel, {702, 694, 64, 26});
    // All three buttons start disabled, and nothing in this function enables them.
    for (auto* button : {play_mod_btn, play_cart_btn, stop_play_btn}) button->setEnabled(false);
    loop_check = Named(new QCheckBox(QStringLiteral("Loop")), QStringLiteral("loop_check"), panel, {772, 697, 54, 20});
    loop_check->setToolTip(QStringLiteral("At the song's end, go on at the song's loop instead of stopping"));

    // The caption, the four boxes and the check box share this container, so one call shows or
    // hides them together. Their positions are relative to it: the last box starts at 62 + 138 =
    // 200 and ends at 244, just before the check box at 248.
    export_channels = Named(new QWidget, QStringLiteral("export_channels"), panel, {828, 692, 322, 30});
    MakeLabel(QStringLiteral("export_channels_caption"), QStringLiteral("Channels"), export_channels, {0, 7, 60, 16});
    for (int tic = 0; tic < 4; ++tic) {
        m_channelChoosers[tic] = Named(new QComboBox, QStringLiteral("export_channel%1").arg(tic), export_channels, {62 + 46 * tic, 3, 44, 24});
        m_channelChoosers[tic]->setToolTip(QStringLiteral("The module channel that TIC-80 channel %1 plays").arg(tic));
    }
    export_fold = Named(new QCheckBox(QStringLiteral("Folded")), QStringLiteral("export_fold"), export_channels, {248, 5, 70, 20});
    export_fold->setToolTip(QStringLiteral("Every module channel's notes share TIC-80's four channels, the melody, the bass and "
                                           "the drums first, notes left out joining others as chords; choose a channel in a box to take four channels as they are"));
    export_channels->hide();

    // The timer is only prepared here, not started. Like the song player, it is a child of the
    // window and is deleted with it.
    play_timer = new QTimer(this);
    play_timer->setObjectName(QStringLiteral("play_timer"));
    play_timer->setInterval(33);  // the view follows the song at most 30 times a second
    song_player = new SongPlayer(this);
    song_player->setObjectName(QStringLiteral("song_player"));
}

// ---- Wiring ---------------------------------------------------------------------------------

void TForm1::Wire() {
    // Connects the controls to their handlers, and must run after BuildWindow has created them.
    // Keeping this apart also means that filling the controls, such as setting the palette prompt,
    // calls no handler. Passing `this` as the context ends the connections when the window is
    // destroyed.
    connect(Timer2, &QTimer::timeout, this, Guarded(&TForm1::Timer2Timer));
    // clicked() comes from the user or from click(), but not from setChecked(), so code can set
    // the box without running the handler.
    connect(debug_CheckBox, &QCheckBox::clicked, this, Guarded(&TForm1::debug_CheckBoxClick));

    connect(open_mod_btn, &QPushButton::clicked, this, Guarded(&TForm1::open_mod_btnClick));
    // valueChanged() is sent for changes made by code as well as by the user, so setting a
    // different pattern number from elsewhere runs this handler too.
    connect(Pattern_Spin, &QSpinBox::valueChanged, this, Guarded(&TForm1::Pattern_SpinChange));
    // The handlers take no argument and so cannot be told the channel; each channel has its own
    // pair. The row is the channel, the first column octave up and the second octave down.
    void (TForm1::*const octaveHandlers[4][2])() = {
        {&TForm1::Ch0_octup_btnClick, &TForm1::Ch0_octdw_btnClick},
        {&TForm1::Ch1_octup_btnClick, &TForm1::Ch1_octdw_btnClick},
        {&TForm1::Ch2_octup_btnClick, &TForm1::Ch2_octdw_btnClick},
        {&TForm1::Ch3_octup_btnClick, &TForm1::Ch3_octdw_btnClick},
    };
    for (int channel = 0; channel < 4; ++channel) {
        connect(m_octaveUpButtons[channel], &QPushButton::clicked, this, Guarded(octaveHandlers[channel][0]));
        connect(m_octaveDownButtons[channel], &QPushButton::clicked, this, Guarded(octaveHandlers[channel][1]));
    }
    connect(Convert_btn, &QPushButton::clicked, this, Guarded(&TForm1::Convert_btnClick));
    connect(export_cart_btn, &QPushButton::clicked, this, Guarded(&TForm1::export_cart_btnClick));
    connect(play_mod_btn, &QPushButton::clicked, this, Guarded(&TForm1::play_mod_btnClick));
    connect(play_cart_btn, &QPushButton::clicked, this, Guarded(&TForm1::play_cart_btnClick));
    connect(stop_play_btn, &QPushButton::clicked, this, Guarded(&TForm1::stop_play_btnClick));
    for (QComboBox* chooser : m_channelChoosers)
        connect(chooser, &QComboBox::currentIndexChanged, this, Guarded(&TForm1::export_channelChange));
    connect(loop_check, &QCheckBox::clicked, this, Guarded(&TForm1::loop_checkClick));
    // The signal carries a reason that the handler needs, so a lambda passes it on and calls
    // RunGuarded itself.
    connect(song_player, &SongPlayer::Finished, this, [this](const QString& why) { RunGuarded([&] { song_playerFinished(why); }); });
    connect(play_timer, &QTimer::timeout, this, Guarded(&TForm1::play_timerTimer));
    for (QComboBox* chooser : m_channelChoosers)
        connect(chooser, &QComboBox::currentIndexChanged, this, Guarded(&TForm1::export_channelChange));
    WireInstruments();

    // activated() is sent only when the user picks a row, even the one already chosen, and not
    // when code changes the index.
    connect(ComboBox1, &QComboBox::activated, this, Guarded(&TForm1::ComboBox1Select));
    // Picking a different preset changes the edit's text as well, so this handler runs for a
    // choice in the list and not just for typing.
    connect(ComboBox1, &QComboBox::editTextChanged, this, Guarded(&TForm1::ComboBox1Change));
    connect(Pal_genbtn, &QPushButton::clicked, this, Guarded(&TForm1::Pal_genbtnClick));
    connect(Pal_reversebtn, &QPushButton::clicked, this, Guarded(&TForm1::Pal_reversebtnClick));
    connect(BitBtn1, &QPushButton::clicked, this, Guarded(&TForm1::BitBtn1Click));
    connect(sample_wave_combo, &QComboBox::activated, this, Guarded(&TForm1::sample_wave_comboSelect));
    connect(rndbtn, &QPushButton::clicked, this, Guarded(&TForm1::rndbtnClick));
    connect(Timer1, &QTimer::timeout, this, Guarded(&TForm1::Timer1Timer));
    connect(open_picDialog, &QPushButton::clicked, this, Guarded(&TForm1::open_picDialogClick));
    connect(get_data_btn, &QPushButton::clicked, this, Guarded(&TForm1::get_data_btnClick));
}
