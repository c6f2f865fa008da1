// The editing commands and caret motion of the editor: every change of the
// text goes through replace() (recorded in the history) or the raw edits
// below it (used by the history itself).

#include "caretmotion.h"
#include "editorprivate.h"

#include "core/linebreaks.h"
#include "core/qt/text.h"

#include <algorithm>

namespace halvex {

namespace {

// The text as it enters the editor after the line-break rule, with `breaks`
// carried over from the previous insertion. Returns `text` itself when the
// rule changes nothing, else the result in `storage`.
QStringView normalisedPiece(QStringView text, linebreaks::Normaliser &breaks, QString *storage)
{
    if (linebreaks::isNormal(qt::view(text)) && !(breaks.afterCr() && text.startsWith(u'\n'))) {
        if (!text.isEmpty())
            breaks.setAfterCr(false);
        return text;
    }
    storage->resize(text.size());
    char16_t *out = reinterpret_cast<char16_t *>(storage->data());
    storage->truncate(qsizetype(breaks.feed(text.utf16(), std::size_t(text.size()), out)));
    return *storage;
}

} // namespace

EditorWidget::Private::Private(EditorWidget *q)
    : q(q)
    , layout(model)
    , view(q, model, layout)
    , renderer(view, model, layout)
    , clipboard(model)
{
}

void EditorWidget::Private::setCaret(qsizetype pos, bool keepAnchor, bool atRowEnd)
{
    pos = std::clamp<qsizetype>(pos, 0, model.length());
    const qsizetype oldCaret = caret;
    const qsizetype oldAnchor = anchor;
    caret = pos;
    if (!keepAnchor)
        anchor = pos;
    caretAtRowEnd = atRowEnd;
    pendingCrEnd = -1;
    if (oldCaret != caret || oldAnchor != anchor) {
        undo.closeMerging();
        if (keepAnchor && anchor != caret)
            primaryPending = true;
        emit q->selectionChanged();
    }
    viewChanged(true);
}

void EditorWidget::Private::replace(qsizetype pos, qsizetype removeCount, QStringView text, UndoStack::Merge merge,
                                    QString *owned, const std::shared_ptr<void> &prepared)
{
    const qsizetype selAnchor = anchor;
    const qsizetype selCaret = caret;
    const qsizetype length = text.size();
    // Text typed or pasted over a selection takes its place in one step.
    const bool both = removeCount > 0 && length > 0;
    if (both)
        undo.beginGroup();
    if (removeCount > 0) {
        const bool whole = pos == 0 && removeCount == model.length();
        undo.addRemoval(pos, removeRaw(pos, removeCount), merge, selAnchor, selCaret);
        if (whole)
            undo.tagLatestRemoval(removeCount, keptIndex);
    }
    if (length > 0) {
        if (owned && model.length() == 0)
            insertRaw(pos, std::move(*owned), {}, prepared);
        else
            insertRaw(pos, text);
        undo.addInsertion(pos, length, merge, selAnchor, selCaret);
    }
    if (both)
        undo.endGroup();
}

// Whole-text edits (emptying before a transform, undoing one) move the
// storage between the buffer and the history instead of copying it.
QString EditorWidget::Private::replaceAll(QString &&text, const std::shared_ptr<void> &tag,
                                          const std::shared_ptr<void> &prepared)
{
    std::shared_ptr<KeptIndex> reused = std::static_pointer_cast<KeptIndex>(prepared);
    for (std::shared_ptr<KeptIndex> *kept : {&keptIndex, &keptBefore})
        if (tag && tag.get() == kept->get())
            reused = std::move(*kept);
    // A tag is always a kept index; one not kept here was prepared for the
    // history's text (prepareHistoryStep).
    if (!reused && tag)
        reused = std::static_pointer_cast<KeptIndex>(tag);
    auto outgoing = std::make_shared<KeptIndex>();
    QString old = model.replaceAll(std::move(text), &outgoing->model, reused ? &reused->model : nullptr);
    outgoing->layout = layout.takeKept();
    // The model takes a kept index only for a text of its length.
    const bool indexReused = reused && reused->model.length < 0;
    if (!(indexReused && layout.restore(std::move(reused->layout))))
        layout.relayoutAll();
    // Kept only while small beside its text (a quarter of its bytes; a
    // paragraph of words takes about a twentieth).
    if (!old.isEmpty()) {
        keptBefore = std::move(keptIndex);
        keptIndex.reset();
        if (outgoing->model.bytes() + outgoing->layout.bytes() <= old.size() / 2)
            keptIndex = std::move(outgoing);
    }
    view.resetTop();
    return old;
}

void EditorWidget::Private::insertRaw(qsizetype pos, QStringView text)
{
    clipboard.beforeEdit();
    if (model.length() == 0) {
        replaceAll(text.toString());
        emit q->contentsChanged(0, QStringView(), model.length());
        return;
    }
    const qsizetype line = model.lineOf(pos);
    const EditorView::TopAnchor top = view.beforeChange(line, line);
    view.afterChange(model.insert(pos, text), top);
    emit q->contentsChanged(pos, QStringView(), text.size());
}

// Inserts a history record's text, taking it over when it is the whole text.
void EditorWidget::Private::insertRaw(qsizetype pos, QString &&text, const std::shared_ptr<void> &tag,
                                      const std::shared_ptr<void> &prepared)
{
    if (model.length() == 0) {
        clipboard.beforeEdit();
        replaceAll(std::move(text), tag, prepared);
        emit q->contentsChanged(0, QStringView(), model.length());
        return;
    }
    insertRaw(pos, QStringView(text));
    text = QString();
}

// Removes [pos, pos + count) and returns the removed text.
QString EditorWidget::Private::removeRaw(qsizetype pos, qsizetype count)
{
    if (pos == 0 && count == model.length()) {
        clipboard.beforeReplaceAll();
        QString old = replaceAll(QString());
        clipboard.afterReplaceAll(old);
        emit q->contentsChanged(0, old, 0);
        return old;
    }
    clipboard.beforeEdit();
    QString removed = model.text(pos, count);
    const EditorView::TopAnchor top = view.beforeChange(model.lineOf(pos), model.lineOf(pos + count));
    view.afterChange(model.remove(pos, count), top);
    emit q->contentsChanged(pos, removed, 0);
    return removed;
}

void EditorWidget::Private::finishEdit(qsizetype newCaret)
{
    anchor = caret = std::clamp<qsizetype>(newCaret, 0, model.length());
    caretAtRowEnd = false;
    preferredColumn = -1;
    undo.setSelectionAfter(anchor, caret);
    viewChanged(true);
    emit q->textChanged();
    emit q->selectionChanged();
}

void EditorWidget::Private::afterHistoryMove(qsizetype newAnchor, qsizetype newCaret)
{
    pendingCrEnd = -1;
    preferredColumn = -1;
    caretAtRowEnd = false;
    anchor = std::clamp<qsizetype>(newAnchor, 0, model.length());
    caret = std::clamp<qsizetype>(newCaret, 0, model.length());
    viewChanged(true);
    emit q->textChanged();
    emit q->selectionChanged();
}

void EditorWidget::Private::insertAtSelection(QStringView text, UndoStack::Merge merge)
{
    const qsizetype start = std::min(anchor, caret);
    const qsizetype count = std::abs(anchor - caret);
    linebreaks::Normaliser breaks;
    breaks.setAfterCr(count == 0 && pendingCrEnd == caret);
    QString storage;
    const QStringView clean = normalisedPiece(text, breaks, &storage);
    if (count == 0 && clean.isEmpty()) {
        pendingCrEnd = breaks.afterCr() ? caret : -1;
        return;
    }
    // Typing after a space starts a new undo step: undo takes back words.
    if (merge == UndoStack::Merge::Typing && start > 0 && count == 0 && !clean.isEmpty()
        && motion::classOf(model.at(start - 1)) == motion::CharClass::Space
        && motion::classOf(clean[0].unicode()) != motion::CharClass::Space)
        undo.closeMerging();
    replace(start, count, clean, count > 0 ? UndoStack::Merge::None : merge);
    finishEdit(start + clean.size());
    pendingCrEnd = breaks.afterCr() ? caret : -1;
}

bool EditorWidget::Private::insertWholeAside(const QString &text)
{
    // Below this a paste costs well under a frame.
    constexpr qsizetype kAsideFrom = 1024 * 1024;
    const qsizetype count = std::abs(anchor - caret);
    if (!runner || text.size() < kAsideFrom || count != model.length())
        return false;
    auto afterCr = [this, count]() { return count == 0 && pendingCrEnd == caret; };
    const bool startAfterCr = afterCr();
    linebreaks::Normaliser breaks;
    breaks.setAfterCr(startAfterCr);
    const int columns = layout.columns();
    QString clean;
    std::shared_ptr<void> prepared;
    runner([&] {
        QString storage;
        const QStringView piece = normalisedPiece(text, breaks, &storage);
        clean = piece.data() == text.constData() ? piece.toString() : std::move(storage);
        prepared = EditorWidget::prepareText(clean, columns);
    });
    // The event loop turned meanwhile (timers, posted edits): the text goes
    // in this way only if it still replaces all there is, as it would have.
    if (clean.isEmpty() || std::abs(anchor - caret) != model.length() || afterCr() != startAfterCr)
        return false;
    const qsizetype length = clean.size();
    replace(0, model.length(), clean, UndoStack::Merge::None, &clean, prepared);
    finishEdit(length);
    pendingCrEnd = breaks.afterCr() ? caret : -1;
    return true;
}

bool EditorWidget::Private::insertInSteps(QStringView text)
{
    // From here on a paste would keep the window from answering for more
    // than a frame: the copy, its lines and its rows go in by pieces.
    constexpr qsizetype kStepsFrom = 1024 * 1024;
    constexpr qsizetype kPiece = 256 * 1024;
    // Moving the gap through text not touched for a while: a few
    // milliseconds a step.
    constexpr qsizetype kGapStep = 1024 * 1024;
    if (!stepRunner || text.size() < kStepsFrom)
        return false;
    const qsizetype start = std::min(anchor, caret);
    const qsizetype room = model.length() - std::abs(anchor - caret) + text.size();
    // Room for all of it first, so that no piece grows the buffer (which
    // moves the text after the gap there and back): the gap goes to the end
    // in steps, grows there and comes back in steps.
    enum class Phase { OwnStore, GapToEnd, GapBack, Insert } phase = Phase::OwnStore;
    qsizetype done = 0;
    gapTimer.stop();
    undo.beginGroup();
    struct GroupEnd
    {
        UndoStack &undo;
        ~GroupEnd() { undo.endGroup(); }
    } groupEnd{undo};
    stepRunner([&]() {
        switch (phase) {
        case Phase::OwnStore:
            // A text shared with the clipboard's copy is copied aside first.
            if (model.makeOwn())
                phase = Phase::GapToEnd;
            return false;
        case Phase::GapToEnd:
            if (model.moveGapToward(model.length(), kGapStep)) {
                model.reserve(room);
                // Fresh room, made present aside before the text moves in.
                if (runner)
                    runner([this]() { model.populateGap(); });
                phase = Phase::GapBack;
            }
            return false;
        case Phase::GapBack:
            if (model.moveGapToward(start, kGapStep))
                phase = Phase::Insert;
            return false;
        case Phase::Insert:
            break;
        }
        qsizetype n = std::min(kPiece, text.size() - done);
        // A piece never ends inside a surrogate pair or a CR LF.
        auto cutsAPair = [&]() {
            const char16_t last = text[done + n - 1].unicode();
            return QChar::isHighSurrogate(last) || last == u'\r';
        };
        while (done + n < text.size() && cutsAPair())
            ++n;
        insertAtSelection(text.mid(done, n), UndoStack::Merge::None);
        done += n;
        return done == text.size();
    });
    return true;
}

void EditorWidget::Private::removeRange(qsizetype from, qsizetype to, UndoStack::Merge merge)
{
    if (from > to)
        std::swap(from, to);
    from = std::clamp<qsizetype>(from, 0, model.length());
    to = std::clamp<qsizetype>(to, 0, model.length());
    if (from == to)
        return;
    replace(from, to - from, QStringView(), merge);
    finishEdit(from);
}

std::vector<std::shared_ptr<void>> EditorWidget::Private::prepareHistoryStep(bool redo)
{
    constexpr qsizetype kAsideFrom = 1024 * 1024;
    std::vector<std::shared_ptr<void>> prepared;
    if (!runner)
        return prepared;
    undo.expandNext(redo, runner);
    UndoStack::Step *step = undo.nextStep(redo);
    if (!step)
        return prepared;
    // A step that takes out the whole text and brings back another: the
    // other goes into an empty editor, as a new whole text.
    bool whole = false;
    for (const UndoStack::Record &record : step->records)
        whole = whole || (record.insertion != redo && record.pos == 0 && record.length == model.length());
    struct Job
    {
        quint64 id;
        QString text;
        std::shared_ptr<void> index;
    };
    std::vector<Job> jobs;
    for (const UndoStack::Record &record : step->records)
        if (whole && record.insertion == redo && record.pos == 0 && record.text.size() >= kAsideFrom
            && !record.text.isCompact() && !record.text.tag())
            jobs.push_back({record.text.id(), record.text.wide(), {}});
    if (jobs.empty())
        return prepared;
    const int columns = layout.columns();
    // The texts are shared with the history and only read there.
    runner([&jobs, columns]() {
        for (Job &job : jobs)
            job.index = EditorWidget::prepareText(job.text, columns);
    });
    if ((step = undo.nextStep(redo)))
        for (UndoStack::Record &record : step->records)
            for (Job &job : jobs)
                if (record.text.id() == job.id && !record.text.tag()) {
                    record.text.setTag(job.index);
                    prepared.push_back(std::move(job.index));
                }
    return prepared;
}

void EditorWidget::Private::undoStep()
{
    if (!undo.canUndo())
        return;
    const std::vector<std::shared_ptr<void>> prepared = prepareHistoryStep(false);
    UndoStack::Step &step = undo.undoStep();
    for (auto it = step.records.rbegin(); it != step.records.rend(); ++it) {
        if (it->insertion) {
            const bool whole = it->pos == 0 && it->length == model.length();
            it->text = HistoryText(removeRaw(it->pos, it->length));
            if (whole)
                it->text.setTag(keptIndex);
        } else {
            const std::shared_ptr<void> tag = it->text.tag();
            insertRaw(it->pos, it->text.take(), tag);
        }
    }
    // Keeping to the budget may drop older steps and move this one.
    const qsizetype newAnchor = step.anchorBefore;
    const qsizetype newCaret = step.caretBefore;
    undo.textsMoved(step);
    afterHistoryMove(newAnchor, newCaret);
}

void EditorWidget::Private::redoStep()
{
    if (!undo.canRedo())
        return;
    const std::vector<std::shared_ptr<void>> prepared = prepareHistoryStep(true);
    UndoStack::Step &step = undo.redoStep();
    for (auto &record : step.records) {
        if (record.insertion) {
            const std::shared_ptr<void> tag = record.text.tag();
            insertRaw(record.pos, record.text.take(), tag);
        } else {
            const bool whole = record.pos == 0 && record.length == model.length();
            record.text = HistoryText(removeRaw(record.pos, record.length));
            if (whole)
                record.text.setTag(keptIndex);
        }
    }
    // Keeping to the budget may drop older steps and move this one.
    const qsizetype newAnchor = step.anchorAfter;
    const qsizetype newCaret = step.caretAfter;
    undo.textsMoved(step);
    afterHistoryMove(newAnchor, newCaret);
}

// --- caret motion ---------------------------------------------------------

void EditorWidget::Private::moveVertically(qint64 rows, bool select)
{
    RowPos c = caretRow();
    if (preferredColumn < 0)
        preferredColumn = layout.columnOfOffset(c.line, c.row, caret - model.lineStart(c.line));
    const qint64 moved = view.stepRows(c, rows);
    const double column = preferredColumn;
    qsizetype pos;
    bool atRowEnd = false;
    if (moved == 0 && rows < 0) {
        pos = 0;
    } else if (moved == 0 && rows > 0) {
        pos = model.length();
    } else {
        const qsizetype offset = layout.offsetAtColumn(c.line, c.row, column);
        atRowEnd = c.row + 1 < layout.rowCount(c.line) && offset == layout.rowEnd(c.line, c.row);
        pos = model.lineStart(c.line) + offset;
    }
    setCaret(pos, select, atRowEnd);
    preferredColumn = column;
}

void EditorWidget::Private::moveHorizontally(EditCommand command, bool select)
{
    const bool left = command == EditCommand::CharLeft || command == EditCommand::WordLeft;
    // An arrow without Shift collapses a selection to its side.
    if (!select && anchor != caret && (command == EditCommand::CharLeft || command == EditCommand::CharRight)) {
        setCaret(left ? std::min(anchor, caret) : std::max(anchor, caret), false);
        return;
    }
    switch (command) {
    case EditCommand::CharLeft: setCaret(motion::prevPos(model, caret), select); break;
    case EditCommand::CharRight: setCaret(motion::nextPos(model, caret), select); break;
    case EditCommand::WordLeft: setCaret(motion::wordLeft(model, caret), select); break;
    default: setCaret(motion::wordRight(model, caret), select); break;
    }
}

void EditorWidget::Private::moveInRow(bool toEnd, bool select)
{
    const RowPos r = caretRow();
    const qsizetype lineStart = model.lineStart(r.line);
    if (!toEnd) {
        setCaret(lineStart + layout.rowStart(r.line, r.row), select);
        return;
    }
    const bool wrapped = r.row + 1 < layout.rowCount(r.line);
    setCaret(lineStart + layout.rowEnd(r.line, r.row), select, wrapped);
}

void EditorWidget::Private::scrollRows(qint64 rows)
{
    view.setTopAbs(view.topAbs() + rows);
    view.updateScrollBar();
    q->viewport()->update();
}

void EditorWidget::Private::remove(EditCommand command)
{
    if (anchor != caret) {
        removeRange(anchor, caret, UndoStack::Merge::None);
        return;
    }
    switch (command) {
    case EditCommand::DeleteBack:
        removeRange(motion::prevCodePoint(model, caret), caret, UndoStack::Merge::Backspace);
        break;
    case EditCommand::DeleteForward:
        removeRange(caret, motion::nextPos(model, caret), UndoStack::Merge::Delete);
        break;
    case EditCommand::DeleteWordBack:
        removeRange(motion::wordLeft(model, caret), caret, UndoStack::Merge::None);
        break;
    default:
        removeRange(caret, motion::wordRight(model, caret), UndoStack::Merge::None);
        break;
    }
}

bool EditorWidget::Private::run(KeyCommand key)
{
    const EditCommand c = key.command;
    const bool vertical = c == EditCommand::LineUp || c == EditCommand::LineDown || c == EditCommand::PageUp
                          || c == EditCommand::PageDown;
    if (!vertical)
        preferredColumn = -1;
    switch (c) {
    case EditCommand::None: return false;
    case EditCommand::Undo: q->undo(); break;
    case EditCommand::Redo: q->redo(); break;
    case EditCommand::Cut: q->cut(); break;
    case EditCommand::Copy: q->copy(); break;
    case EditCommand::Paste: q->paste(); break;
    case EditCommand::SelectAll: q->selectAll(); break;
    case EditCommand::CharLeft:
    case EditCommand::CharRight:
    case EditCommand::WordLeft:
    case EditCommand::WordRight: moveHorizontally(c, key.select); break;
    case EditCommand::LineUp: moveVertically(-1, key.select); break;
    case EditCommand::LineDown: moveVertically(1, key.select); break;
    case EditCommand::PageUp:
    case EditCommand::PageDown: {
        const int page = std::max(1, view.visibleRows() - 1);
        const int delta = c == EditCommand::PageUp ? -page : page;
        view.setTopAbs(view.topAbs() + delta);
        moveVertically(delta, key.select);
        break;
    }
    case EditCommand::RowStart: moveInRow(false, key.select); break;
    case EditCommand::RowEnd: moveInRow(true, key.select); break;
    case EditCommand::TextStart: setCaret(0, key.select); break;
    case EditCommand::TextEnd: setCaret(model.length(), key.select); break;
    case EditCommand::ScrollUp: scrollRows(-1); break;
    case EditCommand::ScrollDown: scrollRows(1); break;
    case EditCommand::DeleteBack:
    case EditCommand::DeleteForward:
    case EditCommand::DeleteWordBack:
    case EditCommand::DeleteWordForward: remove(c); break;
    case EditCommand::NewLine: insertAtSelection(u"\n", UndoStack::Merge::Typing); break;
    case EditCommand::Tab: insertAtSelection(u"\t", UndoStack::Merge::Typing); break;
    }
    return true;
}

// --- selecting with the mouse ---------------------------------------------

void EditorWidget::Private::selectUnitAt(qsizetype pos, DragUnit unit)
{
    dragUnit = unit;
    dragOrigin = unit == DragUnit::Word ? motion::wordAt(model, pos) : motion::lineAt(model, pos);
    setCaret(dragOrigin.first, false);
    setCaret(dragOrigin.second, true);
}

void EditorWidget::Private::dragTo(qsizetype pos, bool atRowEnd)
{
    if (dragUnit == DragUnit::Character) {
        setCaret(pos, true, atRowEnd);
        return;
    }
    const auto range = dragUnit == DragUnit::Word ? motion::wordAt(model, pos) : motion::lineAt(model, pos);
    if (range.first < dragOrigin.first) {
        setCaret(dragOrigin.second, false);
        setCaret(range.first, true);
    } else {
        setCaret(dragOrigin.first, false);
        setCaret(std::max(range.second, dragOrigin.second), true);
    }
}

void EditorWidget::Private::setPrimarySelection()
{
    primaryPending = false;
    clipboard.put(QClipboard::Selection, std::min(anchor, caret), std::abs(anchor - caret));
}

} // namespace halvex
