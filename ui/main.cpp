#include "ui/error_report.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    VantrelApplication app(argc, argv);
    TForm1 form;
    form.show();
    return app.exec();
}
