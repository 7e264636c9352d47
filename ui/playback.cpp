// Listening on the converter page: the module or its cartridge played, the view following the
// playing order and row, and the module channels the cartridge takes.
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>

#include "core/cart/song_export.h"
#include "core/module/load_module.h"
#include "ui/main_window.h"

namespace {

// Marks one row of a channel memo, as a tracker marks the playing row, and scrolls it into view.
void MarkRow(QPlainTextEdit* memo, int row) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(memo->document()->findBlockByNumber(row));
    mark.format.setBackground(memo->palette().highlight());
    mark.format.setForeground(memo->palette().highlightedText());
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    memo->setExtraSelections({mark});
    memo->setTextCursor(mark.cursor);
    memo->centerCursor();
}

}  // namespace

// The chooser lists the module's channels, the first four chosen, and is folded; a module of four
// channels or fewer has nothing to choose, and the chooser stays hidden.
void TForm1::OfferChannels(int moduleChannels) {
    for (int tic = 0; tic < 4; ++tic) {
        QComboBox* chooser = m_channelChoosers[tic];
        const QSignalBlocker quiet(chooser);  // the pattern is drawn once, by the module's loading
        chooser->clear();
        for (int channel = 0; channel < std::max(moduleChannels, 4); ++channel) chooser->addItem(QString::number(channel));
        chooser->setCurrentIndex(tic);
    }
    export_fold->setChecked(moduleChannels > 4);
    export_channels->setVisible(moduleChannels > 4);
}

// A channel chosen in a box: the four boxes say what TIC-80 plays, not folded, and the channel
// memos show the module channels the boxes name.
void TForm1::export_channelChange() {
    export_fold->setChecked(false);
    ShowPattern(Pattern_Spin->value());
}

core::CartChannels TForm1::ChosenChannels() const {
    return export_fold->isChecked() && ModuleChannels() > 4 ? core::kEveryChannel : BoxChannels();
}

core::CartChannels TForm1::BoxChannels() const {
    core::CartChannels choice{};
    for (int tic = 0; tic < 4; ++tic) choice[tic] = m_channelChoosers[tic]->currentIndex();
    return choice;
}

// The first four suit every module, as the export takes them: channels a module lacks are silent.
std::optional<QString> TForm1::ChannelsRefusal(const core::CartChannels& channels) const {
    if (channels == core::kFirstFourChannels || channels == core::kEveryChannel) return std::nullopt;
    const auto problem = core::ChannelsProblem(channels, ModuleChannels());
    if (!problem) return std::nullopt;
    return QStringLiteral("Choose four different channels of the module: ") + QString::fromUtf8(*problem) + QLatin1Char('.');
}

void TForm1::PlaySong(PlayKind kind) {
    const core::CartChannels channels = ChosenChannels();
    if (const auto refusal = ChannelsRefusal(channels)) return ShowMessage(*refusal);
    const auto image = std::make_shared<const core::ModuleImage>(*m_image);  // the sound is made on other threads
    if (const auto failure = song_player->Play(
            {.kind = kind, .image = image, .module = m_otherModule, .channels = channels, .start = {}, .instruments = m_choices}))
        return ShowMessage(*failure);
    ShowPlayState();
}

void TForm1::loop_checkClick() { song_player->SetLooping(loop_check->isChecked()); }

// At the song's end, or when it could not go on.
void TForm1::song_playerFinished(const QString& why) {
    ShowPlayState();
    if (!why.isEmpty()) ShowMessage(why);
}

void TForm1::stop_play_btnClick() {
    song_player->Stop();
    ShowPlayState();
}

// Stop is there while a song plays, and the view follows it from its first row.
void TForm1::ShowPlayState() {
    const bool playing = song_player->Playing();
    stop_play_btn->setEnabled(playing);
    m_shownPosition.reset();
    if (!playing) return play_timer->stop();
    play_timer->start();
    play_timerTimer();
}

// Shows a row only when it is a new one: at most 30 times a second, and not at all while a long
// row plays.
void TForm1::play_timerTimer() {
    const PlayPosition now = song_player->Position();
    if (m_shownPosition == now) return;
    m_shownPosition = now;
    ShowPlayPosition(now);
}

void TForm1::ShowPlayPosition(PlayPosition at) {
    pattable_grid->setCurrentCell(0, at.order);
    if (m_otherModule) return;  // its patterns are not shown
    const int pattern = core::PatternAtOrder(*m_image, at.order);
    if (Pattern_Spin->value() != pattern) Pattern_Spin->setValue(pattern);  // draws that pattern
    for (QPlainTextEdit* memo : m_channelMemos) MarkRow(memo, at.row);
}
