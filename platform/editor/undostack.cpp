#include "undostack.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

namespace halvex {

namespace {

// Texts up to this size are stored compactly as they come; larger ones only
// when the history is over its budget, since the conversion costs a pass
// over fresh memory.
constexpr qsizetype kCompactAtOnce = 64 * 1024;

// Gives back what `held` holds on a thread of its own: hundreds of
// megabytes take tens of milliseconds. Here when no thread can be made.
template <typename T>
void freeAside(T &&held)
{
    try {
        std::thread([held = std::move(held)]() mutable { T().swap(held); }).detach();
    } catch (const std::system_error &) {
    }
}

} // namespace

namespace {
quint64 newTextId()
{
    static quint64 next = 0;
    return ++next;
}
} // namespace

HistoryText::HistoryText(QString &&text)
    : m_wide(std::move(text))
    , m_id(newTextId())
{
}

bool HistoryText::compactable()
{
    if (m_narrow || m_notLatin1)
        return false;
    if (!QtPrivate::isLatin1(m_wide)) {
        m_notLatin1 = true;
        return false;
    }
    return true;
}

QString HistoryText::setCompact(QByteArray &&latin1)
{
    m_latin1 = std::move(latin1);
    m_narrow = true;
    return std::exchange(m_wide, QString());
}

bool HistoryText::startsLatin1(qsizetype count)
{
    if (m_narrow)
        return true;
    if (!m_notLatin1 && !QtPrivate::isLatin1(QStringView(m_wide).left(count)))
        m_notLatin1 = true;
    return !m_notLatin1;
}

void HistoryText::setWide(QString &&wide)
{
    m_wide = std::move(wide);
    m_latin1 = QByteArray();
    m_narrow = false;
}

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
    m_id = newTextId();
    m_tag.reset(); // a conversion under way is of the old text
    m_tag.reset();
}

void HistoryText::prepend(QStringView text)
{
    widen();
    m_wide.prepend(text);
    m_notLatin1 = false;
    m_id = newTextId();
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
    qsizetype bytes = 0;
    for (qsizetype i = first; i < last; ++i)
        bytes += m_steps[size_t(i)].bytes;
    m_bytes -= bytes;
    const auto begin = m_steps.begin() + first;
    const auto end = m_steps.begin() + last;
    // The texts of a run are given back aside, as a compacted text's.
    if (bytes > kCompactAtOnce)
        freeAside(std::vector<Step>(std::make_move_iterator(begin), std::make_move_iterator(end)));
    m_steps.erase(begin, end);
}

// A conversion of one text to Latin-1 on a worker thread; the thread owns a
// share of it, so the history may go away first.
struct UndoStack::Compaction
{
    quint64 id;
    QString text;
    QByteArray latin1;
    bool isLatin1 = false;
    std::atomic<bool> done{false};
};

UndoStack::~UndoStack() = default;

void UndoStack::startCompaction(qsizetype step, const HistoryText &text)
{
    m_job = std::make_shared<Compaction>();
    m_job->id = text.id();
    m_job->text = text.wide();
    m_resumeStep = step;
    std::thread([job = m_job]() {
        // The check is a pass over the text as well: here, not in the
        // caller's thread.
        job->isLatin1 = QtPrivate::isLatin1(job->text);
        if (job->isLatin1)
            job->latin1 = job->text.toLatin1();
        job->text = QString();
        job->done.store(true, std::memory_order_release);
    }).detach();
}

bool UndoStack::poll()
{
    if (!m_job || !m_job->done.load(std::memory_order_acquire))
        return bool(m_job);
    const std::shared_ptr<Compaction> job = std::move(m_job);
    for (Step &step : m_steps) {
        for (Record &record : step.records) {
            if (record.text.id() != job->id || record.text.isCompact() || record.text.isEmpty())
                continue;
            if (!job->isLatin1) {
                record.text.setNotLatin1();
                continue;
            }
            const qsizetype before = record.text.bytes();
            QString wide = record.text.setCompact(std::move(job->latin1));
            addBytes(step, record.text.bytes() - before);
            if (wide.size() > kCompactAtOnce)
                freeAside(std::move(wide));
        }
    }
    keepToBudget();
    return bool(m_job);
}

void UndoStack::finishCompacting()
{
    while (m_job) {
        while (!m_job->done.load(std::memory_order_acquire))
            std::this_thread::yield();
        poll();
    }
}

UndoStack::Step *UndoStack::nextStep(bool redo)
{
    const qsizetype index = redo ? m_index : m_index - 1;
    return index >= 0 && index < qsizetype(m_steps.size()) ? &m_steps[size_t(index)] : nullptr;
}

void UndoStack::expandNext(bool redo, const Runner &run)
{
    // Looked up each time: the event loop turns while the work runs, and
    // what it does may drop older steps or add one.
    auto step = [this, redo]() { return nextStep(redo); };
    auto converting = [&]() {
        if (m_job && step())
            for (const Record &record : step()->records)
                if (record.text.id() == m_job->id)
                    return true;
        return false;
    };
    while (converting()) {
        const std::shared_ptr<Compaction> job = m_job;
        run([&job]() {
            while (!job->done.load(std::memory_order_acquire))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        poll();
    }
    if (!step())
        return;
    struct Expansion
    {
        quint64 id;
        QByteArray latin1;
        QString wide;
    };
    std::vector<Expansion> expansions;
    for (const Record &record : step()->records)
        if (record.text.isCompact() && record.text.size() > kCompactAtOnce)
            expansions.push_back({record.text.id(), record.text.latin1(), QString()});
    if (expansions.empty())
        return;
    run([&expansions]() {
        for (Expansion &e : expansions) {
            e.wide = QString::fromLatin1(e.latin1);
            e.latin1 = QByteArray();
        }
    });
    // Each text goes back to the record it came from, if that is still there
    // as it was; the history's count of bytes follows.
    for (Step &s : m_steps) {
        for (Record &record : s.records) {
            for (Expansion &e : expansions) {
                if (record.text.id() != e.id || !record.text.isCompact() || e.wide.size() != record.text.size())
                    continue;
                const qsizetype before = record.text.bytes();
                record.text.setWide(std::move(e.wide));
                addBytes(s, record.text.bytes() - before);
            }
        }
    }
}

// A step about to move its texts into the document must not share one with
// a conversion: the document would copy it at its first edit.
void UndoStack::waitIfCompacting(const Step &step)
{
    if (!m_job)
        return;
    for (const Record &record : step.records)
        if (record.text.id() == m_job->id)
            finishCompacting();
}

void UndoStack::keepToBudget()
{
    if (m_job)
        return;
    const qsizetype resume = std::exchange(m_resumeStep, -1);
    if (m_bytes <= m_budget && resume < 0)
        return;
    // Oldest first: texts into one byte per character, then whole steps. A
    // step whose compaction a conversion interrupted is compacted in full.
    for (qsizetype i = 0; i < m_index && (m_bytes > m_budget || i <= resume); ++i) {
        Step &step = m_steps[size_t(i)];
        for (Record &record : step.records) {
            if (!record.text.mayCompact() || record.text.isEmpty())
                continue;
            if (record.text.size() > kCompactAtOnce) {
                // A text beyond Latin-1 mostly shows it early: looked for
                // in its start here, so that the rule goes on at once, and
                // in the rest on the worker.
                if (!record.text.startsLatin1(kCompactAtOnce))
                    continue;
                startCompaction(i, record.text);
                return;
            }
            if (!record.text.compactable())
                continue;
            const qsizetype before = record.text.bytes();
            record.text.compact();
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
    waitIfCompacting(m_steps[size_t(m_index - 1)]);
    return m_steps[size_t(--m_index)];
}

UndoStack::Step &UndoStack::redoStep()
{
    m_mergeOpen = false;
    m_groupStepOpen = false;
    waitIfCompacting(m_steps[size_t(m_index)]);
    return m_steps[size_t(m_index++)];
}

void UndoStack::tagLatestRemoval(qsizetype size, std::weak_ptr<void> tag)
{
    if (m_index == 0 || m_steps[size_t(m_index - 1)].records.empty())
        return;
    Record &last = m_steps[size_t(m_index - 1)].records.back();
    if (!last.insertion && last.text.size() == size)
        last.text.setTag(std::move(tag));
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
    m_job.reset();
    m_resumeStep = -1;
    m_steps.clear();
    m_bytes = 0;
    m_index = 0;
    m_clean = 0;
    m_groupStepOpen = false;
    m_mergeOpen = false;
}

} // namespace halvex
