/*
 * Hands ranges of the text to the clipboard as plain-text data backed by shared Snapshot objects.
 * A small range is copied at once, and the whole of a large text shares the model's storage. Any
 * other large range is copied in 256K-unit pieces, one per idle turn of the event loop. Every edit
 * must call beforeEdit() first, which completes the pending copies so each snapshot keeps the text
 * as taken. Only whole-text copies wait through beforeReplaceAll() and afterReplaceAll() for the
 * outgoing text.
 */
#include "editorclipboard.h"

#include "textmodel.h"

#include "core/io/hugepages.h"

#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace halvex {

// A copy of a range of the text, filled in pieces.
struct Snapshot
{
    const TextModel *model;
    qsizetype from;
    qsizetype count;
    // Units copied so far; text[0, done) is filled, the rest not yet written.
    qsizetype done = 0;
    QString text;

    Snapshot(const TextModel *m, qsizetype f, qsizetype n)
        : model(m)
        , from(f)
        , count(n)
        , text(n, Qt::Uninitialized)
    {
        // Filled whole sooner or later: fewer first touches.
        io::adviseHugePages(text.data(), std::size_t(n) * sizeof(char16_t));
    }

    bool complete() const { return done == count; }
    // The range's text made elsewhere.
    void take(const QString &whole)
    {
        text = whole;
        done = count;
    }
    void step(qsizetype units)
    {
        // Clamped to what is left, so a step never writes past the range; finish() on a complete
        // snapshot copies nothing.
        const qsizetype n = std::min(units, count - done);
        if (n <= 0)
            return;
        model->buffer().copyTo(from + done, n, reinterpret_cast<char16_t *>(text.data()) + done);
        done += n;
    }
    void finish() { step(count - done); }
};

namespace {

// Data that reads its text from a snapshot when it is asked for.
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
        // A reader wants the text now, so the rest is copied at once rather than waiting for the
        // timer.
        m_snapshot->finish();
        return m_snapshot->text;
    }

private:
    std::shared_ptr<Snapshot> m_snapshot;
};

} // namespace

EditorClipboard::EditorClipboard(TextModel &model)
    : model_(model)
{
    timer_.setInterval(0);
    // With interval zero the timeout comes whenever the loop is idle, so advance() copies one
    // piece per turn.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this]() { advance(); });
}

EditorClipboard::~EditorClipboard()
{
    // The clipboard may outlive the editor.
    beforeEdit();
}

QMimeData *EditorClipboard::mimeData(qsizetype from, qsizetype count)
{
    return new SnapshotMimeData(snapshotOf(from, count));
}

void EditorClipboard::put(QClipboard::Mode mode, qsizetype from, qsizetype count)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (count == 0 || (mode == QClipboard::Selection && !clipboard->supportsSelection()))
        return;
    clipboard->setMimeData(mimeData(from, count), mode);
}

std::shared_ptr<Snapshot> EditorClipboard::snapshotOf(qsizetype from, qsizetype count)
{
    // The clipboard and the primary selection share one copy of an
    // unchanged range.
    if (auto shot = last_.lock(); shot && lastEdit_ == editCount_ && shot->from == from && shot->count == count)
        return shot;
    constexpr qsizetype kCopyAtOnce = 64 * 1024;
    // E.g. a 100K-unit text selected in full shares its storage, while a whole text of 50K is
    // simply copied, being under kCopyAtOnce.
    const bool whole = from == 0 && count == model_.length() && count > kCopyAtOnce;
    // For the whole text the snapshot is built with count 0, so no buffer of that size is
    // allocated; take() then supplies the text.
    auto shot = std::make_shared<Snapshot>(&model_, from, whole ? 0 : count);
    if (whole) {
        shot->count = count;
        shot->take(model_.sharedText());
    } else if (count <= kCopyAtOnce) {
        shot->finish();
    } else {
        pending_.push_back(shot);
        timer_.start();
    }
    last_ = shot;
    lastEdit_ = editCount_;
    return shot;
}

void EditorClipboard::advance()
{
    constexpr qsizetype kPiece = 256 * 1024;
    // Drops snapshots released or already complete; only the front one advances, so copies finish
    // oldest first.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [](const std::weak_ptr<Snapshot> &w) {
                                      const auto shot = w.lock();
                                      return !shot || shot->complete();
                                  }),
                   pending_.end());
    if (pending_.empty()) {
        timer_.stop();
        return;
    }
    if (auto shot = pending_.front().lock())
        shot->step(kPiece);
}

void EditorClipboard::beforeReplaceAll()
{
    // Held strongly so they survive until afterReplaceAll(), and skipped by beforeEdit() so they
    // are not copied through.
    for (const auto &weak : pending_)
        if (auto shot = weak.lock(); shot && !shot->complete() && shot->from == 0 && shot->count == model_.length())
            leaving_.push_back(std::move(shot));
    beforeEdit();
}

void EditorClipboard::afterReplaceAll(const QString &old)
{
    // The outgoing text is the whole range as it was, so taking it completes the copy without a
    // pass.
    for (const auto &shot : leaving_) {
        if (!shot->complete())
            shot->take(old);
    }
    leaving_.clear();
}

void EditorClipboard::beforeEdit()
{
    // A new count makes snapshotOf() stop reusing last_.
    ++editCount_;
    for (const auto &weak : pending_)
        if (auto shot = weak.lock();
            shot && std::find(leaving_.begin(), leaving_.end(), shot) == leaving_.end())
            shot->finish();
    pending_.clear();
    timer_.stop();
}

} // namespace halvex
