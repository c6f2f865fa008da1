#pragma once

#include <QClipboard>
#include <QTimer>

#include <memory>
#include <vector>

class QMimeData;

namespace halvex {

class TextModel;
struct Snapshot;

// Hands ranges of the text to the clipboard, the primary selection and
// drags. The whole text is handed out without a copy: it shares the text's
// storage, which the text copies for itself, aside, at its next edit (see
// GapBuffer). A part is copied in pieces while the event loop is idle (the
// first touch of fresh memory is slow here, tens of milliseconds per ten
// megabytes, so copying a large selection at once would freeze the window);
// any edit first completes the copies still under way, so that each always
// holds the text as it was when it was taken.
class EditorClipboard
{
public:
    explicit EditorClipboard(TextModel &model);
    ~EditorClipboard();

    // Data holding [from, from + count) of the text as it is now.
    QMimeData *mimeData(qsizetype from, qsizetype count);
    // Puts [from, from + count) on the clipboard or the primary selection;
    // nothing when the range is empty or the system has no such selection.
    void put(QClipboard::Mode mode, qsizetype from, qsizetype count);
    // Called before every change of the text.
    void beforeEdit();
    // The same before the whole text is replaced at once, and after it with
    // the text that went out: a copy of all of it still under way takes
    // that text itself (its storage shared, nothing copied), so that cutting
    // or transforming a large text copied just before costs no pass over it.
    void beforeReplaceAll();
    void afterReplaceAll(const QString &old);

private:
    std::shared_ptr<Snapshot> snapshotOf(qsizetype from, qsizetype count);
    void advance();

    TextModel &model_;
    // Snapshots given away and not yet copied in full.
    std::vector<std::weak_ptr<Snapshot>> pending_;
    // Copies of the whole text waiting for afterReplaceAll().
    std::vector<std::shared_ptr<Snapshot>> leaving_;
    QTimer timer_;
    std::weak_ptr<Snapshot> last_;
    quint64 editCount_ = 0;
    quint64 lastEdit_ = 0;
};

} // namespace halvex
