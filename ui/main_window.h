// main_window.h: the program's one window, with its three pages and every handler.
#pragma once
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/failure.h"
#include "core/cart/module_file.h"
#include "core/module/module_image.h"
#include "core/convert/tic_row.h"
#include "core/module/octave_shift.h"
#include "core/palette/palette_line.h"
#include "core/tools/sample_wave.h"
#include "core/cart/instrument_choices.h"
#include "core/cart/instrument_report.h"
#include "ui/instruments_page.h"
#include "ui/song_player.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;
class QTimer;
class CheckOnlyRadioButton;
class LowerCaseEdit;
class PictureTextView;
class Swatch;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The window's own handlers.
    void FormCreate();
    void Timer2Timer();
    void debug_CheckBoxClick();

    // Converter page.
    void open_mod_btnClick();
    void Pattern_SpinChange();
    void Ch0_octup_btnClick() { ShiftChannel(0, core::Direction::Up); }
    void Ch0_octdw_btnClick() { ShiftChannel(0, core::Direction::Down); }
    void Ch1_octup_btnClick() { ShiftChannel(1, core::Direction::Up); }
    void Ch1_octdw_btnClick() { ShiftChannel(1, core::Direction::Down); }
    void Ch2_octup_btnClick() { ShiftChannel(2, core::Direction::Up); }
    void Ch2_octdw_btnClick() { ShiftChannel(2, core::Direction::Down); }
    void Ch3_octup_btnClick() { ShiftChannel(3, core::Direction::Up); }
    void Ch3_octdw_btnClick() { ShiftChannel(3, core::Direction::Down); }
    void Convert_btnClick();
    void export_cart_btnClick();
    void play_mod_btnClick() { PlaySong(PlayKind::Module); }
    void play_cart_btnClick() { PlaySong(PlayKind::Cartridge); }
    void stop_play_btnClick();
    void loop_checkClick();
    void export_channelChange();
    void play_timerTimer();
    void song_playerFinished(const QString& why);

    // Instruments page.
    void save_choices_btnClick();

    // Misc Tools page.
    void ComboBox1Select();
    void ComboBox1Change() {}  // the palette follows picks alone, not typed text
    void Pal_genbtnClick();
    void Pal_reversebtnClick();
    void BitBtn1Click();
    void rndbtnClick();
    void Timer1Timer();
    void open_picDialogClick();
    void get_data_btnClick();
    void sample_wave_comboSelect();

    // What a pick in the file dialogs does, for any other way of choosing a file. A picture that
    // is read shows the Misc Tools page.
    void LoadModuleFile(const QString& path);
    void LoadPictureFile(const QString& path);

    // Opens files dropped on the window or named on the command line: one module, picture or
    // palette file; anything else gets a message saying what the window takes. OpenFilesLater
    // does it from the event loop, with errors going to the error report.
    void OpenFiles(const QStringList& paths);
    void OpenFilesLater(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Builders (builders.cpp).
    void BuildWindow();
    QWidget* BuildMiscToolsPage();
    void BuildPaletteGroup(QWidget* parent);
    void BuildWaveGroup(QWidget* parent);
    void BuildPictureTools(QWidget* parent);
    QWidget* BuildConverterPage();
    void BuildBanner(QWidget* page, QRect insideBorder);
    void BuildModuleHeader(QWidget* panel);
    void BuildChannelColumns(QWidget* panel);
    void BuildTrackMemos(QWidget* panel);
    void BuildDebugBox(QWidget* panel);
    void BuildPlayRow(QWidget* panel);
    void Wire();
    QWidget* BuildInstrumentsPage();  // instruments_page.cpp, with the page's handlers
    void WireInstruments();
    void ClearInstruments();
    void OfferInstruments();
    void ShowInstruments();
    InstrumentRow BuildInstrumentRow(int index);
    void ShowInstrumentRow(const InstrumentRow& row);
    void InstrumentChoiceChange(int sampleNumber);

    std::function<void()> Guarded(void (TForm1::*handler)());
    static void RunGuarded(const std::function<void()>& work);
    void ClearModuleView();
    void ReadModuleFile(const QString& path);
    void LoadPaletteFile(const QString& path);
    void ShowMessage(const QString& text);
    void ShowFailure(const core::Failure& failure);
    void ShiftChannel(int channel, core::Direction direction);
    void ShowPattern(int patternNumber);
    void ApplyPalette();
    void ShowRowValues(const core::RowValues& values);
    void ShowPicture(const QImage& picture);
    void ShowWave();
    void NoteLoadedModule(const QString& path);
    void ShowOtherModule(const QString& path, core::ModuleFile module);
    int ModuleChannels() const;  // of the module opened
    QString ChooseCartridgeFile();
    void OfferChannels(int moduleChannels);
    core::CartChannels ChosenChannels() const;  // core::kEveryChannel when folded
    core::CartChannels BoxChannels() const;     // the four the boxes name
    std::optional<QString> ChannelsRefusal(const core::CartChannels& channels) const;  // why they cannot be used
    void PlaySong(PlayKind kind);
    void ShowPlayState();
    void ShowPlayPosition(PlayPosition at);

    // Window-wide.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QLabel* verstxt = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    float m_bannerPhase = 0.0f;

    // Misc Tools: palette.
    QGroupBox* GroupBox3 = nullptr;
    std::array<Swatch*, core::kPaletteColours> m_swatches{};
    LowerCaseEdit* paledit = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Pal_genbtn = nullptr;
    QPushButton* Pal_reversebtn = nullptr;

    // Misc Tools: waveform.
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label1 = nullptr;
    LowerCaseEdit* rndedit = nullptr;
    LowerCaseEdit* luaedit = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* rndbtn = nullptr;
    QPushButton* rndcpybtn = nullptr;
    static constexpr int kFrameMilliseconds = 16;  // a frame of a 60 Hz screen
    std::optional<std::string> m_unshownWave;      // drawn since the edits were last written
    QElapsedTimer m_waveShown;                     // since the edits were last written
    QComboBox* sample_wave_combo = nullptr;        // the loaded module's samples as waves
    std::vector<core::SampleWaveChoice> m_sampleWaves;

    // Misc Tools: picture data.
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Image1 = nullptr;
    QImage m_picture;
    PictureTextView* picture_Memo = nullptr;
    QPushButton* get_data_btn = nullptr;
    CheckOnlyRadioButton* divider_Btn = nullptr;
    QPushButton* open_picDialog = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;

    // Converter: module and pattern view.
    QWidget* Panel1 = nullptr;
    QLabel* title = nullptr;
    QLabel* title1 = nullptr;
    QPushButton* open_mod_btn = nullptr;
    QLineEdit* Mod_title_lbl = nullptr;
    QLineEdit* Mod_len_lbl = nullptr;
    QLineEdit* Mod_type_lbl = nullptr;
    QTableWidget* pattable_grid = nullptr;
    std::array<QPlainTextEdit*, 4> m_channelMemos{};
    std::array<QPushButton*, 4> m_octaveUpButtons{};
    std::array<QPushButton*, 4> m_octaveDownButtons{};
    std::array<QLabel*, 4> m_octaveLabels{};
    std::array<int, 4> m_octaveCounters{};
    QSpinBox* Pattern_Spin = nullptr;
    std::unique_ptr<core::ModuleImage> m_image;
    std::shared_ptr<const core::ModuleFile> m_otherModule;  // the XM, S3M or IT opened; null for a MOD (in m_image)

    // Converter: tracks and debug box.
    std::array<QPlainTextEdit*, 4> m_trackMemos{};
    QLabel* Label2 = nullptr;
    QCheckBox* debug_CheckBox = nullptr;
    QGroupBox* DebugBox = nullptr;
    std::array<QLineEdit*, 8> m_debugFields{};
    QPushButton* Convert_btn = nullptr;

    // Converter: the song export (cart_export.cpp).
    QPushButton* export_cart_btn = nullptr;
    bool m_moduleLoaded = false;  // the last module file opened was read whole
    QString m_modulePath;
    QWidget* export_channels = nullptr;  // the channel chooser, for modules of more than 4 channels
    std::array<QComboBox*, 4> m_channelChoosers{};
    QCheckBox* export_fold = nullptr;  // every channel folded into four, the default for more than four

    // Converter: listening (playback.cpp).
    QPushButton* play_mod_btn = nullptr;
    QPushButton* play_cart_btn = nullptr;
    QPushButton* stop_play_btn = nullptr;
    QCheckBox* loop_check = nullptr;   // a song that ends goes on at its loop
    QTimer* play_timer = nullptr;      // runs only while a song plays
    SongPlayer* song_player = nullptr;
    std::optional<PlayPosition> m_shownPosition;

    // Instruments: the samples the song plays and the musician's choices (instruments_page.cpp).
    QWidget* TabSheet3 = nullptr;
    QTableWidget* instrument_table = nullptr;
    QLabel* instrument_status = nullptr;
    QPushButton* instrument_play_cart_btn = nullptr;
    QPushButton* instrument_stop_btn = nullptr;
    QPushButton* save_choices_btn = nullptr;
    std::vector<core::SongSample> m_songSamples;
    std::vector<InstrumentRow> m_instrumentRows;
    core::InstrumentChoices m_choices;
};
