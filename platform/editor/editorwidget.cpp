#include "editorwidget.h"

#include "cellwidth.h"
#include "editoraccessible.h"
#include "textmodel.h"
#include "undostack.h"
#include "wraplayout.h"

#include "core/linebreaks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace halvex {

namespace {

constexpr int kMargin = 2;

// Where a visual row is: the line and the row inside it.
struct RowPos
{
    qsizetype line = 0;
    qint32 row = 0;
    bool operator<(const RowPos &o) const { return line < o.line || (line == o.line && row < o.row); }
    bool operator==(const RowPos &o) const { return line == o.line && row == o.row; }
};

enum class CharClass { Space, Word, Break, Other };

CharClass classOf(char16_t c)
{
    // ASCII first: word moves and double-clicks may scan a whole hex line.
    if (c < 0x80) {
        if (c == u'\n')
            return CharClass::Break;
        if (c == u' ' || c == u'\t')
            return CharClass::Space;
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_')
            return CharClass::Word;
        return CharClass::Other;
    }
    const QChar q(c);
    if (q.isLetterOrNumber() || q.isMark() || c == u'_' || q.isSurrogate())
        return CharClass::Word;
    return CharClass::Other;
}

// The text as it enters the editor after the line-break rule, with `breaks`
// carried over from the previous insertion. Returns `text` itself when the
// rule changes nothing, else the result in `storage`.
QStringView normalisedPiece(QStringView text, linebreaks::Normaliser &breaks, QString *storage)
{
    if (linebreaks::isNormal(text) && !(breaks.afterCr() && text.startsWith(u'\n'))) {
        if (!text.isEmpty())
            breaks.setAfterCr(false);
        return text;
    }
    storage->resize(text.size());
    char16_t *out = reinterpret_cast<char16_t *>(storage->data());
    storage->truncate(qsizetype(breaks.feed(text.utf16(), std::size_t(text.size()), out)));
    return *storage;
}

bool isFunctionKey(int key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F35;
}

// A copy of a range of the text, filled in pieces while the event loop is
// idle: the first touch of fresh memory is slow here (tens of milliseconds
// per ten megabytes), so copying a large selection at once would freeze the
// window. The editor completes it before any edit, so it always holds the
// text as it was when it was taken.
struct Snapshot
{
    const TextModel *model;
    qsizetype from;
    qsizetype count;
    qsizetype done = 0;
    QString text;

    Snapshot(const TextModel *m, qsizetype f, qsizetype n)
        : model(m)
        , from(f)
        , count(n)
        , text(n, Qt::Uninitialized)
    {
    }

    bool complete() const { return done == count; }
    void step(qsizetype units)
    {
        const qsizetype n = std::min(units, count - done);
        if (n <= 0)
            return;
        model->buffer().copyTo(from + done, n, reinterpret_cast<char16_t *>(text.data()) + done);
        done += n;
    }
    void finish() { step(count - done); }
};

// Clipboard data that reads its text from a snapshot when it is asked for.
class SnapshotMimeData : public QMimeData
{
public:
    explicit SnapshotMimeData(std::shared_ptr<Snapshot> snapshot)
        : m_snapshot(std::move(snapshot))
    {
    }

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mimeType) const override { return mimeType == QLatin1String("text/plain"); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType) const override
    {
        if (mimeType != QLatin1String("text/plain"))
            return QVariant();
        m_snapshot->finish();
        return m_snapshot->text;
    }

private:
    std::shared_ptr<Snapshot> m_snapshot;
};

} // namespace

struct EditorWidget::Private
{
    explicit Private(EditorWidget *q)
        : q(q)
        , layout(model)
    {
    }

    EditorWidget *q;
    TextModel model;
    // Its row cache fills as rows are looked at, also from const paths.
    mutable WrapLayout layout;
    UndoStack undo;

    qsizetype caret = 0;
    qsizetype anchor = 0;
    // At a wrap boundary the caret shows at the end of the upper row.
    bool caretAtRowEnd = false;
    double preferredColumn = -1;
    // Position right after a '\n' that came from a CR at the end of the
    // previous insertion; an LF inserted there next completes a CR LF.
    qsizetype pendingCrEnd = -1;

    RowPos top;
    qint64 topAbs = 0;
    bool settingScrollBar = false;
    bool viewSyncPending = false;
    bool scrollToCaretPending = false;

    double cellWidth = 8;
    int rowHeight = 15;
    int ascent = 12;

    QTimer blinkTimer;
    bool caretShown = true;

    QTimer autoScrollTimer;
    QPoint lastMousePos;
    bool dragging = false;
    QElapsedTimer lastDoubleClick;
    QPoint doubleClickPos;
    bool primaryPending = false;
    QString preedit;

    // Snapshots given to the clipboard and not yet copied in full.
    std::vector<std::weak_ptr<Snapshot>> snapshots;
    QTimer snapshotTimer;
    std::weak_ptr<Snapshot> lastSnapshot;
    quint64 editCount = 0;
    quint64 lastSnapshotEdit = 0;

    // --- clipboard ------------------------------------------------------

    std::shared_ptr<Snapshot> snapshotOfSelection()
    {
        const qsizetype from = std::min(anchor, caret);
        const qsizetype count = std::abs(anchor - caret);
        // The clipboard and the primary selection share one copy of an
        // unchanged range.
        if (auto shot = lastSnapshot.lock();
            shot && lastSnapshotEdit == editCount && shot->from == from && shot->count == count)
            return shot;
        auto shot = std::make_shared<Snapshot>(&model, from, count);
        constexpr qsizetype kCopyAtOnce = 64 * 1024;
        if (count <= kCopyAtOnce) {
            shot->finish();
        } else {
            snapshots.push_back(shot);
            snapshotTimer.start();
        }
        lastSnapshot = shot;
        lastSnapshotEdit = editCount;
        return shot;
    }

    void putOnClipboard(QClipboard::Mode mode)
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (caret == anchor || (mode == QClipboard::Selection && !clipboard->supportsSelection()))
            return;
        clipboard->setMimeData(new SnapshotMimeData(snapshotOfSelection()), mode);
    }

    void advanceSnapshots()
    {
        constexpr qsizetype kPiece = 256 * 1024;
        snapshots.erase(std::remove_if(snapshots.begin(), snapshots.end(),
                                       [](const std::weak_ptr<Snapshot> &w) {
                                           const auto shot = w.lock();
                                           return !shot || shot->complete();
                                       }),
                        snapshots.end());
        if (snapshots.empty()) {
            snapshotTimer.stop();
            return;
        }
        if (auto shot = snapshots.front().lock())
            shot->step(kPiece);
    }

    // Called before every change of the text.
    void beforeEdit()
    {
        ++editCount;
        for (const auto &weak : snapshots)
            if (auto shot = weak.lock())
                shot->finish();
        snapshots.clear();
        snapshotTimer.stop();
    }

    // --- geometry -------------------------------------------------------

    void updateMetrics()
    {
        const QFontMetricsF fm(q->font());
        // The average advance over a long run is what drawn runs use.
        cellWidth = std::max(1.0, fm.horizontalAdvance(QString(100, QLatin1Char('M'))) / 100.0);
        rowHeight = std::max(1, int(std::ceil(fm.lineSpacing())));
        ascent = int(std::ceil(fm.ascent()));
    }

    int columnsForWidth() const
    {
        const int avail = q->viewport()->width() - 2 * kMargin - 2;
        return std::max(1, int(avail / cellWidth));
    }

    int visibleRows() const { return std::max(1, q->viewport()->height() / rowHeight); }

    // Moves `p` by `delta` rows within the document; returns the rows moved.
    qint64 stepRows(RowPos &p, qint64 delta) const
    {
        qint64 moved = 0;
        if (delta > 0) {
            while (delta > 0) {
                const qint32 rows = layout.rowCount(p.line);
                const qint64 avail = rows - 1 - p.row;
                if (delta <= avail) {
                    p.row += qint32(delta);
                    moved += delta;
                    break;
                }
                if (p.line + 1 >= model.lineCount()) {
                    p.row = rows - 1;
                    moved += avail;
                    break;
                }
                delta -= avail + 1;
                moved += avail + 1;
                ++p.line;
                p.row = 0;
            }
        } else {
            while (delta < 0) {
                if (-delta <= p.row) {
                    p.row += qint32(delta);
                    moved += delta;
                    break;
                }
                if (p.line == 0) {
                    moved -= p.row;
                    p.row = 0;
                    break;
                }
                delta += p.row + 1;
                moved -= p.row + 1;
                --p.line;
                p.row = layout.rowCount(p.line) - 1;
            }
        }
        return moved;
    }

    // Rows from `a` down to `b` (a <= b), walking the lines between them;
    // stops early, returning more than `cap`, once the count exceeds it.
    qint64 rowsBetween(RowPos a, RowPos b, qint64 cap = std::numeric_limits<qint64>::max()) const
    {
        if (a.line == b.line)
            return b.row - a.row;
        qint64 n = layout.rowCount(a.line) - a.row;
        for (qsizetype l = a.line + 1; l < b.line && n <= cap; ++l)
            n += layout.rowCount(l);
        return n + b.row;
    }

    RowPos lastRow() const
    {
        const qsizetype line = model.lineCount() - 1;
        return {line, layout.rowCount(line) - 1};
    }

    qint64 maxTop() const { return std::max<qint64>(0, layout.totalRows() - visibleRows()); }

    // Puts the top row at absolute row `target`, walking from the nearest of
    // the start, the current top and the end.
    void setTopAbs(qint64 target)
    {
        target = std::clamp<qint64>(target, 0, maxTop());
        const qint64 total = layout.totalRows();
        const qint64 fromTop = std::abs(target - topAbs);
        if (target < fromTop) {
            top = RowPos{};
            topAbs = 0;
        } else if (total - 1 - target < fromTop) {
            top = lastRow();
            topAbs = total - 1;
        }
        topAbs += stepRows(top, target - topAbs);
    }

    void updateScrollBar()
    {
        QScrollBar *bar = q->verticalScrollBar();
        const int limit = std::numeric_limits<int>::max();
        settingScrollBar = true;
        bar->setRange(0, int(std::min<qint64>(maxTop(), limit)));
        bar->setPageStep(visibleRows());
        bar->setSingleStep(1);
        bar->setValue(int(std::min<qint64>(topAbs, limit)));
        settingScrollBar = false;
    }

    RowPos rowPosOf(qsizetype pos, bool atRowEnd) const
    {
        const qsizetype line = model.lineOf(pos);
        const qsizetype offset = pos - model.lineStart(line);
        return {line, layout.rowOfOffset(line, offset, atRowEnd)};
    }

    RowPos caretRow() const { return rowPosOf(caret, caretAtRowEnd); }

    // Edits and caret moves only note that the view must follow; the scroll
    // bar, the scrolling to the caret and the repaint happen once, before the
    // next event or paint, however many edits came in between.
    void viewChanged(bool toCaret)
    {
        scrollToCaretPending = scrollToCaretPending || toCaret;
        caretShown = true;
        if (!viewSyncPending) {
            viewSyncPending = true;
            QMetaObject::invokeMethod(q, [this]() { syncView(); }, Qt::QueuedConnection);
        }
    }

    void syncView(bool repaint = true)
    {
        if (!viewSyncPending)
            return;
        viewSyncPending = false;
        if (topAbs > maxTop())
            setTopAbs(maxTop());
        if (scrollToCaretPending) {
            scrollToCaretPending = false;
            ensureCaretVisible();
        } else {
            updateScrollBar();
        }
        restartBlink();
        if (repaint)
            q->viewport()->update();
    }

    void ensureCaretVisible() { ensureRowVisible(caretRow()); }

    void ensureRowVisible(RowPos c)
    {
        const int visible = visibleRows();
        if (c < top) {
            topAbs -= rowsBetween(c, top);
            top = c;
        } else {
            const qint64 d = rowsBetween(top, c);
            if (d >= visible) {
                RowPos t = c;
                const qint64 back = stepRows(t, -(visible - 1));
                topAbs += d + back;
                top = t;
            }
        }
        if (topAbs > maxTop())
            setTopAbs(maxTop());
        updateScrollBar();
    }

    // The caret position under a viewport point.
    qsizetype hitTest(QPoint p, bool *atRowEnd) const
    {
        RowPos r = top;
        const int rowIndex = int(std::floor(double(p.y() - kMargin) / rowHeight));
        const qint64 moved = stepRows(r, rowIndex);
        auto &lay = layout;
        const qsizetype lineStart = model.lineStart(r.line);
        if (moved < rowIndex && p.y() > 0) {
            *atRowEnd = false;
            if (r == lastRow())
                return model.length();
        }
        if (moved > rowIndex && rowIndex < 0) {
            *atRowEnd = false;
            if (r.line == 0 && r.row == 0)
                return 0;
        }
        const double column = std::max(0.0, (p.x() - kMargin) / cellWidth);
        const qsizetype offset = lay.offsetAtColumn(r.line, r.row, column);
        *atRowEnd = r.row + 1 < lay.rowCount(r.line) && offset == lay.rowEnd(r.line, r.row);
        return lineStart + offset;
    }

    QRect caretRect() const
    {
        const QRect cell = cellRect(caret, caretAtRowEnd);
        if (cell.isNull())
            return QRect();
        const int x = std::min(cell.x(), q->viewport()->width() - 2);
        return QRect(x, cell.y(), 2, rowHeight);
    }

    // The cells of the character at `pos` on the row it shows on, or a null
    // rect when that row is not shown; a line break or the end of the text
    // takes one cell.
    QRect cellRect(qsizetype pos, bool atRowEnd) const
    {
        const RowPos c = rowPosOf(pos, atRowEnd);
        if (c < top)
            return QRect();
        const qint64 d = rowsBetween(top, c, visibleRows() + 1);
        if (d > visibleRows() + 1)
            return QRect();
        const qsizetype offset = pos - model.lineStart(c.line);
        const int col = layout.columnOfOffset(c.line, c.row, offset);
        int span = 1;
        if (pos < model.length() && model.at(pos) != u'\n' && offset < layout.rowEnd(c.line, c.row)) {
            int units = 1;
            WrapLayout::codePointAt(model, pos, model.length(), &units);
            span = std::max(1, layout.columnOfOffset(c.line, c.row, offset + units) - col);
        }
        const int x = int(kMargin + col * cellWidth);
        return QRect(x, kMargin + int(d) * rowHeight, int(std::ceil(span * cellWidth)), rowHeight);
    }

    // --- editing --------------------------------------------------------

    void setCaret(qsizetype pos, bool keepAnchor, bool atRowEnd = false)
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

    // Keeps the top row on the same text when the lines [first, last] are
    // about to be replaced: returns the absolute row where `first` starts if
    // the top lies in them, else -1.
    qint64 topRowBefore(qsizetype first, qsizetype last)
    {
        if (top.line < first || top.line > last)
            return -1;
        qint64 rows = top.row;
        for (qsizetype l = first; l < top.line; ++l)
            rows += layout.rowCount(l);
        return topAbs - rows;
    }

    void afterChange(const TextModel::Change &change, qint64 firstLineAbs, qint64 oldRowsBeforeTop,
                     RowPos oldTop)
    {
        layout.applyChange(change);
        if (firstLineAbs >= 0) {
            // The top was in the replaced lines: keep its row within the first.
            top.line = change.line;
            top.row = change.line == oldTop.line ? std::min(oldTop.row, layout.rowCount(change.line) - 1) : 0;
            topAbs = firstLineAbs + top.row;
        } else if (oldTop.line >= change.line + change.oldLines) {
            top.line = oldTop.line + change.newLines - change.oldLines;
            qint64 newRows = 0;
            for (qsizetype l = change.line; l < change.line + change.newLines; ++l)
                newRows += layout.rowCount(l);
            topAbs += newRows - oldRowsBeforeTop;
        }
    }

    // Replaces [pos, pos + removeCount) by `text` (already normalised).
    void replace(qsizetype pos, qsizetype removeCount, QStringView text, UndoStack::Merge merge)
    {
        const qsizetype selAnchor = anchor;
        const qsizetype selCaret = caret;
        if (removeCount > 0)
            undo.addRemoval(pos, removeRaw(pos, removeCount), merge, selAnchor, selCaret);
        if (!text.isEmpty()) {
            insertRaw(pos, text);
            undo.addInsertion(pos, text.size(), merge, selAnchor, selCaret);
        }
    }

    // Whole-text edits (emptying before a transform, undoing one) move the
    // storage between the buffer and the history instead of copying it.
    QString takeAll()
    {
        QString old = model.replaceAll(QString());
        top = RowPos{};
        topAbs = 0;
        layout.relayoutAll();
        return old;
    }

    void putAll(QString &&text)
    {
        model.replaceAll(std::move(text));
        top = RowPos{};
        topAbs = 0;
        layout.relayoutAll();
    }

    void insertRaw(qsizetype pos, QStringView text)
    {
        beforeEdit();
        if (model.length() == 0) {
            putAll(text.toString());
            emit q->contentsChanged(0, QStringView(), model.length());
            return;
        }
        const qsizetype line = model.lineOf(pos);
        const RowPos oldTop = top;
        const qint64 firstAbs = topRowBefore(line, line);
        const qint64 oldRows = firstAbs < 0 && oldTop.line > line ? layout.rowCount(line) : 0;
        const TextModel::Change change = model.insert(pos, text);
        afterChange(change, firstAbs, oldRows, oldTop);
        emit q->contentsChanged(pos, QStringView(), text.size());
    }

    // Inserts a history record's text, taking it over when it is the whole text.
    void insertRaw(qsizetype pos, QString &&text)
    {
        if (model.length() == 0) {
            beforeEdit();
            putAll(std::move(text));
            emit q->contentsChanged(0, QStringView(), model.length());
            return;
        }
        insertRaw(pos, QStringView(text));
        text = QString();
    }

    // Removes [pos, pos + count) and returns the removed text.
    QString removeRaw(qsizetype pos, qsizetype count)
    {
        beforeEdit();
        if (pos == 0 && count == model.length()) {
            QString old = takeAll();
            emit q->contentsChanged(0, old, 0);
            return old;
        }
        QString removed = model.text(pos, count);
        const qsizetype first = model.lineOf(pos);
        const qsizetype last = model.lineOf(pos + count);
        const RowPos oldTop = top;
        const qint64 firstAbs = topRowBefore(first, last);
        qint64 oldRows = 0;
        if (firstAbs < 0 && oldTop.line > last)
            for (qsizetype l = first; l <= last; ++l)
                oldRows += layout.rowCount(l);
        const TextModel::Change change = model.remove(pos, count);
        afterChange(change, firstAbs, oldRows, oldTop);
        emit q->contentsChanged(pos, removed, 0);
        return removed;
    }

    void finishEdit(qsizetype newCaret)
    {
        anchor = caret = std::clamp<qsizetype>(newCaret, 0, model.length());
        caretAtRowEnd = false;
        preferredColumn = -1;
        undo.setSelectionAfter(anchor, caret);
        viewChanged(true);
        emit q->textChanged();
        emit q->selectionChanged();
    }

    void afterHistoryMove(qsizetype newAnchor, qsizetype newCaret)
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

    // Replaces the selection by `text` as typed or pasted.
    void insertAtSelection(QStringView text, UndoStack::Merge merge)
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
        if (merge == UndoStack::Merge::Typing && start > 0 && count == 0 && !clean.isEmpty()
            && classOf(model.at(start - 1)) == CharClass::Space && classOf(clean[0].unicode()) != CharClass::Space)
            undo.closeMerging();
        replace(start, count, clean, count > 0 ? UndoStack::Merge::None : merge);
        finishEdit(start + clean.size());
        pendingCrEnd = breaks.afterCr() ? caret : -1;
    }

    void removeRange(qsizetype from, qsizetype to, UndoStack::Merge merge)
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

    // --- caret movement -------------------------------------------------

    qsizetype nextPos(qsizetype pos) const
    {
        const qsizetype n = model.length();
        if (pos >= n)
            return n;
        int units;
        WrapLayout::codePointAt(model, pos, n, &units);
        pos += units;
        // Zero-width marks belong to the character before them.
        while (pos < n) {
            const char32_t c = WrapLayout::codePointAt(model, pos, n, &units);
            if (c == u'\n' || c == u'\t' || cells::width(c) != 0)
                break;
            pos += units;
        }
        return pos;
    }

    qsizetype prevPos(qsizetype pos) const
    {
        while (pos > 0) {
            --pos;
            if (pos > 0 && QChar::isLowSurrogate(model.at(pos)) && QChar::isHighSurrogate(model.at(pos - 1)))
                --pos;
            int units;
            const char32_t c = WrapLayout::codePointAt(model, pos, model.length(), &units);
            if (c == u'\n' || c == u'\t' || cells::width(c) != 0)
                break;
        }
        return pos;
    }

    // The start of the previous code point (Backspace removes one at a time).
    qsizetype prevCodePoint(qsizetype pos) const
    {
        if (pos <= 0)
            return 0;
        --pos;
        if (pos > 0 && QChar::isLowSurrogate(model.at(pos)) && QChar::isHighSurrogate(model.at(pos - 1)))
            --pos;
        return pos;
    }

    qsizetype wordRight(qsizetype pos) const
    {
        const qsizetype n = model.length();
        if (pos >= n)
            return n;
        const CharClass c = classOf(model.at(pos));
        if (c == CharClass::Break)
            return pos + 1;
        if (c != CharClass::Space)
            while (pos < n && classOf(model.at(pos)) == c)
                ++pos;
        while (pos < n && classOf(model.at(pos)) == CharClass::Space)
            ++pos;
        return pos;
    }

    qsizetype wordLeft(qsizetype pos) const
    {
        const qsizetype start = pos;
        while (pos > 0 && classOf(model.at(pos - 1)) == CharClass::Space)
            --pos;
        if (pos == 0)
            return 0;
        const CharClass c = classOf(model.at(pos - 1));
        if (c == CharClass::Break)
            return pos == start ? pos - 1 : pos;
        while (pos > 0 && classOf(model.at(pos - 1)) == c)
            --pos;
        return pos;
    }

    // The word (or run of spaces or punctuation) at `pos`.
    std::pair<qsizetype, qsizetype> wordAt(qsizetype pos) const
    {
        const qsizetype n = model.length();
        if (n == 0)
            return {0, 0};
        qsizetype at = std::min(pos, n - 1);
        if (classOf(model.at(at)) == CharClass::Break && at > 0)
            --at;
        const CharClass c = classOf(model.at(at));
        if (c == CharClass::Break)
            return {pos, pos};
        qsizetype from = at;
        qsizetype to = at + 1;
        while (from > 0 && classOf(model.at(from - 1)) == c)
            --from;
        while (to < n && classOf(model.at(to)) == c)
            ++to;
        return {from, to};
    }

    // The line at `pos` with its line break.
    std::pair<qsizetype, qsizetype> lineAt(qsizetype pos) const
    {
        const qsizetype line = model.lineOf(pos);
        return {model.lineStart(line), std::min(model.lineEnd(line) + 1, model.length())};
    }

    // After a double or triple click, dragging extends by whole words or lines.
    enum class DragUnit { Character, Word, Line };
    DragUnit dragUnit = DragUnit::Character;
    std::pair<qsizetype, qsizetype> dragOrigin;

    void selectUnitAt(qsizetype pos, DragUnit unit)
    {
        dragUnit = unit;
        dragOrigin = unit == DragUnit::Word ? wordAt(pos) : lineAt(pos);
        setCaret(dragOrigin.first, false);
        setCaret(dragOrigin.second, true);
    }

    void dragTo(qsizetype pos, bool atRowEnd)
    {
        if (dragUnit == DragUnit::Character) {
            setCaret(pos, true, atRowEnd);
            return;
        }
        const auto range = dragUnit == DragUnit::Word ? wordAt(pos) : lineAt(pos);
        if (range.first < dragOrigin.first) {
            setCaret(dragOrigin.second, false);
            setCaret(range.first, true);
        } else {
            setCaret(dragOrigin.first, false);
            setCaret(std::max(range.second, dragOrigin.second), true);
        }
    }

    void moveVertically(qint64 rows, bool select)
    {
        RowPos c = caretRow();
        if (preferredColumn < 0) {
            const qsizetype offset = caret - model.lineStart(c.line);
            preferredColumn = layout.columnOfOffset(c.line, c.row, offset);
        }
        const qint64 moved = stepRows(c, rows);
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

    void restartBlink()
    {
        caretShown = true;
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        if (flash > 0 && q->hasFocus())
            blinkTimer.start(flash / 2);
        else
            blinkTimer.stop();
    }

    void setPrimarySelection()
    {
        primaryPending = false;
        putOnClipboard(QClipboard::Selection);
    }

    void relayout()
    {
        const int columns = columnsForWidth();
        if (columns == layout.columns())
            return;
        const qsizetype topOffset = layout.rowStart(top.line, top.row);
        layout.setColumns(columns);
        top.row = layout.rowOfOffset(top.line, topOffset);
        topAbs = top.row;
        for (qsizetype l = 0; l < top.line; ++l)
            topAbs += layout.rowCount(l);
    }

    // --- painting -------------------------------------------------------

    void drawRow(QPainter &p, RowPos r, int y, qsizetype selFrom, qsizetype selTo)
    {
        const qsizetype lineStart = model.lineStart(r.line);
        const qsizetype rs = layout.rowStart(r.line, r.row);
        const qsizetype re = layout.rowEnd(r.line, r.row);
        const QString text = model.text(lineStart + rs, re - rs);
        const QPalette &pal = q->palette();
        const qsizetype a = std::max(selFrom, lineStart + rs);
        const qsizetype b = std::min(selTo, lineStart + re);
        const bool lastRow = r.row + 1 >= layout.rowCount(r.line);
        const bool breakSelected = lastRow && selFrom <= lineStart + re && selTo > lineStart + re;
        QRect selRect;
        if (a < b || breakSelected) {
            const int c0 = layout.columnOfOffset(r.line, r.row, std::min(a, b) - lineStart);
            int c1 = a < b ? layout.columnOfOffset(r.line, r.row, b - lineStart) : c0;
            if (breakSelected)
                ++c1;
            selRect = QRect(int(kMargin + c0 * cellWidth), y, int(std::ceil((c1 - c0) * cellWidth)), rowHeight);
            p.fillRect(selRect, pal.brush(QPalette::Highlight));
        }
        drawText(p, text, y, pal.color(QPalette::Text));
        if (!selRect.isEmpty()) {
            p.save();
            p.setClipRect(selRect);
            drawText(p, text, y, pal.color(QPalette::HighlightedText));
            p.restore();
        }
    }

    // Draws runs of plain characters in one call; everything else one
    // character (with its marks) at a time at its cell, so that fallback
    // fonts of other widths keep the grid.
    void drawText(QPainter &p, const QString &text, int y, const QColor &color)
    {
        p.setPen(color);
        const int baseline = y + ascent;
        QString run;
        int runCol = 0;
        int col = 0;
        auto flush = [&]() {
            if (!run.isEmpty())
                p.drawText(QPointF(kMargin + runCol * cellWidth, baseline), run);
            run.clear();
        };
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n;) {
            char32_t c = text[i].unicode();
            int units = 1;
            if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                units = 2;
            }
            qsizetype next = i + units;
            qsizetype clusterEnd = next;
            while (clusterEnd < n) {
                char32_t m = text[clusterEnd].unicode();
                int mu = 1;
                if (QChar::isHighSurrogate(m) && clusterEnd + 1 < n && text[clusterEnd + 1].isLowSurrogate()) {
                    m = QChar::surrogateToUcs4(text[clusterEnd], text[clusterEnd + 1]);
                    mu = 2;
                }
                if (m == u'\t' || m == u'\n' || cells::width(m) != 0)
                    break;
                clusterEnd += mu;
            }
            const bool plain = clusterEnd == next && ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c < 0x180 && c != 0xad));
            if (plain) {
                if (run.isEmpty())
                    runCol = col;
                run.append(QChar(char16_t(c)));
                ++col;
                i = next;
                continue;
            }
            flush();
            if (c == u'\t') {
                col += cells::kTabColumns - col % cells::kTabColumns;
            } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
                // A control character shows as a framed cell holding its
                // caret-notation letter (^A is U+0001); few fonts have the
                // control pictures.
                const QRectF cell(kMargin + col * cellWidth + 0.5, y + 1.5, cellWidth - 1, rowHeight - 3);
                p.drawRect(cell);
                if (c < 0x20 || c == 0x7f) {
                    QFont small = p.font();
                    small.setPixelSize(std::max(6, int(rowHeight * 0.55)));
                    p.save();
                    p.setFont(small);
                    p.drawText(cell, Qt::AlignCenter, QString(QChar(c == 0x7f ? u'?' : char16_t(u'@' + c))));
                    p.restore();
                }
                ++col;
            } else if (QChar::isSurrogate(c)) {
                p.drawText(QPointF(kMargin + col * cellWidth, baseline), QString(QChar(0xfffd)));
                ++col;
            } else {
                const int w = std::max(1, cells::width(c));
                p.drawText(QPointF(kMargin + col * cellWidth, baseline), text.mid(i, clusterEnd - i));
                col += w;
            }
            i = clusterEnd;
        }
        flush();
    }
};

EditorWidget::EditorWidget(QWidget *parent)
    : QAbstractScrollArea(parent)
    , d(std::make_unique<Private>(this))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    d->updateMetrics();
    d->layout.setColumns(d->columnsForWidth());
    d->updateScrollBar();
    EditorAccessible::attach(this);

    connect(&d->blinkTimer, &QTimer::timeout, this, [this]() {
        d->caretShown = !d->caretShown;
        const QRect r = d->caretRect();
        if (!r.isEmpty())
            viewport()->update(r);
    });
    d->snapshotTimer.setInterval(0);
    connect(&d->snapshotTimer, &QTimer::timeout, this, [this]() { d->advanceSnapshots(); });
    d->autoScrollTimer.setInterval(40);
    connect(&d->autoScrollTimer, &QTimer::timeout, this, [this]() {
        const QPoint p = d->lastMousePos;
        const int h = viewport()->height();
        int delta = 0;
        if (p.y() < 0)
            delta = -(1 + -p.y() / d->rowHeight);
        else if (p.y() >= h)
            delta = 1 + (p.y() - h) / d->rowHeight;
        if (delta == 0)
            return;
        d->setTopAbs(d->topAbs + delta);
        d->updateScrollBar();
        bool atRowEnd = false;
        const QPoint clamped(p.x(), std::clamp(p.y(), 0, h - 1));
        const qsizetype pos = d->hitTest(clamped, &atRowEnd);
        d->dragTo(pos, atRowEnd);
        d->syncView();
    });
}

EditorWidget::~EditorWidget()
{
    // The clipboard may outlive the editor.
    d->beforeEdit();
}

QString EditorWidget::text() const
{
    return d->model.text();
}

QStringView EditorWidget::textView()
{
    return d->model.contiguousText();
}

qsizetype EditorWidget::length() const
{
    return d->model.length();
}

void EditorWidget::setText(QStringView text)
{
    setText(linebreaks::normalised(text));
}

void EditorWidget::setText(const QString &text)
{
    setText(QString(text));
}

void EditorWidget::setText(QString &&text)
{
    // Normalised in place, so a large text is never held twice.
    linebreaks::normalise(text);
    const qsizetype oldAnchor = d->anchor;
    const qsizetype oldCaret = d->caret;
    d->beforeEdit();
    QString old = d->model.replaceAll(std::move(text));
    d->top = RowPos{};
    d->topAbs = 0;
    d->layout.relayoutAll();
    if (!old.isEmpty() || d->model.length() > 0)
        emit contentsChanged(0, old, d->model.length());
    // The removal and the insertion undo together.
    d->undo.beginGroup();
    if (!old.isEmpty())
        d->undo.addRemoval(0, std::move(old), UndoStack::Merge::None, oldAnchor, oldCaret);
    if (d->model.length() > 0)
        d->undo.addInsertion(0, d->model.length(), UndoStack::Merge::None, oldAnchor, oldCaret);
    d->undo.endGroup();
    d->undo.closeMerging();
    d->pendingCrEnd = -1;
    d->finishEdit(0);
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
    d->putOnClipboard(QClipboard::Clipboard);
}

void EditorWidget::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        insertText(text);
}

void EditorWidget::undo()
{
    if (!d->undo.canUndo())
        return;
    UndoStack::Step &step = d->undo.undoStep();
    for (auto it = step.records.rbegin(); it != step.records.rend(); ++it) {
        if (it->insertion)
            it->text = HistoryText(d->removeRaw(it->pos, it->length));
        else
            d->insertRaw(it->pos, it->text.take());
    }
    // Keeping to the budget may drop older steps and move this one.
    const qsizetype anchor = step.anchorBefore;
    const qsizetype caret = step.caretBefore;
    d->undo.textsMoved(step);
    d->afterHistoryMove(anchor, caret);
}

void EditorWidget::redo()
{
    if (!d->undo.canRedo())
        return;
    UndoStack::Step &step = d->undo.redoStep();
    for (auto &record : step.records) {
        if (record.insertion)
            d->insertRaw(record.pos, record.text.take());
        else
            record.text = HistoryText(d->removeRaw(record.pos, record.length));
    }
    // Keeping to the budget may drop older steps and move this one.
    const qsizetype anchor = step.anchorAfter;
    const qsizetype caret = step.caretAfter;
    d->undo.textsMoved(step);
    d->afterHistoryMove(anchor, caret);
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
}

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
    const RowPos r = d->rowPosOf(pos, false);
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
    return d->cellRect(pos, false);
}

qsizetype EditorWidget::positionAt(QPoint point) const
{
    // The hit test gives the caret place nearest the point, which is after
    // the character when the point lies in its right half.
    bool atRowEnd = false;
    const qsizetype pos = d->hitTest(point, &atRowEnd);
    if (pos == 0)
        return pos;
    const qsizetype before = d->prevPos(pos);
    const QRect cell = d->cellRect(before, false);
    return cell.isValid() && point.x() <= cell.right() && point.y() >= cell.top() && point.y() <= cell.bottom()
               ? before
               : pos;
}

void EditorWidget::ensureVisible(qsizetype pos)
{
    // Pending edits first, so that their scrolling to the caret does not
    // undo this one.
    d->syncView();
    d->ensureRowVisible(d->rowPosOf(std::clamp<qsizetype>(pos, 0, length()), false));
    viewport()->update();
}

bool EditorWidget::event(QEvent *e)
{
    // Input is handled against a synchronised view, and what it changed is
    // shown at once.
    const bool input = e->isInputEvent() || e->type() == QEvent::InputMethod;
    if (input)
        d->syncView();
    bool handled = false;
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (handlesShortcutOverride(ke)) {
            ke->accept();
            return true;
        }
        return QAbstractScrollArea::event(e);
    }
    auto *ke = e->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(e) : nullptr;
    // Tab types a tab here instead of moving the focus.
    if (ke && ke->key() == Qt::Key_Tab && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        keyPressEvent(ke);
        handled = true;
    } else {
        handled = QAbstractScrollArea::event(e);
    }
    if (input)
        d->syncView();
    return handled;
}

bool EditorWidget::handlesShortcutOverride(QKeyEvent *e) const
{
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (isFunctionKey(key))
        return false;
    if (e == QKeySequence::Undo || e == QKeySequence::Redo || (mods == Qt::ControlModifier && key == Qt::Key_Y))
        return true;
    // The window owns Ctrl+X, Ctrl+C, Ctrl+V and Ctrl+A as menu shortcuts.
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Insert:
            return (mods & ~(Qt::ControlModifier | Qt::ShiftModifier)) == 0;
        default:
            return false;
        }
    }
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return true;
    default:
        break;
    }
    const QString t = e->text();
    return !t.isEmpty() && !t[0].isNull() && t[0].category() != QChar::Other_Control;
}

void EditorWidget::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & (Qt::AltModifier | Qt::MetaModifier);

    if (e == QKeySequence::Undo) {
        undo();
        return;
    }
    if (e == QKeySequence::Redo || (ctrl && !shift && !alt && key == Qt::Key_Y)) {
        redo();
        return;
    }
    if (ctrl && !alt && !shift) {
        switch (key) {
        case Qt::Key_X: cut(); return;
        case Qt::Key_C: copy(); return;
        case Qt::Key_V: paste(); return;
        case Qt::Key_A: selectAll(); return;
        case Qt::Key_Insert: copy(); return;
        default: break;
        }
    }
    if (shift && !ctrl && !alt) {
        if (key == Qt::Key_Delete) {
            cut();
            return;
        }
        if (key == Qt::Key_Insert) {
            paste();
            return;
        }
    }
    if (alt) {
        e->ignore();
        return;
    }

    const bool keepPreferred = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    if (!keepPreferred)
        d->preferredColumn = -1;

    switch (key) {
    case Qt::Key_Left:
        if (!shift && hasSelection() && !ctrl)
            d->setCaret(selectionStart(), false);
        else
            d->setCaret(ctrl ? d->wordLeft(d->caret) : d->prevPos(d->caret), shift);
        break;
    case Qt::Key_Right:
        if (!shift && hasSelection() && !ctrl)
            d->setCaret(selectionEnd(), false);
        else
            d->setCaret(ctrl ? d->wordRight(d->caret) : d->nextPos(d->caret), shift);
        break;
    case Qt::Key_Up:
        if (ctrl)
            d->setTopAbs(d->topAbs - 1), d->updateScrollBar(), viewport()->update();
        else
            d->moveVertically(-1, shift);
        break;
    case Qt::Key_Down:
        if (ctrl)
            d->setTopAbs(d->topAbs + 1), d->updateScrollBar(), viewport()->update();
        else
            d->moveVertically(1, shift);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int page = std::max(1, d->visibleRows() - 1);
        const int delta = key == Qt::Key_PageUp ? -page : page;
        d->setTopAbs(d->topAbs + delta);
        d->moveVertically(delta, shift);
        break;
    }
    case Qt::Key_Home:
        if (ctrl) {
            d->setCaret(0, shift);
        } else {
            const RowPos r = d->caretRow();
            d->setCaret(d->model.lineStart(r.line) + d->layout.rowStart(r.line, r.row), shift);
        }
        break;
    case Qt::Key_End:
        if (ctrl) {
            d->setCaret(length(), shift);
        } else {
            const RowPos r = d->caretRow();
            const bool wrapped = r.row + 1 < d->layout.rowCount(r.line);
            d->setCaret(d->model.lineStart(r.line) + d->layout.rowEnd(r.line, r.row), shift, wrapped);
        }
        break;
    case Qt::Key_Backspace:
        if (hasSelection())
            deleteSelection();
        else if (ctrl)
            d->removeRange(d->wordLeft(d->caret), d->caret, UndoStack::Merge::None);
        else
            d->removeRange(d->prevCodePoint(d->caret), d->caret, UndoStack::Merge::Backspace);
        break;
    case Qt::Key_Delete:
        if (hasSelection())
            deleteSelection();
        else if (ctrl)
            d->removeRange(d->caret, d->wordRight(d->caret), UndoStack::Merge::None);
        else
            d->removeRange(d->caret, d->nextPos(d->caret), UndoStack::Merge::Delete);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ctrl)
            return e->ignore();
        d->insertAtSelection(u"\n", UndoStack::Merge::Typing);
        break;
    case Qt::Key_Tab:
        d->insertAtSelection(u"\t", UndoStack::Merge::Typing);
        break;
    default: {
        const QString t = e->text();
        if (ctrl || t.isEmpty() || t[0].category() == QChar::Other_Control) {
            e->ignore();
            return;
        }
        d->insertAtSelection(t, UndoStack::Merge::Typing);
        break;
    }
    }
    if (d->primaryPending)
        d->setPrimarySelection();
    e->accept();
}

void EditorWidget::inputMethodEvent(QInputMethodEvent *e)
{
    if (e->replacementLength() > 0 && !hasSelection()) {
        const qsizetype from = std::clamp<qsizetype>(d->caret + e->replacementStart(), 0, length());
        const qsizetype to = std::clamp<qsizetype>(from + e->replacementLength(), 0, length());
        setSelection(from, to);
    }
    if (!e->commitString().isEmpty() || e->replacementLength() > 0)
        d->insertAtSelection(e->commitString(), UndoStack::Merge::Typing);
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
    const qsizetype from = std::max(d->model.lineStart(line), d->caret - kWindow);
    const qsizetype to = std::min(d->model.lineEnd(line), d->caret + kWindow);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return QRectF(d->caretRect().translated(viewport()->geometry().topLeft()));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(d->caret - from);
    case Qt::ImAnchorPosition:
        return int(std::clamp(d->anchor, from, to) - from);
    case Qt::ImSurroundingText:
        return d->model.text(from, to - from);
    case Qt::ImCurrentSelection:
        return hasSelection() && selectionEnd() - selectionStart() <= kWindow ? selectedText() : QString();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void EditorWidget::paintEvent(QPaintEvent *)
{
    d->syncView(false);
    QPainter p(viewport());
    p.setFont(font());
    const int height = viewport()->height();
    const bool focused = hasFocus();
    const qsizetype selFrom = focused ? selectionStart() : 0;
    const qsizetype selTo = focused ? selectionEnd() : 0;
    RowPos r = d->top;
    for (int y = kMargin; y < height; y += d->rowHeight) {
        d->drawRow(p, r, y, selFrom, selTo);
        if (d->stepRows(r, 1) == 0)
            break;
    }
    if (focused) {
        const QRect caret = d->caretRect();
        if (!caret.isEmpty()) {
            if (!d->preedit.isEmpty()) {
                QFont f = font();
                f.setUnderline(true);
                p.setFont(f);
                const QRect box(caret.x(), caret.y(), int(d->preedit.size() * d->cellWidth) + 2, d->rowHeight);
                p.fillRect(box, palette().brush(QPalette::Base));
                p.setPen(palette().color(QPalette::Text));
                p.drawText(QPointF(caret.x(), caret.y() + d->ascent), d->preedit);
            } else if (d->caretShown) {
                p.fillRect(QRect(caret.x(), caret.y(), 1, caret.height()), palette().color(QPalette::Text));
            }
        }
    }
}

void EditorWidget::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    d->relayout();
    if (d->topAbs > d->maxTop())
        d->setTopAbs(d->maxTop());
    d->updateScrollBar();
}

void EditorWidget::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        d->updateMetrics();
        d->relayout();
        d->updateScrollBar();
        viewport()->update();
    }
}

bool EditorWidget::viewportEvent(QEvent *e)
{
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
    if (d->settingScrollBar)
        return;
    const int value = verticalScrollBar()->value();
    if (value != d->topAbs) {
        d->setTopAbs(value);
        viewport()->update();
    }
}

void EditorWidget::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            const QString text = clipboard->text(QClipboard::Selection);
            bool atRowEnd = false;
            d->setCaret(d->hitTest(p, &atRowEnd), false, atRowEnd);
            if (!text.isEmpty())
                insertText(text);
        }
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    bool atRowEnd = false;
    const qsizetype pos = d->hitTest(p, &atRowEnd);
    d->preferredColumn = -1;
    if (d->lastDoubleClick.isValid() && d->lastDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (p - d->doubleClickPos).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
        d->lastDoubleClick.invalidate();
        d->selectUnitAt(pos, Private::DragUnit::Line);
        d->setPrimarySelection();
        d->dragging = true;
        d->lastMousePos = p;
        e->accept();
        return;
    }
    d->dragUnit = Private::DragUnit::Character;
    d->setCaret(pos, e->modifiers() & Qt::ShiftModifier, atRowEnd);
    d->dragging = true;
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
    d->selectUnitAt(d->hitTest(p, &atRowEnd), Private::DragUnit::Word);
    d->setPrimarySelection();
    d->lastDoubleClick.start();
    d->doubleClickPos = p;
    d->dragging = true;
    d->lastMousePos = p;
    e->accept();
}

void EditorWidget::mouseMoveEvent(QMouseEvent *e)
{
    if (!d->dragging || !(e->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    const QPoint p = e->position().toPoint();
    d->lastMousePos = p;
    const int h = viewport()->height();
    if (p.y() < 0 || p.y() >= h) {
        if (!d->autoScrollTimer.isActive())
            d->autoScrollTimer.start();
    } else {
        d->autoScrollTimer.stop();
    }
    bool atRowEnd = false;
    const qsizetype pos = d->hitTest(QPoint(p.x(), std::clamp(p.y(), 0, h - 1)), &atRowEnd);
    d->dragTo(pos, atRowEnd);
    e->accept();
}

void EditorWidget::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        d->dragging = false;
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
    viewport()->update();
}

void EditorWidget::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    d->blinkTimer.stop();
    d->dragging = false;
    d->autoScrollTimer.stop();
    viewport()->update();
}

void EditorWidget::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu menu(this);
    const bool selection = hasSelection();
    auto add = [&](const QString &caption, QKeySequence::StandardKey key, bool enabled, void (EditorWidget::*slot)()) {
        QAction *action = menu.addAction(caption);
        action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    add(tr("&Undo"), QKeySequence::Undo, canUndo(), &EditorWidget::undo);
    add(tr("&Redo"), QKeySequence::Redo, canRedo(), &EditorWidget::redo);
    menu.addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, selection, &EditorWidget::cut);
    add(tr("&Copy"), QKeySequence::Copy, selection, &EditorWidget::copy);
    add(tr("&Paste"), QKeySequence::Paste, QGuiApplication::clipboard()->mimeData() && QGuiApplication::clipboard()->mimeData()->hasText(), &EditorWidget::paste);
    add(tr("Delete"), QKeySequence::UnknownKey, selection, &EditorWidget::deleteSelection);
    menu.addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, length() > 0, &EditorWidget::selectAll);
    menu.exec(e->globalPos());
}

} // namespace halvex
