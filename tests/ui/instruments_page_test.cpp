// The Instruments page driven as a user would: what each sample became, the choices heard at once
// through Play Cartridge, and the settings file saved and read back beside the module.
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <fstream>
#include <mutex>
#include <iterator>

#include "core/cart/cart_file.h"
#include "core/cart/song_export.h"
#include "core/module/load_module.h"
#include "support/cells.h"
#include "support/lcg.h"
#include "ui/instruments_page.h"
#include "ui/song_player.h"
#include "ui/window_fixture.h"

namespace {

using test_support::CellOf;
using test_support::PressOk;

// Binary mode keeps the line ends as they are in the file, which the exact comparisons rely on.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    test_support::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Sample 1 a square tone and sample 2 a saw tone, one after the other on channel 0; sample 3 a
// noise on channel 1; sample 4 is never played.
test_support::ModRecipe Song() {
    // One cycle: 16 bytes high, 16 low. The loop length in the recipe counts words, so 16 there
    // covers all 32 bytes, and the saw's 32 cover its 64.
    std::vector<std::int8_t> square(32, 60);
    std::fill(square.begin() + 16, square.end(), -60);
    std::vector<std::int8_t> saw(64);
    for (int i = 0; i < 64; ++i) saw[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(-100 + 200 * i / 64);
    Lcg random(3);
    std::vector<std::int8_t> noise(12000);
    for (auto& byte : noise) byte = static_cast<std::int8_t>(random.Uniform() * 200 - 100);
    test_support::ModRecipe recipe{.title = "choices", .songLength = 1, .restartByte = 127, .order = {0}, .patterns = 1};
    // Rows 0, 16, 32 and 48 get sample 1 at period 428, rows 8, 24, 40 and 56 sample 2 at 320:
    // four notes each, the counts the table is checked for.
    for (int row = 0; row < 64; row += 8)
        recipe.cells.push_back({.pattern = 0, .row = row, .channel = 0, .bytes = CellOf(row % 16 ? 320 : 428, row % 16 ? 2 : 1)});
    recipe.cells.push_back({.pattern = 0, .row = 4, .channel = 1, .bytes = CellOf(428, 3)});
    recipe.samples = {{.name = "square", .volume = 64, .loopLengthWords = 16, .data = square},
                      {.name = "saw", .volume = 40, .loopLengthWords = 32, .data = saw},
                      {.name = "noise", .volume = 64, .data = noise},
                      {.name = "unplayed", .volume = 64, .loopLengthWords = 16, .data = square}};
    return recipe;
}

// A source that plays a steady tone, and the requests it was opened for (on the thread that
// makes sources: read them once the song has started).
struct Requests {
    // Guards the list of requests, which the opener appends to on one thread and the tests read on
    // another. The position is atomic instead, as a test moves it while a source reports it.
    std::mutex mutex;
    std::vector<SourceRequest> made;
    std::atomic<PlayPosition> position;
};

class SteadySource : public PlaybackSource {
public:
    explicit SteadySource(std::shared_ptr<Requests> requests) : m_requests(std::move(requests)) {}
    // Fills whatever it is handed, so the song does not end by itself. The buffer holds left and
    // right in turn, and the result counts pairs: 1024 values are 512 frames.
    std::size_t Render(std::span<std::int16_t> interleaved) override {
        std::fill(interleaved.begin(), interleaved.end(), std::int16_t{1000});
        return interleaved.size() / 2;
    }
    // Rendering does not move the position. It stays where the opener or a test last put it, which
    // lets a test choose the row at which a restart must happen.
    PlayPosition Position() const override { return m_requests->position.load(); }

private:
    std::shared_ptr<Requests> m_requests;
};

// Pulls a block every few milliseconds on a timer of the player's thread, as a sound card would,
// and drops it.
class PullingOutput : public AudioOutput {
public:
    // The timer is made here and not with the object because a QTimer has to be started on the
    // thread it belongs to. It has no parent, so pulling ends when this output is destroyed, and
    // the feed must last until then. The empty result reports no failure.
    std::optional<QString> Start(QIODevice* feed, LostHandler) override {
        m_timer = std::make_unique<QTimer>();
        QObject::connect(m_timer.get(), &QTimer::timeout, [feed] { feed->read(512 * 4); });
        m_timer->start(5);
        return std::nullopt;
    }

private:
    std::unique_ptr<QTimer> m_timer;
};

std::vector<std::uint8_t> StepsOf(const core::Wave& wave) { return {wave.begin(), wave.end()}; }

class InstrumentsPage : public test_support::WindowTest {
protected:
    // Puts the fakes in place before a test can press play, so no sound card is used. The opener
    // holds its own share of the requests and does not touch the fixture, since it runs on another
    // thread. It sets the position to the requested start, so a restarted song reports the place
    // it was asked to start from.
    InstrumentsPage() {
        auto* player = Find<SongPlayer>("song_player");
        player->SetOutputMaker([] { return ChosenOutput{std::make_unique<PullingOutput>(), {}}; });
        player->SetSourceOpener([requests = m_requests](const SourceRequest& request) {
            const std::lock_guard lock(requests->mutex);
            requests->made.push_back(request);
            requests->position = request.start;
            return OpenedSource{std::make_unique<SteadySource>(requests), {}};
        });
    }

    std::filesystem::path Module() const { return m_folder / "song.mod"; }
    std::filesystem::path Settings() const { return m_folder / "song.mod.vantrel"; }

    // The count is the number of message boxes the opening is to show: one for a module by itself,
    // two when its settings file has something to report.
    QStringList Open(int messages = 1) {
        test_support::WriteFile(Module(), test_support::BuildMod(Song()));
        return OpenModule(Module(), messages);
    }

    QTableWidget* Table() const { return Find<QTableWidget>("instrument_table"); }
    QString Cell(int row, int column) const {
        const QTableWidgetItem* item = Table()->item(row, column);
        return item ? item->text() : QString();
    }
    // These widgets are named after the sample, counted from 1, while table rows count from 0. The
    // two drift apart as soon as a sample has no row: with sample 3 left out, sample 4 is in row
    // 2.
    QComboBox* Kind(int sample) const { return Find<QComboBox>(QStringLiteral("instrument_kind%1").arg(sample)); }
    QSpinBox* Transpose(int sample) const { return Find<QSpinBox>(QStringLiteral("instrument_transpose%1").arg(sample)); }
    QComboBox* Wave(int sample) const { return Find<QComboBox>(QStringLiteral("instrument_wave%1").arg(sample)); }
    const std::vector<std::uint8_t>& WaveSteps(int sample) const {
        return Find<StepsView>(QStringLiteral("instrument_wave_view%1").arg(sample))->Steps();
    }
    const std::vector<std::uint8_t>& EnvelopeSteps(int sample) const {
        return Find<StepsView>(QStringLiteral("instrument_envelope_view%1").arg(sample))->Steps();
    }

    // The cartridge exported from the module file with these choices.
    core::ExportResult Exported(const core::InstrumentChoices& choices) const {
        // Loads the module from disk again instead of asking the window, so the cartridge to
        // compare with depends on nothing the page did.
        auto image = std::make_unique<core::ModuleImage>();
        core::LoadModule(Module().string(), *image);
        return core::ExportSong(*image, {.instruments = choices});
    }

    // The requests made so far, once `count` of them are made and the song they started plays.
    std::vector<SourceRequest> Made(std::size_t count) {
        // Takes the lock anew for each look, since holding it through the wait would keep the
        // opener from adding the request waited for.
        const auto made = [&] {
            const std::lock_guard lock(m_requests->mutex);
            return m_requests->made.size();
        };
        // The QTRY macros leave with a bare return on failure, which a function with a result does
        // not allow, hence the lambdas. After a failure Made still returns what there is, so
        // callers assert the size before indexing. A count already exceeded fails too, after the
        // full wait.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(made(), count, test_support::kPatience); }();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!Find<SongPlayer>("song_player")->Starting(), test_support::kPatience); }();
        const std::lock_guard lock(m_requests->mutex);
        return m_requests->made;
    }

    std::shared_ptr<Requests> m_requests = std::make_shared<Requests>();
};

enum Columns { kSample, kNotes, kMade, kNote };

TEST_F(InstrumentsPage, ShowsEachSampleTheSongPlaysAsTheCartridgeHoldsIt) {
    EXPECT_EQ(Table()->rowCount(), 0);
    EXPECT_FALSE(Find("save_choices_btn")->isEnabled());
    Open();
    ASSERT_EQ(Table()->rowCount(), 3) << "sample 4 is never played";
    EXPECT_EQ(Cell(0, kSample), "01 square");
    EXPECT_EQ(Cell(1, kSample), "02 saw");
    EXPECT_EQ(Cell(2, kSample), "03 noise");
    EXPECT_EQ(Cell(0, kNotes), "4");
    EXPECT_EQ(Cell(1, kNotes), "4");
    EXPECT_EQ(Cell(2, kNotes), "1");
    EXPECT_EQ(Cell(0, kMade), "tone");
    EXPECT_EQ(Cell(1, kMade), "tone");
    EXPECT_EQ(Cell(2, kMade), "noise");
    // 32 bytes a cycle at period 428 sound at 259 Hz: TIC-80's C of octave 4, "C-5" in its editor.
    EXPECT_EQ(Cell(0, kNote), "C-4 plays C-5");
    EXPECT_EQ(Text("instrument_status"), "No settings file beside the module: each sample is as the export finds it.");

    // The wave and the envelope drawn are the ones SFX n and its wave hold in the cartridge.
    const core::ExportResult exported = Exported({});
    const core::CartBank& bank = exported.cart.banks[0];
    for (int sample = 1; sample <= 3; ++sample) {
        SCOPED_TRACE(sample);
        const auto& sfx = bank.sfx[static_cast<std::size_t>(sample)];
        ASSERT_EQ(WaveSteps(sample).size(), 32u);
        ASSERT_EQ(EnvelopeSteps(sample).size(), 30u);
        core::Wave shown{};
        std::copy(WaveSteps(sample).begin(), WaveSteps(sample).end(), shown.begin());
        // The high half of an SFX's first byte is the number of its wave in the bank; WaveBytes
        // packs the drawn steps the way the bank holds them.
        EXPECT_EQ(core::WaveBytes(shown), bank.waves[static_cast<std::size_t>(sfx[0] >> 4)]);
        // Each step takes two bytes, and the low four bits of the first count down from full
        // volume: 0 there is drawn as 15, and 15 as 0.
        for (int step = 0; step < 30; ++step) EXPECT_EQ(EnvelopeSteps(sample)[step], 15 - (sfx[2 * step] & 0xF)) << "step " << step;
    }
    EXPECT_EQ(WaveSteps(1), std::vector<std::uint8_t>({15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                                       0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0}));
    EXPECT_EQ(WaveSteps(3), std::vector<std::uint8_t>(32, 0)) << "TIC-80's noise is the all-zero wave";
}

TEST_F(InstrumentsPage, AChoiceShowsAtOnceAndChangesOnlyItsSamplesNotesInTheCartridge) {
    Open();
    Transpose(1)->setValue(12);
    EXPECT_EQ(Cell(0, kNote), "C-4 plays C-6");
    // The lists are picked by enum value, so the order of their entries has to stay that of the
    // enum.
    Wave(1)->setCurrentIndex(static_cast<int>(core::WaveShape::Saw));
    EXPECT_EQ(WaveSteps(1), StepsOf(core::ShapeWave(core::WaveShape::Saw)));
    Kind(3)->setCurrentIndex(static_cast<int>(core::SoundKind::Off));
    EXPECT_EQ(Cell(2, kMade), "left out");
    EXPECT_FALSE(Wave(3)->isEnabled());
    Kind(2)->setCurrentIndex(static_cast<int>(core::SoundKind::Noise));
    EXPECT_EQ(Cell(1, kMade), "noise");
    EXPECT_EQ(WaveSteps(2), std::vector<std::uint8_t>(32, 0));
    // Going back to found leaves sample 2 at its defaults, and a sample at its defaults has no
    // entry in the request: the expected map below names samples 1 and 3 alone.
    Kind(2)->setCurrentIndex(static_cast<int>(core::SoundKind::Found));
    EXPECT_EQ(Cell(1, kMade), "tone");

    Click("instrument_play_cart_btn");
    std::vector<SourceRequest> made = Made(1);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].kind, PlayKind::Cartridge);
    const core::InstrumentChoices expected{{1, {.transpose = 12, .wave = core::WaveShape::Saw}}, {3, {.kind = core::SoundKind::Off}}};
    EXPECT_EQ(made[0].instruments, expected);

    // The cartridge that plays: sample 1's notes an octave up, sample 3's a note-off, sample 2's as they were.
    const core::ExportResult found = Exported({});
    const core::ExportResult chosen = Exported(made[0].instruments);
    ASSERT_FALSE(found.failure);
    ASSERT_FALSE(chosen.failure);
    int changed = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int row = 0; row < 64; ++row) {
            SCOPED_TRACE(testing::Message() << "channel " << channel << ", row " << row);
            const std::size_t pattern = channel;  // the song's one order: patterns 1 and 2 of bank 0
            const core::TicRow was = core::UnpackTicRow(&found.cart.banks[0].patterns[pattern][row * 3]);
            const core::TicRow now = core::UnpackTicRow(&chosen.cart.banks[0].patterns[pattern][row * 3]);
            // Notes that sound count from 4, which is C; 1 is the note-off. The branch looks at
            // the row as found, because the chosen one may hold a note-off in its place.
            if (was.note >= 4 && was.sfx == 1) {
                EXPECT_EQ(now.octave, was.octave + 1);
                EXPECT_EQ(now.note, was.note);
                ++changed;
            } else if (was.note >= 4 && was.sfx == 3) {
                EXPECT_EQ(now.note, 1);
                ++changed;
            } else {
                EXPECT_EQ(now, was);
            }
        }
    // Four notes of sample 1 and one of sample 3. Without the count, an export with no notes at
    // all would pass the loop.
    EXPECT_EQ(changed, 5);
    // The window's own cartridge source plays the request's choices.
    const auto firstSecond = [](const SourceRequest& request) {
        // This goes through the real opener, not the fixture's steady tone. One second of stereo
        // at 44100 frames is 88200 values; if the source fails to open they stay zero.
        OpenedSource opened = OpenSongSource(request);
        EXPECT_TRUE(opened.source) << opened.failure.toStdString();
        std::vector<std::int16_t> audio(2 * 44100);
        if (opened.source) opened.source->Render(audio);
        return audio;
    };
    SourceRequest asFound = made[0];
    asFound.instruments.clear();
    EXPECT_NE(firstSecond(made[0]), firstSecond(asFound));

    // A choice changed while the cartridge plays starts it again where it plays.
    m_requests->position = PlayPosition{0, 20};
    QTRY_COMPARE_WITH_TIMEOUT(Find<SongPlayer>("song_player")->Position(), (PlayPosition{0, 20}), test_support::kPatience);
    Transpose(1)->setValue(-12);
    made = Made(2);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].kind, PlayKind::Cartridge);
    EXPECT_EQ(made[1].start, (PlayPosition{0, 20}));
    EXPECT_EQ(made[1].instruments.at(1).transpose, -12);
    // While the module plays, a choice changes nothing that is heard.
    Click("play_mod_btn");
    made = Made(3);
    // The events are run so that a restart, were one asked for, could get under way; Made(3) then
    // fails if a fourth request is there.
    Kind(1)->setCurrentIndex(static_cast<int>(core::SoundKind::Noise));
    QCoreApplication::processEvents();
    made = Made(3);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[2].kind, PlayKind::Module);
    Click("instrument_stop_btn");
    EXPECT_FALSE(Find<SongPlayer>("song_player")->Playing());
}

TEST_F(InstrumentsPage, SaveChoicesWritesTheSettingsFileThatOpeningTheModuleReads) {
    Open();
    // Sample 3 is set before sample 2, yet the file lists them by number. Sample 1 has no line
    // because nothing was chosen for it.
    Kind(3)->setCurrentIndex(static_cast<int>(core::SoundKind::Tone));
    Transpose(3)->setValue(-5);
    Wave(2)->setCurrentIndex(static_cast<int>(core::WaveShape::Pulse12));
    EXPECT_FALSE(std::filesystem::exists(Settings())) << "nothing is written before Save choices";
    Click("save_choices_btn");
    EXPECT_EQ(ReadText(Settings()),
              "vantrel-choices 1\n"
              "sample 2 kind=found transpose=0 wave=pulse12\n"
              "sample 3 kind=tone transpose=-5 wave=sample\n");
    EXPECT_EQ(Text("instrument_status"), "Choices saved to song.mod.vantrel.");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()), {}), 2) << "no temporary file is left";

    ReplaceWindow();
    OpenModule(Module());
    EXPECT_EQ(Text("instrument_status"), "Choices read from song.mod.vantrel.");
    EXPECT_EQ(Kind(3)->currentIndex(), static_cast<int>(core::SoundKind::Tone));
    EXPECT_EQ(Transpose(3)->value(), -5);
    EXPECT_EQ(Wave(2)->currentIndex(), static_cast<int>(core::WaveShape::Pulse12));
    EXPECT_EQ(Kind(1)->currentIndex(), static_cast<int>(core::SoundKind::Found));
    EXPECT_EQ(Cell(2, kMade), "tone");
    EXPECT_EQ(WaveSteps(2), StepsOf(core::ShapeWave(core::WaveShape::Pulse12)));

    // Export Cartridge uses them too.
    QStringList said;
    Click("export_cart_btn", {test_support::SaveAs(QString::fromStdString((m_folder / "out.tic").string())), PressOk(&said)});
    const core::Bytes expected = core::CartFileBytes(Exported({{2, {.wave = core::WaveShape::Pulse12}},
                                                               {3, {.kind = core::SoundKind::Tone, .transpose = -5}}}).cart,
                                                     core::CartForm::Binary);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains("Instrument choices: sample 2 pulse12 wave; sample 3 tone, -5 semitones.")) << said[0].toStdString();
    const std::string written = ReadText(m_folder / "out.tic");
    EXPECT_TRUE(written == std::string(expected.begin(), expected.end()));
}

TEST_F(InstrumentsPage, ASettingsFileThatCannotBeUsedIsSaidAndTheModuleStillOpens) {
    // A bad line costs only itself: kind=loud is dropped while sample 2's noise stays, and sample
    // 40 is dropped while sample 3 stays off, one choice kept each. A wrong version or first line
    // rejects the file whole, and none is kept.
    const struct {
        const char* name;
        std::string text;
        QString said;
        int choicesKept;  // samples whose choice is not the default afterwards
    } cases[] = {
        {"a broken line", "vantrel-choices 1\nsample 1 kind=loud\nsample 2 kind=noise\n",
         "line 2: \"kind=loud\": the kind is found, tone, noise or off", 1},
        {"a sample the module lacks", "vantrel-choices 1\nsample 40 kind=off\nsample 3 kind=off\n",
         "sample 40: the module has 31 samples, so its choice is left out", 1},
        {"another version", "vantrel-choices 9\nsample 1 kind=noise\n", "it is of version 9, and this Vantrel reads version 1 only", 0},
        {"not a settings file", "<html>\n", "it is not a Vantrel settings file", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceWindow();
        WriteText(Settings(), c.text);
        const QStringList said = Open(2);
        ASSERT_EQ(said.size(), 2);
        EXPECT_TRUE(said[1].contains(c.said)) << said[1].toStdString();
        EXPECT_TRUE(said[1].contains("song.mod.vantrel")) << said[1].toStdString();
        EXPECT_TRUE(said[1].contains("The module is open")) << said[1].toStdString();
        EXPECT_EQ(Text("Mod_title_lbl"), "choices");
        EXPECT_EQ(Table()->rowCount(), 3);
        int kept = 0;
        // Index 0 is kind found, the default, so another index marks a sample whose choice was
        // read from the file.
        for (int sample = 1; sample <= 3; ++sample)
            if (Kind(sample)->currentIndex() != 0) ++kept;
        EXPECT_EQ(kept, c.choicesKept);
    }
}

TEST_F(InstrumentsPage, ASettingsFileThatCannotBeWrittenIsSaid) {
    Open();
    // A folder under the settings file's name makes the write fail. It is made after the module is
    // open, so opening still shows its one message.
    std::filesystem::create_directory(Settings());
    Kind(1)->setCurrentIndex(static_cast<int>(core::SoundKind::Noise));
    QStringList said;
    Click("save_choices_btn", {PressOk(&said)});
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains("song.mod.vantrel\": it is a folder")) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains("The choices were not saved."));
}

}  // namespace

namespace {

TEST_F(InstrumentsPage, TheTranspositionShowsItsSignAndTakesWhatIsTyped) {
    Open();
    QSpinBox* spin = Transpose(1);
    auto* edit = spin->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "0 st");
    spin->setValue(12);
    EXPECT_EQ(edit->text(), "+12 st");
    // The new number is typed over the whole text, sign and unit included, and Return commits it.
    // The last, +7, is what the row shows afterwards: C-5 raised by seven semitones is G-5.
    for (const auto& [typed, value] : std::vector<std::pair<QString, int>>{{"-5", -5}, {"+7", 7}}) {
        SCOPED_TRACE(typed.toStdString());
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, typed);
        QTest::keyClick(spin, Qt::Key_Return);
        EXPECT_EQ(spin->value(), value);
    }
    EXPECT_EQ(Cell(0, kNote), "C-4 plays G-5");
}

TEST_F(InstrumentsPage, TheRowsAreTheSamplesOfTheChannelsTheCartridgeTakes) {
    test_support::ModRecipe recipe = Song();
    recipe.mark = "6CHN";
    recipe.channels = 6;
    // Sample 4 gets its first note, on a channel beyond TIC-80's four. It earns a row while all
    // six channels are folded into four, and also when channel 5 is picked.
    recipe.cells.push_back({.pattern = 0, .row = 10, .channel = 5, .bytes = CellOf(428, 4)});
    test_support::WriteFile(m_folder / "six.mod", test_support::BuildMod(recipe));
    OpenModule(m_folder / "six.mod");
    ASSERT_EQ(Table()->rowCount(), 4) << "every channel folded into TIC-80's four";
    auto* chooser = Find<QComboBox>("export_channel1");
    // Setting the index from code does not emit activated, so the signal is sent by hand. The
    // chooser with number 1 feeds the second of the four channels, which is how channel 1 with the
    // noise drops out.
    chooser->setCurrentIndex(5);
    Q_EMIT chooser->activated(5);  // as a pick in its list does
    ASSERT_EQ(Table()->rowCount(), 3) << "channels 0, 5, 2, 3: channel 1's sample 3 is left out";
    EXPECT_EQ(Cell(0, kSample), "01 square");
    EXPECT_EQ(Cell(1, kSample), "02 saw");
    EXPECT_EQ(Cell(2, kSample), "04 unplayed");
    Find<QCheckBox>("export_fold")->click();
    EXPECT_EQ(Table()->rowCount(), 4);
}

TEST_F(InstrumentsPage, ASongThatCannotBeExportedHasNoRowsAndSaysWhy) {
    test_support::ModRecipe recipe = Song();
    // With length 0 the song plays no pattern, though the cells and samples are still in the file,
    // so the module opens and the export is what refuses it.
    recipe.songLength = 0;
    test_support::WriteFile(m_folder / "empty.mod", test_support::BuildMod(recipe));
    OpenModule(m_folder / "empty.mod");
    EXPECT_EQ(Table()->rowCount(), 0);
    EXPECT_TRUE(Text("instrument_status").contains("song length 0")) << Text("instrument_status").toStdString();
}

}  // namespace

namespace {

TEST_F(InstrumentsPage, ACancelledOpenKeepsTheModulesChoices) {
    Open();
    Kind(1)->setCurrentIndex(static_cast<int>(core::SoundKind::Off));
    Click("open_mod_btn", {test_support::CancelDialog()});
    ASSERT_EQ(Table()->rowCount(), 3);
    EXPECT_EQ(Kind(1)->currentIndex(), static_cast<int>(core::SoundKind::Off));
    EXPECT_TRUE(Find("save_choices_btn")->isEnabled());
    Click("instrument_play_cart_btn");
    // The table alone would show only that the widgets kept their state; the request shows that
    // the choices behind them were kept as well.
    const std::vector<SourceRequest> made = Made(1);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].instruments, (core::InstrumentChoices{{1, {.kind = core::SoundKind::Off}}}));

    // Another module's open starts from its own choices.
    test_support::WriteFile(m_folder / "other.mod", test_support::BuildMod(Song()));
    // The same song under another name, so sample 1 is back at found because the opening dropped
    // the earlier choice, not because the music differs.
    OpenModule(m_folder / "other.mod");
    EXPECT_EQ(Kind(1)->currentIndex(), static_cast<int>(core::SoundKind::Found));
}

}  // namespace
