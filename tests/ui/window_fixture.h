// window_fixture.h: a fresh main window per test, and ways to reach its controls by name.
#pragma once
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "support/mod_builder.h"
#include "ui/main_window.h"
#include "ui/modal_driver.h"

namespace test_support {

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : m_form(std::make_unique<TForm1>()) { m_form->show(); }

    // A fresh window in place of the one the test began with.
    void ReplaceWindow() {
        m_form = std::make_unique<TForm1>();
        m_form->show();
    }

    template <typename Widget = QWidget>
    Widget* Find(const QString& name) const {
        auto* widget = m_form->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << "no control " << name.toStdString();
        return widget;
    }

    QString Text(const QString& name) const {
        QWidget* widget = Find(name);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
        ADD_FAILURE() << name.toStdString() << " has no text";
        return {};
    }

    void Click(const QString& button) { Find<QPushButton>(button)->click(); }

    // Presses a button that opens dialogs, answering them with `steps`.
    void Click(const QString& button, std::vector<ModalStep> steps) {
        RunWithModals([&] { Click(button); }, std::move(steps));
    }

    // Opens a module file through "Open Protracker Module", noting the messages shown.
    QStringList OpenModule(const std::filesystem::path& path, int messages = 1) {
        QStringList texts;
        std::vector<ModalStep> steps = {ChooseFile(QString::fromStdString(path.string()))};
        for (int i = 0; i < messages; ++i) steps.push_back(PressOk(&texts));
        Click(QStringLiteral("open_mod_btn"), steps);
        return texts;
    }

    QStringList OpenModule(const ModRecipe& recipe, const std::string& name = "song.mod") {
        WriteFile(m_folder / name, BuildMod(recipe));
        return OpenModule(m_folder / name);
    }

    // `area` of the window as the screen shows it, and as a fresh painting of the window shows
    // it: the two differ where a repaint left something behind.
    QImage OnScreen(QRect area) const {
        const QPixmap shown = m_form->screen()->grabWindow(m_form->winId(), area.x(), area.y(), area.width(), area.height());
        return shown.toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage FreshlyPainted(QRect area) const { return m_form->grab(area).toImage().convertToFormat(QImage::Format_RGB32); }

    TempFolder m_folder;
    std::unique_ptr<TForm1> m_form;
};

}  // namespace test_support
