#include "undostack.h"

namespace halvex {

UndoStack::Step &UndoStack::stepFor(Merge merge, const Record &record, qsizetype anchor, qsizetype caret)
{
    bool reuse = false;
    if (m_groupDepth > 0) {
        reuse = m_groupStepOpen && m_index == qsizetype(m_steps.size());
        m_groupStepOpen = true;
    } else if (m_mergeOpen && merge != Merge::None && m_index > 0
               && m_index == qsizetype(m_steps.size()) && m_steps.back().merge == merge) {
        const Record &last = m_steps.back().records.back();
        switch (merge) {
        case Merge::Typing:
            reuse = record.insertion && last.insertion && record.pos == last.pos + last.length;
            break;
        case Merge::Backspace:
            reuse = !record.insertion && !last.insertion && record.pos + record.length == last.pos;
            break;
        case Merge::Delete:
            reuse = !record.insertion && !last.insertion && record.pos == last.pos;
            break;
        case Merge::None:
            break;
        }
    }
    m_mergeOpen = merge != Merge::None;
    if (reuse) {
        if (m_clean == m_index)
            m_clean = -1;
        return m_steps.back();
    }
    m_steps.resize(size_t(m_index));
    if (m_clean > m_index)
        m_clean = -1;
    Step step;
    step.anchorBefore = anchor;
    step.caretBefore = caret;
    step.merge = m_groupDepth > 0 ? Merge::None : merge;
    m_steps.push_back(std::move(step));
    ++m_index;
    return m_steps.back();
}

void UndoStack::addInsertion(qsizetype pos, qsizetype length, Merge merge, qsizetype anchor, qsizetype caret)
{
    Record record{true, pos, length, QString()};
    Step &step = stepFor(merge, record, anchor, caret);
    if (!step.records.empty()) {
        Record &last = step.records.back();
        if (last.insertion && pos == last.pos + last.length) {
            last.length += length;
            return;
        }
    }
    step.records.push_back(std::move(record));
}

void UndoStack::addRemoval(qsizetype pos, QString &&text, Merge merge, qsizetype anchor, qsizetype caret)
{
    Record record{false, pos, text.size(), QString()};
    Step &step = stepFor(merge, record, anchor, caret);
    if (!step.records.empty()) {
        Record &last = step.records.back();
        if (!last.insertion && merge == Merge::Backspace && pos + record.length == last.pos) {
            last.text.prepend(text);
            last.pos = pos;
            last.length += record.length;
            return;
        }
        if (!last.insertion && merge == Merge::Delete && pos == last.pos) {
            last.text.append(text);
            last.length += record.length;
            return;
        }
        // Removing the end of the step's latest insertion only shortens it.
        if (last.insertion && pos >= last.pos && pos + record.length == last.pos + last.length) {
            last.length -= record.length;
            if (last.length == 0)
                step.records.pop_back();
            return;
        }
    }
    record.text = std::move(text);
    step.records.push_back(std::move(record));
}

// Moving through the history ends merging, also within a group: edits
// after an undo made during a group form a new step.
UndoStack::Step &UndoStack::undoStep()
{
    m_mergeOpen = false;
    m_groupStepOpen = false;
    return m_steps[size_t(--m_index)];
}

UndoStack::Step &UndoStack::redoStep()
{
    m_mergeOpen = false;
    m_groupStepOpen = false;
    return m_steps[size_t(m_index++)];
}

void UndoStack::setSelectionAfter(qsizetype anchor, qsizetype caret)
{
    if (m_index == 0)
        return;
    Step &step = m_steps[size_t(m_index - 1)];
    step.anchorAfter = anchor;
    step.caretAfter = caret;
}

void UndoStack::beginGroup()
{
    if (m_groupDepth++ == 0) {
        m_groupStepOpen = false;
        m_mergeOpen = false;
    }
}

void UndoStack::endGroup()
{
    if (m_groupDepth == 0)
        return;
    if (--m_groupDepth == 0) {
        m_groupStepOpen = false;
        m_mergeOpen = false;
    }
}

void UndoStack::setClean(bool clean)
{
    m_clean = clean ? m_index : -1;
    m_mergeOpen = false;
}

void UndoStack::clear()
{
    m_steps.clear();
    m_index = 0;
    m_clean = 0;
    m_groupStepOpen = false;
    m_mergeOpen = false;
}

} // namespace halvex
