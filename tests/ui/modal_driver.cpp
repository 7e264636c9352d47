/*
 * Drives modal dialogs from inside their own nested event loops: the action blocks in each dialog
 * while a short-interval timer finds the active modal widget and hands it to the next step. The
 * step factories return closures that look up the dialog's child widgets, fill them in and press a
 * button, which ends the nested loop and lets the action continue. Steps are used strictly in list
 * order, and a step that fails an assertion returns early, leaving its dialog for the timer to
 * close.
 */
#include "ui/modal_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace test_support {

void RunWithModals(const std::function<void()>& action, std::vector<ModalStep> steps) {
    std::size_t next = 0;
    // A QPointer turns null when its widget is destroyed, so a later dialog allocated at the same
    // address still counts as new. Just the last answered widget is kept: an outer dialog that
    // becomes active again after an inner one closes takes another step.
    QPointer<QWidget> answered;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        // A step has already run for this dialog, so it gets time to close rather than a second
        // step.
        if (modal == answered) {
            if (clock.elapsed() > kPatience) {
                ADD_FAILURE() << "a step left its dialog open: " << modal->metaObject()->className();
                modal->close();
            }
            return;
        }
        answered = modal;
        clock.restart();
        // The index advances before the call, so a step counts as used even when its assertions
        // fail.
        if (next < steps.size()) return steps[next++](modal);
        ADD_FAILURE() << "an unexpected dialog: " << modal->metaObject()->className() << " "
                      << modal->windowTitle().toStdString();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) ADD_FAILURE() << box->text().toStdString();
        modal->close();
    });
    poll.start();
    action();
    poll.stop();
    // With two steps and a single dialog, this compares 1 with 2 and fails.
    EXPECT_EQ(next, steps.size()) << "dialogs that never came";
}

ModalStep ChooseFile(const QString& path) {
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << "expected a file dialog";
        // These are the object names inside Qt's own widget-based file dialog; a native dialog has
        // no such children, and the assertion below would fail.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_TRUE(name && buttons);
        // The text goes in before the button is checked, because QFileDialog enables or disables
        // Open according to the typed name.
        name->setText(path);
        QPushButton* open = buttons->button(QDialogButtonBox::Open);
        ASSERT_TRUE(open && open->isEnabled()) << "Open is not offered for " << path.toStdString();
        open->click();
    };
}

ModalStep SaveAs(const QString& path, QString* proposed, const QString& filter) {
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << "expected a file dialog";
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_TRUE(name && buttons);
        // Read before the filter and the path are set, since either can change the text. The
        // caller's string must outlive the dialog.
        if (proposed) *proposed = name->text();
        if (!filter.isEmpty()) {
            auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(filters, nullptr);
            const int index = filters->findText(filter);
            ASSERT_GE(index, 0) << "no filter " << filter.toStdString();
            // What a pick in the list sends.
            filters->setCurrentIndex(index);
            // setCurrentIndex does not emit these two signals; Qt sends them just for a user's
            // choice, and the dialog applies a filter on them. It may then rewrite the name's
            // suffix, which is why the path is typed afterwards.
            Q_EMIT filters->activated(index);
            Q_EMIT filters->textActivated(filter);
        }
        name->setText(path);
        QPushButton* save = buttons->button(QDialogButtonBox::Save);
        ASSERT_TRUE(save && save->isEnabled()) << "Save is not offered for " << path.toStdString();
        // Pressed from the event loop: Save may open Qt's question, which the next step answers.
        QTimer::singleShot(0, save, &QPushButton::click);
    };
}

ModalStep PressYes(QStringList* texts) {
    return [texts](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a question";
        if (texts) texts->push_back(box->text());
        box->button(QMessageBox::Yes)->click();
    };
}

ModalStep CancelDialog() {
    return [](QWidget* modal) {
        auto* buttons = modal->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        buttons->button(QDialogButtonBox::Cancel)->click();
    };
}

ModalStep PressOk(QStringList* texts) {
    return [texts](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a message box";
        // A wrong title is recorded without leaving the step, so the box still gets closed.
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Vantrel"));
        if (texts) texts->append(box->text());
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr) << "a message box without OK: " << box->text().toStdString();
        ok->click();
    };
}

ModalStep ContinueAfterError(QStringList* texts) {
    return [texts](QWidget* modal) {
        ASSERT_EQ(modal->objectName(), QStringLiteral("ErrorReport")) << "expected the error report";
        auto* box = qobject_cast<QMessageBox*>(modal);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Vantrel"));
        if (texts) texts->append(box->text());
        box->findChild<QPushButton*>(QStringLiteral("ContinueButton"))->click();
    };
}

}  // namespace test_support
