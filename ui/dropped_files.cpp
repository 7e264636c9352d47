// Files dropped on the window, or named on the command line.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTabWidget>
#include <QTimer>

#include "core/file_kinds.h"
#include "core/palette/palette_files.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/widgets.h"

namespace {

const QString kWhatTheWindowTakes = QStringLiteral(
    "Vantrel opens one file at a time: a module (.mod, .stk, .xm, .s3m, .it), a PNG picture (.png) "
    "or a palette (.hex, .gpl, .pal).");

// Null data and links that are not local files give an empty list, which both drag handlers treat
// as nothing to open.
QStringList LocalFiles(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

// A drag that carries no local file, a web link for example, is left unaccepted, so no drop of it
// is offered here.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    OpenFilesLater(paths);
}

// The lambda holds its own copy of the list, because the event's data is gone by the time the
// timer fires. RunGuarded reports an exception from the opening.
void TForm1::OpenFilesLater(const QStringList& paths) {
    // The program the files were dragged from waits until the drop returns: open them after it.
    QTimer::singleShot(0, this, [this, paths] { RunGuarded([this, paths] { OpenFiles(paths); }); });
}

// Exactly one file is opened: with two, neither is, and the message says what the window takes.
void TForm1::OpenFiles(const QStringList& paths) {
    if (paths.size() != 1) return ShowMessage(kWhatTheWindowTakes);
    const QString& path = paths.constFirst();
    switch (core::KindOfFile(QFile::encodeName(path).toStdString())) {
    case core::FileKind::Module:
        PageControl1->setCurrentWidget(TabSheet2);
        return LoadModuleFile(path);
    case core::FileKind::Picture:
        return LoadPictureFile(path);
    case core::FileKind::Palette:
        return LoadPaletteFile(path);
    case core::FileKind::Other:
        return ShowMessage(kWhatTheWindowTakes);
    }
}

void TForm1::LoadPaletteFile(const QString& path) {
    const std::string file = QFile::encodeName(path).toStdString();
    // The format is dereferenced unchecked, so call this only with a name PaletteFormatOfName
    // knows; OpenFiles comes here only for FileKind::Palette.
    const core::PaletteFileReading reading = core::ReadPaletteFile(file, *core::PaletteFormatOfName(file));
    if (reading.failure)
        return ShowMessage(QStringLiteral("\"%1\" is not a palette Vantrel can read: %2.")
                               .arg(QFileInfo(path).fileName(), ToQt(reading.failure->message)));
    // ApplyPalette reads the line back from paledit, so the text has to be set first. A file that
    // failed to read has returned above and leaves the old palette in place.
    paledit->setText(ToQt(reading.line));
    ApplyPalette();
    PageControl1->setCurrentWidget(TabSheet1);
}
