#pragma once

#include <QAccessibleWidget>

namespace halvex {

class EditorWidget;

// What assistive tools (screen readers, through AT-SPI on Linux) see of the
// editor: an editable, multi-line text whose text, caret and selection they
// read and into which they insert. Every answer comes from the buffer and
// the wrap layout and costs what the answer holds: a word, a sentence or a
// paragraph is looked for within kSearchWindow units of the offset asked
// about (a longer one is cut there), a line is the visual row.
//
// Offsets count UTF-16 units, as everywhere in Qt's accessibility.
class EditorAccessible : public QAccessibleWidget,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface
{
public:
    static constexpr int kSearchWindow = 4096;

    explicit EditorAccessible(EditorWidget *editor);

    // Installs the interface factory (once per process) and has `editor`
    // send the events that tools follow: text inserted, removed, caret
    // moved, selection changed.
    static void attach(EditorWidget *editor);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface: each edit is one undo step.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    EditorWidget *editor() const;
    // The piece of kind `boundary` that holds `offset`, as [first, second).
    std::pair<qsizetype, qsizetype> pieceAt(qsizetype offset, QAccessible::TextBoundaryType boundary) const;
    std::pair<qsizetype, qsizetype> segmentAt(qsizetype offset, QAccessible::TextBoundaryType boundary) const;
    std::pair<qsizetype, qsizetype> paragraphAt(qsizetype offset) const;
    qsizetype clampOffset(int offset) const;
};

} // namespace halvex
