// Dragging text out of the editor and dropping text into it.

#include "editorprivate.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace halvex {

namespace {

// Text the editor takes: a drop of local files only (a file manager's
// drag, which often carries the paths as text too) is for the window,
// which opens the file.
bool takesDrop(const QMimeData *mime)
{
    if (!mime || !mime->hasText())
        return false;
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl &u) { return u.isLocalFile(); }))
            return false;
    }
    return true;
}

} // namespace

void EditorWidget::Private::startDrag()
{
    dragStartPending = false;
    const qsizetype from = std::min(anchor, caret);
    const qsizetype count = std::abs(anchor - caret);
    if (count == 0)
        return;
    auto *drag = new QDrag(q);
    drag->setMimeData(clipboard.mimeData(from, count));
    // Other programs get a copy; a drop back into this editor moves the
    // text itself (see dropText).
    dragSourceActive = true;
    drag->exec(Qt::CopyAction);
    dragSourceActive = false;
    showDropPoint(-1);
}

void EditorWidget::Private::showDropPoint(qsizetype pos)
{
    if (pos == dropPos)
        return;
    for (const qsizetype p : {dropPos, pos})
        if (p >= 0)
            q->viewport()->update(view.caretRect(p, false).adjusted(-1, 0, 1, 0));
    dropPos = pos;
}

// Inserts `text` at `pos` as one undo step; a move also takes the selection
// away. The dropped text ends up selected.
void EditorWidget::Private::dropText(qsizetype pos, const QString &text, bool move)
{
    const qsizetype from = std::min(anchor, caret);
    const qsizetype to = std::max(anchor, caret);
    if (move && pos >= from && pos <= to)
        return; // onto itself
    q->beginUndoGroup();
    undo.closeMerging();
    if (move) {
        removeRange(from, to, UndoStack::Merge::None);
        if (pos > to)
            pos -= to - from;
    }
    setCaret(pos, false);
    const qsizetype before = model.length();
    // A large text goes in as a large paste does, by pieces.
    pasteText(text);
    const qsizetype inserted = model.length() - before;
    undo.closeMerging();
    q->endUndoGroup();
    setCaret(pos, false);
    setCaret(pos + inserted, true);
}

// A drag entering is its first move (QDragEnterEvent is a QDragMoveEvent).
void EditorWidget::dragEnterEvent(QDragEnterEvent *e)
{
    dragMoveEvent(e);
}

void EditorWidget::dragMoveEvent(QDragMoveEvent *e)
{
    if (!takesDrop(e->mimeData())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    bool atRowEnd = false;
    d->showDropPoint(d->view.hitTest(e->position().toPoint(), &atRowEnd));
}

void EditorWidget::dragLeaveEvent(QDragLeaveEvent *e)
{
    d->showDropPoint(-1);
    e->accept();
}

void EditorWidget::dropEvent(QDropEvent *e)
{
    d->showDropPoint(-1);
    if (!takesDrop(e->mimeData())) {
        e->ignore();
        return;
    }
    bool atRowEnd = false;
    const qsizetype pos = d->view.hitTest(e->position().toPoint(), &atRowEnd);
    // Ctrl held while dropping copies within the editor too.
    const bool move = d->dragSourceActive && !(e->modifiers() & Qt::ControlModifier);
    d->dropText(pos, e->mimeData()->text(), move);
    e->setDropAction(Qt::CopyAction);
    e->accept();
    setFocus(Qt::OtherFocusReason);
}

} // namespace halvex
