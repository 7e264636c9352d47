// widgets.h: small controls Qt lacks (a lower-case edit, a colour swatch, a lone radio button)
// and widgets that spend less on painting than Qt's own.
#pragma once
#include <QColor>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

#include <tuple>
#include <utility>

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

// What decides the look of a label or a group box besides the state Qt reports through events:
// the properties whose setters only repaint.
std::tuple<QString, int, int, int, bool, int> LookOf(const QLabel& label);
std::tuple<QString, int, bool, bool, bool> LookOf(const QGroupBox& group);

// A widget that draws its look once into a picture and afterwards only copies the picture: for
// a still widget repainted many times a second because something moves on it or in front of
// it. Any change of its state (font, palette, style, being enabled, the window's activation),
// of its size or of its `LookOf` makes it draw itself again and take a new picture. At a
// fractional scale a widget may start inside a device pixel, where a copied picture would land
// half a pixel off: there it always draws itself. Made for QLabel and QGroupBox, not for a
// checkable group box, whose box follows the mouse.
template <class Widget>
class PaintedOnce : public Widget {
public:
    using Widget::Widget;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    using Look = decltype(LookOf(std::declval<const Widget&>()));

    bool PictureIsCurrent() const;
    void TakePicture();

    QImage m_picture;  // the drawn part only
    QPointF m_pictureAt;
    Look m_pictureLook;
    qreal m_pictureRatio = 0;
    bool m_pictureStale = true;
    bool m_pictureQueued = false;
    bool m_takingPicture = false;
};

// A frame whose border is drawn only when the area to repaint reaches it.
class BorderedPanel : public QFrame {
    Q_OBJECT

public:
    explicit BorderedPanel(QWidget* parent = nullptr) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};
