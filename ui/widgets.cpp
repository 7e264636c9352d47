#include "ui/widgets.h"

#include <QPainter>

LowerCaseEdit::LowerCaseEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString lower = text.toLower();
        if (lower == text) return;
        const int cursor = cursorPosition();
        setText(lower);
        setCursorPosition(cursor);
    });
}

Swatch::Swatch(QWidget* parent) : QWidget(parent) {}

void Swatch::setFill(const QColor& fill) {
    m_fill = fill;
    update();
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_fill);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

CheckOnlyRadioButton::CheckOnlyRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    setAutoExclusive(false);
}
