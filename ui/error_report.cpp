/*
 * Puts errors in front of the user in a modal box and lets them go on or end the process; notify
 * brings in the exceptions that escape an event.
 */
#include "ui/error_report.h"

#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <exception>

void ShowErrorReport(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vantrel"), message);
    box.setObjectName(QStringLiteral("ErrorReport"));
    QPushButton* goOn = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton* end = box.addButton(QStringLiteral("End Program"), QMessageBox::DestructiveRole);
    goOn->setObjectName(QStringLiteral("ContinueButton"));
    end->setObjectName(QStringLiteral("EndProgramButton"));
    box.setDefaultButton(goOn);
    // Escape counts as Continue, so only a click on the other button ends the program.
    box.setEscapeButton(goOn);
    box.exec();
    // _Exit runs no destructors or exit handlers, so nothing is saved on the way out.
    if (box.clickedButton() == end) std::_Exit(EXIT_FAILURE);
}

VantrelApplication::VantrelApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Vantrel"));
    setApplicationDisplayName(QStringLiteral("Vantrel"));
}

bool VantrelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorReport(QString::fromUtf8(error.what()));
        return false;
    }
}
