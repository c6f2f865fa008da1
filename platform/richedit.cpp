/*
 * Presents the form library's rich edit API over a Backend, by default HalvexBackend around
 * halvex::EditorWidget, or one made by a factory set beforehand. Text given to SetSelText is
 * gathered in pending_ and put in by Flush, which every other accessor calls first and which also
 * runs before any event in the application, on a posted kFlushEvent and on aboutToProcessMessages,
 * so nothing reads or acts on the editor without the gathered text in it. insertNow normalises the
 * line breaks of each piece and remembers in crBreakEnd_ where a piece ended on a CR; any change
 * made outside TRichEdit's own edits forgets that position. TRichEditLines loads and saves files
 * on a worker thread through RunHoldingInput.
 */
#include "platform/richedit.h"

#include "platform/richeditbackend.h"

#include "core/linebreaks.h"
#include "core/qt/text.h"
#include "platform/application.h"
#include "platform/inputhold.h"
#include "platform/editor/editorwidget.h"

#include <QCoreApplication>
#include <QFile>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <new>
#include <functional>
#include <utility>

namespace {

// Registered once for the program, so it cannot clash with another event type; SetSelText posts it
// so gathered text lands even when no other event comes.
const QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Set by SetBackendFactory; read only by the constructor, so it affects only controls made
// afterwards. Null means HalvexBackend.
TRichEdit::BackendFactory g_backendFactory = nullptr;

// Text ends at the first NUL as a C string does: "ab", NUL, "cd" gives "ab"; without a NUL the
// whole view is kept.
QStringView upToNul(QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

} // namespace

namespace {

// Forwards each call to the editor widget it creates as a child of the given parent, holding it
// only by a plain pointer.
class HalvexBackend final : public TRichEdit::Backend
{
public:
    explicit HalvexBackend(QWidget *parent) : editor_(new halvex::EditorWidget(parent))
    {
        // A paste or an undo of megabytes, like a load, completes with the
        // user's input held.
        editor_->setWorkRunner(RunHoldingInput);
        editor_->setStepRunner(RunStepsHoldingInput);
    }

    QAbstractScrollArea *widget() const override { return editor_; }
    QString text() const override { return editor_->text(); }
    QStringView textView() override { return editor_->textView(); }
    QString textSnapshot() override { return editor_->textSnapshot(); }
    qsizetype length() const override { return editor_->length(); }
    void setText(QString text) override { editor_->setText(std::move(text)); }
    QString takeText() override { return editor_->takeText(); }
    // The columns are read now, on the GUI thread; the returned function captures only that number
    // and touches no widget, so LoadFromFile can run it on its worker thread.
    std::function<Prepared(QString &)> preparer() override
    {
        const int columns = editor_->wrapColumns();
        return [columns](QString &text) { return halvex::EditorWidget::prepareText(text, columns); };
    }
    void setPreparedText(QString text, const Prepared &prepared) override
    {
        editor_->setText(std::move(text), prepared);
    }
    void insert(const QString &text) override { editor_->insertText(text); }
    void reserve(qsizetype length) override { editor_->reserve(length); }
    qsizetype anchor() const override { return editor_->anchorPosition(); }
    qsizetype caret() const override { return editor_->caretPosition(); }
    QString selectedText() const override { return editor_->selectedText(); }
    void setSelection(qsizetype anchor, qsizetype caret) override { editor_->setSelection(anchor, caret); }
    void selectAll() override { editor_->selectAll(); }
    void clear() override { editor_->clear(); }
    void cut() override { editor_->cut(); }
    void copy() override { editor_->copy(); }
    void paste() override { editor_->paste(); }
    void undo() override { editor_->undo(); }
    void beginUndoGroup() override { editor_->beginUndoGroup(); }
    void endUndoGroup() override { editor_->endUndoGroup(); }
    bool isModified() const override { return editor_->isModified(); }
    void setModified(bool modified) override { editor_->setModified(modified); }
    // `changed` follows text and selection changes, `edited` text changes only; connecting with
    // `context` ends both when the control is destroyed.
    void watch(QObject *context, std::function<void()> changed, std::function<void()> edited) override
    {
        QObject::connect(editor_, &halvex::EditorWidget::textChanged, context, changed);
        QObject::connect(editor_, &halvex::EditorWidget::selectionChanged, context, changed);
        QObject::connect(editor_, &halvex::EditorWidget::textChanged, context, edited);
    }

private:
    halvex::EditorWidget *editor_;
};


} // namespace

void TRichEdit::SetBackendFactory(BackendFactory factory)
{
    g_backendFactory = factory;
}

// The editor fills the control with no margin and takes the focus for it; scroll bars start off as
// in ssNone.
TRichEdit::TRichEdit(QWidget *parent) : QWidget(parent), Lines(new TRichEditLines(this))
{
    if (g_backendFactory)
        backend_ = g_backendFactory(this);
    else
        backend_ = std::make_unique<HalvexBackend>(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(backend_->widget());
    setFocusProxy(backend_->widget());
    setFocusPolicy(Qt::StrongFocus);
    backend_->widget()->setFont(font());
    SetScrollBars(ssNone);

    backend_->watch(
        this,
        [this] {
            // ownEdit_ is true only during TRichEdit's own edits, so a click, key or paste in the
            // editor forgets the CR position while an insertion keeps it.
            if (!ownEdit_)
                forgetPendingCr();
        },
        [this] { ++textVersion_; });
    // Whatever event comes next may look at the editor or act on it (a
    // click that moves the caret, a paint, a command): the gathered
    // insertion goes in first.
    QCoreApplication::instance()->installEventFilter(this);
    // Application is checked, as it may be null; then the event filter and the posted event still
    // flush.
    if (Application)
        connect(Application, &TApplication::aboutToProcessMessages, this, &TRichEdit::Flush);
}

TRichEdit::~TRichEdit()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

QWidget *TRichEdit::EditorWidget() const
{
    return backend_->widget();
}

// Sees every event of every object while the control exists. flushing_ keeps events sent during an
// insertion from starting another; the event is never swallowed.
bool TRichEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (pendingActive_ && !flushing_)
        Flush();
    return QWidget::eventFilter(watched, event);
}

// flushPosted_ is cleared before the flush so that a SetSelText called during it can post the next
// event.
bool TRichEdit::event(QEvent *event)
{
    if (event->type() == kFlushEvent) {
        flushPosted_ = false;
        Flush();
        return true;
    }
    return QWidget::event(event);
}

void TRichEdit::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The control's font is the editor's. Under an application style sheet
    // Qt hands a parent's font on to no child, so it is given explicitly.
    if (event->type() == QEvent::FontChange)
        backend_->widget()->setFont(font());
}

void TRichEdit::Flush()
{
    if (!pendingActive_ || flushing_)
        return;
    // Two buffers take turns, keeping their memory: a long run fills one
    // every frame, and fresh memory costs more to touch than to fill.
    QString pending = std::exchange(pending_, std::move(spare_));
    spare_ = QString();
    pendingActive_ = false;
    insertNow(pending);
    // A buffer up to 8 MiB of capacity becomes the next spare with size 0; a larger one is freed
    // when `pending` goes out of scope.
    constexpr qsizetype kKeptCapacity = 8 * 1024 * 1024;
    if (pending.capacity() <= kKeptCapacity) {
        pending.resize(0);
        spare_ = std::move(pending);
    }
}

void TRichEdit::insertNow(QString &text)
{
    flushing_ = true;
    ownEdit_ = true;
    // The normaliser is told it follows a CR only when nothing is selected and the caret is
    // exactly where the last insertion ended on one; any other position starts it afresh.
    halvex::linebreaks::Normaliser breaks;
    breaks.setAfterCr(crBreakEnd_ >= 0 && backend_->anchor() == crBreakEnd_ && backend_->caret() == crBreakEnd_);
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    // Source and destination are the same buffer; feed returns the count of characters written,
    // and the string is cut to it.
    text.truncate(qsizetype(breaks.feed(data, std::size_t(text.size()), data)));
    // An empty piece over a selection is still inserted, so the selection is deleted; empty with
    // no selection does nothing.
    if (!text.isEmpty() || backend_->anchor() != backend_->caret())
        backend_->insert(text);
    // Kept only when the piece fed ended on a CR; -1 means none.
    crBreakEnd_ = breaks.afterCr() ? backend_->caret() : -1;
    ownEdit_ = false;
    flushing_ = false;
}

void TRichEdit::forgetPendingCr()
{
    crBreakEnd_ = -1;
}

QString TRichEdit::Text()
{
    Flush();
    return halvex::qt::withCrLf(backend_->text());
}

QString TRichEdit::TextLf()
{
    Flush();
    return backend_->text();
}

QStringView TRichEdit::TextLfView()
{
    Flush();
    return backend_->textView();
}

QString TRichEdit::TextLfSnapshot()
{
    Flush();
    return backend_->textSnapshot();
}

// Takes the editor's text out rather than copying it; ownEdit_ keeps the watch callback quiet
// while the CR position is forgotten here.
QString TRichEdit::TakeTextLf()
{
    Flush();
    ownEdit_ = true;
    QString text = backend_->takeText();
    ownEdit_ = false;
    forgetPendingCr();
    return text;
}

void TRichEdit::Reserve(qsizetype length)
{
    Flush();
    backend_->reserve(length);
}

void TRichEdit::SetText(QStringView text)
{
    // Flushing first puts pending text in before the replacement, rather than after it into the
    // new text.
    Flush();
    ownEdit_ = true;
    backend_->setText(halvex::qt::normalised(upToNul(text)));
    ownEdit_ = false;
    forgetPendingCr();
}

QString TRichEdit::SelText()
{
    Flush();
    return halvex::qt::withCrLf(backend_->selectedText());
}

// `prepared` must come from the backend's preparer for this same text; without it the text is
// normalised here on the GUI thread.
void TRichEdit::replaceAll(QString text, const std::shared_ptr<void> &prepared)
{
    Flush();
    ownEdit_ = true;
    if (prepared) {
        backend_->setPreparedText(std::move(text), prepared);
    } else {
        halvex::qt::normalise(text);
        backend_->setText(std::move(text));
    }
    ownEdit_ = false;
    forgetPendingCr();
}

void TRichEdit::SetSelText(QStringView text)
{
    // One flush event is posted per gathering; later pieces only append until Flush runs.
    if (!pendingActive_) {
        pendingActive_ = true;
        // Makes sure the insertion lands even when nothing else happens.
        if (!flushPosted_) {
            flushPosted_ = true;
            QCoreApplication::postEvent(this, new QEvent(kFlushEvent));
        }
    }
    pending_.append(upToNul(text));
    // A run gathers megabytes between two pumps, and putting them all in at
    // the pump (the editor's line index, its layout) took longer than the
    // run's slice itself; put in as they come, their cost falls inside the
    // slice the run times.
    if (pending_.size() >= kGatheredAtMost)
        Flush();
}

qsizetype TRichEdit::SelStart()
{
    Flush();
    return backend_->selectionStart();
}

qsizetype TRichEdit::SelLength()
{
    Flush();
    return backend_->selectionEnd() - backend_->selectionStart();
}

void TRichEdit::SetSelStart(qsizetype start)
{
    Flush();
    backend_->setSelection(start, start);
}

void TRichEdit::SetSelLength(qsizetype length)
{
    Flush();
    const qsizetype start = backend_->selectionStart();
    // The selection keeps its start and extends forward; a negative length becomes 0, so start 5
    // with length -3 selects 5 to 5.
    backend_->setSelection(start, start + std::max<qsizetype>(0, length));
}

qsizetype TRichEdit::TextLength()
{
    Flush();
    return backend_->length();
}

void TRichEdit::Clear()
{
    Flush();
    backend_->clear();
    forgetPendingCr();
}

void TRichEdit::SelectAll()
{
    Flush();
    backend_->selectAll();
}

void TRichEdit::CutToClipboard()
{
    Flush();
    backend_->cut();
}

void TRichEdit::CopyToClipboard()
{
    Flush();
    backend_->copy();
}

void TRichEdit::PasteFromClipboard()
{
    Flush();
    backend_->paste();
}

void TRichEdit::Undo()
{
    Flush();
    backend_->undo();
}

void TRichEdit::BeginUndoGroup()
{
    Flush();
    backend_->beginUndoGroup();
}

void TRichEdit::EndUndoGroup()
{
    // The last gathered pieces belong to the group.
    Flush();
    backend_->endUndoGroup();
}

bool TRichEdit::Modified()
{
    Flush();
    return backend_->isModified();
}

void TRichEdit::SetModified(bool modified)
{
    Flush();
    backend_->setModified(modified);
}

void TRichEdit::SetScrollBars(TScrollStyle style)
{
    scrollBars_ = style;
    // ssNone turns both bars off; the others show theirs only when the content needs them.
    const bool horizontal = style == ssHorizontal || style == ssBoth;
    const bool vertical = style == ssVertical || style == ssBoth;
    backend_->widget()->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    backend_->widget()->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

TRichEditLines::TRichEditLines(TRichEdit *edit) : QObject(edit), edit_(edit) {}

// A document too large for the memory left is one more reason a file cannot
// be read or written, and comes back as such.
std::optional<halvex::rtf::FileError> TRichEditLines::SaveToFile(const QString &fileName)
{
    // Copied on the GUI thread before the worker starts, so the worker reads only this copy.
    const QString text = edit_->TextLfSnapshot();
    std::optional<halvex::rtf::FileError> error;
    RunHoldingInput([&] {
        try {
            error = halvex::rtf::saveDocument(fileName, text).error;
        } catch (const std::bad_alloc &) {
            error = halvex::io::systemError(halvex::io::FileError::Operation::Write,
                                            QFile::encodeName(fileName).toStdString(), ENOMEM);
        }
    });
    return error;
}

std::optional<halvex::rtf::FileError> TRichEditLines::LoadFromFile(const QString &fileName)
{
    // The platform's control lifts its limit to this after a load.
    constexpr int kLoadedTextLimit = 0x7FFFFFF0;
    halvex::rtf::LoadResult loaded;
    // Obtained on the GUI thread, where the widget may be read; only the returned function runs on
    // the worker.
    const auto prepare = edit_->backend_->preparer();
    std::shared_ptr<void> prepared;
    RunHoldingInput([&] {
        try {
            loaded = halvex::rtf::loadDocument(fileName);
            // In place and here, so that the editor finds nothing left to do.
            if (!loaded.error && prepare)
                prepared = prepare(loaded.text);
            else
                halvex::qt::normalise(loaded.text);
        } catch (const std::bad_alloc &) {
            // Drops whatever was read before memory ran out, so no partial text reaches the
            // editor.
            loaded = halvex::rtf::LoadResult();
            loaded.error = halvex::io::systemError(halvex::io::FileError::Operation::Read,
                                                   QFile::encodeName(fileName).toStdString(), ENOMEM);
        }
    });
    // On an error the editor, its text and its modified flag are left as they were.
    if (loaded.error)
        return loaded.error;
    edit_->replaceAll(std::move(loaded.text), prepared);
    edit_->SetModified(false);
    edit_->SetMaxLength(kLoadedTextLimit);
    return std::nullopt;
}
