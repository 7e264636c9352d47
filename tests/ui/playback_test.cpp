// Play Module, Play Cartridge and Stop, and the channel chooser, driven as a user would, with an
// audio output that records what it pulls in place of a sound card.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QIODevice>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/cart/tic_file.h"

#include "support/cells.h"
#include "support/xm_builder.h"
#include "ui/song_player.h"
#include "ui/window_fixture.h"

namespace {

using test_support::CellOf;
using test_support::ModRecipe;
using test_support::PressOk;
using test_support::RunWithModals;

// Waits for `condition`, handling events meanwhile; false when it did not come in time. (QTest's
// QTRY_ macros report to QTest's own log, which GoogleTest does not read.)
template <typename Condition>
bool WaitUntil(Condition condition) {
    // The condition is tested before the clock and again after the last events handled, so a
    // condition that already holds returns true without handling events, and one met by the last
    // batch still counts.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > test_support::kPatience) return false;
        // Queued calls and timers of the test's thread run in here, and so do message boxes that
        // they open: a dialog may come from inside this call, and it then returns when the dialog
        // has been answered.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// What the output pulled, from the player's thread.
class Recording {
public:
    // Called on the player's thread while the test reads the counts, hence the lock. The bytes are
    // taken as interleaved 16-bit stereo: 2048 bytes are 1024 samples, which Frames() counts as
    // 512 frames.
    void Append(const QByteArray& bytes) {
        const std::lock_guard lock(m_mutex);
        const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
        m_samples.insert(m_samples.end(), samples, samples + bytes.size() / 2);
    }
    std::size_t Frames() const {
        const std::lock_guard lock(m_mutex);
        return m_samples.size() / 2;
    }
    // Takes no lock of its own: SoundsAfter locks the same mutex, which is not recursive.
    bool Sounds() const { return SoundsAfter(0); }
    bool SoundsAfter(std::size_t frames) const {
        const std::lock_guard lock(m_mutex);
        // A frame is two samples, so the search starts at sample 2 * frames. The clamp turns a
        // start beyond the recording into an empty range, for which the answer is false.
        const auto from = m_samples.begin() + static_cast<std::ptrdiff_t>(std::min(2 * frames, m_samples.size()));
        return std::any_of(from, m_samples.end(), [](std::int16_t s) { return s != 0; });
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_mutex;
    std::vector<std::int16_t> m_samples;
};

// Pulls a block every few milliseconds on a timer of the player's thread, as a sound card would;
// with `loseAfter`, the device is lost once it has pulled that many frames.
class RecordingOutput : public AudioOutput {
public:
    // With the default limit the comparison in Start holds for any real count, so the device is
    // not lost.
    explicit RecordingOutput(std::shared_ptr<Recording> into, std::size_t loseAfter = SIZE_MAX)
        : m_into(std::move(into)), m_loseAfter(loseAfter) {}

    std::optional<QString> Start(QIODevice* feed, LostHandler lost) override {
        // The timer is made here and not in the constructor because a QTimer belongs to the thread
        // that creates it: its ticks must come from the event loop of the thread that calls Start.
        // It is owned by this object, so the lambda's `this` does not outlive the output.
        m_timer = std::make_unique<QTimer>();
        QObject::connect(m_timer.get(), &QTimer::timeout, [this, feed, lost] {
            // One pull is up to 512 frames of 4 bytes. The limit is tested before the pull, so the
            // recording may pass it: with a limit of 4410 and full blocks, the tick at 4096 frames
            // still pulls to 4608, and the next one reports the loss. The count is that of the
            // shared recording, including what earlier outputs put there.
            if (m_into->Frames() < m_loseAfter) return m_into->Append(feed->read(512 * 4));
            // Stopped before the handler is called, so the loss is reported once and nothing is
            // pulled after it.
            m_timer->stop();
            lost(QStringLiteral("The song stopped: the audio output \"test\" was lost (it is not usable)."));
        });
        // 512 frames are about 11.6 ms of sound at 44100 frames a second, so a pull every 5 ms
        // runs ahead of real time and keeps the tests short.
        m_timer->start(5);
        // No text means that the output started; a text is the message to show, as in the Failing
        // output further down.
        return std::nullopt;
    }

private:
    std::shared_ptr<Recording> m_into;
    std::size_t m_loseAfter;
    std::unique_ptr<QTimer> m_timer;
};

// A source that plays a steady tone at a position the test sets, and the requests it was made for
// (on the thread that makes sources; read them once the song has started).
struct Script {
    // Atomic because the test stores a position while the player's side reads it through
    // Position().
    std::atomic<PlayPosition> position;
    // Guards the three vectors below, which the source opener fills on another thread. They grow
    // together, one entry per request, so the same index in all three means the same request.
    std::mutex mutex;
    std::vector<PlayKind> kinds;
    std::vector<PlayPosition> starts;
    std::vector<core::CartChannels> channels;
};

class ScriptedSource : public PlaybackSource {
public:
    explicit ScriptedSource(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    std::size_t Render(std::span<std::int16_t> interleaved) override {
        // The sign changes every 100 samples, which is 50 frames, and no sample is zero, so any
        // block from this source counts as sound.
        for (std::size_t i = 0; i < interleaved.size(); ++i) interleaved[i] = (i / 100) % 2 ? 3000 : -3000;
        // The whole buffer is filled each time, so this song has no end of its own: it plays until
        // it is stopped or replaced.
        return interleaved.size() / 2;
    }
    PlayPosition Position() const override { return m_script->position.load(); }

private:
    std::shared_ptr<Script> m_script;
};

// A looped square sample played at row 0 of pattern 0, channel `channel`; `channels` channels.
ModRecipe Tone(int channel = 0, int channels = 4) {
    // 16 samples high and 16 low make one wave of 32 bytes. The loop length of 16 words covers all
    // of it, so one note at row 0 goes on sounding without further notes.
    std::vector<std::int8_t> square(32, 100);
    std::fill(square.begin() + 16, square.end(), -100);
    // The orders 0, 2, 1 make the order and its pattern differ at orders 1 and 2, so a test can
    // tell a view that shows the pattern from one that shows the order number. The mark follows
    // the channel count: "M.K." for 4, "6CHN" for 6.
    return {.title = "tone",
            .mark = channels == 4 ? "M.K." : std::to_string(channels) + "CHN",
            .songLength = 3,
            .order = {0, 2, 1},
            .channels = channels,
            .patterns = 3,
            .cells = {{.pattern = 0, .row = 0, .channel = channel, .bytes = CellOf(428, 1, 0, 0)}},
            .samples = {{.name = "square", .loopLengthWords = 16, .data = square}}};
}

class Playback : public test_support::WindowTest {
protected:
    // Runs before the test's body, so no test reaches a sound card unless it sets another output
    // maker itself.
    Playback() { UseRecordingOutput(); }

    SongPlayer* Player() const { return Find<SongPlayer>("song_player"); }

    // The lambda keeps the recording that m_recording points to at this moment. A test that puts a
    // new Recording into m_recording must call this again, or the output goes on filling the old
    // one.
    void UseRecordingOutput() {
        Player()->SetOutputMaker([recording = m_recording] {
            return ChosenOutput{std::make_unique<RecordingOutput>(recording), {}};
        });
    }

    void UseScriptedSources() {
        Player()->SetSourceOpener([script = m_script](const SourceRequest& request) {
            // The opener runs on the thread that makes sources, so it takes the lock that the test
            // takes when it reads the vectors.
            const std::lock_guard lock(script->mutex);
            script->kinds.push_back(request.kind);
            script->starts.push_back(request.start);
            script->channels.push_back(request.channels);
            // The source reports the position it was asked to start at until the test moves it;
            // otherwise it would start at the place the previous source had left.
            script->position = request.start;
            return OpenedSource{std::make_unique<ScriptedSource>(script), {}};
        });
    }

    // Presses a Play button and waits until the song's source is made and it plays.
    void Play(const QString& button) {
        Click(button);
        // The click can return while the source is still being made, so Playing() is checked after
        // Starting() has ended. A failed ASSERT leaves this helper and not the test that called
        // it.
        ASSERT_TRUE(WaitUntil([&] { return !Player()->Starting(); }));
        EXPECT_TRUE(Player()->Playing());
    }

    void Choose(const std::array<int, 4>& channels) {
        // Item n of a box is module channel n, so the channel number serves as the index. The
        // boxes change one after another: going from 0, 1, 2, 3 to 2, 3, 4, 5 passes through 2, 1,
        // 2, 3, so the window has to bear a repeated channel until a button is pressed.
        for (int tic = 0; tic < 4; ++tic) Find<QComboBox>(QStringLiteral("export_channel%1").arg(tic))->setCurrentIndex(channels[tic]);
    }

    int MarkedRow(int memo) const {
        const auto marks = Find<QPlainTextEdit>(QStringLiteral("Memo%1").arg(memo))->extraSelections();
        // A text block is one line of the memo and so one pattern row. No mark, or more than one,
        // gives -1, which no awaited row equals.
        return marks.size() == 1 ? marks.front().cursor.blockNumber() : -1;
    }

    // Shared with the output on the player's thread, so the recording can still be read after the
    // window and its player are gone.
    std::shared_ptr<Recording> m_recording = std::make_shared<Recording>();
    std::shared_ptr<Script> m_script = std::make_shared<Script>();
};

}  // namespace

TEST_F(Playback, ButtonsWaitForAModuleAndStopForASong) {
    for (const char* button : {"play_mod_btn", "play_cart_btn", "stop_play_btn"}) EXPECT_FALSE(Find(button)->isEnabled()) << button;
    OpenModule(Tone());
    EXPECT_TRUE(Find("play_mod_btn")->isEnabled());
    EXPECT_TRUE(Find("play_cart_btn")->isEnabled());
    EXPECT_FALSE(Find("stop_play_btn")->isEnabled());
    EXPECT_EQ(Find<QPushButton>("play_mod_btn")->text(), "Play Module");
    EXPECT_EQ(Find<QPushButton>("play_cart_btn")->text(), "Play Cartridge");
    EXPECT_EQ(Find<QPushButton>("stop_play_btn")->text(), "Stop");
}

TEST_F(Playback, PlayModuleSoundsItsChosenChannelsUntilStop) {
    OpenModule(Tone());
    auto* timer = Find<QTimer>("play_timer");
    EXPECT_FALSE(timer->isActive());
    Click("play_mod_btn");
    EXPECT_TRUE(Player()->Playing());
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(Find("stop_play_btn")->isEnabled());
    // 4410 frames are a tenth of a second of sound. Waiting for a count of frames instead of a
    // time keeps the test independent of the machine's speed.
    ASSERT_TRUE(WaitUntil([&] { return m_recording->Frames() > 4410; }));
    EXPECT_TRUE(m_recording->Sounds());

    Click("stop_play_btn");
    // The count is read right after the click: Stop must have ended the pulling before it returns,
    // or the count could still grow on the player's thread and the comparison below would fail.
    const std::size_t stoppedAt = m_recording->Frames();
    EXPECT_FALSE(Player()->Playing());
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(Find("stop_play_btn")->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_recording->Frames(), stoppedAt);
}

TEST_F(Playback, OnlyTheChosenChannelsSound) {
    // The one note of Tone(5, 6) is on channel 5. With 5 in the first box it is heard; with 1, 2,
    // 3, 4 the output still pulls frames, but all of them are zero.
    const struct { const char* name; std::array<int, 4> chosen; bool sounds; } cases[] = {
        {"the note's channel chosen", {5, 2, 3, 4}, true},
        {"the note's channel left out", {1, 2, 3, 4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recording for each case: the sound of the first would otherwise make Sounds() true
        // in the second, which must be silent.
        m_recording = std::make_shared<Recording>();
        UseRecordingOutput();
        OpenModule(Tone(5, 6));
        Choose(c.chosen);
        Click("play_mod_btn");
        ASSERT_TRUE(WaitUntil([&] { return m_recording->Frames() > 4410; }));
        Click("stop_play_btn");
        EXPECT_EQ(m_recording->Sounds(), c.sounds);
    }
}

TEST_F(Playback, TheViewFollowsThePlayingOrderAndRow) {
    UseScriptedSources();
    OpenModule(Tone());  // orders 0, 2, 1
    Play("play_mod_btn");
    auto* spin = Find<QSpinBox>("Pattern_Spin");
    auto* orders = Find<QTableWidget>("pattable_grid");
    // The steps cover a new order (1 shows pattern 2), a new row in the same order, the next order
    // (2 shows pattern 1) and a jump back to order 0 at the last row, 63.
    const struct { PlayPosition at; int pattern; } steps[] = {{{1, 5}, 2}, {{1, 6}, 2}, {{2, 40}, 1}, {{0, 63}, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "order " << step.at.order << ", row " << step.at.row);
        m_script->position = step.at;
        // The mark moves some time after the position is stored, so the test waits for memo 1. The
        // column, the pattern and the other memos are then checked without waiting: they must
        // change in the same update.
        ASSERT_TRUE(WaitUntil([&] { return MarkedRow(1) == step.at.row; })) << MarkedRow(1);
        EXPECT_EQ(orders->currentColumn(), step.at.order);
        EXPECT_EQ(spin->value(), step.pattern);
        for (int memo = 2; memo <= 4; ++memo) EXPECT_EQ(MarkedRow(memo), step.at.row) << memo;
    }
}

TEST_F(Playback, SwitchingBetweenModuleAndCartridgeKeepsThePosition) {
    UseScriptedSources();
    OpenModule(Tone());
    Play("play_mod_btn");
    m_script->position = PlayPosition{2, 17};
    ASSERT_TRUE(WaitUntil([&] { return MarkedRow(1) == 17; })) << MarkedRow(1);  // the player has rendered there
    Play("play_cart_btn");
    // The switch has to carry over the place reached by the source that was playing, so the
    // position is moved again here: {1, 3} can then not be confused with the earlier {2, 17}.
    m_script->position = PlayPosition{1, 3};
    ASSERT_TRUE(WaitUntil([&] { return MarkedRow(1) == 3; })) << MarkedRow(1);
    Play("play_mod_btn");
    Click("stop_play_btn");
    Play("play_cart_btn");  // from the start again once stopped
    const std::lock_guard lock(m_script->mutex);
    EXPECT_EQ(m_script->kinds, (std::vector{PlayKind::Module, PlayKind::Cartridge, PlayKind::Module, PlayKind::Cartridge}));
    // One start per press: the module from the beginning, the cartridge at {2, 17}, the module at
    // {1, 3}, and after Stop the cartridge from {0, 0}.
    EXPECT_EQ(m_script->starts, (std::vector<PlayPosition>{{0, 0}, {2, 17}, {1, 3}, {0, 0}}));
    EXPECT_EQ(Player()->PlayingKind(), PlayKind::Cartridge);
}

TEST_F(Playback, WithoutAnAudioOutputItSaysSoAndNothingChanges) {
    // A null output comes with the reason, which must be the text of the message box. The box
    // opens within the click, so its answer is handed to Click.
    Player()->SetOutputMaker([] { return ChosenOutput{nullptr, QStringLiteral("No audio output was found: none here.")}; });
    OpenModule(Tone());
    const QString pattern = Text("Memo1");
    for (const char* button : {"play_mod_btn", "play_cart_btn"}) {
        SCOPED_TRACE(button);
        QStringList texts;
        Click(button, {PressOk(&texts)});
        EXPECT_EQ(texts, QStringList{"No audio output was found: none here."});
        EXPECT_FALSE(Player()->Playing());
        EXPECT_FALSE(Find<QTimer>("play_timer")->isActive());
        EXPECT_FALSE(Find("stop_play_btn")->isEnabled());
        EXPECT_EQ(Text("Memo1"), pattern);
    }
}

TEST_F(Playback, AnOutputThatFailsToStartIsReported) {
    struct Failing : AudioOutput {
        std::optional<QString> Start(QIODevice*, LostHandler) override { return QStringLiteral("The song cannot be played: no."); }
    };
    Player()->SetOutputMaker([] { return ChosenOutput{std::make_unique<Failing>(), {}}; });
    OpenModule(Tone());
    QStringList texts;
    // The failure comes from Start on the player's thread and can arrive after the click has
    // returned. The wait is therefore part of the action, so that the message box is answered
    // while the test waits.
    RunWithModals(
        [&] {
            Click("play_mod_btn");
            ASSERT_TRUE(WaitUntil([&] { return !Player()->Playing(); }));
        },
        {PressOk(&texts)});
    EXPECT_EQ(texts, QStringList{"The song cannot be played: no."});
    EXPECT_FALSE(Find("stop_play_btn")->isEnabled());
}

TEST_F(Playback, OpeningAnotherModuleOrClosingTheWindowStopsTheSong) {
    OpenModule(Tone());
    Click("play_mod_btn");
    ASSERT_TRUE(Player()->Playing());
    OpenModule(Tone(), "other.mod");
    EXPECT_FALSE(Player()->Playing());
    EXPECT_FALSE(Find<QTimer>("play_timer")->isActive());

    Click("play_mod_btn");
    // At least one block must have been pulled, so that the window is closed while the player's
    // thread is at work and not before it has begun.
    ASSERT_TRUE(WaitUntil([&] { return m_recording->Frames() > 0; }));
    m_form->close();
    m_form.reset();  // ends the player's thread while it renders
    // The recording outlives the window, so it can still show a pull that comes too late: the
    // count must stay as it was once the window is destroyed.
    const std::size_t closedAt = m_recording->Frames();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_recording->Frames(), closedAt);
    ReplaceWindow();
}

TEST_F(Playback, TheChannelChooserShowsForMoreThanFourChannels) {
    OpenModule(Tone());
    EXPECT_FALSE(Find("export_channels")->isVisible());
    OpenModule(Tone(0, 6));
    ASSERT_TRUE(Find("export_channels")->isVisible());
    for (int tic = 0; tic < 4; ++tic) {
        auto* chooser = Find<QComboBox>(QStringLiteral("export_channel%1").arg(tic));
        // Six items for six channels, and box k starts at channel k: the first four channels are
        // the default choice.
        EXPECT_EQ(chooser->count(), 6);
        EXPECT_EQ(chooser->currentText(), QString::number(tic));
    }
    OpenModule(Tone());
    EXPECT_FALSE(Find("export_channels")->isVisible());
}

TEST_F(Playback, AModuleOfFewerChannelsExportsWithNothingToChoose) {
    ModRecipe recipe = Tone(1, 2);
    OpenModule(recipe);
    EXPECT_FALSE(Find("export_channels")->isVisible());
    QStringList texts;
    // The steps are in the order of the dialogs: first the save dialog, then the message with the
    // result. "Exported" at its start tells success from a refusal, which starts with "Nothing was
    // exported."
    Click("export_cart_btn", {test_support::SaveAs(QString::fromStdString((m_folder / "two.tic").string())), PressOk(&texts)});
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("Exported")) << texts[0].toStdString();
}

TEST_F(Playback, ARepeatedChannelIsRefusedBeforeAnythingStarts) {
    UseScriptedSources();
    OpenModule(Tone(0, 6));
    // Channel 4 is in the second and the fourth box, and the message names that channel.
    Choose({0, 4, 2, 4});
    const QString refusal = "Choose four different channels of the module: channel 4 is named twice.";
    const struct { const char* button; QString text; } cases[] = {
        {"play_mod_btn", refusal}, {"play_cart_btn", refusal}, {"export_cart_btn", "Nothing was exported. " + refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QStringList texts;
        Click(c.button, {PressOk(&texts)});  // no save dialog comes first
        EXPECT_EQ(texts, QStringList{c.text});
    }
    // The opener notes each request it gets, so an empty list shows that the refusal came before a
    // source was asked for.
    EXPECT_TRUE(m_script->kinds.empty());
    EXPECT_FALSE(Player()->Playing());
}

// Module channel c holds a note at row c alone: with channels 2 to 5 chosen, TIC-80 channel k
// plays the note of row k + 2.
TEST_F(Playback, TheChosenChannelsGoIntoTheExportedCartridge) {
    ModRecipe recipe = Tone(0, 6);
    // Drops the note that Tone puts at row 0 of channel 0, so that a row number alone tells which
    // module channel a note came from.
    recipe.cells.clear();
    for (int channel = 0; channel < 6; ++channel)
        recipe.cells.push_back({.pattern = 0, .row = channel, .channel = channel, .bytes = CellOf(428, 1)});
    OpenModule(recipe);
    Choose({2, 3, 4, 5});
    const auto target = m_folder / "six.tic";
    Click("export_cart_btn", {test_support::SaveAs(QString::fromStdString(target.string())), PressOk()});

    std::ifstream in(target, std::ios::binary);
    const core::Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    const core::TicReading reading = core::ReadTicFile(bytes);
    const core::CartBank& bank = reading.cart.banks[0];
    for (int tic = 0; tic < 4; ++tic) {
        SCOPED_TRACE(tic);
        // Pattern ids in a frame count from 1, and 0 stands for no pattern. The check must come
        // before the id - 1 below, which would turn 0 into a huge index.
        const int id = core::FramePatternId(bank.tracks[0], 0, tic);
        ASSERT_GT(id, 0);
        const auto& pattern = bank.patterns[static_cast<std::size_t>(id - 1)];
        for (int row = 0; row < 6; ++row)
            EXPECT_EQ(core::UnpackTicRow(pattern.data() + row * core::kTicRowBytes).note != 0, row == tic + 2) << row;
    }
}

TEST_F(Playback, AnXmPlaysAsModuleAndAsCartridgeAndExportsItsChosenChannels) {
    // As in Tone, the wave is 16 samples high and 16 low, and the loop covers all 32, so a note
    // sounds until something ends it.
    test_support::XmSample square{.data = std::vector<std::int16_t>(32, 90), .loopType = 1, .loopStart = 0, .loopLength = 32};
    std::fill(square.data.begin() + 16, square.data.end(), -90);
    // 96 rows are more than the 64 that a TIC-80 pattern holds, so this pattern cannot go into a
    // single one; the message after the second export counts 2 orders.
    test_support::XmPattern pattern{.rows = 96};
    for (int channel = 0; channel < 6; ++channel) pattern.cells.push_back({.row = channel, .channel = channel, .note = 49, .instrument = 1});
    test_support::WriteFile(m_folder / "six.xm", test_support::BuildXm({.channels = 6, .patterns = {pattern}, .instruments = {{.samples = {square}}}}));
    OpenModule(m_folder / "six.xm", 0);
    // Folded at first, as a MOD of six channels is: every channel's note has its place.
    auto* folded = Find<QCheckBox>("export_fold");
    EXPECT_TRUE(folded->isChecked());
    EXPECT_TRUE(folded->isEnabled());
    QStringList foldedTexts;
    Click("export_cart_btn",
          {test_support::SaveAs(QString::fromStdString((m_folder / "folded.tic").string())), PressOk(&foldedTexts)});
    ASSERT_EQ(foldedTexts.size(), 1);
    EXPECT_TRUE(foldedTexts[0].contains("Folded every module channel into TIC-80's four")) << foldedTexts[0].toStdString();
    Play("play_mod_btn");
    QTRY_VERIFY_WITH_TIMEOUT(m_recording->Sounds(), test_support::kPatience);
    Click("stop_play_btn");
    // Both songs go into the same recording. Sound is looked for after this count, so that the
    // module's tone is not taken for the cartridge's.
    const std::size_t before = m_recording->Frames();
    Play("play_cart_btn");
    QTRY_VERIFY_WITH_TIMEOUT(m_recording->SoundsAfter(before), test_support::kPatience);
    Click("stop_play_btn");

    Choose({2, 3, 4, 5});
    // Choosing a channel in a box clears the fold, so the next export takes the four boxes instead
    // of all six channels.
    EXPECT_FALSE(folded->isChecked());
    const auto target = m_folder / "six.tic";
    QStringList texts;
    Click("export_cart_btn", {test_support::SaveAs(QString::fromStdString(target.string())), PressOk(&texts)});
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("Orders exported: 2 of the song's 2")) << texts[0].toStdString();
    std::ifstream in(target, std::ios::binary);
    const core::TicReading reading = core::ReadTicFile(core::Bytes{std::istreambuf_iterator<char>(in), {}});
    ASSERT_FALSE(reading.failure);
    for (int tic = 0; tic < 4; ++tic) {
        SCOPED_TRACE(tic);
        const int id = core::FramePatternId(reading.cart.banks[0].tracks[0], 0, tic);
        ASSERT_GT(id, 0);
        const auto& rows = reading.cart.banks[0].patterns[static_cast<std::size_t>(id - 1)];
        // Box k holds module channel k + 2, whose note is at row k + 2. A wrong channel would have
        // its note at another row and leave this one empty.
        EXPECT_NE(core::UnpackTicRow(rows.data() + (tic + 2) * core::kTicRowBytes).note, 0);
    }
}

// Folded is the default for a module of more than four channels: Play Module plays every channel,
// the export folds; a channel chosen in a box plays the four boxes; a new module is folded again.
TEST_F(Playback, AModuleOfMoreThanFourChannelsIsFoldedUntilChannelsAreChosen) {
    UseScriptedSources();
    OpenModule(Tone());
    auto* folded = Find<QCheckBox>("export_fold");
    EXPECT_FALSE(folded->isVisible());
    OpenModule(Tone(5, 6));
    ASSERT_TRUE(folded->isVisible());
    EXPECT_TRUE(folded->isChecked());
    Play("play_mod_btn");
    Click("stop_play_btn");
    QStringList texts;
    Click("export_cart_btn", {test_support::SaveAs(QString::fromStdString((m_folder / "folded.tic").string())), PressOk(&texts)});
    ASSERT_EQ(texts.size(), 1);
    // Channel 5 holds the only note of Tone(5, 6), so the fold has a single channel to place, and
    // it goes to channel 0.
    EXPECT_TRUE(texts[0].contains("Folded every module channel into TIC-80's four: channel 0: module channel 5 (1 note)"))
        << texts[0].toStdString();

    Choose({2, 3, 4, 5});
    EXPECT_FALSE(folded->isChecked());
    Play("play_cart_btn");
    Click("stop_play_btn");
    folded->setChecked(true);
    Play("play_mod_btn");
    Click("stop_play_btn");
    // Differs from the last choice in the first box, which clears the fold once more. Without
    // that, the check after the next OpenModule would hold even if opening a module did not set
    // it.
    Choose({1, 3, 4, 5});
    OpenModule(Tone(0, 6));
    EXPECT_TRUE(folded->isChecked());
    const std::lock_guard lock(m_script->mutex);
    // One entry for each of the three Play presses: folded, the four boxes, folded again. The
    // export in between adds none, as it does not go through the source opener.
    EXPECT_EQ(m_script->channels, (std::vector<core::CartChannels>{core::kEveryChannel, {2, 3, 4, 5}, core::kEveryChannel}));
}

TEST_F(Playback, PlayCartridgeSoundsTheCartridgeTheExportWouldWrite) {
    // No source opener is set here, so the player makes its real cartridge source and just the
    // sound card is replaced.
    OpenModule(Tone());
    Click("play_cart_btn");
    EXPECT_EQ(Player()->PlayingKind(), PlayKind::Cartridge);
    ASSERT_TRUE(WaitUntil([&] { return m_recording->Sounds(); }));
    Click("stop_play_btn");
    EXPECT_FALSE(Player()->Playing());
}

// At speed 3 an order lasts about 3.8 seconds: a song started while the other plays starts in
// the order the other had reached.
ModRecipe ToneAtSpeed3() {
    ModRecipe recipe = Tone();
    // Effect F with 3 sets three ticks a row. At 882 frames a tick, 64 rows take 64 * 3 * 882 =
    // 169344 frames, or 3.84 s. It sits on channel 1 because the tone's cell already fills row 0
    // of channel 0.
    recipe.cells.push_back({.pattern = 0, .row = 0, .channel = 1, .bytes = CellOf(0, 0, 0xF, 3)});
    return recipe;
}

TEST_F(Playback, TheModuleGoesOnInTheCartridgesOrder) {
    OpenModule(ToneAtSpeed3());
    auto* orders = Find<QTableWidget>("pattable_grid");
    Click("play_cart_btn");
    ASSERT_TRUE(WaitUntil([&] { return orders->currentColumn() == 1; })) << orders->currentColumn();
    Click("play_mod_btn");
    EXPECT_EQ(Player()->PlayingKind(), PlayKind::Module);
    const std::size_t switchedAt = m_recording->Frames();
    // A tenth of a second of the module's sound lets the new source report its own position. That
    // is far less than an order lasts, so the order must still be 1; a start from the beginning
    // would give 0.
    ASSERT_TRUE(WaitUntil([&] { return m_recording->Frames() > switchedAt + 4410; }));
    EXPECT_EQ(Player()->Position().order, 1);
}

// Disabled: the exported program's first TIC() calls Vantrel.play(1), which starts song 1 again
// from its first order after the sound model's Vantrel.play(1, order); enable it once the
// program leaves a song that is already playing alone.
TEST_F(Playback, TheCartridgeGoesOnInTheModulesOrder) {
    OpenModule(ToneAtSpeed3());
    auto* orders = Find<QTableWidget>("pattable_grid");
    Click("play_mod_btn");
    ASSERT_TRUE(WaitUntil([&] { return orders->currentColumn() == 1; })) << orders->currentColumn();
    Click("play_cart_btn");
    EXPECT_EQ(Player()->PlayingKind(), PlayKind::Cartridge);
    const std::size_t switchedAt = m_recording->Frames();
    ASSERT_TRUE(WaitUntil([&] { return m_recording->Frames() > switchedAt + 4410; }));
    EXPECT_EQ(Player()->Position().order, 1);
}

namespace {

// Three orders of one row each (each pattern breaks at its first row): the song lasts 0.36 s.
ModRecipe ShortSong() {
    // Effect D with 0 leaves the pattern after its row for row 0 of the next order. It sits on
    // channel 3, so it does not collide with the tone on channel 0.
    ModRecipe recipe = Tone();
    for (int pattern = 0; pattern < 3; ++pattern)
        recipe.cells.push_back({.pattern = pattern, .row = 0, .channel = 3, .bytes = CellOf(0, 0, 0xD, 0)});
    return recipe;
}
// Three rows of 6 ticks, the usual speed of a MOD, with 44100 / 50 = 882 frames a tick: 15876
// frames.
constexpr std::size_t kShortSongFrames = 3 * 6 * 882;

// A source that sounds for a while and then fails, as a cart whose code fails does.
class FailingSource : public PlaybackSource {
public:
    std::size_t Render(std::span<std::int16_t> interleaved) override {
        // Gives what is left and returns that count, which is short at the end. Asked for 512
        // frames at a time, it fills eight blocks; the ninth gets 4410 - 4096 = 314 frames of
        // sound and 198 of silence.
        const std::size_t frames = std::min(interleaved.size() / 2, m_left);
        std::fill(interleaved.begin(), interleaved.begin() + static_cast<std::ptrdiff_t>(2 * frames), 2000);
        std::fill(interleaved.begin() + static_cast<std::ptrdiff_t>(2 * frames), interleaved.end(), 0);
        m_left -= frames;
        return frames;
    }
    PlayPosition Position() const override { return {}; }
    std::optional<QString> Failure() const override {
        // The failure shows once the last frame has been handed out, so the sound before it can be
        // played first.
        if (m_left > 0) return std::nullopt;
        return QStringLiteral("The cartridge stopped playing: its code failed: TIC(): cart:3: attempt to call a nil value");
    }

private:
    std::size_t m_left = 4410;
};

// Makes its source only when the test lets it, as a long export would.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    void Pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        // The wait releases the mutex, so Waiting() and Open() can take it meanwhile. The
        // predicate lets a call that comes after Open() go straight through, and sends a thread
        // that wakes without reason back to waiting.
        changed.wait(lock, [this] { return open; });
    }
    void Open() {
        const std::lock_guard lock(mutex);
        // The gate does not close again, so each case needs a Gate of its own.
        open = true;
        changed.notify_all();
    }
    bool Waiting() {
        const std::lock_guard lock(mutex);
        // Counts the arrivals and does not go down, so it stays true after the gate has opened.
        return waiting > 0;
    }
};

}  // namespace

TEST_F(Playback, AtTheSongsEndItStopsOrWithLoopPlaysTheLoop) {
    const struct { const char* button; bool loop; } cases[] = {
        {"play_mod_btn", false}, {"play_cart_btn", false}, {"play_mod_btn", true}, {"play_cart_btn", true},
    };
    OpenModule(ShortSong());
    auto* loop = Find<QCheckBox>("loop_check");
    EXPECT_EQ(loop->text(), "Loop");
    EXPECT_FALSE(loop->isChecked());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << (c.loop ? " with Loop" : ""));
        // A click flips the box, so it is pressed only when its state differs from what the case
        // needs.
        if (loop->isChecked() != c.loop) loop->click();
        // The frame counts below are measured from the start of this case, so the recording has to
        // be empty.
        m_recording = std::make_shared<Recording>();
        UseRecordingOutput();
        Play(c.button);
        if (c.loop) {
            // Four times the song's length and more, and still playing and sounding.
            EXPECT_TRUE(WaitUntil([&] { return m_recording->Frames() > 4 * kShortSongFrames + 22050; }));
            EXPECT_TRUE(Player()->Playing());
            EXPECT_TRUE(m_recording->SoundsAfter(4 * kShortSongFrames));
            Click("stop_play_btn");
        } else {
            EXPECT_TRUE(WaitUntil([&] { return !Player()->Playing(); }));  // no message comes
            EXPECT_TRUE(m_recording->Sounds());
            // Without Loop the song must have ended before the length that the looped cases have
            // to pass.
            EXPECT_LT(m_recording->Frames(), 4 * kShortSongFrames + 22050);
        }
        EXPECT_FALSE(Find("stop_play_btn")->isEnabled());
        EXPECT_FALSE(Find<QTimer>("play_timer")->isActive());
        EXPECT_TRUE(Find("play_mod_btn")->isEnabled());
    }
}

TEST_F(Playback, ALostAudioDeviceOrAFailingCartIsToldAndTheButtonsRest) {
    const QString lost = "The song stopped: the audio output \"test\" was lost (it is not usable).";
    const QString failed = "The cartridge stopped playing: its code failed: TIC(): cart:3: attempt to call a nil value";
    const struct { const char* name; std::size_t loseAfter; bool failingSource; QString message; } cases[] = {
        {"the device lost", 4410, false, lost},
        {"the cart's code failing", SIZE_MAX, true, failed},
    };
    OpenModule(Tone());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The output maker is replaced in each case, but the recording goes on growing. That does
        // not disturb the second case, whose output has no limit.
        Player()->SetOutputMaker([recording = m_recording, after = c.loseAfter] {
            return ChosenOutput{std::make_unique<RecordingOutput>(recording, after), {}};
        });
        // The opener stays set once it has been replaced, so the case with the failing source has
        // to come last: the first one needs the real cartridge source.
        if (c.failingSource)
            Player()->SetSourceOpener([](const SourceRequest&) { return OpenedSource{std::make_unique<FailingSource>(), {}}; });
        QStringList texts;
        // Both failures come after the click has returned, so the wait belongs to the action,
        // where the message box is answered.
        RunWithModals([&] {
            Click("play_cart_btn");
            EXPECT_TRUE(WaitUntil([&] { return !Player()->Playing(); }));
        }, {PressOk(&texts)});
        EXPECT_EQ(texts, QStringList{c.message});
        EXPECT_FALSE(Find("stop_play_btn")->isEnabled());
        EXPECT_FALSE(Find<QTimer>("play_timer")->isActive());
    }
}

TEST_F(Playback, WhileTheCartridgeIsMadeStopAndPlayModuleTakeOver) {
    OpenModule(Tone());
    const struct { const char* name; const char* then; bool playsAfter; } cases[] = {
        {"Stop", "stop_play_btn", false},
        {"Play Module", "play_mod_btn", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<Gate>();
        Player()->SetSourceOpener([gate](const SourceRequest& request) {
            // Just the cartridge is held back. The module's source passes at once, so Play Module
            // can take over while the cartridge is still being made.
            if (request.kind == PlayKind::Cartridge) gate->Pass();
            return OpenedSource{std::make_unique<ScriptedSource>(std::make_shared<Script>()), {}};
        });
        Click("play_cart_btn");  // returns while the cartridge is being made
        // The button below must be pressed while the maker is blocked in Pass(). A failure here
        // does not leave the test, because the gate has to be opened further down or that thread
        // would stay blocked.
        EXPECT_TRUE(WaitUntil([&] { return gate->Waiting(); }));
        EXPECT_TRUE(Player()->Starting());
        EXPECT_TRUE(Find("stop_play_btn")->isEnabled());
        // The order matters: the other button first, then the gate, so that the finished cartridge
        // arrives after the player has turned to something else.
        Click(c.then);
        gate->Open();
        EXPECT_TRUE(WaitUntil([&] { return !Player()->Starting(); }));
        // The cartridge made late is left alone: nothing else starts, and no message comes.
        const std::size_t before = m_recording->Frames();
        // After Stop this holds at once. After Play Module it waits for a tenth of a second more
        // sound, which shows that the late cartridge did not end the module.
        EXPECT_TRUE(WaitUntil([&] { return !c.playsAfter || m_recording->Frames() > before + 4410; }));
        EXPECT_EQ(Player()->Playing(), c.playsAfter);
        EXPECT_EQ(Player()->PlayingKind(), c.playsAfter ? std::optional(PlayKind::Module) : std::nullopt);
        Click("stop_play_btn");
    }
}

// Module channel c holds a note of sample c + 1 at row c: each memo shows the channel chosen for it.
TEST_F(Playback, TheChannelMemosShowTheChosenChannels) {
    ModRecipe recipe = Tone(0, 6);
    recipe.cells.clear();
    for (int channel = 0; channel < 6; ++channel)
        recipe.cells.push_back({.pattern = 0, .row = channel, .channel = channel, .bytes = CellOf(428, 1)});
    OpenModule(recipe);
    // Gives the first row of a memo that shows a C note, which is what period 428 is, or -1 when
    // there is none. The parameter counts from 0 and the memos' names from 1.
    const auto noteRow = [&](int memo) {
        const QStringList rows = Text(QStringLiteral("Memo%1").arg(memo + 1)).split(QLatin1Char('\n'));
        for (int row = 0; row < rows.size(); ++row)
            if (rows[row].startsWith("C-")) return row;
        return -1;
    };
    const std::array<int, 4> choices[] = {{0, 1, 2, 3}, {5, 4, 1, 0}, {2, 3, 4, 5}};
    for (const auto& chosen : choices) {
        SCOPED_TRACE(testing::Message() << chosen[0] << "," << chosen[1] << "," << chosen[2] << "," << chosen[3]);
        Choose(chosen);
        // The note of channel c is at row c, so the row found is the channel shown: for the choice
        // 5, 4, 1, 0 the first memo must have its note at row 5.
        for (int memo = 0; memo < 4; ++memo) EXPECT_EQ(noteRow(memo), chosen[memo]) << memo;
    }
    Find<QSpinBox>("Pattern_Spin")->setValue(1);  // another pattern keeps the choice: all empty
    // All the notes are in pattern 0, so pattern 1 must leave the four memos without one, whatever
    // channels are chosen.
    for (int memo = 0; memo < 4; ++memo) EXPECT_EQ(noteRow(memo), -1) << memo;
}

// A cart whose TIC() would spend hours in one string.gsub: the time limit stops it with a
// message, and Stop stops it at once, with none.
TEST_F(Playback, ACartStuckInALibraryCallIsToldOrStopped) {
    core::Cartridge stuck;
    stuck.code = "function TIC() string.rep('a', 300000):gsub('(a*)*b', '') end";
    // The opener gives this cart to any request, but runs it in the real CartridgeSource, so it is
    // the real time limit that ends the call.
    Player()->SetSourceOpener([stuck](const SourceRequest& request) { return OpenedSource{CartridgeSource(stuck, request.start), {}}; });
    OpenModule(Tone());
    QStringList texts;
    RunWithModals([&] {
        Click("play_cart_btn");
        EXPECT_TRUE(WaitUntil([&] { return !Player()->Playing(); }));
    }, {PressOk(&texts)});
    EXPECT_EQ(texts, QStringList{"The cartridge stopped playing: its code failed: TIC(): the code ran for more than 50 ms without "
                                 "returning, and was stopped (an endless loop, or a library call that takes too long?)"});

    Play("play_cart_btn");
    Click("stop_play_btn");
    EXPECT_FALSE(Player()->Playing());
    // Stop has to end the stuck call too: if the player's thread were still pulling, the count
    // could rise after this line.
    const std::size_t stoppedAt = m_recording->Frames();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_recording->Frames(), stoppedAt);
    EXPECT_FALSE(Find("stop_play_btn")->isEnabled());
}
