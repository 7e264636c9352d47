// The window tests run with the real QApplication of the program, headless unless told otherwise.
#include <gtest/gtest.h>

#include "ui/error_report.h"

namespace {

// The offscreen platform warns about window hints it cannot pass on; everything else is shown.
QtMessageHandler standardHandler = nullptr;

void QuietOffscreenHints(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    standardHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    standardHandler = qInstallMessageHandler(QuietOffscreenHints);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    VantrelApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
