#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <utility>

namespace halvex {

// A plain-text editor that stays fast on texts of many megabytes and on lines
// of any length: the text lives in a gap buffer with a line index, wrapped
// rows are computed per paragraph and only for what is shown, and a paint
// touches only the visible rows.
//
// Text can be dragged out of the editor (as a copy) and dropped into it; a
// drag of the selection within the editor moves it as one undo step. Drops
// of local files are left to the window.
//
// Positions count UTF-16 units from 0 to length(). The text holds '\n' as its
// only line break and never a NUL.
class EditorWidget : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit EditorWidget(QWidget *parent = nullptr);
    ~EditorWidget() override;

    QString text() const;
    // The whole text without a copy, for reading texts of megabytes; valid
    // until the next edit.
    QStringView textView();
    // The whole text as it stands now, for reading on another thread while
    // the editor goes on: shares the editor's storage, so it costs no copy
    // unless the editor is edited while it is held (then the text is copied
    // once, at that edit).
    QString textSnapshot();
    qsizetype length() const;
    // Replaces the whole text (as one undo step); caret at 0.
    void setText(QStringView text);
    // The same for a QString: its storage is shared or taken over, not
    // copied, so a large text is never held twice while it loads (a text
    // still shared is copied at the first edit).
    void setText(const QString &text);
    void setText(QString &&text);
    // The line index and wrapped rows of a whole text, built on any thread
    // so that setText(text, prepared) on the GUI thread only swaps them in:
    // normalises `text` in place and lays it out `columns` cells wide (the
    // editor's wrapColumns() when the work began). A text whose storage is
    // shared is read, never copied.
    static std::shared_ptr<void> prepareText(QString &text, int columns);
    // setText() of a text prepared by prepareText(); laid out again here
    // only when the width changed meanwhile.
    void setText(QString &&text, const std::shared_ptr<void> &prepared);
    // How work too long for one go of the event loop runs (a paste or an
    // undo of megabytes expanding or copying them): `runner` must run the
    // work it is given, touching no widget, on another thread and return
    // once it is done. Without one, the work runs in place.
    using WorkRunner = std::function<void(const std::function<void()> &)>;
    void setWorkRunner(WorkRunner runner);
    // How work on the editor itself that is too long for one go of the
    // event loop runs (a paste of megabytes into part of the text): `runner`
    // must call the step it is given until it returns true, letting the
    // event loop turn between calls. Without one, the steps run at once.
    using StepRunner = std::function<void(const std::function<bool()> &)>;
    void setStepRunner(StepRunner runner);
    // Empties the text as setText() does (one undo step) and gives the text
    // it held. The history keeps the same storage: nothing is copied.
    QString takeText();
    // Makes room for a text of `length` units ahead of a long series of
    // insertions, which then never move the text to grow it.
    void reserve(qsizetype length);

    qsizetype caretPosition() const;
    qsizetype anchorPosition() const;
    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;
    bool hasSelection() const;
    QString selectedText() const;
    // Selects from `anchor` to `caret` (either order); clamped to the text.
    void setSelection(qsizetype anchor, qsizetype caret);
    void setCaretPosition(qsizetype position);

    // Replaces the selection by `text` and leaves the caret after it. CR LF,
    // a lone CR and a lone LF each become one line break; NULs are dropped.
    void insertText(QStringView text);
    void deleteSelection();
    void selectAll();
    // Empties the text (an undo step) and resets the modified flag.
    void clear();

    void cut();
    void copy();
    void paste();

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    // Everything edited between the outermost begin and end undoes as one step.
    void beginUndoGroup();
    void endUndoGroup();
    // What the undo history's texts may hold (UndoStack::kDefaultBudget
    // unless set); older steps go first.
    void setUndoBudget(qsizetype bytes);

    bool isModified() const;
    void setModified(bool modified);

    // Cells per visual row at the current width and font.
    int wrapColumns() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // --- Reading and locating text piece by piece, for assistive tools --
    // Each costs what the range or the visible rows cost, never the whole
    // text. Points and rectangles are in viewport coordinates.

    // The text of [from, from + count), clamped to the text.
    QString textRange(qsizetype from, qsizetype count) const;
    // The unit at `pos` (0 <= pos < length()).
    QChar characterAt(qsizetype pos) const;
    // The visual row holding `pos` as [start, end): `end` is the row's wrap
    // point, or the position after its '\n' on the last row of a line.
    std::pair<qsizetype, qsizetype> rowAt(qsizetype pos) const;
    // The cells of the character at `pos` (at length(): the caret's place
    // there); empty when its row is not shown.
    QRect characterRect(qsizetype pos) const;
    // The position whose character is under `point`.
    qsizetype positionAt(QPoint point) const;
    // Scrolls the least needed to show the row of `pos`; the caret stays.
    void ensureVisible(qsizetype pos);

signals:
    void textChanged();
    void selectionChanged();
    // After every change of the text: at `position`, `removed` (valid only
    // during the call) was replaced by `added` units. An undo step or a
    // replacement may come as several changes.
    void contentsChanged(qsizetype position, QStringView removed, qsizetype added);

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    // Puts `text` in place of the whole text; returns the old one.
    QString replaceText(QString &&text, const std::shared_ptr<void> &prepared = {});

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace halvex
