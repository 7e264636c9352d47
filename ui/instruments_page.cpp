// The Instruments page: what the export makes of each sample the song plays (tone, noise or left
// out, its note, its wave and volume envelope) and the musician's choices over it, heard at once
// through Play Cartridge and kept in the module's settings file by "Save choices".
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>

#include "core/cart/choices_file.h"
#include "core/cart/export_summary.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"

namespace {

// Black is the ground and blue the lit cells and bars; inside a volume loop the ground is grey and
// the bars green.
constexpr QColor kTicBlack(0x1a, 0x1c, 0x2c);
constexpr QColor kTicBlue(0x41, 0xa6, 0xf6);
constexpr QColor kTicGreen(0xa7, 0xf0, 0x70);
constexpr QColor kTicGrey(0x33, 0x3c, 0x57);

// The header labels and the widths in BuildInstrumentsPage follow this order, so a new column
// needs an entry in all three places. kColumns stays last, because its value is the number of
// columns.
enum Column { kSampleColumn, kNotesColumn, kMadeColumn, kNoteColumn, kWaveColumn, kEnvelopeColumn,
              kKindColumn, kTransposeColumn, kWaveChoiceColumn, kColumns };

// The kinds and shapes as the combo boxes list them, in the order of their enums.
const QStringList kKindTexts = {QStringLiteral("as found"), QStringLiteral("tone"), QStringLiteral("noise"), QStringLiteral("off")};
// BuildInstrumentRow turns a choice into an index in this list and InstrumentChoiceChange casts
// the index back, so a text out of its enum's order would store a different shape from the one
// shown.
const QStringList kShapeTexts = {QStringLiteral("from the sample"), QStringLiteral("square"), QStringLiteral("pulse 25%"),
                                 QStringLiteral("pulse 12.5%"), QStringLiteral("saw"), QStringLiteral("triangle"),
                                 QStringLiteral("sine")};

QString MadeText(core::MadeAs made) {
    switch (made) {
    case core::MadeAs::Tone: return QStringLiteral("tone");
    case core::MadeAs::Noise: return QStringLiteral("noise");
    case core::MadeAs::LeftOut: return QStringLiteral("left out");
    }
    // Reached only by a value outside the three enumerators; its cell stays blank.
    return {};
}

// A steps view of its own size in the middle of its cell.
QWidget* Centred(StepsView* view, QSize size) {
    // The fixed size keeps the layout from stretching the view with the cell, which would give the
    // steps uneven widths.
    view->setFixedSize(size);
    // Made without a parent: the table takes ownership when the box is set as a cell widget, and
    // the view goes with the box through its layout.
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(view);
    return box;
}

QString FileName(const std::filesystem::path& path) { return QString::fromStdString(path.filename().string()); }

}  // namespace

StepsView::StepsView(Style style, QWidget* parent) : QWidget(parent), m_style(style) {}

// The loop is counted in steps, from 0. update() only asks for a repaint, so several calls before
// the next paint cost one drawing.
void StepsView::SetSteps(std::vector<std::uint8_t> levels, int loopStart, int loopSize) {
    m_levels = std::move(levels);
    m_loopStart = loopStart;
    m_loopSize = loopSize;
    update();
}

// The height is divided into 16 levels with level 15 at the top. In a view 32 pixels high a level
// takes 2: level 15 fills rows 0 to 1 and level 0 rows 30 to 31.
void StepsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kTicBlack);
    // Without steps only the black ground is drawn; going on would divide the width by zero.
    if (m_levels.empty()) return;
    const double stepWidth = double(width()) / static_cast<double>(m_levels.size());
    const double levelHeight = double(height()) / 16;
    for (std::size_t step = 0; step < m_levels.size(); ++step) {
        const int level = m_levels[step];
        const int left = static_cast<int>(step * stepWidth);
        // Each step ends one pixel before the next one starts, and both edges come from the step
        // number, so rounding neither adds up nor leaves gaps. The QRect built from two points
        // includes both corners.
        const int right = static_cast<int>((step + 1) * stepWidth) - 1;
        const int top = static_cast<int>((15 - level) * levelHeight);
        const int cellBottom = static_cast<int>((16 - level) * levelHeight) - 1;
        if (m_style == Style::Wave) {
            painter.fillRect(QRect(QPoint(left, top), QPoint(right, cellBottom)), kTicBlue);
            continue;
        }
        // The loop's end is exclusive: a start of 4 with a size of 3 lights steps 4, 5 and 6.
        const bool looped = m_loopSize > 0 && int(step) >= m_loopStart && int(step) < m_loopStart + m_loopSize;
        painter.fillRect(QRect(QPoint(left, 0), QPoint(right, height() - 1)), looped ? kTicGrey : kTicBlack);
        // A bar reaches from its level's cell down to the bottom, so level 1 is two cells high.
        // Level 0 gets no bar, or silence would show as one lit cell; its ground still tells
        // whether it is looped.
        if (level > 0) painter.fillRect(QRect(QPoint(left, top), QPoint(right, height() - 1)), looped ? kTicGreen : kTicBlue);
    }
}

SemitoneSpin::SemitoneSpin(QWidget* parent) : QSpinBox(parent) {
    // The range has to be set because a QSpinBox starts at 0 to 99, which would turn every
    // downward transpose into 0.
    setRange(-core::kMostTranspose, core::kMostTranspose);
    setSuffix(QStringLiteral(" st"));
    setToolTip(QStringLiteral("Semitones: 12 is an octave"));
}

// Only the number is formatted here; QSpinBox appends the suffix itself. Zero gets no sign, and a
// negative number brings its own.
QString SemitoneSpin::textFromValue(int value) const {
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

// Every control is a child of the page, directly or through the table, so whoever takes the page
// owns them all. It must run before WireInstruments and before anything that fills or clears the
// table, as those use the pointers set here.
QWidget* TForm1::BuildInstrumentsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    instrument_table = new QTableWidget(0, kColumns, page);
    instrument_table->setObjectName(QStringLiteral("instrument_table"));
    instrument_table->setGeometry(8, 8, 1137, 640);
    instrument_table->setHorizontalHeaderLabels({QStringLiteral("Sample"), QStringLiteral("Notes"), QStringLiteral("Made as"),
                                                 QStringLiteral("Note: module, TIC-80"), QStringLiteral("TIC-80 wave"),
                                                 QStringLiteral("Envelope"), QStringLiteral("Kind"),
                                                 QStringLiteral("Transpose"), QStringLiteral("Wave")});
    instrument_table->verticalHeader()->hide();
    instrument_table->verticalHeader()->setDefaultSectionSize(40);
    instrument_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    instrument_table->setSelectionMode(QAbstractItemView::NoSelection);
    // The widths add up to 1042 of the table's 1137 pixels; the last column stretches over what is
    // left.
    const int widths[kColumns] = {220, 60, 80, 150, 104, 98, 110, 90, 130};
    for (int column = 0; column < kColumns; ++column) instrument_table->setColumnWidth(column, widths[column]);
    instrument_table->horizontalHeader()->setStretchLastSection(true);

    instrument_status = new QLabel(page);
    instrument_status->setObjectName(QStringLiteral("instrument_status"));
    instrument_status->setGeometry(8, 656, 700, 40);
    instrument_status->setWordWrap(true);
    // Each entry holds the address of a member pointer, so the loop below can create the button
    // and store it in the window. The buttons start disabled until OfferInstruments enables them
    // for a module.
    const struct { QPushButton** button; const char* name; const char* text; QRect at; } buttons[] = {
        {&instrument_play_cart_btn, "instrument_play_cart_btn", "Play Cartridge", {720, 662, 130, 28}},
        {&instrument_stop_btn, "instrument_stop_btn", "Stop", {856, 662, 80, 28}},
        {&save_choices_btn, "save_choices_btn", "Save choices", {1000, 662, 140, 28}},
    };
    for (const auto& b : buttons) {
        *b.button = new QPushButton(QString::fromLatin1(b.text), page);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        (*b.button)->setGeometry(b.at);
        (*b.button)->setEnabled(false);
    }
    save_choices_btn->setToolTip(QStringLiteral("Write the choices beside the module, to open with it next time"));
    return page;
}

// The channel choosers and the fold box decide which samples are in the song, so each rebuilds the
// table. Their activated and clicked signals come only from the user, so code that sets these
// controls has to call ShowInstruments itself.
void TForm1::WireInstruments() {
    connect(save_choices_btn, &QPushButton::clicked, this, Guarded(&TForm1::save_choices_btnClick));
    connect(instrument_play_cart_btn, &QPushButton::clicked, this, Guarded(&TForm1::play_cart_btnClick));
    connect(instrument_stop_btn, &QPushButton::clicked, this, Guarded(&TForm1::stop_play_btnClick));
    for (QComboBox* chooser : m_channelChoosers)
        connect(chooser, &QComboBox::activated, this, Guarded(&TForm1::ShowInstruments));
    connect(export_fold, &QCheckBox::clicked, this, Guarded(&TForm1::ShowInstruments));
}

// The choices go by sample number and mean nothing for another module. The row records are dropped
// along with the table's rows, because setRowCount(0) deletes the widgets they point to.
void TForm1::ClearInstruments() {
    m_choices.clear();
    m_songSamples.clear();
    m_instrumentRows.clear();
    instrument_table->setRowCount(0);
    instrument_status->clear();
    for (auto* button : {save_choices_btn, instrument_play_cart_btn, instrument_stop_btn}) button->setEnabled(false);
}

// The module's settings file, when there is one, gives the choices; what could not be read is
// said in a message, and the module stays open with the rest.
void TForm1::OfferInstruments() {
    const std::filesystem::path settings = core::ChoicesPathOf(QFile::encodeName(m_modulePath).toStdString());
    std::error_code error;
    // The overload with an error code does not throw: a path that cannot be examined counts as
    // having no settings file.
    const bool there = std::filesystem::exists(settings, error);
    core::ChoicesReading reading;
    if (there) {
        reading = core::ReadChoicesFile(settings);
        // This works on the reading itself, with the module's sample count, so it must come before
        // the choices are copied and the problems listed.
        core::KeepSamplesOfModule(reading, static_cast<int>(core::ReadSamples(*m_image).size()));
    }
    // The rows are built from m_choices, so it has to be set before ShowInstruments is called.
    m_choices = reading.choices;
    for (auto* button : {save_choices_btn, instrument_play_cart_btn, instrument_stop_btn}) button->setEnabled(true);
    if (!there)
        instrument_status->setText(QStringLiteral("No settings file beside the module: each sample is as the export finds it."));
    else if (reading.failure)
        instrument_status->setText(QStringLiteral("The settings file %1 could not be read: each sample is as the export finds it.")
                                       .arg(FileName(settings)));
    else
        instrument_status->setText(QStringLiteral("Choices read from %1.").arg(FileName(settings)));
    // Called after the status is set, because a song that cannot be exported replaces that text
    // with the reason.
    ShowInstruments();

    // The messages come last: ShowMessage waits for the user, and by then the page behind it is
    // complete.
    if (reading.failure)
        return ShowMessage(QString::fromUtf8(reading.failure->message) +
                           QStringLiteral("\nThe module is open, each sample as the export finds it."));
    if (reading.problems.empty()) return;
    QStringList lines = {QStringLiteral("Some of the settings file \"%1\" cannot be used:").arg(FileName(settings))};
    for (const std::string& problem : reading.problems) lines << QString::fromUtf8(problem);
    lines << QStringLiteral("The module is open, with the choices that could be read.");
    ShowMessage(lines.join(QLatin1Char('\n')));
}

// One row for each sample the song plays on the channels chosen, with its choice; a song that
// cannot be exported has none, and the status says why.
void TForm1::ShowInstruments() {
    if (m_otherModule) {
        // Clearing also empties m_choices and disables the page's buttons, so no choice made for a
        // MOD reaches the export of this module.
        ClearInstruments();
        instrument_status->setText(QStringLiteral("The choices here are for MOD files: this module's instruments are as the export finds them."));
        return;
    }
    const core::CartChannels channels = ChosenChannels();
    // When every channel is chosen, the song is folded and the first four channels are passed, the
    // same translation export_cart_btnClick makes. The two have to agree, or the table would list
    // other samples than the export uses.
    const bool folded = channels == core::kEveryChannel;
    const core::SongSamples song =
        core::SamplesOfSong(*m_image, {.channels = folded ? core::kFirstFourChannels : channels, .fold = folded});
    m_songSamples = song.samples;
    m_instrumentRows.clear();
    // Going through zero rows deletes the old cell widgets before new ones are made. m_choices is
    // left alone, so a sample that drops out with one channel choice has its settings again when
    // it returns.
    instrument_table->setRowCount(0);
    instrument_table->setRowCount(static_cast<int>(m_songSamples.size()));
    for (int i = 0; i < static_cast<int>(m_songSamples.size()); ++i) m_instrumentRows.push_back(BuildInstrumentRow(i));
    for (const InstrumentRow& row : m_instrumentRows) ShowInstrumentRow(row);
    if (song.failure) instrument_status->setText(QString::fromUtf8(core::NothingExported(*song.failure)));
}

// The table must already have a row at `index`, which is also the sample's place in m_songSamples.
// The row is filled with what does not depend on the choice; ShowInstrumentRow adds the rest.
InstrumentRow TForm1::BuildInstrumentRow(int index) {
    const core::SongSample& played = m_songSamples[static_cast<std::size_t>(index)];
    InstrumentRow row{.number = played.number};
    const QString suffix = QString::number(played.number);
    const auto text = [&](int column, const QString& value) {
        auto* item = new QTableWidgetItem(value);
        instrument_table->setItem(index, column, item);
    };
    // The number is padded to two digits, so sample 7 is shown as "07".
    text(kSampleColumn, QStringLiteral("%1 %2").arg(played.number, 2, 10, QLatin1Char('0')).arg(ToQt(played.sample.name)));
    text(kNotesColumn, QString::number(played.notes));
    // The name goes to the control itself, for example "instrument_kind7", even when a box around
    // it is what the cell holds.
    const auto place = [&](int column, QWidget* widget, const QString& name, QWidget* cell = nullptr) {
        widget->setObjectName(name + suffix);
        instrument_table->setCellWidget(index, column, cell ? cell : widget);
    };
    // 3 pixels a step and 2 a level, as TIC-80's editor shows them at its own scale.
    row.waveView = new StepsView(StepsView::Style::Wave);
    place(kWaveColumn, row.waveView, QStringLiteral("instrument_wave_view"), Centred(row.waveView, {3 * core::kWavePoints, 32}));
    row.envelopeView = new StepsView(StepsView::Style::Envelope);
    place(kEnvelopeColumn, row.envelopeView, QStringLiteral("instrument_envelope_view"),
          Centred(row.envelopeView, {3 * core::kSfxSteps, 32}));
    place(kKindColumn, row.kind = new QComboBox, QStringLiteral("instrument_kind"));
    row.kind->addItems(kKindTexts);
    place(kTransposeColumn, row.transpose = new SemitoneSpin, QStringLiteral("instrument_transpose"));
    place(kWaveChoiceColumn, row.wave = new QComboBox, QStringLiteral("instrument_wave"));
    row.wave->addItems(kShapeTexts);

    // Looked up without operator[], which would add an entry for every sample shown; m_choices is
    // to hold only what differs from the default.
    const core::InstrumentChoice choice = m_choices.contains(row.number) ? m_choices.at(row.number) : core::InstrumentChoice{};
    row.kind->setCurrentIndex(static_cast<int>(choice.kind));
    row.transpose->setValue(choice.transpose);
    row.wave->setCurrentIndex(static_cast<int>(choice.wave));
    // The handler keeps the sample number rather than a row or an index, since rebuilding the
    // table replaces both. InstrumentChoiceChange finds the current row from it.
    const int number = row.number;
    const auto changed = [this, number] { RunGuarded([this, number] { InstrumentChoiceChange(number); }); };
    // Connected after the values are set, so filling in a row does not count as a change by the
    // user.
    connect(row.kind, &QComboBox::currentIndexChanged, this, changed);
    connect(row.transpose, &QSpinBox::valueChanged, this, changed);
    connect(row.wave, &QComboBox::currentIndexChanged, this, changed);
    return row;
}

// The row's number must be in m_songSamples, as the search result is used unchecked. Rows are
// built in the order of that list, so the place found is also the table row.
void TForm1::ShowInstrumentRow(const InstrumentRow& row) {
    const auto found = std::find_if(m_songSamples.begin(), m_songSamples.end(),
                                    [&](const core::SongSample& played) { return played.number == row.number; });
    const int index = static_cast<int>(found - m_songSamples.begin());
    const core::InstrumentChoice choice = m_choices.contains(row.number) ? m_choices.at(row.number) : core::InstrumentChoice{};
    const core::InstrumentReport report = core::ReportOf(*found, choice);
    // setItem deletes the item it replaces, so the row can be shown again after every change.
    instrument_table->setItem(index, kMadeColumn, new QTableWidgetItem(MadeText(report.made)));
    // Without a TIC-80 note only the module's note is shown.
    const QString note = report.ticNote.empty() ? ToQt(report.moduleNote)
                                                : QStringLiteral("%1 plays %2").arg(ToQt(report.moduleNote), ToQt(report.ticNote));
    instrument_table->setItem(index, kNoteColumn, new QTableWidgetItem(note));
    const core::Instrument& instrument = report.instrument;
    row.waveView->SetSteps({instrument.wave.begin(), instrument.wave.end()});
    row.envelopeView->SetSteps({instrument.levels.begin(), instrument.levels.end()}, instrument.volumeLoopStart, instrument.volumeLoopSize);
    // The wave can be chosen only for a sample made as a tone. For the others the box is disabled
    // but keeps its value, so it is back in use if the kind becomes a tone again.
    row.wave->setEnabled(report.made == core::MadeAs::Tone);
}

// The row's choice is used at once: shown in its row, and heard when the cartridge plays, from
// where it plays.
void TForm1::InstrumentChoiceChange(int number) {
    const auto row = std::find_if(m_instrumentRows.begin(), m_instrumentRows.end(),
                                  [&](const InstrumentRow& shown) { return shown.number == number; });
    if (row == m_instrumentRows.end()) return;
    // The choice is read from all three controls, whichever one changed. The casts rely on the
    // lists being in the order of their enums.
    const core::InstrumentChoice choice{.kind = static_cast<core::SoundKind>(row->kind->currentIndex()),
                                        .transpose = row->transpose->value(),
                                        .wave = static_cast<core::WaveShape>(row->wave->currentIndex())};
    // A choice set back to the default is erased, so the map handed to the export and to the
    // settings file holds only real changes.
    if (choice.IsDefault()) m_choices.erase(number);
    else m_choices[number] = choice;
    ShowInstrumentRow(*row);
    // Playing is restarted only when the cartridge is what plays; a change made in silence or
    // while the module plays starts nothing.
    if (song_player->PlayingKind() == PlayKind::Cartridge) PlaySong(PlayKind::Cartridge);
}

void TForm1::save_choices_btnClick() {
    if (!m_moduleLoaded) return ShowMessage(QStringLiteral("No module is loaded: open a module, then choose its instruments."));
    // The same path OfferInstruments looks for, so the choices are found when the module is next
    // opened. The whole map is written, including choices for samples the current channels leave
    // out.
    const std::filesystem::path settings = core::ChoicesPathOf(QFile::encodeName(m_modulePath).toStdString());
    if (const auto failure = core::WriteChoicesFile(settings, m_choices))
        return ShowMessage(QString::fromUtf8(failure->message) + QStringLiteral("\nThe choices were not saved."));
    instrument_status->setText(QStringLiteral("Choices saved to %1.").arg(FileName(settings)));
}
