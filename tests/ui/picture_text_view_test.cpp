// The picture table's own view: how far it scrolls and what the mouse selects.
#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <string>

#include "ui/picture_text_view.h"

namespace {

constexpr int kMargin = 4;  // the view's text starts this far in from the viewport's edges

// Checks the view through its scroll bar and through mouse events sent straight to its viewport.
// Expected values are computed from the view's current font and size, so they hold whatever
// metrics the machine's fonts have.
class PictureTextViewTest : public ::testing::Test {
protected:
    PictureTextViewTest() {
        QFont font(QStringLiteral("Courier New"));
        font.setPixelSize(13);
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        // Fixed pitch matters: the helpers find a column by multiplying it by one character's
        // width.
        m_view.setFont(font);
        m_view.resize(514, 300);
        // Qt holds back resize events for a widget that has not been shown, so the view must be
        // visible before its layout-dependent values are read.
        m_view.show();
    }

    int PerLine() const { return m_view.charactersPerLine(); }
    int LineSpacing() const { return QFontMetrics(m_view.font()).lineSpacing(); }
    // Counts whole lines, dropping one that is cut off: a viewport 298 pixels high with 15-pixel
    // lines gives 290 / 15 = 19.
    int VisibleLines() const { return (m_view.viewport()->height() - 2 * kMargin) / LineSpacing(); }
    QScrollBar* Bar() const { return m_view.verticalScrollBar(); }

    // A text whose every character tells where it is.
    static std::string Text(std::size_t size) {
        std::string text(size, ' ');
        // The letters repeat every 26 characters, so offset 27 is 'b' again.
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
        return text;
    }

    int Advance() const { return QFontMetrics(m_view.font()).horizontalAdvance(QLatin1Char('0')); }

    // The point between characters `column` - 1 and `column` of the visible line `line`, low in
    // the line.
    QPoint At(int line, int column) const {
        return {kMargin + column * Advance(), kMargin + line * LineSpacing() + LineSpacing() - 2};
    }

    // `button` is the one whose state changes and `held` is what is down after the event: a move
    // therefore has no button but a held one, and a release the reverse. sendEvent returns after
    // the event is handled, so results can be read at once.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(type, at, m_view.viewport()->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(m_view.viewport(), &event);
    }
    // Equal points make a plain click.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
        Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
        Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    std::string Selected() const { return m_view.selectedText().toStdString(); }

    PictureTextView m_view;
};

}  // namespace

TEST_F(PictureTextViewTest, ScrollsToTheLastLineAndNoFurther) {
    ASSERT_GT(PerLine(), 10);
    ASSERT_GT(VisibleLines(), 5);
    const std::size_t perLine = static_cast<std::size_t>(PerLine());
    const std::size_t visible = static_cast<std::size_t>(VisibleLines());
    // The maximum is the number of lines, rounded up, less the visible ones, and never below 0.
    // With 60 characters per line and 19 visible lines, 1140 characters fill 19 lines and give 0,
    // while 1141 need a twentieth and give 1.
    const struct { const char* name; std::size_t size; int maximum; } cases[] = {
        {"empty", 0, 0},
        {"one short line", 5, 0},
        {"exactly the visible lines", visible * perLine, 0},
        {"one character more", visible * perLine + 1, 1},
        {"a hundred full lines", 100 * perLine, 100 - VisibleLines()},
        {"a hundred lines, the last one short", 99 * perLine + 1, 100 - VisibleLines()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_view.setText(Text(c.size));
        EXPECT_EQ(Bar()->minimum(), 0);
        EXPECT_EQ(Bar()->maximum(), c.maximum);
        EXPECT_EQ(Bar()->pageStep(), VisibleLines());
        EXPECT_EQ(Bar()->value(), 0);
    }
}

TEST_F(PictureTextViewTest, ScrollRangeFollowsTheViewsSize) {
    m_view.setText(Text(100 * static_cast<std::size_t>(PerLine())));
    // The width stays the same, so there are still 100 lines and just the number of visible ones
    // changes.
    m_view.resize(514, 500);
    EXPECT_EQ(Bar()->maximum(), 100 - VisibleLines());
    const int perLineBefore = PerLine();
    m_view.resize(300, 500);
    ASSERT_LT(PerLine(), perLineBefore);
    // Division rounded up, as a partly filled last line still takes a line. If 60 characters per
    // line shrink to 34, the 6000 characters need (6000 + 33) / 34 = 177 lines.
    const int lines = (100 * perLineBefore + PerLine() - 1) / PerLine();
    EXPECT_EQ(Bar()->maximum(), lines - VisibleLines());
}

TEST_F(PictureTextViewTest, DraggingSelectsTheCharactersBetweenPressAndRelease) {
    const std::string text = Text(50 * static_cast<std::size_t>(PerLine()));
    const std::size_t perLine = static_cast<std::size_t>(PerLine());
    m_view.setText(text);
    // Columns are edges between characters, so 2 to 9 selects seven characters. From column 2 to
    // column 5 of the next line runs from offset 2 to perLine + 5, hence perLine + 3 characters. A
    // column past the line's end stops at that end.
    const struct { const char* name; QPoint from; QPoint to; std::string expected; } cases[] = {
        {"within a line", At(0, 2), At(0, 9), text.substr(2, 7)},
        {"into the next line", At(0, 2), At(1, 5), text.substr(2, perLine + 3)},
        {"backwards", At(1, 5), At(0, 2), text.substr(2, perLine + 3)},
        {"past the end of a line", At(2, 0), At(2, PerLine() + 20), text.substr(2 * perLine, perLine)},
        {"a click alone", At(3, 4), At(3, 4), ""},
        // A point inside a character counts as the nearer of its two edges.
        {"from a character's right half", At(0, 2) + QPoint(Advance() * 3 / 4, 0), At(0, 9), text.substr(3, 6)},
        {"to a character's left half", At(0, 2), At(0, 9) + QPoint(Advance() / 4, 0), text.substr(2, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The view keeps its selection from one case to the next, so the click alone also has to
        // clear what the case before it selected.
        Drag(c.from, c.to);
        EXPECT_EQ(Selected(), c.expected);
    }
}

TEST_F(PictureTextViewTest, ShiftClickExtendsAndTheScrolledLinesCount) {
    const std::string text = Text(50 * static_cast<std::size_t>(PerLine()));
    const std::size_t perLine = static_cast<std::size_t>(PerLine());
    m_view.setText(text);
    Drag(At(0, 1), At(0, 1));
    // The plain click left the anchor at offset 1; this one moves the other end to perLine + 3,
    // which makes perLine + 2 characters.
    Drag(At(1, 3), At(1, 3), Qt::ShiftModifier);
    EXPECT_EQ(Selected(), text.substr(1, perLine + 2));

    Bar()->setValue(7);
    Drag(At(0, 0), At(1, 4));
    EXPECT_EQ(Selected(), text.substr(7 * perLine, perLine + 4));

    Mouse(QEvent::MouseButtonPress, At(2, 0), Qt::RightButton, Qt::RightButton);  // only the left button selects
    Mouse(QEvent::MouseButtonRelease, At(2, 0), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(Selected(), text.substr(7 * perLine, perLine + 4));
}
