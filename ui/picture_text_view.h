// picture_text_view.h: a read-only view of one long line of text, wrapped at the view's width.
#pragma once
#include <QAbstractScrollArea>
#include <QString>
#include <string>

// Shows a one-line text of any length (a picture table can run to tens of megabytes) wrapped
// every N characters, N being what fits across the view in its fixed-pitch font. Only the
// visible lines are laid out and painted, so showing, scrolling and resizing cost the same
// whatever the length. The user can select with the mouse or Ctrl+A and copy with Ctrl+C or the
// context menu; a copy gives exactly the selected characters, without line ends.
class PictureTextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit PictureTextView(QWidget* parent = nullptr);

    void setText(std::string text);
    void clear() { setText({}); }
    const std::string& text() const { return m_text; }

    void selectAll();
    QString selectedText() const;
    void copy() const;

    int charactersPerLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int LineCount() const;
    int VisibleLines() const;
    std::size_t CharacterAt(QPoint point) const;
    void UpdateScrollRange();

    std::string m_text;
    std::size_t m_anchor = 0;  // selection runs from anchor to cursor, either way round
    std::size_t m_cursor = 0;
};
