#pragma once

#include "core/rtf/document.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <memory>
#include <optional>

class TRichEditLines;

// The editor control of the form library, in front of the editor widget.
//
// Text in and out has the platform's form: every line break comes out as
// CR LF, and CR LF, a lone CR and a lone LF going in each make one line
// break, also when a CR and an LF arrive in two consecutive insertions at
// the same place. Text never holds a code 0; a text assigned is read up to
// its first one. Positions count characters, a line break as one.
//
// Insertions at the selection are gathered and reach the widget as one
// insertion when anything is about to look at the editor: a read through
// this class, any event the application handles, or the application's
// next real pump. A long command that inserts thousands of small pieces so
// costs a few edits per frame instead of one edit, layout and repaint per
// piece.
class TRichEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(TScrollStyle scrollBars READ ScrollBars WRITE SetScrollBars)
    Q_PROPERTY(int maxLength READ MaxLength WRITE SetMaxLength)
public:
    enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
    Q_ENUM(TScrollStyle)

    // The widget behind the control (platform/richeditbackend.h).
    class Backend;
    // What makes the widget behind editors created from now on; none for
    // the program's own editor widget. Benchmarks and tests plug in another
    // to compare against.
    using BackendFactory = std::unique_ptr<Backend> (*)(QWidget *parent);
    static void SetBackendFactory(BackendFactory factory);

    explicit TRichEdit(QWidget *parent = nullptr);
    ~TRichEdit() override;

    QString Text();
    void SetText(QStringView text);
    // The text as the widget holds it, every line break a single LF: no
    // conversion, for reading texts of megabytes.
    QString TextLf();
    // The same without a copy; valid until the next edit of the editor.
    QStringView TextLfView();
    // The text as it stands now (LF), for reading on another thread while
    // the editor goes on: no copy, unless the editor is edited while it is
    // held (the editor then copies its text once).
    QString TextLfSnapshot();
    // Empties the editor as SetText() does (one undo step) and gives the text
    // it held, line breaks LF, without a copy.
    QString TakeTextLf();
    // A number that changes whenever the text changes (insertions still
    // gathered count once they are in).
    quint64 TextVersion()
    {
        Flush();
        return textVersion_;
    }
    // Makes room for a text of `length` characters ahead of many insertions
    // (a transform's run), so that they never move the text to grow it.
    void Reserve(qsizetype length);

    // The selected text, line breaks as CR LF.
    QString SelText();
    // Replaces the selection by `text` up to its first code 0; the caret
    // then stands after it. Insertions are gathered until the next event
    // or pump, or until they hold kGatheredAtMost characters.
    void SetSelText(QStringView text);
    static constexpr qsizetype kGatheredAtMost = 256 * 1024;

    qsizetype SelStart();
    qsizetype SelLength();
    void SetSelStart(qsizetype start);
    void SetSelLength(qsizetype length);
    // Characters, a line break counted as one.
    qsizetype TextLength();

    void Clear();
    void SelectAll();
    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();
    void Undo();

    // Everything between the outermost Begin and End undoes as one step.
    void BeginUndoGroup();
    void EndUndoGroup();

    bool Modified();
    void SetModified(bool modified);

    // The text limit of the platform's control. The editor has no limit of
    // its own, so any value leaves it unbounded.
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length) { maxLength_ = length; }

    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle style);

    // The widget that takes the keys and the clicks.
    QWidget *EditorWidget() const;

    // The text as lines, for document files.
    TRichEditLines *const Lines;

    // Puts gathered insertions into the widget now.
    void Flush();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class TRichEditLines;
    // Replaces the whole text without a copy of `text` (it may be
    // megabytes); NULs are dropped, not a stop. A text `prepared` on
    // another thread (Backend::preparer) is not looked at again.
    void replaceAll(QString text, const std::shared_ptr<void> &prepared = {});

    void insertNow(QString &pending);
    void forgetPendingCr();

    std::unique_ptr<Backend> backend_;
    QString pending_;
    QString spare_; // the other of the two buffers pending_ takes turns with
    bool pendingActive_ = false;
    bool flushPosted_ = false;
    bool flushing_ = false;
    bool ownEdit_ = false;
    // Where the caret stood after an insertion that ended in a lone CR; an
    // LF inserted right there completes that line break instead of making
    // another. -1 when there is none.
    qsizetype crBreakEnd_ = -1;
    quint64 textVersion_ = 0;
    int maxLength_ = 0;
    TScrollStyle scrollBars_ = ssBoth;
};

// The editor's Lines: its whole text saved to and loaded from document files
// (RTF written, RTF or plain text read). Each gives the error, with its path
// and cause, when the file cannot be written or read; the editor is then
// unchanged, and so is a file that was to be replaced. Both return once the
// file is written or loaded; the file is read and decoded, or the RTF built
// and written, on a thread of their own while the window keeps answering and
// holds the user's input until then (RunHoldingInput).
class TRichEditLines : public QObject
{
    Q_OBJECT
public:
    explicit TRichEditLines(TRichEdit *edit);

    // Writes the text as it stood when called, whatever changes it meanwhile.
    std::optional<halvex::rtf::FileError> SaveToFile(const QString &fileName);
    // Replaces the text (one undo step), puts the caret at the start, resets
    // the modified flag and lifts the text limit to the largest a file can
    // load.
    std::optional<halvex::rtf::FileError> LoadFromFile(const QString &fileName);

private:
    TRichEdit *edit_;
};
