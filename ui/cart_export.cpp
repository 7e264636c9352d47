// The song export on the converter page and the sample waves on the Misc Tools page: what the
// window does with the module as a whole.
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "core/cart/cart_file.h"
#include "core/cart/song_export.h"
#include "core/module/module_model.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/widgets.h"

namespace {

const QString kBinaryFilter = QStringLiteral("TIC-80 cartridge (*.tic)");
const QString kTextFilter = QStringLiteral("TIC-80 text cartridge (*.lua)");

}  // namespace

// Remembers which module file the image holds, or that it holds none (an empty path), and
// offers that module's samples as waves and its channels to the cartridge.
void TForm1::NoteLoadedModule(const QString& path) {
    m_moduleLoaded = !path.isEmpty();
    m_modulePath = path;
    m_sampleWaves = m_moduleLoaded && !m_otherModule ? core::SampleWaveChoices(*m_image) : std::vector<core::SampleWaveChoice>{};
    sample_wave_combo->clear();
    for (const auto& choice : m_sampleWaves) sample_wave_combo->addItem(ToQt(choice.label));
    sample_wave_combo->setCurrentIndex(-1);
    sample_wave_combo->setEnabled(!m_sampleWaves.empty());
    OfferChannels(m_moduleLoaded ? ModuleChannels() : 4);
    play_mod_btn->setEnabled(m_moduleLoaded);
    play_cart_btn->setEnabled(m_moduleLoaded);
}

// Qt's own save dialog, proposing the module's name as a .tic beside it; empty when cancelled.
QString TForm1::ChooseCartridgeFile() {
    QFileDialog dialog(this, QStringLiteral("Export Cartridge"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({kBinaryFilter, kTextFilter});
    dialog.setDefaultSuffix(QStringLiteral("tic"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter == kTextFilter ? QStringLiteral("lua") : QStringLiteral("tic"));
    });
    const QFileInfo module(m_modulePath);
    dialog.setDirectory(module.absolutePath());
    dialog.selectFile(module.completeBaseName() + QStringLiteral(".tic"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString path = dialog.selectedFiles().constFirst();
    // A name of another kind gets the extension of the form chosen in the dialog.
    if (!core::CartFormOf(QFile::encodeName(path).toStdString()))
        path += dialog.selectedNameFilter() == kTextFilter ? QStringLiteral(".lua") : QStringLiteral(".tic");
    return path;
}

void TForm1::export_cart_btnClick() {
    if (!m_moduleLoaded)
        return ShowMessage(QStringLiteral("No module is loaded: open a module, then export its song."));
    const core::CartChannels channels = ChosenChannels();
    if (const auto refusal = ChannelsRefusal(channels)) return ShowMessage(QStringLiteral("Nothing was exported. ") + *refusal);
    const QString path = ChooseCartridgeFile();
    if (path.isEmpty()) return;

    const std::string file = QFile::encodeName(path).toStdString();
    const bool folded = channels == core::kEveryChannel;
    const core::ExportOptions options{.firstOrder = 0,
                                      .lastOrder = -1,
                                      .channels = folded ? core::kFirstFourChannels : channels,
                                      .fold = folded,
                                      .instruments = m_choices};
    const core::ExportResult result = m_otherModule ? core::ExportSong(*m_otherModule, options) : core::ExportSong(*m_image, options);
    if (result.failure) return ShowMessage(QString::fromUtf8(core::NothingExported(*result.failure)));
    if (const auto failure = core::WriteFileSafely(file, core::CartFileBytes(result.cart, *core::CartFormOf(file))))
        return ShowMessage(QString::fromUtf8(failure->message) + QStringLiteral("\nNothing was written."));

    QStringList lines;
    for (const std::string& line : core::ExportReport(QFileInfo(path).fileName().toStdString(), {result.songs[0].summary}))
        lines << QString::fromUtf8(line);
    if (const std::string chosen = core::ChoicesSentence(m_choices, m_otherModule && m_otherModule->model->hasInstruments); !chosen.empty()) lines << QString::fromUtf8(chosen);
    ShowMessage(lines.join(QLatin1Char('\n')));
}

void TForm1::sample_wave_comboSelect() {
    const int index = sample_wave_combo->currentIndex();
    if (index < 0 || index >= static_cast<int>(m_sampleWaves.size())) return;
    Timer1->stop();  // the random generator would draw over the sample's wave
    m_unshownWave = m_sampleWaves[static_cast<std::size_t>(index)].digits;
    ShowWave();
}
