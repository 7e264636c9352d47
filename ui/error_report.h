// error_report.h: what the user sees when an error escapes an event handler.
#pragma once
#include <QApplication>
#include <QString>

// Shows a modal box titled "Vantrel" with the error's message. "Continue" returns to the
// window, which keeps every change made before the error; "End Program" ends the process at once.
void ShowErrorReport(const QString& message);

// The application: titled "Vantrel", and any exception that escapes an event goes to the
// error report instead of ending the program.
class VantrelApplication : public QApplication {
public:
    VantrelApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
