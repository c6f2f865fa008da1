/*
 * Adapts a QPlainTextEdit to the TRichEdit::Backend interface, so Qt's stock widget can stand in
 * for the program's editor. Every text change goes through edit(), which wraps it in a
 * QTextDocument edit block. Between beginUndoGroup() and endUndoGroup(), the first change opens a
 * block and later ones join it, so the whole group undoes as one step. Text read back has Qt's
 * paragraph and line separators turned into '\n'. Anchor and caret are plain QTextCursor
 * positions.
 */
#include "bench/stockeditor/stockbackend.h"

#include "platform/richeditbackend.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Qt's QPlainTextEdit, wrapping anywhere (word wrapping lays out one long
// line in quadratic time). A group of edits is joined into one undo step
// edit by edit, so that the view still updates during the group.
class StockBackend final : public TRichEdit::Backend
{
public:
    explicit StockBackend(QWidget *parent) : edit_(new QPlainTextEdit(parent))
    {
        edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit_->setWordWrapMode(QTextOption::WrapAnywhere);
    }

    QAbstractScrollArea *widget() const override { return edit_; }
    // toRawText() keeps the document's own separators, so fromDocument() is needed to hand callers
    // '\n' line breaks.
    QString text() const override { return fromDocument(edit_->document()->toRawText()); }
    QStringView textView() override
    {
        // The copy is stored in snapshot_ so the returned view stays valid until the next call.
        snapshot_ = text();
        return snapshot_;
    }
    QString textSnapshot() override { return text(); }
    // characterCount() includes the document's final paragraph separator, so an empty document
    // gives 0 here.
    qsizetype length() const override { return edit_->document()->characterCount() - 1; }
    void setText(QString text) override
    {
        QTextCursor cursor(edit_->document());
        cursor.select(QTextCursor::Document);
        // Replacing everything through a cursor and edit() puts the change on the undo stack and
        // lets it join an open undo group.
        edit(cursor, [&] { cursor.insertText(text); });
        cursor.setPosition(0);
        edit_->setTextCursor(cursor);
    }
    QString takeText() override
    {
        QString old = text();
        setText(QString());
        return old;
    }
    void reserve(qsizetype /*length*/) override {}
    void insert(const QString &text) override
    {
        QTextCursor cursor = edit_->textCursor();
        edit(cursor, [&] { cursor.insertText(text); });
        edit_->setTextCursor(cursor);
    }
    qsizetype anchor() const override { return edit_->textCursor().anchor(); }
    qsizetype caret() const override { return edit_->textCursor().position(); }
    QString selectedText() const override { return fromDocument(edit_->textCursor().selectedText()); }
    void setSelection(qsizetype anchor, qsizetype caret) override
    {
        const qsizetype end = length();
        QTextCursor cursor(edit_->document());
        // Both ends are clamped to [0, length()]. For example, setSelection(-5, 99) on 10
        // characters selects 0 to 10. A caret before the anchor gives a backward selection.
        cursor.setPosition(int(std::clamp<qsizetype>(anchor, 0, end)));
        cursor.setPosition(int(std::clamp<qsizetype>(caret, 0, end)), QTextCursor::KeepAnchor);
        edit_->setTextCursor(cursor);
    }
    void selectAll() override { edit_->selectAll(); }
    void clear() override
    {
        setText(QString());
        setModified(false);
    }
    void cut() override { edit_->cut(); }
    void copy() override { edit_->copy(); }
    void paste() override { edit_->paste(); }
    void undo() override { edit_->undo(); }
    void beginUndoGroup() override
    {
        // Only the outermost begin resets groupStarted_. Nested begins just deepen the count, so
        // the first edit of the group opens a fresh block.
        if (groupDepth_++ == 0)
            groupStarted_ = false;
    }
    void endUndoGroup() override
    {
        // An end without a matching begin is ignored, so the depth never goes below zero.
        if (groupDepth_ > 0)
            --groupDepth_;
    }
    bool isModified() const override { return edit_->document()->isModified(); }
    void setModified(bool modified) override { edit_->document()->setModified(modified); }
    void watch(QObject *context, std::function<void()> changed, std::function<void()> edited) override
    {
        // changed fires on both text edits and caret moves, while edited fires only on text edits.
        QObject::connect(edit_, &QPlainTextEdit::textChanged, context, changed);
        QObject::connect(edit_, &QPlainTextEdit::cursorPositionChanged, context, changed);
        QObject::connect(edit_, &QPlainTextEdit::textChanged, context, edited);
    }

private:
    static QString fromDocument(QString text)
    {
        // selectedText() and toRawText() report line breaks as these separators.
        text.replace(QChar::ParagraphSeparator, u'\n');
        text.replace(QChar::LineSeparator, u'\n');
        return text;
    }

    template <class Edit>
    void edit(QTextCursor &cursor, Edit &&change)
    {
        if (groupDepth_ > 0 && groupStarted_)
            cursor.joinPreviousEditBlock();
        else
            cursor.beginEditBlock();
        change();
        cursor.endEditBlock();
        // Inside a group this marks the block as open, so the next edit joins it. Outside a group
        // it stays false, so each edit is its own undo step.
        groupStarted_ = groupDepth_ > 0;
    }

    QString snapshot_; // what textView() hands out
    QPlainTextEdit *edit_;
    int groupDepth_ = 0;
    bool groupStarted_ = false;
};


} // namespace

std::unique_ptr<TRichEdit::Backend> makeStockBackend(QWidget *parent)
{
    return std::make_unique<StockBackend>(parent);
}
