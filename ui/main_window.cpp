/*
 * Runs the main window: it loads a module, shows and converts its patterns, and works the palette,
 * wave and picture tools. A module is first read into m_image as a MOD; if that reader refuses it,
 * m_otherModule may hold it instead, and a set m_otherModule means that m_image is not the current
 * module. Conversion works on the text in the channel memos, not on the image. The palette tools
 * likewise put their line in paledit and let ApplyPalette read it from there. Handlers wrapped by
 * Guarded show an exception in the error report, while expected failures come back as values and
 * are shown once the results are.
 */
#include "ui/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <cmath>
#include <optional>

#include "core/convert/convert_pattern.h"
#include "core/module/load_module.h"
#include "core/module/pattern_view.h"
#include "core/palette/palette_tools.h"
#include "core/palette/preset_palettes.h"
#include "core/text_rows.h"
#include "core/tools/picture_data.h"
#include "core/tools/random_wave.h"
#include "ui/error_report.h"
#include "ui/picture_text_view.h"
#include "ui/qt_text.h"
#include "ui/widgets.h"

namespace {

// Asks for one existing file with Qt's own dialog; empty when the user cancels.
QString ChooseFile(QWidget* parent, const QString& caption, const QString& filter) {
    QFileDialog dialog(parent, caption);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

// A picture read from a file, or why it could not be read (the message names the file).
struct PngReading {
    // The picture is null whenever `failure` is set, so test the failure first.
    QImage picture;
    std::optional<core::Failure> failure;
};

PngReading Unreadable(const QString& path, const QString& why) {
    return {{}, core::Failure{QStringLiteral("Cannot read \"%1\" as a PNG picture: %2.")
                                  .arg(QFileInfo(path).fileName(), why)
                                  .toStdString()}};
}

// Reads a file as a PNG picture whatever its name. Only regular files are read: a pipe or a
// device named like a picture would block the window.
PngReading ReadPngPicture(const QString& path) {
    if (!QFileInfo(path).isFile()) return Unreadable(path, QStringLiteral("it is not a regular file"));
    QImageReader reader(path, "png");
    // With the format given and detection from content off, a JPEG renamed to .png is refused
    // instead of shown.
    reader.setDecideFormatFromContent(false);
    QImage picture = reader.read();
    if (picture.isNull()) return Unreadable(path, reader.errorString());
    return {std::move(picture), std::nullopt};
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), m_image(std::make_unique<core::ModuleImage>()) {
    // The order matters: Wire connects the widgets that BuildWindow creates, and FormCreate writes
    // to them.
    BuildWindow();
    Wire();
    FormCreate();
}

TForm1::~TForm1() = default;

// Turns a handler into a callable without arguments, so it can be connected to signals such as
// clicked(bool), whose argument is dropped.
std::function<void()> TForm1::Guarded(void (TForm1::*handler)()) {
    return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); };
}

// Only exceptions derived from std::exception are caught here. What the work changed before it
// threw is not undone.
void TForm1::RunGuarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        ShowErrorReport(QString::fromUtf8(error.what()));
    }
}

void TForm1::ShowFailure(const core::Failure& failure) { ShowErrorReport(QString::fromUtf8(failure.message)); }

// Returns only after the user closes the box, so callers bring the window up to date first or
// return straight after.
void TForm1::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vantrel"), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm1::FormCreate() {
    m_octaveCounters.fill(0);
    verstxt->setText(QStringLiteral("V 0.0.1m"));
    m_swatches[0]->setFill(Qt::black);
}

void TForm1::Timer2Timer() {
    // Qt paints every widget double-buffered, so the banner never flickers.
    m_bannerPhase += 0.05f;
    // The sine moves the banner 50 pixels to either side of x = 600, and its second layer 55. The
    // first tick has a phase of 0.05, which puts them at 602 and 603; a full swing takes about 126
    // ticks.
    const double swing = std::sin(static_cast<double>(m_bannerPhase));
    title->move(static_cast<int>(std::lrint(swing * 50)) + 600, title->y());
    title1->move(static_cast<int>(std::lrint(swing * 50 * 1.1)) + 600, title1->y());
}

// Ticking the box hides DebugBox and unticking it shows it.
void TForm1::debug_CheckBoxClick() { DebugBox->setVisible(!debug_CheckBox->isChecked()); }

// ---- Converter page -------------------------------------------------------------------------

void TForm1::open_mod_btnClick() {
    // The view is emptied before the dialog opens, so cancelling leaves empty memos while the
    // module itself stays loaded.
    ClearModuleView();
    const QString path = ChooseFile(this, QStringLiteral("Select Protracker Mod File"),
                                    QStringLiteral("Modules (*.mod *.stk *.xm *.s3m *.it);;Protracker Mod File (*.mod *.stk)"));
    if (!path.isEmpty()) ReadModuleFile(path);
}

void TForm1::LoadModuleFile(const QString& path) {
    ClearModuleView();
    ReadModuleFile(path);
}

void TForm1::ClearModuleView() {
    song_player->Stop();  // the image is about to change
    ShowPlayState();
    for (auto* memo : m_channelMemos) {
        memo->clear();
        memo->setExtraSelections({});
    }
    Mod_title_lbl->clear();
    Mod_len_lbl->clear();
    Mod_type_lbl->clear();
    Pattern_Spin->setValue(0);
}

void TForm1::ReadModuleFile(const QString& path) {
    // Reset before anything else, because NoteLoadedModule, ModuleChannels and ShowPattern all ask
    // m_otherModule which kind of module is current.
    m_otherModule.reset();
    ClearInstruments();  // of the module the image held
    const core::LoadedModule loaded = core::LoadModule(QFile::encodeName(path).toStdString(), *m_image);
    core::ModuleFileReading other;
    // The second reader is tried only when the file is not a MOD or does not fit the image; a file
    // that cannot be opened goes straight to its message.
    if (loaded.outcome == core::LoadOutcome::NotMod || loaded.outcome == core::LoadOutcome::TooLarge) {
        other = core::ReadModuleFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
        if (other.module) return ShowOtherModule(path, std::move(*other.module));
    }
    // Called ahead of the messages, so while one is open the window already knows whether it has a
    // module. An empty path turns the play buttons off.
    NoteLoadedModule(loaded.outcome == core::LoadOutcome::Loaded ? path : QString());
    if (loaded.outcome == core::LoadOutcome::CannotOpen) return ShowMessage(QStringLiteral("Erreur lors de l'ouverture du fichier."));
    // A size refusal from the second reader takes precedence over the MOD reader's, because it
    // names the file and gives the reason.
    if (other.tooLarge) return ShowMessage(QStringLiteral("\"%1\": %2.").arg(QFileInfo(path).fileName(), ToQt(other.failure->message)));
    if (loaded.outcome == core::LoadOutcome::TooLarge) return ShowMessage(QStringLiteral("Le fichier est trop grand pour tenir dans le tampon."));
    if (loaded.outcome == core::LoadOutcome::NotMod)
        return ShowMessage(QStringLiteral("\"%1\": %2.").arg(QFileInfo(path).fileName(),
                                                             ToQt(other.failure ? other.failure->message : loaded.failure->message)));
    if (loaded.failure) return ShowFailure(*loaded.failure);

    Mod_title_lbl->setText(ToQt(loaded.titleText));
    Mod_type_lbl->setText(ToQt(loaded.typeText));
    Mod_len_lbl->setText(ToQt(loaded.songLengthText));
    ShowMessage(ToQt(loaded.firstPatternMessage));

    // Removes the cells but keeps the grid's columns, so a short song does not show the end of a
    // longer one before it.
    pattable_grid->clearContents();
    for (int column = 0; column < static_cast<int>(loaded.orderCells.size()); ++column)
        pattable_grid->setItem(0, column, new QTableWidgetItem(ToQt(loaded.orderCells[column])));
    Label2->setText(ToQt(loaded.highestPatternText));

    ShowPattern(0);
    Pattern_Spin->setMaximum(m_image->highestPattern);
    // Left to the end because it may open a message about the settings file, and the module should
    // be fully shown by then.
    OfferInstruments();
}

// An XM, S3M or IT: its title, format and song length, and in the pattern view a note that the
// text view is for MOD files.
void TForm1::ShowOtherModule(const QString& path, core::ModuleFile module) {
    // Stored before NoteLoadedModule runs, which then offers no sample waves and takes the channel
    // count from this module instead of the image.
    m_otherModule = std::make_shared<const core::ModuleFile>(std::move(module));
    NoteLoadedModule(path);
    Mod_title_lbl->setText(ToQt(m_otherModule->title));
    Mod_type_lbl->setText(ToQt(m_otherModule->formatName));
    Mod_len_lbl->setText(QString::number(m_otherModule->orders));
    pattable_grid->clearContents();
    Pattern_Spin->setMaximum(0);
    ShowPattern(0);
    // ShowInstruments is called directly, as OfferInstruments would read samples from m_image,
    // which is not this module.
    ShowInstruments();
}

int TForm1::ModuleChannels() const { return m_otherModule ? m_otherModule->channels : m_image->layout.channels; }

void TForm1::Pattern_SpinChange() {
    {
        // Lowering the value to the new maximum draws once, below, not twice.
        const QSignalBlocker quiet(Pattern_Spin);
        // A value above the highest pattern is lowered here without a signal: 20 typed for a
        // module whose highest is 12 becomes 12, and the line below draws that.
        Pattern_Spin->setMaximum(m_otherModule ? 0 : m_image->highestPattern);
    }
    ShowPattern(Pattern_Spin->value());
}

void TForm1::ShowPattern(int patternNumber) {
    if (m_otherModule) {
        const QString note = ToQt(core::PatternViewNote(*m_otherModule));
        // The note goes in the first memo and the others are emptied, so no rows of an earlier
        // module stay beside it.
        for (int channel = 0; channel < core::kShownChannels; ++channel) m_channelMemos[channel]->setPlainText(channel == 0 ? note : QString());
        return;
    }
    const auto channels = core::DrawPattern(*m_image, patternNumber, BoxChannels());
    for (int channel = 0; channel < core::kShownChannels; ++channel)
        m_channelMemos[channel]->setPlainText(ToQt(channels[channel]));
}

void TForm1::ShiftChannel(int channel, core::Direction direction) {
    QPlainTextEdit* memo = m_channelMemos[channel];
    const core::ShiftedChannel shifted =
        core::ShiftChannel(ToCore(memo->toPlainText()), m_octaveCounters[channel], direction);
    // The rows shifted before a row that cannot be read stay shifted, and the memo stays where
    // the user had scrolled it.
    const int scrolled = memo->verticalScrollBar()->value();
    memo->setPlainText(ToQt(shifted.text));
    memo->verticalScrollBar()->setValue(scrolled);
    // On failure the counter and its label keep their old values, although the memo may hold some
    // shifted rows.
    if (shifted.failure) return ShowFailure(*shifted.failure);
    m_octaveCounters[channel] = shifted.presses;
    m_octaveLabels[channel]->setText(ToQt(shifted.pressesText));
}

void TForm1::Convert_btnClick() {
    // The text is taken as the memos show it, so octave shifts made with ShiftChannel are part of
    // the conversion.
    core::ChannelTexts channels;
    for (int channel = 0; channel < core::kChannelCount; ++channel)
        channels[channel] = ToCore(m_channelMemos[channel]->toPlainText());
    const core::ConvertedPattern converted = core::ConvertPattern(channels);

    // Each memo and field is written once, with what the conversion reached.
    Label2->setText(ToQt(converted.rowCountText));
    for (int channel = 0; channel < core::kChannelCount; ++channel)
        m_trackMemos[channel]->setPlainText(ToQt(converted.tracks[channel]));
    // The last row's values are shown even when the conversion failed, so the fields tell how far
    // it got.
    if (converted.lastValues) ShowRowValues(*converted.lastValues);
    if (converted.failure) return ShowFailure(*converted.failure);
    if (converted.dataMissing) ShowMessage(QStringLiteral("Pattern Data Missing !!"));
}

void TForm1::ShowRowValues(const core::RowValues& values) {
    // The order has to match m_debugFields, since each value goes to the field with the same
    // index.
    const std::array<const std::string*, 8> fields = {&values.note, &values.param1, &values.param2, &values.sfxH,
                                                      &values.com,  &values.sfx,    &values.oct,    &values.sfxL};
    for (std::size_t i = 0; i < fields.size(); ++i) m_debugFields[i]->setText(ToQt(*fields[i]));
}

// ---- Misc Tools page ------------------------------------------------------------------------

void TForm1::ComboBox1Select() {
    // The box's index is used directly in the table, so its items must be in the table's order.
    paledit->setText(ToQt(core::PresetPaletteTable.at(ComboBox1->currentIndex()).line));
    ApplyPalette();
}

void TForm1::Pal_genbtnClick() {
    paledit->setText(ToQt(core::MakeRandomPaletteLine()));
    ApplyPalette();
}

void TForm1::Pal_reversebtnClick() {
    // Kept before the edit is cleared; when the line cannot be reversed, the edit stays empty and
    // the swatches keep their colours.
    const std::string oldLine = ToCore(paledit->text());
    paledit->clear();
    const auto reversed = core::ReversePaletteLine(oldLine);
    if (!reversed) return ShowMessage(QStringLiteral("Palette is Missing !!!"));
    paledit->setText(ToQt(*reversed));
    ApplyPalette();
}

void TForm1::ApplyPalette() {
    const core::PaletteColours read = core::ApplyPaletteLine(ToCore(paledit->text()));
    // Colours read before a failure are still applied, and swatches past the last one keep their
    // old colour: a line giving 5 colours changes swatches 0 to 4.
    for (std::size_t index = 0; index < read.colours.size(); ++index) {
        const core::Rgb colour = read.colours[index];
        m_swatches[index]->setFill(QColor(colour.red, colour.green, colour.blue));
    }
    if (read.failure) ShowFailure(*read.failure);
}

void TForm1::BitBtn1Click() { Timer1->start(); }

void TForm1::rndbtnClick() {
    Timer1->stop();
    // The newest wave may have come too soon after the last one shown and still be waiting; it is
    // shown now, so the edits hold the final one.
    if (m_unshownWave) ShowWave();  // the last waveform drawn stays
}

// The timer draws a waveform every 5 ms, more often than a screen shows a frame: the edits take
// the newest one once a frame.
void TForm1::Timer1Timer() {
    m_unshownWave = core::MakeRandomWave();
    // The clock is invalid until ShowWave first starts it, so the first wave appears at once. A
    // wave that arrives too early waits in m_unshownWave and is replaced by the next.
    if (!m_waveShown.isValid() || m_waveShown.elapsed() >= kFrameMilliseconds) ShowWave();
}

// m_unshownWave must hold a wave. Clearing it marks the wave as shown, and restarting the clock
// begins the wait for the next frame.
void TForm1::ShowWave() {
    rndedit->setText(ToQt(*m_unshownWave));
    luaedit->setText(ToQt(core::WaveformLine(ToCore(rndedit->text()))));
    m_unshownWave.reset();
    m_waveShown.start();
}

void TForm1::open_picDialogClick() {
    const QString path = ChooseFile(this, QStringLiteral("Select Png Picture"), QStringLiteral("Png File (*.png)"));
    if (!path.isEmpty()) LoadPictureFile(path);
}

void TForm1::LoadPictureFile(const QString& path) {
    const PngReading reading = ReadPngPicture(path);
    // A file that cannot be read leaves the earlier picture and the current page as they were.
    if (reading.failure) return ShowFailure(*reading.failure);
    ShowPicture(reading.picture);
    PageControl1->setCurrentWidget(TabSheet1);  // where the picture tools are, for a dropped picture
}

void TForm1::ShowPicture(const QImage& picture) {
    // This format has 4 bytes to a pixel, which get_data_btnClick relies on when it reads the
    // pixels as 32-bit values.
    m_picture = picture.convertToFormat(QImage::Format_ARGB32);
    Image1->setPixmap(QPixmap::fromImage(m_picture));
}

void TForm1::get_data_btnClick() {
    const int divisor = divider_Btn->isChecked() ? 2 : 1;
    picture_Memo->clear();
    // The view borrows m_picture's memory, so the picture must not change while it is in use. The
    // stride is in pixels: a line of 400 bytes gives 100. Before a picture is opened the width and
    // height are 0.
    const core::PictureView view{.width = m_picture.width(),
                                 .height = m_picture.height(),
                                 .stride = m_picture.bytesPerLine() / 4,
                                 .pixels = reinterpret_cast<const std::uint32_t*>(m_picture.constBits())};
    picture_Memo->setText(core::ExtractPictureData(view, divisor));
    // The divisor of 2 holds for one extraction only; the box has to be ticked again for the next.
    divider_Btn->setChecked(false);
}
