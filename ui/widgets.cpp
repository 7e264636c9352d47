#include "ui/widgets.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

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

namespace {

// The smallest rectangle holding every pixel of `picture` that is not fully transparent.
QRect DrawnArea(const QImage& picture) {
    int left = picture.width(), right = -1, top = picture.height(), bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(line[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

std::tuple<QString, int, int, int, bool, int> LookOf(const QLabel& label) {
    return {label.text(), label.alignment(), label.margin(), label.indent(), label.wordWrap(), label.textFormat()};
}

std::tuple<QString, int, bool, bool, bool> LookOf(const QGroupBox& group) {
    return {group.title(), group.alignment(), group.isFlat(), group.isCheckable(), group.isChecked()};
}

template <class Widget>
void PaintedOnce<Widget>::changeEvent(QEvent* event) {
    m_pictureStale = true;
    Widget::changeEvent(event);
}

template <class Widget>
void PaintedOnce<Widget>::resizeEvent(QResizeEvent* event) {
    m_pictureStale = true;
    Widget::resizeEvent(event);
}

template <class Widget>
bool PaintedOnce<Widget>::PictureIsCurrent() const {
    return !m_pictureStale && this->devicePixelRatioF() == m_pictureRatio && LookOf(*this) == m_pictureLook;
}

template <class Widget>
void PaintedOnce<Widget>::paintEvent(QPaintEvent* event) {
    if (!m_takingPicture && PictureIsCurrent()) {
        QPainter(this).drawImage(m_pictureAt, m_picture);
        return;
    }
    Widget::paintEvent(event);
    // Qt cannot draw a widget into a picture while it paints that widget on the screen: the
    // picture is taken as soon as this painting is over.
    if (!m_takingPicture && !m_pictureQueued) {
        m_pictureQueued = true;
        QTimer::singleShot(0, this, [this] { TakePicture(); });
    }
}

template <class Widget>
void PaintedOnce<Widget>::TakePicture() {
    m_pictureQueued = false;
    const qreal ratio = this->devicePixelRatioF();
    if (ratio != std::floor(ratio)) return;
    QImage whole((QSizeF(this->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(ratio);
    whole.fill(Qt::transparent);
    m_takingPicture = true;
    this->render(&whole, QPoint(), QRegion(), QWidget::RenderFlags());  // itself only: no background, no children
    m_takingPicture = false;
    const QRect drawn = DrawnArea(whole);
    m_picture = whole.copy(drawn);
    m_pictureAt = QPointF(drawn.topLeft()) / ratio;
    m_pictureLook = LookOf(*this);
    m_pictureRatio = ratio;
    m_pictureStale = false;
}

template class PaintedOnce<QLabel>;
template class PaintedOnce<QGroupBox>;

void BorderedPanel::paintEvent(QPaintEvent* event) {
    // Qt draws the border along each whole edge, clipped to the area to repaint: as costly as
    // the moving banner's own painting, for nothing when the banner stays inside.
    if (contentsRect().contains(event->region().boundingRect())) return;
    QFrame::paintEvent(event);
}
