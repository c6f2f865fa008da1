#pragma once

#include "textmodel.h"

#include <QPoint>
#include <QRect>

#include <limits>

class QAbstractScrollArea;
class QFont;

namespace halvex {

class WrapLayout;

// Where a visual row is: the line and the row inside it.
struct RowPos
{
    qsizetype line = 0;
    qint32 row = 0;
    bool operator<(const RowPos &o) const { return line < o.line || (line == o.line && row < o.row); }
    bool operator==(const RowPos &o) const { return line == o.line && row == o.row; }
};

// The editor's geometry: the cell grid of the font, which row is at the top
// of the viewport, the scroll bar that shows it, and the text position at a
// point or the rectangle at a position. Rows are counted, never laid out in
// full: a walk from the top touches only the lines it passes.
class EditorView
{
public:
    static constexpr int kMargin = 2;

    EditorView(QAbstractScrollArea *area, const TextModel &model, WrapLayout &layout);

    void updateMetrics(const QFont &font);
    double cellWidth() const { return cellWidth_; }
    int rowHeight() const { return rowHeight_; }
    int ascent() const { return ascent_; }

    int columnsForWidth() const;
    int visibleRows() const;
    // Re-wraps for the viewport's width, keeping the top row on its text.
    void relayout();

    // Moves `p` by `delta` rows within the document; returns the rows moved.
    qint64 stepRows(RowPos &p, qint64 delta) const;
    // Rows from `a` down to `b` (a <= b), walking the lines between them;
    // stops early, returning more than `cap`, once the count exceeds it.
    qint64 rowsBetween(RowPos a, RowPos b, qint64 cap = std::numeric_limits<qint64>::max()) const;
    RowPos lastRow() const;
    RowPos rowPosOf(qsizetype pos, bool atRowEnd) const;

    RowPos top() const { return top_; }
    qint64 topAbs() const { return topAbs_; }
    qint64 maxTop() const;
    // Puts the top row at absolute row `target`, walking from the nearest of
    // the start, the current top and the end.
    void setTopAbs(qint64 target);
    void resetTop();
    // Scrolls as little as needed for row `r` to be shown.
    void ensureVisible(RowPos r);
    void updateScrollBar();
    // Set while the view moves the scroll bar itself.
    bool settingScrollBar() const { return settingScrollBar_; }

    // The position under a viewport point; `atRowEnd` tells whether it
    // shows at the end of a wrapped row rather than the start of the next.
    qsizetype hitTest(QPoint p, bool *atRowEnd) const;
    // The caret's rectangle before `pos` in viewport coordinates; empty when
    // the position is not on screen.
    QRect caretRect(qsizetype pos, bool atRowEnd) const;
    // The cells of the character at `pos` on the row it shows on, or a null
    // rect when that row is not shown; a line break or the end of the text
    // takes one cell.
    QRect cellRect(qsizetype pos, bool atRowEnd) const;
    // The viewport rectangle of row `r`, empty when it is not on screen.
    QRect rowRect(RowPos r) const;

    // Keeping the top row on the same text across an edit: call
    // beforeChange with the lines [first, last] about to be replaced, make
    // the change, then afterChange with it.
    struct TopAnchor
    {
        RowPos oldTop;
        qint64 firstLineAbs = -1; // the top lay in the replaced lines
        qint64 oldRowsBefore = 0; // rows of the replaced lines above the top
    };
    TopAnchor beforeChange(qsizetype first, qsizetype last) const;
    void afterChange(const TextModel::Change &change, const TopAnchor &anchor);

private:
    void rowsChanged(qsizetype line, qint64 delta);

    QAbstractScrollArea *area_;
    const TextModel &model_;
    // Its row cache fills as rows are looked at, also from const paths.
    WrapLayout &layout_;

    RowPos top_;
    qint64 topAbs_ = 0;
    bool settingScrollBar_ = false;

    double cellWidth_ = 8;
    int rowHeight_ = 15;
    int ascent_ = 12;
};

} // namespace halvex
