// Widgets that copy a picture of themselves instead of painting, and the panel that draws its
// border only when needed, must look exactly like the plain Qt widgets they stand for.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <gtest/gtest.h>

#include <functional>

#include "ui/widgets.h"

namespace {

// What the screen shows of `widget`: the window's backing store, not a fresh painting.
QImage OnScreen(const QWidget* widget) {
    const QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Lets the window paint what changed, and the copying widgets take their new pictures.
void Settle() {
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
}

// Repaints `widgets` in full, then settles.
void Repaint(std::initializer_list<QWidget*> widgets) {
    for (QWidget* widget : widgets) widget->update();
    Settle();
}

// A copying widget and the plain one it stands for, side by side on one window, set up alike.
template <class Plain>
struct SideBySide {
    explicit SideBySide(const std::function<void(Plain&)>& setUp) {
        window.resize(700, 200);
        for (Plain* widget : {static_cast<Plain*>(&copying), &plain}) {
            widget->setParent(&window);
            widget->resize(300, 120);
            setUp(*widget);
        }
        copying.move(10, 10);
        plain.move(360, 10);
        window.show();
        Settle();
    }

    // Applies `change` to both, and checks that they look alike when painted for the change
    // and when repainted later, from the copying widget's picture.
    void ExpectAlikeAfter(const std::function<void(Plain&)>& change) {
        const QImage before = OnScreen(&plain);
        change(copying);
        change(plain);
        Settle();
        EXPECT_NE(OnScreen(&plain), before) << "the change shows nothing";
        EXPECT_EQ(OnScreen(&copying), OnScreen(&plain)) << "painted for the change";
        Repaint({&copying, &plain});
        EXPECT_EQ(OnScreen(&copying), OnScreen(&plain)) << "repainted from the picture";
    }

    QWidget window;
    PaintedOnce<Plain> copying;
    Plain plain;
};

template <class Plain>
struct Change {
    const char* what;
    std::function<void(Plain&)> apply;
};

void SetBannerText(QLabel& label) {
    label.setText(QStringLiteral("VANTREL"));
    QFont font = label.font();
    font.setPixelSize(30);
    font.setBold(true);
    label.setFont(font);
}

TEST(CopyingLabel, LooksLikeAPlainLabelThroughEveryChange) {
    const Change<QLabel> changes[] = {
        {"text", [](QLabel& label) { label.setText(QStringLiteral("TIC-80")); }},
        {"font", [](QLabel& label) { label.setFont(QFont()); }},
        {"colour", [](QLabel& label) {
             QPalette palette = label.palette();
             palette.setColor(QPalette::WindowText, Qt::red);
             label.setPalette(palette);
         }},
        {"disabled", [](QLabel& label) { label.setEnabled(false); }},
        {"size", [](QLabel& label) { label.resize(80, 60); }},
        {"alignment", [](QLabel& label) { label.setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
        {"margin", [](QLabel& label) { label.setMargin(12); }},
        {"indent", [](QLabel& label) { label.setIndent(30); }},
        {"word wrap", [](QLabel& label) {
             label.setText(QStringLiteral("VANTREL TIC-80 VANTREL TIC-80"));
             label.setWordWrap(true);
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        SideBySide<QLabel>(SetBannerText).ExpectAlikeAfter(change.apply);
    }
}

TEST(CopyingGroupBox, LooksLikeAPlainGroupBoxThroughEveryChange) {
    const Change<QGroupBox> changes[] = {
        {"title", [](QGroupBox& group) { group.setTitle(QStringLiteral("Good Luck")); }},
        {"disabled", [](QGroupBox& group) { group.setEnabled(false); }},
        {"title alignment", [](QGroupBox& group) { group.setAlignment(Qt::AlignRight); }},
        {"checkable", [](QGroupBox& group) { group.setCheckable(true); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        SideBySide<QGroupBox>([](QGroupBox& group) { group.setTitle(QStringLiteral("Random Wave Generator")); })
            .ExpectAlikeAfter(change.apply);
    }
}

// The waveform generator's case: an edit whose text changes many times over a still group box.
TEST(CopyingGroupBox, LooksLikeAPlainGroupBoxUnderAnEditThatChanges) {
    SideBySide<QGroupBox> groups([](QGroupBox& group) {
        group.setTitle(QStringLiteral("Random Wave Generator"));
        auto* edit = new QLineEdit(&group);
        edit->setGeometry(16, 40, 200, 28);
        edit->setFocusPolicy(Qt::NoFocus);  // only one of the two could show the focus
    });
    for (const char* wave : {"0123456789abcdef", "fedcba9876543210", ""}) {
        SCOPED_TRACE(wave);
        for (auto* edit : {groups.copying.findChild<QLineEdit*>(), groups.plain.findChild<QLineEdit*>()})
            edit->setText(QString::fromLatin1(wave));
        Settle();
        EXPECT_EQ(OnScreen(&groups.copying), OnScreen(&groups.plain));
    }
}

// The panel's raised border, with a label swinging over its right edge as the banner does.
TEST(BorderedPanel, LooksLikeAPlainFrameWhateverPartIsRepainted) {
    QWidget window;
    window.resize(700, 200);
    BorderedPanel bordered(&window);
    QFrame plain(&window);
    QLabel* swinging[2] = {};
    int index = 0;
    for (QFrame* panel : {static_cast<QFrame*>(&bordered), &plain}) {
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setLineWidth(4);
        panel->setGeometry(10 + 350 * index, 10, 300, 150);
        swinging[index++] = new QLabel(QStringLiteral("VANTREL"), panel);
    }
    window.show();
    Settle();
    for (int x : {20, 150, 250, 290, 200, 0}) {  // from 250 on, the label reaches the border
        SCOPED_TRACE(x);
        for (QLabel* label : swinging) label->move(x, 8);
        Settle();
        EXPECT_EQ(OnScreen(&bordered), OnScreen(&plain));
    }
}

}  // namespace
