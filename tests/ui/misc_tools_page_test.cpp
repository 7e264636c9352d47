/*
 * Covers the three tools of the page: the 16-colour palette, the random waveform and the table of
 * lit pixels taken from a picture. The palette tests hold the text line and the swatches against
 * each other, as both must show the same colours. The waveform tests often stop Timer1 and call
 * its handler themselves, so they know how many waves were drawn. The picture tests write PNG
 * files, pick them through the dialog and read the table back. Failed or cancelled actions must
 * leave the earlier state whole.
 */
#include <QAbstractItemView>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QtEndian>
#include <sys/stat.h>

#include "core/palette/palette_line.h"
#include "core/palette/preset_palettes.h"
#include "core/random.h"
#include "core/tools/random_wave.h"
#include "ui/picture_text_view.h"
#include "ui/widgets.h"
#include "ui/window_fixture.h"

using test_support::CancelDialog;
using test_support::ChooseFile;
using test_support::ContinueAfterError;
using test_support::kPatience;
using test_support::PressOk;
using test_support::WindowTest;

namespace {

class MiscTools : public WindowTest {
protected:
    QComboBox* Combo() const { return Find<QComboBox>("ComboBox1"); }

    // Picks a preset from the open list with the mouse.
    void Pick(int index) {
        // A mouse click makes the combo emit activated(), which setCurrentIndex() would not do.
        // The entry is scrolled into view first, because the click goes to its place in the
        // visible part of the list.
        Combo()->showPopup();
        QAbstractItemView* list = Combo()->view();
        const QModelIndex item = list->model()->index(index, 0);
        list->scrollTo(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(Combo()->currentIndex(), index);
    }

    QColor Fill(int swatch) const { return Find<Swatch>(QStringLiteral("c%1").arg(swatch))->fill(); }
    QColor Shown(int swatch) const {
        // Reads the painted pixel in the middle, whereas Fill() reads the stored colour, so a
        // swatch that is not repainted shows up here.
        QWidget* shape = Find(QStringLiteral("c%1").arg(swatch));
        return shape->grab().toImage().pixelColor(shape->width() / 2, shape->height() / 2);
    }
    std::vector<QColor> Fills() const {
        std::vector<QColor> fills;
        for (int i = 0; i < 16; ++i) fills.push_back(Fill(i));
        return fills;
    }

    // The colours a palette line stands for.
    static std::vector<QColor> ColoursOf(const QString& line) {
        std::vector<QColor> colours;
        // Colour k takes the digits from 6k on: colour 1 is digits 6 to 11, and colour 15 ends the
        // line at 95.
        for (int k = 0; k < 16; ++k) colours.push_back(QColor(QStringLiteral("#") + line.mid(6 * k, 6)));
        return colours;
    }

    QString PicturePath(const QImage& picture, const char* name) {
        const QString path = QString::fromStdString((m_folder / name).string());
        // The format is given, so the file is a PNG whatever its name. EXPECT is needed because
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    }

    std::string Table() const { return Find<PictureTextView>("picture_Memo")->text(); }
};

const QRegularExpression kPaletteLine(QStringLiteral("^[0-9a-f]{96}$"));

}  // namespace

// ---- Palette --------------------------------------------------------------------------------

TEST_F(MiscTools, EveryPresetFillsTheLineAndTheSwatches) {
    for (int index = 0; index < 28; ++index) {
        const auto& preset = core::PresetPaletteTable[index];
        SCOPED_TRACE(std::string(preset.name));
        EXPECT_EQ(Combo()->itemText(index).toStdString(), preset.name);
        Pick(index);
        // Some presets are written in upper case, while the edit shows lower case.
        const QString line = QString::fromLatin1(preset.line.data(), 96).toLower();
        EXPECT_EQ(Text("paledit"), line);
        EXPECT_EQ(Fills(), ColoursOf(line));
    }
}

TEST_F(MiscTools, SwatchesShowTheExactColours) {
    Pick(0);  // DB16
    EXPECT_EQ(Shown(0), QColor(20, 12, 28));
    EXPECT_EQ(Shown(1), QColor(68, 36, 52));
    EXPECT_EQ(Shown(15), QColor(222, 238, 214));
    Pick(18);  // MATTEL AQUARIUS, written in upper case
    EXPECT_TRUE(Text("paledit").startsWith("000000c4001b"));
    EXPECT_EQ(Shown(1), QColor(196, 0, 27));
    EXPECT_EQ(Shown(15), QColor(0, 0, 0));
    Pick(27);  // BLACK TO BLUE
    // Steps of 17 reach exactly 255 at the last swatch, as 15 times 17 is 255.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Shown(i), QColor(0, 0, 17 * i)) << i;
}

TEST_F(MiscTools, TypingIntoThePresetListChangesNothing) {
    Combo()->lineEdit()->setFocus();
    Combo()->lineEdit()->selectAll();
    // The typed text is the name of preset 0. Neither Return nor the loss of focus may take it as
    // a choice, so the index has to stay at -1.
    QTest::keyClicks(Combo()->lineEdit(), "DB16");
    QTest::keyClick(Combo()->lineEdit(), Qt::Key_Return);
    Find("Pal_genbtn")->setFocus();
    EXPECT_EQ(Text("paledit"), "");
    EXPECT_EQ(Fill(1), QColor(Qt::white));
    EXPECT_EQ(Combo()->currentIndex(), -1);
}

TEST_F(MiscTools, GenerateDrawsAWholeRandomPalette) {
    Pick(3);
    Click("Pal_genbtn");
    const QString line = Text("paledit");
    EXPECT_TRUE(kPaletteLine.match(line).hasMatch()) << line.toStdString();
    EXPECT_EQ(Fills(), ColoursOf(line));
    // The list goes on naming the last preset picked, although the colours are now random.
    EXPECT_EQ(Combo()->currentText(), "EDG16");
    EXPECT_EQ(Combo()->currentIndex(), 3);
}

TEST_F(MiscTools, InvertWithoutAPaletteSaysSo) {
    const auto before = Fills();
    QStringList messages;
    Click("Pal_reversebtn", {PressOk(&messages)});
    EXPECT_EQ(messages, QStringList{"Palette is Missing !!!"});
    EXPECT_EQ(Text("paledit"), "");
    EXPECT_EQ(Fills(), before);
    EXPECT_EQ(Combo()->currentText(), "Select Palette");
}

TEST_F(MiscTools, InvertReversesTheColoursAndTwiceGivesThemBack) {
    Pick(0);
    const QString db16 = Text("paledit");
    Click("Pal_reversebtn");
    // Whole colours change places, not digits: the last colour, deeed6, comes first unchanged.
    // Reversing the characters would have given 6deeed.
    EXPECT_TRUE(Text("paledit").startsWith("deeed6"));
    EXPECT_TRUE(Text("paledit").endsWith("140c1c"));
    EXPECT_EQ(Fill(0), QColor(222, 238, 214));
    EXPECT_EQ(Fill(15), QColor(20, 12, 28));
    Click("Pal_reversebtn");
    EXPECT_EQ(Text("paledit"), db16);
    EXPECT_EQ(Fills(), ColoursOf(db16));
    EXPECT_EQ(Combo()->currentText(), "DB16");
}

// ---- Waveform -------------------------------------------------------------------------------

TEST_F(MiscTools, StartDrawsWaveformsUntilStop) {
    Click("BitBtn1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Text("rndedit").isEmpty(); }, kPatience));
    const QString first = Text("rndedit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text("rndedit") != first; }, kPatience));  // and goes on drawing new ones
    const QString digits = Text("rndedit");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(digits).hasMatch()) << digits.toStdString();
    // No events are handled between the two readings, so both edits still show the same waveform.
    EXPECT_EQ(Text("luaedit"), "-- 000:" + digits);

    Click("rndbtn");
    EXPECT_FALSE(Find<QTimer>("Timer1")->isActive());
    // Nothing more is drawn once stopped: the events already queued are handled, and the line stays.
    const QString last = Text("luaedit");
    QCoreApplication::processEvents();
    EXPECT_EQ(Text("luaedit"), last);
    // Seven characters of prefix and 32 digits.
    EXPECT_EQ(Text("luaedit").size(), 39);
}

TEST_F(MiscTools, StopBeforeStartAndStartTwice) {
    Click("rndbtn");
    auto* timer = Find<QTimer>("Timer1");
    EXPECT_FALSE(timer->isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(Text("rndedit"), "");
    Click("BitBtn1");
    Click("BitBtn1");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5);
    Click("rndbtn");
    EXPECT_FALSE(timer->isActive());
}

namespace {

// The waveforms MakeRandomWave() may have drawn between two readings of the millisecond clock.
QStringList WavesSeededBetween(std::uint32_t first, std::uint32_t last) {
    QStringList waves;
    // Both ends are included. Testing for inequality keeps the loop right when the 32-bit clock
    // wraps: from 0xFFFFFFFF to 0 it tries both values, where a "less than" test would try none.
    for (std::uint32_t tick = first; tick != last + 1; ++tick) {
        core::Random random;
        random.Seed(tick);
        waves << QString::fromStdString(core::MakeRandomWave(random));
    }
    return waves;
}

}  // namespace

// The edits take a new waveform at most once a frame, but Stop shows the last one drawn.
TEST_F(MiscTools, StopShowsTheLastWaveformDrawn) {
    Click("BitBtn1");
    Find<QTimer>("Timer1")->stop();  // the test draws the waveforms itself
    m_form->Timer1Timer();
    const std::uint32_t drawnAt = core::MillisecondTicks();
    // The clock value is the seed, so two draws in the same millisecond give the same waveform.
    // Without the wait, an edit still showing the first draw could pass for the second.
    while (core::MillisecondTicks() == drawnAt) {}  // the next draw has a seed of its own
    const std::uint32_t before = core::MillisecondTicks();
    m_form->Timer1Timer();
    const std::uint32_t after = core::MillisecondTicks();
    Click("rndbtn");
    // The exact seed is unknown, but it lies between the two readings around the call, so one of
    // these few waveforms must be the one shown.
    EXPECT_TRUE(WavesSeededBetween(before, after).contains(Text("rndedit"))) << Text("rndedit").toStdString();
    EXPECT_EQ(Text("luaedit"), "-- 000:" + Text("rndedit"));
}

// The waveform edits repaint over group boxes that copy pictures of themselves.
TEST_F(MiscTools, WaveformsLeaveNothingBehind) {
    Find<QTabWidget>("PageControl1")->setCurrentWidget(Find("TabSheet1"));
    // The banner would otherwise move on its own while the two pictures are taken.
    Find<QTimer>("Timer2")->stop();
    QWidget* group = Find("GroupBox2");
    const QRect area(group->mapTo(m_form.get(), QPoint(0, 0)), group->size());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Click("BitBtn1");
        Find<QTimer>("Timer1")->stop();  // the test draws the waveforms itself
        m_form->Timer1Timer();
        Click("rndbtn");
        for (int step = 0; step < 3; ++step) QCoreApplication::processEvents();  // paints, takes the pictures
        EXPECT_EQ(OnScreen(area), FreshlyPainted(area));
    }
}

TEST_F(MiscTools, TypedWaveTextIsLowerCaseAndStaysWhileStopped) {
    auto* lua = Find<QLineEdit>("luaedit");
    lua->setFocus();
    QTest::keyClicks(lua, "-- 001:ABC");
    EXPECT_EQ(Text("luaedit"), "-- 001:abc");
    m_form->Timer1Timer();
    // The next draw writes the whole line anew, so the typed 001 gives way to 000.
    EXPECT_EQ(Text("luaedit"), "-- 000:" + Text("rndedit"));
}

// ---- Picture data ---------------------------------------------------------------------------

namespace {

QImage ThreeByTwo() {
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // Scanned row by row, these give 0,0 then 2,0 then 1,1, the order expected in the tables
    // below.
    for (const QPoint lit : {QPoint(0, 0), QPoint(2, 0), QPoint(1, 1)}) picture.setPixelColor(lit, Qt::white);
    return picture;
}

}  // namespace

TEST_F(MiscTools, StartUpPictureGivesItsLightPixels) {
    Click("get_data_btn");
    const std::string table = Table();
    EXPECT_EQ(table.rfind("data = {", 0), 0u);
    // 854 lit pixels give 1708 numbers, with a comma between each two: 1707.
    EXPECT_EQ(std::count(table.begin(), table.end(), ','), 2 * 854 - 1);
}

TEST_F(MiscTools, GetDatasHalvesOnceWhenAsked) {
    Click("open_picDialog", {ChooseFile(PicturePath(ThreeByTwo(), "three.png"))});
    auto* divider = Find<QRadioButton>("divider_Btn");
    divider->click();
    divider->click();  // a click never clears it
    EXPECT_TRUE(divider->isChecked());
    Click("get_data_btn");
    // Whole-number halves: 2,0 becomes 1,0 and 1,1 becomes 0,0, so the first point appears twice;
    // duplicates are kept. Taking the data also clears the option, and the second click gives full
    // coordinates.
    EXPECT_EQ(Table(), "data = {0,0,1,0,0,0}");
    EXPECT_FALSE(divider->isChecked());
    Click("get_data_btn");
    EXPECT_EQ(Table(), "data = {0,0,2,0,1,1}");
}

TEST_F(MiscTools, PictureIsShownStretchedAndReadAtItsOwnSize) {
    QImage white(2, 2, QImage::Format_RGB32);
    white.fill(Qt::white);
    Click("open_picDialog", {ChooseFile(PicturePath(white, "white.data"))});  // any name: read as PNG
    EXPECT_EQ(Find<QLabel>("Image1")->pixmap().size(), QSize(2, 2));
    EXPECT_TRUE(Find<QLabel>("Image1")->hasScaledContents());
    Click("get_data_btn");
    EXPECT_EQ(Table(), "data = {0,0,1,0,0,1,1,1}");
}

TEST_F(MiscTools, CancellingThePictureDialogChangesNothing) {
    Find<QRadioButton>("divider_Btn")->click();
    Click("get_data_btn");
    // Taking the data has just cleared the option, so it is set again to see whether it survives
    // the cancelled dialog.
    Find<QRadioButton>("divider_Btn")->click();
    const std::string table = Table();
    Click("open_picDialog", {CancelDialog()});
    EXPECT_EQ(Find<QLabel>("Image1")->pixmap().size(), QSize(162, 93));
    EXPECT_EQ(Table(), table);
    EXPECT_TRUE(Find<QRadioButton>("divider_Btn")->isChecked());
}

namespace {

// Builds one PNG chunk: the data length in four big-endian bytes, the four-letter type, the data
// and a CRC. The length counts the data alone, while the CRC covers type and data.
QByteArray PngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : body) {
        // Without the cast a byte from 0x80 up could be sign-extended and would spoil the upper 24
        // bits.
        crc ^= static_cast<quint8>(byte);
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied only when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(crc ^ 0xFFFFFFFFu, tail.data());
    return chunk + body + tail;
}

// A PNG header that claims a picture far too large to decode, with almost no data behind it.
QByteArray DecompressionBomb() {
    // Width and height take the first eight bytes; the last three stay 0 for compression, filter
    // and interlace. At three bytes a pixel the claimed picture needs 30 GB, while the data behind
    // it unpacks to 1000 bytes.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(100000, header.data());
    qToBigEndian<quint32>(100000, header.data() + 4);
    header[8] = 8;  // bits per channel
    header[9] = 2;  // RGB
    // qCompress() puts a four-byte length before the zlib stream. IDAT takes the bare stream, so
    // those four bytes are cut off.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
           PngChunk("IDAT", qCompress(QByteArray(1000, '\0')).mid(4)) + PngChunk("IEND", {});
}

}  // namespace

TEST_F(MiscTools, UnreadablePicturesAreReportedAndChangeNothing) {
    Click("open_picDialog", {ChooseFile(PicturePath(ThreeByTwo(), "three.png"))});
    Find<QRadioButton>("divider_Btn")->click();
    // A text that no picture here would give, so any new table made by a failed load is noticed.
    Find<PictureTextView>("picture_Memo")->setText("data = {}");

    QByteArray valid;
    QBuffer buffer(&valid);
    buffer.open(QIODevice::WriteOnly);
    QImage(64, 64, QImage::Format_RGB32).save(&buffer, "PNG");
    const struct { const char* name; QByteArray bytes; } cases[] = {
        {"text.png", "not a picture at all"},
        {"empty.png", {}},
        {"truncated.png", valid.left(valid.size() / 2)},
        {"bomb.png", DecompressionBomb()},
        {"pipe.png", {}},  // made a named pipe below: reading it would never end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(QString::fromStdString((m_folder / c.name).string()));
        // The pipe is only created, not opened: opening it for writing would wait for a reader
        // that is not there.
        if (std::string(c.name) == "pipe.png") {
            ASSERT_EQ(::mkfifo(QFile::encodeName(file.fileName()).constData(), 0600), 0);
        } else {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
            file.close();
        }
        QStringList reports;
        Click("open_picDialog", {ChooseFile(file.fileName()), ContinueAfterError(&reports)});
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].contains(c.name)) << reports[0].toStdString();
        EXPECT_EQ(Find<QLabel>("Image1")->pixmap().size(), QSize(3, 2));
        EXPECT_EQ(Table(), "data = {}");
        EXPECT_TRUE(Find<QRadioButton>("divider_Btn")->isChecked());
    }
}

TEST_F(MiscTools, WholeTableCanBeSelectedAndCopied) {
    // All 240 times 136 pixels are lit, 32640 pairs on a single line. The end at 239,135 shows
    // that the copy was not cut short.
    QImage lit(240, 136, QImage::Format_RGB32);
    lit.fill(Qt::white);
    Click("open_picDialog", {ChooseFile(PicturePath(lit, "screen.png"))});
    Click("get_data_btn");
    auto* view = Find<PictureTextView>("picture_Memo");
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied.size(), static_cast<qsizetype>(Table().size()));
    EXPECT_EQ(copied.toStdString(), Table());
    EXPECT_FALSE(copied.contains('\n'));
    EXPECT_TRUE(copied.endsWith("239,135}"));
}
