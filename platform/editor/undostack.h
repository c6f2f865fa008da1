#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

namespace halvex {

// A text kept by the history while it is out of the document: in one byte
// per character when every character is Latin-1, else as UTF-16.
class HistoryText
{
public:
    HistoryText() = default;
    explicit HistoryText(QString &&text);

    qsizetype size() const { return m_narrow ? m_latin1.size() : m_wide.size(); }
    bool isEmpty() const { return size() == 0; }
    // What the text holds in memory.
    qsizetype bytes() const { return m_narrow ? m_latin1.size() : 2 * m_wide.size(); }
    bool isCompact() const { return m_narrow; }

    // Moves a Latin-1 text into one byte per character; false (and nothing
    // changed) when it holds any other character.
    bool compact();
    // Whether compact() would change it: wide, and every character Latin-1.
    bool compactable();
    // Whether it may be: wide and not known to hold other characters (no
    // pass over the text).
    bool mayCompact() const { return !m_narrow && !m_notLatin1; }
    // For a check made elsewhere: it holds a character beyond Latin-1.
    void setNotLatin1() { m_notLatin1 = true; }
    // Whether its first `count` characters are all Latin-1; when not, it is
    // known not to be.
    bool startsLatin1(qsizetype count);
    // Tells which text this is, for a conversion made elsewhere.
    quint64 id() const { return m_id; }
    const QString &wide() const { return m_wide; }
    const QByteArray &latin1() const { return m_latin1; }
    // Takes the conversion of the wide text to Latin-1, made elsewhere, and
    // hands out the wide text.
    QString setCompact(QByteArray &&latin1);
    // Takes the conversion of the compact text back to UTF-16, made
    // elsewhere.
    void setWide(QString &&wide);
    // What the editor kept of this text's layout, while the editor keeps it;
    // an edit of the text here drops it.
    void setTag(std::weak_ptr<void> tag) { m_tag = std::move(tag); }
    std::shared_ptr<void> tag() const { return m_tag.lock(); }
    // The text, leaving this empty.
    QString take();
    QString toString() const { return m_narrow ? QString::fromLatin1(m_latin1) : m_wide; }
    void append(QStringView text);
    void prepend(QStringView text);

private:
    void widen();

    QString m_wide;
    QByteArray m_latin1;
    bool m_narrow = false;
    bool m_notLatin1 = false; // known, so that it is not looked for again
    quint64 m_id = 0;
    std::weak_ptr<void> m_tag;
};

// Undo history of the editor. An insertion is kept as a range and a deletion
// as the text it removed; a record holds text only while that text is out of
// the document, so no step ever copies the whole text. Steps merge typing
// (by word), repeated Backspace and repeated Delete, and everything between
// the outermost beginGroup() and endGroup() forms one step.
//
// The texts the history holds have a budget: when they exceed it, the
// oldest steps' texts are first stored compactly and then the oldest steps
// dropped, never the newest step done (one undo still takes back the last
// edit, of any size) nor a step to redo. A large text is converted on a
// worker thread (it costs a pass over fresh memory); until poll() has taken
// the result, nothing further is compacted or dropped, so the rule comes
// out the same, only later.
class UndoStack
{
public:
    enum class Merge { None, Typing, Backspace, Delete };

    // What the history's texts may hold in memory.
    static constexpr qsizetype kDefaultBudget = qsizetype(256) * 1024 * 1024;

    struct Record
    {
        bool insertion;
        qsizetype pos;
        qsizetype length;
        HistoryText text; // the removed text while it is not in the document
    };

    struct Step
    {
        std::vector<Record> records;
        qsizetype anchorBefore = 0;
        qsizetype caretBefore = 0;
        qsizetype anchorAfter = 0;
        qsizetype caretAfter = 0;
        Merge merge = Merge::None;
        qsizetype bytes = 0; // of its records' texts
    };

    // Records an edit made with the selection (anchor, caret) before it.
    void addInsertion(qsizetype pos, qsizetype length, Merge merge, qsizetype anchor, qsizetype caret);
    void addRemoval(qsizetype pos, QString &&text, Merge merge, qsizetype anchor, qsizetype caret);
    // Tags the text of the latest removal when it holds `size` units.
    void tagLatestRemoval(qsizetype size, std::weak_ptr<void> tag);
    // The selection after the latest recorded edit.
    void setSelectionAfter(qsizetype anchor, qsizetype caret);
    // The next edit starts a new step (the caret moved, a word ended...).
    void closeMerging() { m_mergeOpen = false; }

    void beginGroup();
    void endGroup();
    bool inGroup() const { return m_groupDepth > 0; }

    bool canUndo() const { return m_index > 0; }
    bool canRedo() const { return m_index < qsizetype(m_steps.size()); }
    // The step to revert or repeat; the caller moves the text between the
    // document and the records.
    Step &undoStep();
    Step &redoStep();
    // The step undoStep() or redoStep() would give, without moving to it;
    // null when there is none.
    Step *nextStep(bool redo);
    // After the caller moved texts between the document and `step`.
    void textsMoved(Step &step);
    // Readies the texts of the next step to undo (or redo) for the document
    // through `run`, which runs the work it is given on another thread and
    // returns once it is done: a conversion of them still under way ends,
    // compact texts are expanded back to UTF-16. Taking them then costs no
    // pass over them here. Nothing is compacted or dropped meanwhile, so the
    // budget's rule comes out the same once the step is taken.
    using Runner = std::function<void(const std::function<void()> &)>;
    void expandNext(bool redo, const Runner &run);

    bool isClean() const { return m_index == m_clean; }
    void setClean(bool clean);
    void clear();

    qsizetype stepCount() const { return qsizetype(m_steps.size()); }

    ~UndoStack();

    void setBudget(qsizetype bytes);
    // Whether a conversion is under way; poll() takes its result when it is
    // done and goes on keeping to the budget. Returns whether one still is.
    bool compacting() const { return bool(m_job); }
    bool poll();
    // Waits for every conversion and keeps to the budget in full.
    void finishCompacting();
    // What the history's texts hold now.
    qsizetype bytes() const { return m_bytes; }

private:
    Step &stepFor(Merge merge, const Record &record, qsizetype anchor, qsizetype caret);
    void addBytes(Step &step, qsizetype delta);
    void dropSteps(qsizetype first, qsizetype last);
    void keepToBudget();
    struct Compaction;
    void startCompaction(qsizetype step, const HistoryText &text);
    void waitIfCompacting(const Step &step);

    std::vector<Step> m_steps;
    qsizetype m_index = 0; // steps [0, m_index) are applied
    qsizetype m_clean = 0; // -1: no step is the unmodified state
    int m_groupDepth = 0;
    bool m_groupStepOpen = false;
    bool m_mergeOpen = false;
    qsizetype m_budget = kDefaultBudget;
    qsizetype m_bytes = 0;
    std::shared_ptr<Compaction> m_job;
    qsizetype m_resumeStep = -1; // the step whose records were being compacted
};

} // namespace halvex
