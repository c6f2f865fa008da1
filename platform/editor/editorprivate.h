#pragma once

#include "editorclipboard.h"
#include "editorkeys.h"
#include "editorrenderer.h"
#include "editorview.h"
#include "editorwidget.h"
#include "textmodel.h"
#include "undostack.h"
#include "wraplayout.h"

#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace halvex {

// The editor's state, its parts and the editing that ties them together:
// the text with its history, the caret and selection, what follows input
// (the view catching up, the caret blink, mouse and drag state). Geometry
// lives in the view, drawing in the renderer, copies for other programs in
// the clipboard part.
struct EditorWidget::Private
{
    explicit Private(EditorWidget *q);

    EditorWidget *q;
    TextModel model;
    WrapLayout layout;
    UndoStack undo;
    EditorView view;
    EditorRenderer renderer;
    EditorClipboard clipboard;
    // The line index and rows of the last two whole texts taken out: an
    // undo of a transform takes out its result and brings back the text
    // taken before it, a redo the other way round.
    struct KeptIndex
    {
        TextModel::Index model;
        WrapLayout::Kept layout;
    };
    std::shared_ptr<KeptIndex> keptIndex;
    std::shared_ptr<KeptIndex> keptBefore;
    // Runs work that takes more than a turn of the event loop (see
    // EditorWidget::setWorkRunner); in place when there is none.
    WorkRunner runner;
    // Runs editing cut into steps (EditorWidget::setStepRunner); the steps
    // run at once when there is none.
    StepRunner stepRunner;

    qsizetype caret = 0;
    qsizetype anchor = 0;
    // At a wrap boundary the caret shows at the end of the upper row.
    bool caretAtRowEnd = false;
    double preferredColumn = -1;
    // Position right after a '\n' that came from a CR at the end of the
    // previous insertion; an LF inserted there next completes a CR LF.
    qsizetype pendingCrEnd = -1;
    // The selection changed by a caret move and is due for the primary
    // selection once the move is over.
    bool primaryPending = false;
    QString preedit;

    // The font the view's grid was measured with, and the only one drawn.
    QFont font;

    bool viewSyncPending = false;
    bool scrollToCaretPending = false;
    QTimer blinkTimer;
    // Brings the buffer's gap to the caret a slice at a time while the
    // event loop is idle, so that the first key at a new place far from the
    // last edit need not move most of the text.
    QTimer gapTimer;
    // Takes the history's conversions from their worker as they finish.
    QTimer historyTimer;
    void watchHistory();
    void followCaret();
    bool caretShown = true;

    // Selecting with the mouse; after a double or triple click, dragging
    // extends by whole words or lines.
    enum class DragUnit { Character, Word, Line };
    QTimer autoScrollTimer;
    QPoint lastMousePos;
    bool selecting = false;
    QElapsedTimer lastDoubleClick;
    QPoint doubleClickPos;
    DragUnit dragUnit = DragUnit::Character;
    std::pair<qsizetype, qsizetype> dragOrigin;

    // Text drag and drop (editordragdrop.cpp): a press inside the selection
    // may start a drag of it; while something is dragged over the editor,
    // the drop point shows as a caret.
    bool dragStartPending = false;
    QPoint dragStartPos;
    bool dragSourceActive = false;
    qsizetype dropPos = -1;
    void startDrag();
    void showDropPoint(qsizetype pos);
    void dropText(qsizetype pos, const QString &text, bool move);

    // --- editing (editorcommands.cpp) ----------------------------------
    void setCaret(qsizetype pos, bool keepAnchor, bool atRowEnd = false);
    // Replaces [pos, pos + removeCount) by `text` (already normalised).
    // With `owned`, the text whose view `text` is, prepared (prepareText):
    // it is taken over when it becomes the whole text.
    void replace(qsizetype pos, qsizetype removeCount, QStringView text, UndoStack::Merge merge,
                 QString *owned = nullptr, const std::shared_ptr<void> &prepared = {});
    // Puts `text` in place of the whole text, the view at its top; returns
    // the old text (storage moved, never copied). The old text's line index
    // and rows are kept aside (see keptIndex); `tag` is what the history
    // kept with `text`, and when it is still the index kept aside, `text`
    // is not indexed and wrapped again; nor is a text with its `prepared`
    // index (EditorWidget::prepareText).
    QString replaceAll(QString &&text, const std::shared_ptr<void> &tag = {},
                       const std::shared_ptr<void> &prepared = {});
    void insertRaw(qsizetype pos, QStringView text);
    void insertRaw(qsizetype pos, QString &&text, const std::shared_ptr<void> &tag = {},
                   const std::shared_ptr<void> &prepared = {});
    QString removeRaw(qsizetype pos, qsizetype count);
    void finishEdit(qsizetype newCaret);
    // Before the whole text is handed out: an edit kept aside on a text
    // shared with a copy waits for the text's own copy, through the step
    // runner (the window answering) where there is one.
    void settleAside();
    void afterHistoryMove(qsizetype newAnchor, qsizetype newCaret);
    // Replaces the selection by `text` as typed or pasted.
    void insertAtSelection(QStringView text, UndoStack::Merge merge);
    // insertAtSelection() of a large text that becomes the whole text, with
    // its copy, line breaks and layout made through the runner; false (and
    // nothing done) where that does not apply.
    bool insertWholeAside(const QString &text);
    // insertAtSelection() of a large text into part of the text, piece by
    // piece through the step runner, as one undo step; false (and nothing
    // done) where that does not apply.
    bool insertInSteps(QStringView text);
    // A paste of `text` over the selection, by whichever of the above fits.
    void pasteText(const QString &text);
    void removeRange(qsizetype from, qsizetype to, UndoStack::Merge merge);
    void undoStep();
    void redoStep();
    // Readies the texts the next step to undo or redo brings back, through
    // the runner: expanded, and a whole text without a kept index indexed
    // and laid out. Holds what was prepared until the step is done.
    std::vector<std::shared_ptr<void>> prepareHistoryStep(bool redo);

    // --- caret motion and commands (editorcommands.cpp) ----------------
    void moveVertically(qint64 rows, bool select);
    void moveHorizontally(EditCommand command, bool select);
    void moveInRow(bool toEnd, bool select);
    void scrollRows(qint64 rows);
    void remove(EditCommand command);
    // Runs `command`; false when it is not one the editor runs here.
    bool run(KeyCommand command);
    void selectUnitAt(qsizetype pos, DragUnit unit);
    void dragTo(qsizetype pos, bool atRowEnd);
    void setPrimarySelection();

    // --- following the edits (editorwidget.cpp) ------------------------
    RowPos caretRow() const { return view.rowPosOf(caret, caretAtRowEnd); }
    QRect caretRect() const { return view.caretRect(caret, caretAtRowEnd); }
    // Edits and caret moves only note that the view must follow; the scroll
    // bar, the scrolling to the caret and the repaint happen once, before
    // the next event or paint, however many edits came in between.
    void viewChanged(bool toCaret);
    void syncView(bool repaint = true);
    // Measures the widget's font again when it is not the one the view was
    // measured with: a style sheet or a style may change the font without
    // a FontChange, and drawing in one font over a grid measured in
    // another puts clicks and the selection beside the characters.
    void followFont();
    void restartBlink();
    void blink();
    void autoScroll();
};

} // namespace halvex
