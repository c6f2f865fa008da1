#include "undostack.h"

#include <algorithm>

namespace halvex {

namespace {

// Texts up to this size are stored compactly as they come; larger ones only
// when the history is over its budget, since the conversion costs a pass
// over fresh memory.
constexpr qsizetype kCompactAtOnce = 64 * 1024;

} // namespace

bool HistoryText::compact()
{
    if (m_narrow)
        return true;
    if (m_notLatin1 || !QtPrivate::isLatin1(m_wide)) {
        m_notLatin1 = true;
        return false;
    }
    m_latin1 = m_wide.toLatin1();
    m_wide = QString();
    m_narrow = true;
    return true;
}

QString HistoryText::take()
{
    QString text = m_narrow ? QString::fromLatin1(m_latin1) : std::move(m_wide);
    *this = HistoryText();
    return text;
}

void HistoryText::widen()
{
    if (!m_narrow)
        return;
    m_wide = QString::fromLatin1(m_latin1);
    m_latin1 = QByteArray();
    m_narrow = false;
}

void HistoryText::append(QStringView text)
{
    widen();
    m_wide.append(text);
    m_notLatin1 = false;
}

void HistoryText::prepend(QStringView text)
{
    widen();
    m_wide.prepend(text);
    m_notLatin1 = false;
}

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
    dropSteps(m_index, qsizetype(m_steps.size()));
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
    Record record{true, pos, length, HistoryText()};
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
    Record record{false, pos, text.size(), HistoryText()};
    Step &step = stepFor(merge, record, anchor, caret);
    if (!step.records.empty()) {
        Record &last = step.records.back();
        const qsizetype before = last.text.bytes();
        if (!last.insertion && merge == Merge::Backspace && pos + record.length == last.pos) {
            last.text.prepend(text);
            last.pos = pos;
            last.length += record.length;
            addBytes(step, last.text.bytes() - before);
            keepToBudget();
            return;
        }
        if (!last.insertion && merge == Merge::Delete && pos == last.pos) {
            last.text.append(text);
            last.length += record.length;
            addBytes(step, last.text.bytes() - before);
            keepToBudget();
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
    record.text = HistoryText(std::move(text));
    if (record.text.size() <= kCompactAtOnce)
        record.text.compact();
    addBytes(step, record.text.bytes());
    step.records.push_back(std::move(record));
    keepToBudget();
}

void UndoStack::textsMoved(Step &step)
{
    qsizetype bytes = 0;
    for (const Record &record : step.records)
        bytes += record.text.bytes();
    addBytes(step, bytes - step.bytes);
    keepToBudget();
}

void UndoStack::setBudget(qsizetype bytes)
{
    m_budget = std::max<qsizetype>(0, bytes);
    keepToBudget();
}

void UndoStack::addBytes(Step &step, qsizetype delta)
{
    step.bytes += delta;
    m_bytes += delta;
}

// Removes steps [first, last), keeping the count of the texts right.
void UndoStack::dropSteps(qsizetype first, qsizetype last)
{
    if (first >= last)
        return;
    for (qsizetype i = first; i < last; ++i)
        m_bytes -= m_steps[size_t(i)].bytes;
    m_steps.erase(m_steps.begin() + first, m_steps.begin() + last);
}

void UndoStack::keepToBudget()
{
    if (m_bytes <= m_budget)
        return;
    // Oldest first: texts into one byte per character, then whole steps.
    for (qsizetype i = 0; i < m_index && m_bytes > m_budget; ++i) {
        Step &step = m_steps[size_t(i)];
        for (Record &record : step.records) {
            const qsizetype before = record.text.bytes();
            if (record.text.compact())
                addBytes(step, record.text.bytes() - before);
        }
    }
    qsizetype drop = 0;
    qsizetype bytes = m_bytes;
    while (drop < m_index - 1 && bytes > m_budget)
        bytes -= m_steps[size_t(drop++)].bytes;
    if (drop == 0)
        return;
    dropSteps(0, drop);
    m_index -= drop;
    if (m_clean >= 0)
        m_clean = m_clean >= drop ? m_clean - drop : -1;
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
    m_bytes = 0;
    m_index = 0;
    m_clean = 0;
    m_groupStepOpen = false;
    m_mergeOpen = false;
}

} // namespace halvex
