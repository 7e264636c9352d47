// modal_driver.h: answers the modal dialogs and message boxes that a window action opens, as a
// user would: one step per dialog, in the order they appear.
#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

namespace test_support {

// How long a test waits, in milliseconds, for something it expects (a timer's tick, a dialog):
// long enough that a slow or busy machine only makes the test slower. Tests never wait for a
// fixed time.
constexpr int kPatience = 30000;

using ModalStep = std::function<void(QWidget* modal)>;

// Runs `action` (which opens modal dialogs and waits in them) while a timer answers each new
// modal widget with the next step. Fails the test when a dialog comes with no step left for it,
// when a step is left over, or when a dialog stays open longer than kPatience; such dialogs are closed so
// that the test run goes on.
void RunWithModals(const std::function<void()>& action, std::vector<ModalStep> steps);

// Steps.
ModalStep ChooseFile(const QString& path);           // types the path into a file dialog and presses Open
ModalStep CancelDialog();                            // presses Cancel
// A save dialog: notes the name it proposes, picks `filter` when given, types the path, presses Save.
ModalStep SaveAs(const QString& path, QString* proposed = nullptr, const QString& filter = {});
ModalStep PressYes(QStringList* texts = nullptr);    // a question: notes its text, presses Yes
ModalStep PressOk(QStringList* texts = nullptr);     // a message box: notes its text, presses OK
ModalStep ContinueAfterError(QStringList* texts = nullptr);  // the error report: notes, presses Continue

}  // namespace test_support
