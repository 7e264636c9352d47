// widgets.h: the two small controls Qt lacks: a lower-case edit and a colour swatch.
#pragma once
#include <QColor>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

// A one-line edit that stores and shows whatever is written into it, by the user or the
// program, in lower case.
class LowerCaseEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit LowerCaseEdit(QWidget* parent = nullptr);
};

// A square shape filled with one colour, with a thin dark border.
class Swatch : public QWidget {
    Q_OBJECT

public:
    explicit Swatch(QWidget* parent = nullptr);

    QColor fill() const { return m_fill; }
    void setFill(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = Qt::white;
};

// A radio button standing alone: a click checks it, and only the program clears it.
class CheckOnlyRadioButton : public QRadioButton {
    Q_OBJECT

public:
    explicit CheckOnlyRadioButton(const QString& text, QWidget* parent = nullptr);

protected:
    void nextCheckState() override { setChecked(true); }
};
