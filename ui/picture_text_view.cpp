/*
 * Treats the text as a grid of equal cells: a byte offset divided by the characters per line gives
 * the line, and the remainder gives the column. No table of lines is kept; painting, scrolling and
 * hit testing work the wrap out again from the viewport's width and the font, so they must share
 * one formula. The scroll bar's value is the number of the top line, and its range has to be
 * renewed when the text, size or font changes. Mouse and keys move two byte offsets, which
 * painting and copying put in order.
 */
#include "ui/picture_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int kMargin = 4;
}

PictureTextView::PictureTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeping the bar shown makes the wrap width independent of the line count: a bar that came
    // and went would change the width, and with it the number of lines that decides whether a bar
    // is needed.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

void PictureTextView::setText(std::string text) {
    m_text = std::move(text);
    // Old offsets could lie past the end of a shorter text, and selectedText() does not check them
    // against its size.
    m_anchor = m_cursor = 0;
    verticalScrollBar()->setValue(0);
    UpdateScrollRange();
    viewport()->update();
}

int PictureTextView::charactersPerLine() const {
    const int advance = std::max(1, QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')));
    // At least 1 even in a view narrower than its margins, since LineCount() divides by it. A
    // width of 408 and an advance of 8 give 400 / 8 = 50.
    return std::max(1, (viewport()->width() - 2 * kMargin) / advance);
}

int PictureTextView::LineCount() const {
    const auto perLine = static_cast<std::size_t>(charactersPerLine());
    // Rounds up: 10 characters at 4 per line give 13 / 4 = 3 lines, and an empty text gives 0.
    return static_cast<int>((m_text.size() + perLine - 1) / perLine);
}

int PictureTextView::VisibleLines() const {
    return std::max(1, (viewport()->height() - 2 * kMargin) / QFontMetrics(font()).lineSpacing());
}

void PictureTextView::UpdateScrollRange() {
    // The highest value puts the final line at the bottom: 100 lines with 30 visible scroll from 0
    // to 70. Qt pulls the current value into a range that has shrunk.
    verticalScrollBar()->setRange(0, std::max(0, LineCount() - VisibleLines()));
    verticalScrollBar()->setPageStep(VisibleLines());
    verticalScrollBar()->setSingleStep(1);
}

void PictureTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int advance = metrics.horizontalAdvance(QLatin1Char('0'));
    const auto perLine = static_cast<std::size_t>(charactersPerLine());
    const std::size_t selectionStart = std::min(m_anchor, m_cursor);
    const std::size_t selectionEnd = std::max(m_anchor, m_cursor);

    const int firstLine = verticalScrollBar()->value();
    // One line more than fits whole, for the one cut off at the bottom edge.
    for (int shown = 0; shown <= VisibleLines(); ++shown) {
        const std::size_t start = static_cast<std::size_t>(firstLine + shown) * perLine;
        if (start >= m_text.size()) break;
        const std::size_t end = std::min(m_text.size(), start + perLine);
        const int top = kMargin + shown * metrics.lineSpacing();

        // Cuts the selection down to this line. With 10 per line and 15 to 32 selected, the line
        // from 10 lights 15 to 20, and the line from 0 gets 10 to 10, which is nothing.
        const std::size_t litFrom = std::clamp(selectionStart, start, end);
        const std::size_t litTo = std::clamp(selectionEnd, start, end);
        if (litFrom < litTo)
            painter.fillRect(kMargin + static_cast<int>(litFrom - start) * advance, top,
                             static_cast<int>(litTo - litFrom) * advance, metrics.lineSpacing(),
                             palette().brush(QPalette::Highlight));
        // At most three runs: before, inside and after the lit part. Placing each by its column
        // keeps the characters on the grid that CharacterAt() measures.
        for (std::size_t at = start; at < end;) {
            const bool lit = at >= litFrom && at < litTo;
            const std::size_t runEnd = lit ? litTo : (at < litFrom ? litFrom : end);
            painter.setPen(palette().color(lit ? QPalette::HighlightedText : QPalette::Text));
            painter.drawText(kMargin + static_cast<int>(at - start) * advance, top + metrics.ascent(),
                             QString::fromLatin1(m_text.data() + at, static_cast<qsizetype>(runEnd - at)));
            at = runEnd;
        }
    }
}

void PictureTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void PictureTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new font changes both the characters per line and the number of lines that fit.
    if (event->type() == QEvent::FontChange) UpdateScrollRange();
}

void PictureTextView::selectAll() {
    m_anchor = 0;
    m_cursor = m_text.size();
    viewport()->update();
}

QString PictureTextView::selectedText() const {
    const std::size_t from = std::min(m_anchor, m_cursor);
    const std::size_t to = std::max(m_anchor, m_cursor);
    return QString::fromLatin1(m_text.data() + from, static_cast<qsizetype>(to - from));
}

void PictureTextView::copy() const {
    // Without a selection the clipboard keeps what it had.
    if (m_anchor != m_cursor) QGuiApplication::clipboard()->setText(selectedText());
}

std::size_t PictureTextView::CharacterAt(QPoint point) const {
    const QFontMetrics metrics(font());
    const int line = verticalScrollBar()->value() + std::max(0, point.y() - kMargin) / metrics.lineSpacing();
    // Half a cell is added so that a click goes to the nearer gap between characters: with an
    // advance of 8, x = 15 gives 15 / 8 = 1 and x = 16 gives 16 / 8 = 2. The highest column is the
    // place after the line's last character.
    const int column = std::clamp((point.x() - kMargin + metrics.horizontalAdvance(QLatin1Char('0')) / 2) /
                                      metrics.horizontalAdvance(QLatin1Char('0')),
                                  0, charactersPerLine());
    const std::size_t at = static_cast<std::size_t>(line) * static_cast<std::size_t>(charactersPerLine()) +
                           static_cast<std::size_t>(column);
    return std::min(at, m_text.size());
}

void PictureTextView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) return selectAll();
    if (event == QKeySequence::Copy) return copy();
    QAbstractScrollArea::keyPressEvent(event);
}

void PictureTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_cursor = CharacterAt(event->position().toPoint());
    // With Shift the anchor stays, so the selection stretches from the earlier place to this one.
    if (!(event->modifiers() & Qt::ShiftModifier)) m_anchor = m_cursor;
    viewport()->update();
}

void PictureTextView::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no single button, so the held ones are tested.
    if (!(event->buttons() & Qt::LeftButton)) return;
    m_cursor = CharacterAt(event->position().toPoint());
    viewport()->update();
}

void PictureTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, &PictureTextView::copy);
    copyAction->setEnabled(m_anchor != m_cursor);
    menu.addAction(QStringLiteral("Select All"), this, &PictureTextView::selectAll);
    menu.exec(event->globalPos());
}
