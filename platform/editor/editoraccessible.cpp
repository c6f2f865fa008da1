/*
 * Exposes the editor widget to assistive tools through Qt's accessibility framework.
 * EditorAccessible answers text, selection, geometry and editing queries by reading and changing
 * the editor. EventSender turns the editor's change signals into accessibility events. attach runs
 * per editor: it installs the factory on its first call, so Qt builds an EditorAccessible when it
 * asks about an EditorWidget, and it gives that editor its own EventSender. Incoming int offsets
 * pass through clampOffset before use, and outgoing sizes pass through toInt.
 */
#include "editoraccessible.h"

#include "editorwidget.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace halvex {

namespace {

// Offsets are ints in Qt's accessibility; a text longer than that is read
// up to there.
int toInt(qsizetype value)
{
    // Example: a length of 3,000,000,000 is reported as 2147483647.
    return int(std::min<qsizetype>(value, std::numeric_limits<int>::max()));
}

QAccessibleInterface *editorFactory(const QString &, QObject *object)
{
    // For any other object the factory returns null, so Qt goes on to its other factories and its
    // built-in interfaces.
    if (auto *editor = qobject_cast<EditorWidget *>(object))
        return new EditorAccessible(editor);
    return nullptr;
}

// Turns the editor's changes into the events tools follow. Caret and
// selection are compared with what was last reported, so a change of the
// text that also moves the caret reports both and a repeated signal nothing.
class EventSender : public QObject
{
public:
    // Starts from the editor's current caret and selection, so the first signal reports only what
    // changed after attaching.
    explicit EventSender(EditorWidget *editor)
        : QObject(editor)
        , m_editor(editor)
        , m_caret(editor->caretPosition())
        , m_selStart(editor->selectionStart())
        , m_selEnd(editor->selectionEnd())
    {
        connect(editor, &EditorWidget::contentsChanged, this, &EventSender::contentsChanged);
        connect(editor, &EditorWidget::selectionChanged, this, &EventSender::selectionChanged);
    }

private:
    // A replacement reports the removal first and then the insertion at the same position, which
    // keeps a tool's copy of the text in step. The inserted text is read back from the editor, so
    // the signal has to come after the change.
    void contentsChanged(qsizetype position, QStringView removed, qsizetype added)
    {
        // Nothing is copied for events nobody listens to.
        if (!QAccessible::isActive())
            return;
        if (!removed.isEmpty()) {
            QAccessibleTextRemoveEvent event(m_editor, toInt(position), removed.toString());
            QAccessible::updateAccessibility(&event);
        }
        if (added > 0) {
            QAccessibleTextInsertEvent event(m_editor, toInt(position), m_editor->textRange(position, added));
            QAccessible::updateAccessibility(&event);
        }
    }

    void selectionChanged()
    {
        // The stored values are updated even when no tool listens. A tool that starts listening is
        // then compared against the editor's real previous state, not against values from before
        // it arrived.
        const qsizetype caret = m_editor->caretPosition();
        const qsizetype start = m_editor->selectionStart();
        const qsizetype end = m_editor->selectionEnd();
        const bool selectionMoved = start != m_selStart || end != m_selEnd;
        const bool caretMoved = caret != m_caret;
        const bool hadSelection = m_selStart != m_selEnd;
        m_caret = caret;
        m_selStart = start;
        m_selEnd = end;
        if (!QAccessible::isActive())
            return;
        // A selection event is sent when the range changed and there was, or now is, a selection.
        // Example: selecting 2..5 from a bare caret at 2 sends a selection event. Moving a bare
        // caret from 4 to 6 sends only the cursor event.
        if (selectionMoved && (hadSelection || start != end)) {
            QAccessibleTextSelectionEvent event(m_editor, toInt(start), toInt(end));
            event.setCursorPosition(toInt(caret));
            QAccessible::updateAccessibility(&event);
        }
        if (caretMoved) {
            QAccessibleTextCursorEvent event(m_editor, toInt(caret));
            QAccessible::updateAccessibility(&event);
        }
    }

    EditorWidget *m_editor;
    qsizetype m_caret;
    qsizetype m_selStart;
    qsizetype m_selEnd;
};

} // namespace

EditorAccessible::EditorAccessible(EditorWidget *editor)
    : QAccessibleWidget(editor, QAccessible::EditableText)
{
}

void EditorAccessible::attach(EditorWidget *editor)
{
    // The factory is installed on the first attach only, because the static's initialiser runs
    // once.
    static const bool installed = [] {
        QAccessible::installFactory(editorFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // The sender is parented to the editor, so it is deleted with the editor, and its connections
    // end with it.
    new EventSender(editor);
}

EditorWidget *EditorAccessible::editor() const
{
    // The cast holds because the factory builds this interface only for EditorWidget objects, and
    // the constructor takes one.
    return static_cast<EditorWidget *>(widget());
}

QAccessible::State EditorAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    // Adds editable, multi-line, selectable text and focusable to the state the widget base
    // reports.
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

QString EditorAccessible::text(QAccessible::Text t) const
{
    // The text itself is read through the text interface, in pieces; a
    // value of megabytes would be copied for every query of the object.
    if (t == QAccessible::Value)
        return QString();
    return QAccessibleWidget::text(t);
}

// Of the editor's child widgets only the scroll bar means anything to a
// tool; the viewport and the bar's container would show as empty objects.
int EditorAccessible::childCount() const
{
    // The scroll bar is child 0 only while it is visible. When it is hidden, there are no
    // children, and child and indexOfChild follow the same condition.
    return editor()->verticalScrollBar()->isVisible() ? 1 : 0;
}

QAccessibleInterface *EditorAccessible::child(int index) const
{
    if (index != 0 || childCount() == 0)
        return nullptr;
    return QAccessible::queryAccessibleInterface(editor()->verticalScrollBar());
}

int EditorAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    return child && childCount() > 0 && child->object() == editor()->verticalScrollBar() ? 0 : -1;
}

void *EditorAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

// --- selection and caret ----------------------------------------------

void EditorAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    // Only index 0 exists, and only while text is selected. Any other query gets an empty range at
    // 0.
    if (selectionIndex != 0 || !editor()->hasSelection()) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = toInt(editor()->selectionStart());
    *endOffset = toInt(editor()->selectionEnd());
}

int EditorAccessible::selectionCount() const
{
    return editor()->hasSelection() ? 1 : 0;
}

// The editor has one selection: adding one replaces it.
void EditorAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void EditorAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0 && editor()->hasSelection())
        editor()->setCaretPosition(editor()->caretPosition());
}

void EditorAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // Offsets are clamped into the text, with -1 and -2 resolved, before the editor sees them.
    editor()->setSelection(clampOffset(startOffset), clampOffset(endOffset));
}

int EditorAccessible::cursorPosition() const
{
    return toInt(editor()->caretPosition());
}

void EditorAccessible::setCursorPosition(int position)
{
    editor()->setCaretPosition(clampOffset(position));
}

// --- text -------------------------------------------------------------

// -1 stands for the end of the text and -2 for the caret, as the AT-SPI
// bridge passes them.
qsizetype EditorAccessible::clampOffset(int offset) const
{
    if (offset == -1)
        return editor()->length();
    if (offset == -2)
        return editor()->caretPosition();
    // Any other value is clamped into 0..length. Example: with 10 units, 15 gives 10, -5 gives 0,
    // and -1 gives 10.
    return std::clamp<qsizetype>(offset, 0, editor()->length());
}

QString EditorAccessible::text(int startOffset, int endOffset) const
{
    const qsizetype from = clampOffset(startOffset);
    const qsizetype to = clampOffset(endOffset);
    // A reversed or empty range gives an empty string.
    return from < to ? editor()->textRange(from, to - from) : QString();
}

int EditorAccessible::characterCount() const
{
    return toInt(editor()->length());
}

// Characters, words and sentences as QTextBoundaryFinder splits them, within
// a window around the offset that never cuts a surrogate pair.
std::pair<qsizetype, qsizetype> EditorAccessible::segmentAt(qsizetype offset,
                                                            QAccessible::TextBoundaryType boundary) const
{
    const EditorWidget *e = editor();
    const qsizetype n = e->length();
    // Characters need only a small window. Words and sentences search kSearchWindow units each
    // way, so one query copies at most about twice that from a large text.
    const qsizetype window = boundary == QAccessible::CharBoundary ? 64 : kSearchWindow;
    qsizetype from = std::max<qsizetype>(0, offset - window);
    qsizetype to = std::min(n, offset + window);
    // A window edge that lands on a low surrogate moves outward by one, so the pair stays whole.
    if (from > 0 && e->characterAt(from).isLowSurrogate())
        --from;
    if (to < n && e->characterAt(to).isLowSurrogate())
        ++to;
    const QString text = e->textRange(from, to - from);
    QTextBoundaryFinder::BoundaryType type = QTextBoundaryFinder::Grapheme;
    if (boundary == QAccessible::WordBoundary)
        type = QTextBoundaryFinder::Word;
    else if (boundary == QAccessible::SentenceBoundary)
        type = QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(offset - from);
    // The start is the boundary at or before the offset, and the end is the next boundary after
    // the start. A -1 from the finder falls back to the window's edges.
    qsizetype start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    if (start < 0)
        start = 0;
    finder.setPosition(start);
    qsizetype end = finder.toNextBoundary();
    if (end < 0)
        end = text.size();
    // Window-relative positions are shifted back into text offsets. Example: offset 100 with a
    // window of 64 gives from 36, so a word at 60..65 in the window becomes 96..101.
    return {from + start, from + end};
}

// The text line holding `offset` with its line break, within the window.
std::pair<qsizetype, qsizetype> EditorAccessible::paragraphAt(qsizetype offset) const
{
    const EditorWidget *e = editor();
    const qsizetype n = e->length();
    qsizetype start = offset;
    const qsizetype lowest = std::max<qsizetype>(0, offset - kSearchWindow);
    // Scans back to the unit after the previous newline and forward to the next newline, each at
    // most kSearchWindow units. A longer line is reported only in part.
    while (start > lowest && e->characterAt(start - 1) != u'\n')
        --start;
    qsizetype end = offset;
    const qsizetype highest = std::min(n, offset + kSearchWindow);
    while (end < highest && e->characterAt(end) != u'\n')
        ++end;
    // The newline ending the line is included. It is left out when the scan stopped at the
    // window's edge first.
    if (end < n && e->characterAt(end) == u'\n')
        ++end;
    return {start, end};
}

std::pair<qsizetype, qsizetype> EditorAccessible::pieceAt(qsizetype offset,
                                                          QAccessible::TextBoundaryType boundary) const
{
    switch (boundary) {
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        return segmentAt(offset, boundary);
    case QAccessible::LineBoundary:
        // Lines are the editor's rows, so the text is read row by row, whereas paragraphs are text
        // lines.
        return editor()->rowAt(offset);
    case QAccessible::ParagraphBoundary:
        return paragraphAt(offset);
    case QAccessible::NoBoundary:
        break;
    }
    // NoBoundary, or any value the switch does not list, means the whole text.
    return {0, editor()->length()};
}

QString EditorAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                       int *endOffset) const
{
    const auto [from, to] = pieceAt(clampOffset(offset), boundaryType);
    *startOffset = toInt(from);
    *endOffset = toInt(to);
    return editor()->textRange(from, to - from);
}

QString EditorAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    // The piece before is the one holding the unit just ahead of the current piece's start. At the
    // start of the text there is none, and an empty range at 0 is returned.
    const qsizetype at = pieceAt(clampOffset(offset), boundaryType).first;
    if (at == 0 || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = 0;
        return QString();
    }
    const auto [from, to] = pieceAt(at - 1, boundaryType);
    *startOffset = toInt(from);
    *endOffset = toInt(to);
    return editor()->textRange(from, to - from);
}

QString EditorAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                          int *endOffset) const
{
    const qsizetype n = editor()->length();
    // The piece after starts at the current piece's end. At the end of the text there is none, and
    // an empty range at the length is returned.
    const qsizetype at = pieceAt(clampOffset(offset), boundaryType).second;
    if (at >= n || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = toInt(n);
        return QString();
    }
    const auto [from, to] = pieceAt(at, boundaryType);
    *startOffset = toInt(from);
    *endOffset = toInt(to);
    return editor()->textRange(from, to - from);
}

// The text has no formatting of its own: one run without attributes.
QString EditorAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

// --- geometry ---------------------------------------------------------

QRect EditorAccessible::characterRect(int offset) const
{
    // An empty rectangle from the editor is passed on as a null QRect. Any other rectangle is
    // moved from viewport coordinates to the screen coordinates Qt's accessibility uses.
    const QRect cell = editor()->characterRect(clampOffset(offset));
    if (cell.isEmpty())
        return QRect();
    return cell.translated(editor()->viewport()->mapToGlobal(QPoint(0, 0)));
}

int EditorAccessible::offsetAtPoint(const QPoint &point) const
{
    const QWidget *viewport = editor()->viewport();
    const QPoint local = viewport->mapFromGlobal(point);
    // A point outside the viewport has no offset, so the result is -1.
    if (!viewport->rect().contains(local))
        return -1;
    return toInt(editor()->positionAt(local));
}

void EditorAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The end is made visible first and the start last, so the start is the last position scrolled
    // into view.
    editor()->ensureVisible(clampOffset(endIndex));
    editor()->ensureVisible(clampOffset(startIndex));
}

// --- editing ----------------------------------------------------------

void EditorAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void EditorAccessible::insertText(int offset, const QString &text)
{
    const qsizetype at = clampOffset(offset);
    // Insertion is a replacement of an empty range at the clamped offset. Clamping first turns -1
    // and -2 into plain offsets before they are passed on.
    replaceText(toInt(at), toInt(at), text);
}

void EditorAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    EditorWidget *e = editor();
    const qsizetype from = clampOffset(startOffset);
    const qsizetype to = clampOffset(endOffset);
    // Replacing an empty range with nothing changes nothing, so it returns before opening an undo
    // group.
    if (from == to && text.isEmpty())
        return;
    // Selecting the range and then deleting or inserting share one undo group, so the tool's edit
    // undoes as one step.
    e->beginUndoGroup();
    e->setSelection(from, to);
    if (text.isEmpty())
        e->deleteSelection();
    else
        e->insertText(text);
    e->endUndoGroup();
}

} // namespace halvex
