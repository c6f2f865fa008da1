#pragma once

#include "platform/richedit.h"

#include <QAbstractScrollArea>
#include <QObject>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <functional>
#include <memory>

// What TRichEdit needs of the widget behind it. Texts in and out have '\n'
// as their only line break and no NUL.
class TRichEdit::Backend
{
public:
    virtual ~Backend() = default;
    virtual QAbstractScrollArea *widget() const = 0;
    virtual QString text() const = 0;
    // The same text without a copy where the widget allows it; valid until
    // the next edit.
    virtual QStringView textView() = 0;
    // The text sharing the widget's storage where it allows; a copy else.
    virtual QString textSnapshot() = 0;
    virtual qsizetype length() const = 0;
    // Takes the text over; the editor keeps its storage unshared, so a
    // large text is never copied on the way in.
    virtual void setText(QString text) = 0;
    // What setText() would do to a whole new text and another thread may do
    // first (the line index and the layout): the function given here runs
    // there, normalises the text in place and returns what setPreparedText()
    // takes with it. Empty where the widget has nothing to prepare.
    using Prepared = std::shared_ptr<void>;
    virtual std::function<Prepared(QString &)> preparer() { return {}; }
    virtual void setPreparedText(QString text, const Prepared & /*prepared*/) { setText(std::move(text)); }
    // Empties the widget as setText() does and gives the text it held.
    virtual QString takeText() = 0;
    virtual void insert(const QString &text) = 0;
    // Room for a text of `length` where the widget can make it ahead.
    virtual void reserve(qsizetype length) = 0;
    virtual qsizetype anchor() const = 0;
    virtual qsizetype caret() const = 0;
    virtual QString selectedText() const = 0;
    virtual void setSelection(qsizetype anchor, qsizetype caret) = 0;
    virtual void selectAll() = 0;
    virtual void clear() = 0;
    virtual void cut() = 0;
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual void undo() = 0;
    virtual void beginUndoGroup() = 0;
    virtual void endUndoGroup() = 0;
    virtual bool isModified() const = 0;
    virtual void setModified(bool modified) = 0;
    // `changed` runs whenever the text or the selection changes, `edited`
    // whenever the text does.
    virtual void watch(QObject *context, std::function<void()> changed, std::function<void()> edited) = 0;

    qsizetype selectionStart() const { return std::min(anchor(), caret()); }
    qsizetype selectionEnd() const { return std::max(anchor(), caret()); }
};
