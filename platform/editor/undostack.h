#pragma once

#include <QString>

#include <vector>

namespace halvex {

// Undo history of the editor. An insertion is kept as a range and a deletion
// as the text it removed; a record holds text only while that text is out of
// the document, so no step ever copies the whole text. Steps merge typing
// (by word), repeated Backspace and repeated Delete, and everything between
// the outermost beginGroup() and endGroup() forms one step.
class UndoStack
{
public:
    enum class Merge { None, Typing, Backspace, Delete };

    struct Record
    {
        bool insertion;
        qsizetype pos;
        qsizetype length;
        QString text; // the removed text while it is not in the document
    };

    struct Step
    {
        std::vector<Record> records;
        qsizetype anchorBefore = 0;
        qsizetype caretBefore = 0;
        qsizetype anchorAfter = 0;
        qsizetype caretAfter = 0;
        Merge merge = Merge::None;
    };

    // Records an edit made with the selection (anchor, caret) before it.
    void addInsertion(qsizetype pos, qsizetype length, Merge merge, qsizetype anchor, qsizetype caret);
    void addRemoval(qsizetype pos, QString &&text, Merge merge, qsizetype anchor, qsizetype caret);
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

    bool isClean() const { return m_index == m_clean; }
    void setClean(bool clean);
    void clear();

    qsizetype stepCount() const { return qsizetype(m_steps.size()); }

private:
    Step &stepFor(Merge merge, const Record &record, qsizetype anchor, qsizetype caret);

    std::vector<Step> m_steps;
    qsizetype m_index = 0; // steps [0, m_index) are applied
    qsizetype m_clean = 0; // -1: no step is the unmodified state
    int m_groupDepth = 0;
    bool m_groupStepOpen = false;
    bool m_mergeOpen = false;
};

} // namespace halvex
