/*
 * Connects Qt's events to the editor's parts held in d: the text model, wrap layout, view
 * geometry, renderer, undo stack and clipboard helper. Edits and caret moves call viewChanged,
 * which queues one syncView for the next event loop pass to clamp the top, scroll to the caret if
 * asked and refresh the scroll bar; input events also sync before and after handling, so they act
 * on and show a current view. Slow work runs on timers: the gap timer moves the model's gap toward
 * the selection start and finishes pending rows in slices, the history timer polls undo
 * compaction, and two more blink the caret and scroll during drag selection.
 */
#include "editorwidget.h"

#include "editcaptions.h"
#include "editoraccessible.h"
#include "editorprivate.h"

#include "core/qt/text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>

namespace halvex {

void EditorWidget::Private::followCaret()
{
    // Below this distance an edit moves the gap in well under a millisecond.
    constexpr qsizetype kNear = 256 * 1024;
    // A running gap timer will reach the new position itself.
    if (gapTimer.isActive())
        return;
    const qsizetype pos = std::min(anchor, caret);
    const qsizetype line = model.lineOf(pos);
    // Near work is done now: the || order calls prepareEdit only when the gap is within kNear of
    // the selection start and no edit is aside. Otherwise, or when prepareEdit does not finish
    // within its budget or rows remain pending, the timer continues in slices.
    if (std::abs(model.gapPosition() - pos) > kNear || model.hasEditAside()
        || !layout.prepareEdit(line, pos - model.lineStart(line), kNear / 8) || layout.hasPendingRows())
        gapTimer.start();
}

void EditorWidget::Private::watchHistory()
{
    // The timer then polls every 10 ms until poll returns false.
    if (undo.compacting() && !historyTimer.isActive())
        historyTimer.start();
}

void EditorWidget::Private::viewChanged(bool toCaret)
{
    followCaret();
    watchHistory();
    // A scroll request sticks until a sync consumes it, even if later calls do not ask.
    scrollToCaretPending = scrollToCaretPending || toCaret;
    caretShown = true;
    // Changes within one event loop pass share a single queued sync.
    if (!viewSyncPending) {
        viewSyncPending = true;
        QMetaObject::invokeMethod(q, [this]() { syncView(); }, Qt::QueuedConnection);
    }
}

void EditorWidget::Private::syncView(bool repaint)
{
    // Cheap when nothing is pending, so it can run around every input event.
    if (!viewSyncPending)
        return;
    viewSyncPending = false;
    // The text may have shrunk below the top.
    if (view.topAbs() > view.maxTop())
        view.setTopAbs(view.maxTop());
    if (scrollToCaretPending) {
        scrollToCaretPending = false;
        view.ensureVisible(caretRow());
    } else {
        view.updateScrollBar();
    }
    restartBlink();
    // paintEvent passes false since it is already painting.
    if (repaint)
        q->viewport()->update();
}

void EditorWidget::Private::restartBlink()
{
    caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // Each toggle takes half the flash time, e.g. 500 ms for 1000; with no flash time or no focus
    // the caret stays shown.
    if (flash > 0 && q->hasFocus())
        blinkTimer.start(flash / 2);
    else
        blinkTimer.stop();
}

// A blink repaints the caret's cells only.
void EditorWidget::Private::blink()
{
    caretShown = !caretShown;
    const QRect r = caretRect();
    if (!r.isEmpty())
        q->viewport()->update(r);
}

// Dragging a selection past the top or the bottom scrolls, faster the
// farther the pointer is.
void EditorWidget::Private::autoScroll()
{
    const QPoint p = lastMousePos;
    const int h = q->viewport()->height();
    const int rowHeight = view.rowHeight();
    int delta = 0;
    // One row per tick plus one per full row height beyond the edge, e.g. with 15 px rows a
    // pointer 31 px above scrolls 3 rows up every 40 ms.
    if (p.y() < 0)
        delta = -(1 + -p.y() / rowHeight);
    else if (p.y() >= h)
        delta = 1 + (p.y() - h) / rowHeight;
    if (delta == 0)
        return;
    view.setTopAbs(view.topAbs() + delta);
    view.updateScrollBar();
    bool atRowEnd = false;
    // The selection end is hit-tested on the edge row the pointer is beyond.
    const QPoint clamped(p.x(), std::clamp(p.y(), 0, h - 1));
    const qsizetype pos = view.hitTest(clamped, &atRowEnd);
    dragTo(pos, atRowEnd);
    syncView();
}

EditorWidget::EditorWidget(QWidget *parent)
    : QAbstractScrollArea(parent)
    , d(std::make_unique<Private>(this))
{
    // Rows wrap to the width, so only the vertical bar is used.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setAcceptDrops(true);
    d->font = font();
    // Metrics first, since the column count depends on the cell width.
    d->view.updateMetrics(d->font);
    d->layout.setColumns(d->view.columnsForWidth());
    d->view.updateScrollBar();
    EditorAccessible::attach(this);

    connect(&d->blinkTimer, &QTimer::timeout, this, [this]() { d->blink(); });
    d->historyTimer.setInterval(10);
    connect(&d->historyTimer, &QTimer::timeout, this, [this]() {
        if (!d->undo.poll())
            d->historyTimer.stop();
    });
    d->gapTimer.setInterval(0);
    connect(&d->gapTimer, &QTimer::timeout, this, [this]() {
        // A few megabytes a slice: a fraction of a millisecond.
        constexpr qsizetype kSlice = 2 * 1024 * 1024;
        const qsizetype pos = std::min(d->anchor, d->caret);
        // Each tick moves the gap up to kSlice units toward the selection start; the later steps
        // wait until moveGapToward returns true, and the timer stops only once continuePending
        // reports the rows done.
        const bool moved = d->model.moveGapToward(pos, kSlice);
        // While the text's own copy is made on its thread, a look now and
        // then is enough.
        d->gapTimer.setInterval(d->model.copyingStore() ? 5 : 0);
        if (!moved)
            return;
        // Then the kept rows of its line, as many rows a slice.
        const qsizetype line = d->model.lineOf(pos);
        if (!d->layout.prepareEdit(line, pos - d->model.lineStart(line), kSlice / 8))
            return;
        // Then the rows an edit left to redo, a few milliseconds a slice.
        constexpr qsizetype kRowsSlice = 256 * 1024;
        const qint64 rows = d->layout.totalRows();
        const bool done = d->layout.continuePending(kRowsSlice);
        // New rows change the scroll bar's range.
        if (d->layout.totalRows() != rows)
            d->view.updateScrollBar();
        if (done)
            d->gapTimer.stop();
    });
    d->autoScrollTimer.setInterval(40);
    connect(&d->autoScrollTimer, &QTimer::timeout, this, [this]() { d->autoScroll(); });
}

EditorWidget::~EditorWidget() = default;

QString EditorWidget::text() const
{
    return d->model.text();
}

QStringView EditorWidget::textView()
{
    d->settleAside();
    return d->model.contiguousText();
}

void EditorWidget::reserve(qsizetype length)
{
    d->model.reserve(length);
}

QString EditorWidget::textSnapshot()
{
    d->settleAside();
    return d->model.sharedText();
}

qsizetype EditorWidget::length() const
{
    return d->model.length();
}

void EditorWidget::setText(QStringView text)
{
    setText(qt::normalised(text));
}

void EditorWidget::setText(const QString &text)
{
    setText(QString(text));
}

void EditorWidget::setText(QString &&text)
{
    replaceText(std::move(text));
}

std::shared_ptr<void> EditorWidget::prepareText(QString &text, int columns)
{
    // A model and a layout of its own, as the editor's would be built, from
    // which the text and what was built on it are taken out again.
    qt::normalise(text);
    // A text shared with its owner (the history's) is only read.
    const bool own = text.isDetached();
    TextModel model;
    WrapLayout layout(model);
    layout.setColumns(columns);
    model.replaceAll(std::move(text));
    // With its gap made here, the first edit need not grow the block.
    if (own)
        model.moveGapToward(model.length(), 0);
    layout.relayoutAll();
    // The result is passed back with the text to setText(QString &&, prepared), where replaceText
    // skips normalising it.
    auto prepared = std::make_shared<Private::KeptIndex>();
    prepared->layout = layout.takeKept();
    // Replacing with an empty string moves the text back out into text and the model's index into
    // prepared->model.
    text = model.replaceAll(QString(), &prepared->model);
    return prepared;
}

void EditorWidget::setText(QString &&text, const std::shared_ptr<void> &prepared)
{
    replaceText(std::move(text), prepared);
}

void EditorWidget::setWorkRunner(WorkRunner runner)
{
    d->runner = std::move(runner);
}

void EditorWidget::setStepRunner(StepRunner runner)
{
    d->stepRunner = std::move(runner);
}

QString EditorWidget::takeText()
{
    d->settleAside();
    return replaceText(QString());
}

void EditorWidget::Private::settleAside()
{
    // Hands settling to the step runner; without a runner nothing is settled.
    if (model.hasEditAside() && stepRunner)
        stepRunner([this]() { return model.settleAside(); });
}

QString EditorWidget::replaceText(QString &&text, const std::shared_ptr<void> &prepared)
{
    // Normalised in place, so a large text is never held twice (a prepared
    // text was normalised where it was prepared).
    if (!prepared)
        qt::normalise(text);
    // The old selection is stored with both undo entries.
    const qsizetype oldAnchor = d->anchor;
    const qsizetype oldCaret = d->caret;
    d->clipboard.beforeReplaceAll();
    QString old = d->replaceAll(std::move(text), {}, prepared);
    d->clipboard.afterReplaceAll(old);
    // Nothing is signalled when an empty text replaces an empty one.
    if (!old.isEmpty() || d->model.length() > 0)
        emit contentsChanged(0, old, d->model.length());
    // The caller's copy shares the history's storage.
    const QString given = old;
    // The removal and the insertion undo together.
    d->undo.beginGroup();
    if (!old.isEmpty()) {
        const qsizetype removed = old.size();
        // old moves into the history after given has taken its copy.
        d->undo.addRemoval(0, std::move(old), UndoStack::Merge::None, oldAnchor, oldCaret);
        d->undo.tagLatestRemoval(removed, d->keptIndex);
    }
    if (d->model.length() > 0)
        d->undo.addInsertion(0, d->model.length(), UndoStack::Merge::None, oldAnchor, oldCaret);
    d->undo.endGroup();
    // Later typing starts a new undo step instead of merging into this replacement.
    d->undo.closeMerging();
    d->pendingCrEnd = -1;
    d->finishEdit(0);
    return given;
}

qsizetype EditorWidget::caretPosition() const
{
    return d->caret;
}

qsizetype EditorWidget::anchorPosition() const
{
    return d->anchor;
}

qsizetype EditorWidget::selectionStart() const
{
    return std::min(d->anchor, d->caret);
}

qsizetype EditorWidget::selectionEnd() const
{
    return std::max(d->anchor, d->caret);
}

bool EditorWidget::hasSelection() const
{
    return d->anchor != d->caret;
}

QString EditorWidget::selectedText() const
{
    return d->model.text(selectionStart(), selectionEnd() - selectionStart());
}

void EditorWidget::setSelection(qsizetype anchor, qsizetype caret)
{
    d->setCaret(std::clamp<qsizetype>(anchor, 0, length()), false);
    d->setCaret(caret, true);
    // A selection set by code is not put on the primary selection by a later key press or button
    // release.
    d->primaryPending = false;
}

void EditorWidget::setCaretPosition(qsizetype position)
{
    d->setCaret(position, false);
}

void EditorWidget::insertText(QStringView text)
{
    d->insertAtSelection(text, UndoStack::Merge::None);
}

void EditorWidget::deleteSelection()
{
    d->removeRange(d->anchor, d->caret, UndoStack::Merge::None);
}

void EditorWidget::selectAll()
{
    d->setCaret(0, false);
    d->setCaret(length(), true);
    d->setPrimarySelection();
}

void EditorWidget::clear()
{
    // Closing merging on both sides keeps the removal an undo step of its own; the cleared text
    // then counts as unmodified.
    d->undo.closeMerging();
    d->removeRange(0, length(), UndoStack::Merge::None);
    d->setCaret(0, false);
    d->undo.closeMerging();
    setModified(false);
}

void EditorWidget::cut()
{
    if (!hasSelection())
        return;
    copy();
    deleteSelection();
}

void EditorWidget::copy()
{
    // Text kept aside is settled only when the whole text is copied.
    if (selectionEnd() - selectionStart() == length())
        d->settleAside();
    d->clipboard.put(QClipboard::Clipboard, selectionStart(), selectionEnd() - selectionStart());
}

void EditorWidget::paste()
{
    d->pasteText(QGuiApplication::clipboard()->text());
}

void EditorWidget::Private::pasteText(const QString &text)
{
    // Each way is tried only when the one before returns false; empty text inserts nothing.
    if (!text.isEmpty() && !insertWholeAside(text) && !insertInSteps(text))
        insertAtSelection(text, UndoStack::Merge::None);
}

void EditorWidget::undo()
{
    d->undoStep();
}

void EditorWidget::redo()
{
    d->redoStep();
}

bool EditorWidget::canUndo() const
{
    return d->undo.canUndo();
}

bool EditorWidget::canRedo() const
{
    return d->undo.canRedo();
}

void EditorWidget::beginUndoGroup()
{
    d->undo.beginGroup();
}

void EditorWidget::endUndoGroup()
{
    d->undo.endGroup();
}

bool EditorWidget::isModified() const
{
    return !d->undo.isClean();
}

void EditorWidget::setModified(bool modified)
{
    d->undo.setClean(!modified);
}

int EditorWidget::wrapColumns() const
{
    return d->layout.columns();
}

void EditorWidget::setUndoBudget(qsizetype bytes)
{
    d->undo.setBudget(bytes);
    d->watchHistory();
}

bool EditorWidget::event(QEvent *e)
{
    // Input is handled against a synchronised view, and what it changed is
    // shown at once.
    const bool input = e->isInputEvent() || e->type() == QEvent::InputMethod;
    // Synced before input so hit tests and commands see a current top, and after it so the change
    // shows in this pass.
    if (input)
        d->syncView();
    bool handled = false;
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        // Accepting the override makes Qt deliver the key as a KeyPress instead of firing a
        // matching shortcut.
        if (editorTakesShortcut(ke)) {
            ke->accept();
            return true;
        }
        return QAbstractScrollArea::event(e);
    }
    auto *ke = e->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(e) : nullptr;
    // Tab types a tab here instead of moving the focus.
    if (ke && ke->key() == Qt::Key_Tab && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Ctrl+Tab and Alt+Tab still go to the base class.
        keyPressEvent(ke);
        handled = true;
    } else {
        handled = QAbstractScrollArea::event(e);
    }
    if (input)
        d->syncView();
    return handled;
}

void EditorWidget::keyPressEvent(QKeyEvent *e)
{
    // Keys with no command type their text unless Ctrl, Alt or Meta is held, there is no text, or
    // it starts with a control character; those are ignored so the parent can take them.
    if (!d->run(commandForKey(e))) {
        const QString t = e->text();
        const Qt::KeyboardModifiers mods = e->modifiers();
        if ((mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) || t.isEmpty()
            || t[0].category() == QChar::Other_Control) {
            e->ignore();
            return;
        }
        // Typing resets the preferred column.
        d->preferredColumn = -1;
        d->insertAtSelection(t, UndoStack::Merge::Typing);
    }
    if (d->primaryPending)
        d->setPrimarySelection();
    e->accept();
}

void EditorWidget::inputMethodEvent(QInputMethodEvent *e)
{
    // Without a selection, the range the input method replaces, relative to the caret and clamped
    // to the text, is selected first so the commit string replaces it; an empty commit then
    // deletes that range.
    if (e->replacementLength() > 0 && !hasSelection()) {
        const qsizetype from = std::clamp<qsizetype>(d->caret + e->replacementStart(), 0, length());
        const qsizetype to = std::clamp<qsizetype>(from + e->replacementLength(), 0, length());
        setSelection(from, to);
    }
    if (!e->commitString().isEmpty() || e->replacementLength() > 0)
        d->insertAtSelection(e->commitString(), UndoStack::Merge::Typing);
    // The composition is only stored for painting; it is not put in the text.
    d->preedit = e->preeditString();
    viewport()->update();
    e->accept();
}

QVariant EditorWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The surrounding text is a window around the caret within its line, so
    // that a query never copies a long line.
    constexpr qsizetype kWindow = 256;
    const qsizetype line = d->model.lineOf(d->caret);
    // E.g. caret 1000 in a line from 0 to 5000: from 744, to 1256, and the reported cursor
    // position is 256.
    const qsizetype from = std::max(d->model.lineStart(line), d->caret - kWindow);
    const qsizetype to = std::min(d->model.lineEnd(line), d->caret + kWindow);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // Moved from viewport into widget coordinates.
        return QRectF(d->caretRect().translated(viewport()->geometry().topLeft()));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(d->caret - from);
    case Qt::ImAnchorPosition:
        // An anchor outside the window is clamped to its edge.
        return int(std::clamp(d->anchor, from, to) - from);
    case Qt::ImSurroundingText:
        return d->model.text(from, to - from);
    case Qt::ImCurrentSelection:
        // Selections longer than the window are reported as empty.
        return hasSelection() && selectionEnd() - selectionStart() <= kWindow ? selectedText() : QString();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void EditorWidget::paintEvent(QPaintEvent *e)
{
    // Font and view are brought up to date before painting, without queuing another repaint.
    d->followFont();
    d->syncView(false);
    QPainter p(viewport());
    p.setFont(d->font);
    PaintState state;
    // Selection, caret and composition show only with focus; the drop caret shows whenever dropPos
    // is set.
    if (hasFocus()) {
        state.selectionFrom = selectionStart();
        state.selectionTo = selectionEnd();
        state.caret = d->caretRect();
        state.caretShown = d->caretShown;
        state.preedit = d->preedit;
    }
    if (d->dropPos >= 0)
        state.dropCaret = d->view.caretRect(d->dropPos, false);
    d->renderer.paint(p, e->rect(), palette(), state);
}

void EditorWidget::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Re-wrap for the new width, then clamp the top, since the visible row count may have grown.
    d->view.relayout();
    if (d->view.topAbs() > d->view.maxTop())
        d->view.setTopAbs(d->view.maxTop());
    d->view.updateScrollBar();
}

void EditorWidget::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        d->followFont();
}

void EditorWidget::Private::followFont()
{
    // The cached font tells real changes apart; metrics precede relayout since columns depend on
    // the cell width.
    if (q->font() == font)
        return;
    font = q->font();
    view.updateMetrics(font);
    view.relayout();
    view.updateScrollBar();
    q->viewport()->update();
}

bool EditorWidget::viewportEvent(QEvent *e)
{
    // Mouse and context menu events arrive here and get the same syncing as in event().
    const bool input = e->isInputEvent() || e->type() == QEvent::ContextMenu;
    if (input)
        d->syncView();
    const bool handled = QAbstractScrollArea::viewportEvent(e);
    if (input)
        d->syncView();
    return handled;
}

void EditorWidget::scrollContentsBy(int, int)
{
    // Moves made by updateScrollBar are ignored; a user's move is read as the new absolute top
    // row, the offsets being unused.
    if (d->view.settingScrollBar())
        return;
    const int value = verticalScrollBar()->value();
    if (value != d->view.topAbs()) {
        d->view.setTopAbs(value);
        viewport()->update();
    }
}

void EditorWidget::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Without a selection clipboard the press is only accepted; otherwise the caret moves to
        // the point and the selection's text is pasted there.
        if (clipboard->supportsSelection()) {
            const QString text = clipboard->text(QClipboard::Selection);
            bool atRowEnd = false;
            d->setCaret(d->view.hitTest(p, &atRowEnd), false, atRowEnd);
            d->pasteText(text);
        }
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    bool atRowEnd = false;
    const qsizetype pos = d->view.hitTest(p, &atRowEnd);
    d->preferredColumn = -1;
    // A press near the last double click and within the double-click interval is a triple click
    // and selects the line.
    if (d->lastDoubleClick.isValid() && d->lastDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (p - d->doubleClickPos).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
        d->lastDoubleClick.invalidate();
        d->selectUnitAt(pos, Private::DragUnit::Line);
        d->setPrimarySelection();
        d->selecting = true;
        d->lastMousePos = p;
        e->accept();
        return;
    }
    const bool inSelection = pos >= selectionStart() && pos < selectionEnd();
    // A Shift press inside the selection extends it like any other press.
    if (inSelection && !(e->modifiers() & Qt::ShiftModifier)) {
        // A drag of the selection, or a click once the button is released.
        d->dragStartPending = true;
        d->dragStartPos = p;
        e->accept();
        return;
    }
    d->dragUnit = Private::DragUnit::Character;
    // With Shift the anchor stays and the selection extends to the point.
    d->setCaret(pos, e->modifiers() & Qt::ShiftModifier, atRowEnd);
    d->selecting = true;
    d->lastMousePos = p;
    e->accept();
}

void EditorWidget::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    bool atRowEnd = false;
    const QPoint p = e->position().toPoint();
    d->selectUnitAt(d->view.hitTest(p, &atRowEnd), Private::DragUnit::Word);
    d->setPrimarySelection();
    // Time and point are kept so that the next press can count as a triple click.
    d->lastDoubleClick.start();
    d->doubleClickPos = p;
    d->selecting = true;
    d->lastMousePos = p;
    e->accept();
}

void EditorWidget::mouseMoveEvent(QMouseEvent *e)
{
    if (d->dragStartPending && (e->buttons() & Qt::LeftButton)) {
        // The drag starts once the pointer has moved the start drag distance; until then nothing
        // is selected.
        if ((e->position().toPoint() - d->dragStartPos).manhattanLength() >= QApplication::startDragDistance())
            d->startDrag();
        e->accept();
        return;
    }
    if (!d->selecting || !(e->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    const QPoint p = e->position().toPoint();
    d->lastMousePos = p;
    const int h = viewport()->height();
    // Outside the viewport vertically the autoscroll timer scrolls, while the selection follows
    // the pointer clamped to the edge rows.
    if (p.y() < 0 || p.y() >= h) {
        if (!d->autoScrollTimer.isActive())
            d->autoScrollTimer.start();
    } else {
        d->autoScrollTimer.stop();
    }
    bool atRowEnd = false;
    const qsizetype pos = d->view.hitTest(QPoint(p.x(), std::clamp(p.y(), 0, h - 1)), &atRowEnd);
    d->dragTo(pos, atRowEnd);
    e->accept();
}

void EditorWidget::mouseReleaseEvent(QMouseEvent *e)
{
    // A press in the selection that never became a drag was a click: the caret goes there and the
    // selection is dropped.
    if (e->button() == Qt::LeftButton && d->dragStartPending) {
        d->dragStartPending = false;
        bool atRowEnd = false;
        d->setCaret(d->view.hitTest(e->position().toPoint(), &atRowEnd), false, atRowEnd);
    }
    if (e->button() == Qt::LeftButton) {
        d->selecting = false;
        d->autoScrollTimer.stop();
        if (d->primaryPending)
            d->setPrimarySelection();
    }
    e->accept();
}

void EditorWidget::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    d->restartBlink();
    // The whole viewport repaints because selection and caret are drawn only with focus.
    viewport()->update();
}

void EditorWidget::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    d->blinkTimer.stop();
    // Losing focus ends a drag selection and its autoscroll.
    d->selecting = false;
    d->autoScrollTimer.stop();
    viewport()->update();
}

void EditorWidget::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu menu(this);
    const bool selection = hasSelection();
    // Each action shows its standard key and calls the widget's slot; the delete action gets no
    // key.
    auto add = [&](const QString &caption, QKeySequence::StandardKey key, bool enabled, void (EditorWidget::*slot)()) {
        QAction *action = menu.addAction(caption);
        action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    add(EditCaptions::undo(), QKeySequence::Undo, canUndo(), &EditorWidget::undo);
    add(EditCaptions::redo(), QKeySequence::Redo, canRedo(), &EditorWidget::redo);
    menu.addSeparator();
    add(EditCaptions::cut(), QKeySequence::Cut, selection, &EditorWidget::cut);
    add(EditCaptions::copy(), QKeySequence::Copy, selection, &EditorWidget::copy);
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    // Paste is enabled only when the clipboard holds text.
    add(EditCaptions::paste(), QKeySequence::Paste, clip && clip->hasText(), &EditorWidget::paste);
    add(EditCaptions::deleteSelection(), QKeySequence::UnknownKey, selection, &EditorWidget::deleteSelection);
    menu.addSeparator();
    add(EditCaptions::selectAll(), QKeySequence::SelectAll, length() > 0, &EditorWidget::selectAll);
    menu.exec(e->globalPos());
}

} // namespace halvex
