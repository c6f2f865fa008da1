// Reading and locating text piece by piece, for assistive tools.

#include "caretmotion.h"
#include "editorprivate.h"

#include <algorithm>

namespace halvex {

QString EditorWidget::textRange(qsizetype from, qsizetype count) const
{
    from = std::clamp<qsizetype>(from, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - from);
    return d->model.text(from, count);
}

QChar EditorWidget::characterAt(qsizetype pos) const
{
    return pos >= 0 && pos < length() ? QChar(d->model.at(pos)) : QChar();
}

std::pair<qsizetype, qsizetype> EditorWidget::rowAt(qsizetype pos) const
{
    pos = std::clamp<qsizetype>(pos, 0, length());
    const RowPos r = d->view.rowPosOf(pos, false);
    const qsizetype lineStart = d->model.lineStart(r.line);
    qsizetype end = lineStart + d->layout.rowEnd(r.line, r.row);
    if (r.row + 1 >= d->layout.rowCount(r.line))
        end = std::min(end + 1, length());
    return {lineStart + d->layout.rowStart(r.line, r.row), end};
}

QRect EditorWidget::characterRect(qsizetype pos) const
{
    if (pos < 0 || pos > length())
        return QRect();
    return d->view.cellRect(pos, false);
}

qsizetype EditorWidget::positionAt(QPoint point) const
{
    // The hit test gives the caret place nearest the point, which is after
    // the character when the point lies in its right half.
    bool atRowEnd = false;
    const qsizetype pos = d->view.hitTest(point, &atRowEnd);
    if (pos == 0)
        return pos;
    const qsizetype before = motion::prevPos(d->model, pos);
    const QRect cell = d->view.cellRect(before, false);
    return cell.isValid() && point.x() <= cell.right() && point.y() >= cell.top() && point.y() <= cell.bottom()
               ? before
               : pos;
}

void EditorWidget::ensureVisible(qsizetype pos)
{
    // Pending edits first, so that their scrolling to the caret does not
    // undo this one.
    d->syncView();
    d->view.ensureVisible(d->view.rowPosOf(std::clamp<qsizetype>(pos, 0, length()), false));
    viewport()->update();
}

} // namespace halvex
