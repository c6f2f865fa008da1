/*
 * Maps between text positions and viewport pixels on a fixed cell grid, and tracks the row at the
 * top of the viewport both as a line/row pair (top_) and as an absolute row index (topAbs_). Every
 * method that moves the top keeps the two in step by walking the layout's per-line row counts,
 * never the whole text. Late row-count changes arrive through the layout's callback, and edits go
 * through beforeChange and afterChange, so the top stays on the same text.
 */
#include "editorview.h"

#include "wraplayout.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace halvex {

EditorView::EditorView(QAbstractScrollArea *area, const TextModel &model, WrapLayout &layout)
    : area_(area)
    , model_(model)
    , layout_(layout)
{
    // A line's row count can change after an edit was applied; this keeps topAbs_ matching top_
    // when it does.
    layout_.setRowsChanged([this](qsizetype line, qint64 delta) { rowsChanged(line, delta); });
}

// A line's rows finished after its edit: the top keeps its row.
void EditorView::rowsChanged(qsizetype line, qint64 delta)
{
    // Rows added above the top only shift its absolute index. In the top's own line a row past the
    // new count is pulled back to the last row, e.g. row 5 of a line now 3 rows long becomes row 2
    // and topAbs_ drops by 3. Lines below change nothing.
    if (line < top_.line) {
        topAbs_ += delta;
    } else if (line == top_.line) {
        const qint32 rows = layout_.rowCount(line);
        if (top_.row >= rows) {
            topAbs_ -= top_.row - (rows - 1);
            top_.row = rows - 1;
        }
    }
}

void EditorView::updateMetrics(const QFont &font)
{
    const QFontMetricsF fm(font);
    // The average advance over a long run is what drawn runs use.
    cellWidth_ = std::max(1.0, fm.horizontalAdvance(QString(100, QLatin1Char('M'))) / 100.0);
    // Both metrics are kept at least 1, since columnsForWidth, visibleRows and hitTest divide by
    // them.
    rowHeight_ = std::max(1, int(std::ceil(fm.lineSpacing())));
    ascent_ = int(std::ceil(fm.ascent()));
}

int EditorView::columnsForWidth() const
{
    // Margins on both sides plus 2 pixels, the caret's width in caretRect; e.g. an 800 px viewport
    // with 8 px cells gives 794 / 8 = 99 columns.
    const int avail = area_->viewport()->width() - 2 * kMargin - 2;
    return std::max(1, int(avail / cellWidth_));
}

int EditorView::visibleRows() const
{
    // Only whole rows count, at least one.
    return std::max(1, area_->viewport()->height() / rowHeight_);
}

void EditorView::relayout()
{
    const int columns = columnsForWidth();
    if (columns == layout_.columns())
        return;
    // The top is held by its character offset within its line across the re-wrap; its absolute
    // index is then rebuilt by summing the rows of every line above it.
    const qsizetype topOffset = layout_.rowStart(top_.line, top_.row);
    layout_.setColumns(columns);
    top_.row = layout_.rowOfOffset(top_.line, topOffset);
    topAbs_ = top_.row;
    for (qsizetype l = 0; l < top_.line; ++l)
        topAbs_ += layout_.rowCount(l);
}

qint64 EditorView::stepRows(RowPos &p, qint64 delta) const
{
    qint64 moved = 0;
    // Forward: avail is the rows left below p in its line, and reaching the next line's row 0
    // costs avail + 1. On the last line p stops on its last row and the return falls short of
    // delta. E.g. row 1 of a 3-row line, delta 4: 2 rows reach the next line, 2 more give row 2
    // there, returning 4.
    while (delta > 0) {
        const qint32 rows = layout_.rowCount(p.line);
        const qint64 avail = rows - 1 - p.row;
        if (delta <= avail) {
            p.row += qint32(delta);
            return moved + delta;
        }
        if (p.line + 1 >= model_.lineCount()) {
            p.row = rows - 1;
            return moved + avail;
        }
        delta -= avail + 1;
        moved += avail + 1;
        ++p.line;
        p.row = 0;
    }
    while (delta < 0) {
        if (-delta <= p.row) {
            p.row += qint32(delta);
            return moved + delta;
        }
        if (p.line == 0) {
            moved -= p.row;
            p.row = 0;
            return moved;
        }
        delta += p.row + 1;
        moved -= p.row + 1;
        --p.line;
        p.row = layout_.rowCount(p.line) - 1;
    }
    return moved;
}

qint64 EditorView::rowsBetween(RowPos a, RowPos b, qint64 cap) const
{
    // E.g. a at row 1 of a 3-row line, one 4-row line between, b at row 2: 2 + 4 + 2 = 8. The walk
    // stops once n passes cap, so the result then only shows that cap was exceeded.
    if (a.line == b.line)
        return b.row - a.row;
    qint64 n = layout_.rowCount(a.line) - a.row;
    for (qsizetype l = a.line + 1; l < b.line && n <= cap; ++l)
        n += layout_.rowCount(l);
    return n + b.row;
}

RowPos EditorView::lastRow() const
{
    const qsizetype line = model_.lineCount() - 1;
    return {line, layout_.rowCount(line) - 1};
}

RowPos EditorView::rowPosOf(qsizetype pos, bool atRowEnd) const
{
    const qsizetype line = model_.lineOf(pos);
    const qsizetype offset = pos - model_.lineStart(line);
    return {line, layout_.rowOfOffset(line, offset, atRowEnd)};
}

qint64 EditorView::maxTop() const
{
    // 0 when the text has fewer rows than the viewport shows.
    return std::max<qint64>(0, layout_.totalRows() - visibleRows());
}

void EditorView::setTopAbs(qint64 target)
{
    target = std::clamp<qint64>(target, 0, maxTop());
    const qint64 total = layout_.totalRows();
    // Walks from row 0 or the last row when either is nearer than the current top, e.g. from 500
    // to 10 it steps 10 rows from the start instead of 490 back. topAbs_ adds only what stepRows
    // really moved.
    const qint64 fromTop = std::abs(target - topAbs_);
    if (target < fromTop) {
        top_ = RowPos{};
        topAbs_ = 0;
    } else if (total - 1 - target < fromTop) {
        top_ = lastRow();
        topAbs_ = total - 1;
    }
    topAbs_ += stepRows(top_, target - topAbs_);
}

void EditorView::resetTop()
{
    top_ = RowPos{};
    topAbs_ = 0;
}

void EditorView::ensureVisible(RowPos r)
{
    const int visible = visibleRows();
    // A row above the top becomes the top. A row a screen or more below is put on the bottom row
    // by stepping visible - 1 rows back from it, e.g. 20 visible rows and r 25 rows down move the
    // top down 25 - 19 = 6.
    if (r < top_) {
        topAbs_ -= rowsBetween(r, top_);
        top_ = r;
    } else {
        const qint64 d = rowsBetween(top_, r);
        if (d >= visible) {
            RowPos t = r;
            const qint64 back = stepRows(t, -(visible - 1));
            topAbs_ += d + back;
            top_ = t;
        }
    }
    if (topAbs_ > maxTop())
        setTopAbs(maxTop());
    updateScrollBar();
}

void EditorView::updateScrollBar()
{
    QScrollBar *bar = area_->verticalScrollBar();
    const int limit = std::numeric_limits<int>::max();
    // The flag lets the widget's scrollContentsBy ignore the value changes these calls cause;
    // values past int range are capped.
    settingScrollBar_ = true;
    bar->setRange(0, int(std::min<qint64>(maxTop(), limit)));
    bar->setPageStep(visibleRows());
    bar->setSingleStep(1);
    bar->setValue(int(std::min<qint64>(topAbs_, limit)));
    settingScrollBar_ = false;
}

qsizetype EditorView::hitTest(QPoint p, bool *atRowEnd) const
{
    RowPos r = top_;
    // Counted from the top row, so a point above the margin gives a negative index; e.g. y 40 with
    // 15 px rows gives floor(38 / 15) = 2.
    const int rowIndex = int(std::floor(double(p.y() - kMargin) / rowHeight_));
    const qint64 moved = stepRows(r, rowIndex);
    const qsizetype lineStart = model_.lineStart(r.line);
    // stepRows fell short below the last row: a point past the text's end maps to its length, and
    // one above the first row maps to 0.
    if (moved < rowIndex && p.y() > 0) {
        *atRowEnd = false;
        if (r == lastRow())
            return model_.length();
    }
    if (moved > rowIndex && rowIndex < 0) {
        *atRowEnd = false;
        if (r.line == 0 && r.row == 0)
            return 0;
    }
    const double column = std::max(0.0, (p.x() - kMargin) / cellWidth_);
    const qsizetype offset = layout_.offsetAtColumn(r.line, r.row, column);
    *atRowEnd = r.row + 1 < layout_.rowCount(r.line) && offset == layout_.rowEnd(r.line, r.row);
    return lineStart + offset;
}

QRect EditorView::rowRect(RowPos r) const
{
    if (r < top_)
        return QRect();
    // The walk is capped a row past the screen, so a far row costs about a screen of line walks
    // and gives an empty rect; rows up to visibleRows + 1 below the top still get one.
    const qint64 d = rowsBetween(top_, r, visibleRows() + 1);
    if (d > visibleRows() + 1)
        return QRect();
    return QRect(0, kMargin + int(d) * rowHeight_, area_->viewport()->width(), rowHeight_);
}

QRect EditorView::caretRect(qsizetype pos, bool atRowEnd) const
{
    const QRect cell = cellRect(pos, atRowEnd);
    if (cell.isNull())
        return QRect();
    // The caret is 2 px wide and kept inside the viewport when its cell lies past the right edge.
    const int x = std::min(cell.x(), area_->viewport()->width() - 2);
    return QRect(x, cell.y(), 2, rowHeight_);
}

QRect EditorView::cellRect(qsizetype pos, bool atRowEnd) const
{
    const RowPos c = rowPosOf(pos, atRowEnd);
    const QRect row = rowRect(c);
    if (row.isEmpty())
        return QRect();
    const qsizetype offset = pos - model_.lineStart(c.line);
    const int col = layout_.columnOfOffset(c.line, c.row, offset);
    int span = 1;
    // A character spans from its column to the column after its whole code point (units is 2 for a
    // surrogate pair), at least one cell.
    if (pos < model_.length() && model_.at(pos) != u'\n' && offset < layout_.rowEnd(c.line, c.row)) {
        int units = 1;
        WrapLayout::codePointAt(model_, pos, model_.length(), &units);
        span = std::max(1, layout_.columnOfOffset(c.line, c.row, offset + units) - col);
    }
    const int x = int(kMargin + col * cellWidth_);
    return QRect(x, row.y(), int(std::ceil(span * cellWidth_)), rowHeight_);
}

EditorView::TopAnchor EditorView::beforeChange(qsizetype first, qsizetype last) const
{
    TopAnchor anchor;
    anchor.oldTop = top_;
    if (top_.line >= first && top_.line <= last) {
        qint64 rows = top_.row;
        for (qsizetype l = first; l < top_.line; ++l)
            rows += layout_.rowCount(l);
        anchor.firstLineAbs = topAbs_ - rows;
    } else if (top_.line > last) {
        for (qsizetype l = first; l <= last; ++l)
            anchor.oldRowsBefore += layout_.rowCount(l);
    }
    return anchor;
}

void EditorView::afterChange(const TextModel::Change &change, const TopAnchor &anchor)
{
    // Applied first so rowCount below reads the new lines.
    layout_.applyChange(change);
    const RowPos oldTop = anchor.oldTop;
    if (anchor.firstLineAbs >= 0) {
        // The top was in the replaced lines: keep its row within the first.
        top_.line = change.line;
        // The old row is kept only when the top was on the change's first line, clamped to its new
        // row count; otherwise the top goes to that line's row 0.
        top_.row = change.line == oldTop.line ? std::min(oldTop.row, layout_.rowCount(change.line) - 1) : 0;
        topAbs_ = anchor.firstLineAbs + top_.row;
    } else if (oldTop.line >= change.line + change.oldLines) {
        top_.line = oldTop.line + change.newLines - change.oldLines;
        qint64 newRows = 0;
        for (qsizetype l = change.line; l < change.line + change.newLines; ++l)
            newRows += layout_.rowCount(l);
        topAbs_ += newRows - anchor.oldRowsBefore;
    }
}

} // namespace halvex
