#include "ui/error_report.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    VantrelApplication app(argc, argv);
    TForm1 form;
    form.show();
    // A file handed over by the desktop (an "Open with Vantrel") opens as if dropped on the window.
    const QStringList files = app.arguments().mid(1);
    if (!files.isEmpty()) form.OpenFilesLater(files);
    return app.exec();
}
