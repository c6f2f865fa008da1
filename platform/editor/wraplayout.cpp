#include "wraplayout.h"

#include "cellwidth.h"

#include <QChar>

#include <algorithm>
#include <limits>

namespace halvex {

WrapLayout::WrapLayout(TextModel &model, qsizetype cacheLines, qsizetype cacheRows)
    : m_model(model)
    , m_cacheLines(std::max<qsizetype>(1, cacheLines))
    , m_cacheRows(std::max<qsizetype>(1, cacheRows))
{
    relayoutAll();
}

char32_t WrapLayout::codePointAt(const TextModel &model, qsizetype pos, qsizetype end, int *units)
{
    const char16_t c = model.at(pos);
    if (QChar::isHighSurrogate(c) && pos + 1 < end) {
        const char16_t d = model.at(pos + 1);
        if (QChar::isLowSurrogate(d)) {
            *units = 2;
            return QChar::surrogateToUcs4(c, d);
        }
    }
    *units = 1;
    return c;
}

namespace {

// The greedy wrap over units read by `unit(i)`; see WrapLayout::wrap.
template <typename Unit>
void wrapUnits(Unit unit, qsizetype start, qsizetype end, int columns, qsizetype from,
               const std::function<bool(qsizetype)> &onRow)
{
    auto codePoint = [&](qsizetype i, int *units) -> char32_t {
        const char16_t c = unit(i);
        if (QChar::isHighSurrogate(c) && i + 1 < end && QChar::isLowSurrogate(unit(i + 1))) {
            *units = 2;
            return QChar::surrogateToUcs4(c, unit(i + 1));
        }
        *units = 1;
        return c;
    };

    qsizetype rowStart = from;
    qsizetype breakAfterSpace = -1;
    int col = 0;
    qsizetype i = from;
    while (i < end) {
        const char16_t u = unit(i);
        int w;
        int units = 1;
        if (cells::isSimple(u)) {
            w = 1;
        } else {
            const char32_t c = codePoint(i, &units);
            if (cells::isBreakSpace(c)) {
                // Spaces may overhang the row, but not by more than a row, so
                // that a row stays short however many spaces follow.
                if (col >= 2 * columns) {
                    if (!onRow(i - start))
                        return;
                    rowStart = i;
                    breakAfterSpace = -1;
                    col = 0;
                }
                col += c == u'\t' ? cells::kTabColumns - col % cells::kTabColumns : 1;
                i += units;
                breakAfterSpace = i;
                continue;
            }
            w = cells::width(c);
        }
        if (w > 0 && col > 0 && col + w > columns) {
            const qsizetype br = breakAfterSpace > rowStart ? breakAfterSpace : i;
            if (!onRow(br - start))
                return;
            rowStart = br;
            breakAfterSpace = -1;
            col = 0;
            // The word carried to the new row holds no spaces.
            for (qsizetype j = br; j < i;) {
                int n;
                col += cells::width(codePoint(j, &n));
                j += n;
            }
            continue;
        }
        col += w;
        i += units;
    }
}

} // namespace

void WrapLayout::wrap(const TextModel &model, qsizetype start, qsizetype end, int columns,
                      qsizetype from, const std::function<bool(qsizetype)> &onRow)
{
    // Reads the buffer's two parts directly: this loop runs over every
    // character of a long line when it is loaded or the width changes. Most
    // lines lie on one side of the gap and need no test per character.
    const QStringView before = model.buffer().before();
    const QStringView after = model.buffer().after();
    const qsizetype split = before.size();
    const char16_t *const a = before.utf16();
    const char16_t *const b = after.utf16() - split;
    if (end <= split)
        wrapUnits([a](qsizetype i) { return a[i]; }, start, end, columns, from, onRow);
    else if (start >= split)
        wrapUnits([b](qsizetype i) { return b[i]; }, start, end, columns, from, onRow);
    else
        wrapUnits([a, b, split](qsizetype i) { return i < split ? a[i] : b[i]; }, start, end, columns, from, onRow);
}

void WrapLayout::setColumns(int columns)
{
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    relayoutAll();
}

qsizetype WrapLayout::Kept::bytes() const
{
    qsizetype n = 0;
    for (const Wrapped &w : cache)
        n += w.starts.bytes();
    return n;
}

WrapLayout::Kept WrapLayout::takeKept()
{
    Kept kept{std::move(m_cache), m_totalRows, m_columns};
    m_cache.clear();
    return kept;
}

bool WrapLayout::restore(Kept &&kept)
{
    if (kept.columns != m_columns)
        return false;
    m_cache = std::move(kept.cache);
    m_totalRows = kept.totalRows;
    return true;
}

void WrapLayout::relayoutAll()
{
    m_cache.clear();
    m_totalRows = 0;
    for (qsizetype line = 0; line < m_model.lineCount(); ++line) {
        const qint32 rows = computeRows(line);
        m_model.setRows(line, rows);
        m_totalRows += rows;
    }
}

qint32 WrapLayout::computeRows(qsizetype line)
{
    const qsizetype length = m_model.lineLength(line);
    if (m_model.lineIsSimple(line)) {
        const qint64 rows = std::max<qint64>(1, (length + m_columns - 1) / m_columns);
        return qint32(std::min<qint64>(rows, std::numeric_limits<qint32>::max()));
    }
    for (const Wrapped &w : m_cache)
        if (w.line == line)
            return qint32(std::min<qsizetype>(w.starts.size(), std::numeric_limits<qint32>::max()));
    // A long line is likely the one shown and edited: keep its rows.
    constexpr qsizetype kKeepRowsFrom = 4096;
    if (length >= kKeepRowsFrom)
        return qint32(std::min<qsizetype>(wrapped(line).size(), std::numeric_limits<qint32>::max()));
    qint64 rows = 1;
    const qsizetype start = m_model.lineStart(line);
    wrap(m_model, start, start + length, m_columns, start, [&rows](qsizetype) {
        ++rows;
        return true;
    });
    return qint32(std::min<qint64>(rows, std::numeric_limits<qint32>::max()));
}

void WrapLayout::applyChange(const TextModel::Change &change)
{
    const qsizetype shift = change.newLines - change.oldLines;
    const bool withinLine = change.oldLines == 1 && change.newLines == 1;
    std::vector<Wrapped> split = change.oldLines == 1 && change.newLines > 1   ? splitCached(change)
                                 : change.oldLines > 1 && change.newLines == 1 ? joinCached(change)
                                                                               : std::vector<Wrapped>();
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->line >= change.line + change.oldLines) {
            it->line += shift;
            ++it;
        } else if (it->line >= change.line && !(withinLine && !m_model.lineIsSimple(it->line))) {
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
    for (Wrapped &w : split)
        m_cache.push_back(std::move(w));
    qint64 rows = 0;
    for (qsizetype line = change.line; line < change.line + change.newLines; ++line) {
        qint32 r;
        Wrapped *w = m_model.lineIsSimple(line) ? nullptr : cached(line);
        if (m_model.lineIsSimple(line)) {
            r = computeRows(line);
        } else if (w) {
            if (withinLine)
                rewrap(*w, change);
            r = qint32(std::min<qsizetype>(w->starts.size(), std::numeric_limits<qint32>::max()));
        } else {
            // Kept, so that the next edit of this line re-wraps only near it.
            r = qint32(std::min<qsizetype>(wrapped(line).size(), std::numeric_limits<qint32>::max()));
        }
        m_model.setRows(line, r);
        rows += r;
    }
    if (!split.empty())
        trimCache();
    m_totalRows += rows - change.oldRows;
}

WrapLayout::Wrapped *WrapLayout::cached(qsizetype line)
{
    for (Wrapped &w : m_cache) {
        if (w.line == line) {
            w.used = ++m_clock;
            return &w;
        }
    }
    return nullptr;
}

qsizetype WrapLayout::RowStarts::rowOf(qsizetype offset, qsizetype length) const
{
    qsizetype lo = 0;
    qsizetype hi = size() - 1;
    while (lo < hi) {
        const qsizetype mid = hi - (hi - lo) / 2;
        if (at(mid, length) <= offset)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

void WrapLayout::RowStarts::moveGap(qsizetype i, qsizetype length)
{
    while (m_gapStart > i) {
        --m_gapEnd;
        --m_gapStart;
        m_data[size_t(m_gapEnd)] = length - m_data[size_t(m_gapStart)];
    }
    while (m_gapStart < i) {
        m_data[size_t(m_gapStart)] = length - m_data[size_t(m_gapEnd)];
        ++m_gapStart;
        ++m_gapEnd;
    }
}

void WrapLayout::RowStarts::reserveGap(qsizetype needed)
{
    if (gapLength() >= needed)
        return;
    const size_t oldSize = m_data.size();
    const size_t grow = std::max<size_t>({64, oldSize / 8, size_t(needed - gapLength())});
    m_data.resize(oldSize + grow);
    std::move_backward(m_data.begin() + m_gapEnd, m_data.begin() + qsizetype(oldSize), m_data.end());
    m_gapEnd += qsizetype(grow);
}

void WrapLayout::RowStarts::pushBeforeGap(qsizetype offset)
{
    if (m_gapStart == m_gapEnd)
        reserveGap(1);
    m_data[size_t(m_gapStart++)] = offset;
}

namespace {
// The row re-wrapping starts from: two before the edit's, see rewrap().
qsizetype firstRowToRewrap(qsizetype editRow)
{
    return std::max<qsizetype>(0, editRow - 2);
}
} // namespace

bool WrapLayout::prepareEdit(qsizetype line, qsizetype offset, qsizetype maxRows)
{
    if (line < 0 || line >= m_model.lineCount() || m_model.lineIsSimple(line))
        return true;
    for (Wrapped &w : m_cache) {
        if (w.line != line)
            continue;
        const qsizetype length = m_model.lineLength(line);
        const qsizetype target = firstRowToRewrap(w.starts.rowOf(offset, length)) + 1;
        const qsizetype at = w.starts.gapStart();
        w.starts.moveGap(target < at ? std::max(target, at - maxRows) : std::min(target, at + maxRows), length);
        return w.starts.gapStart() == target;
    }
    return true;
}

// Re-wraps from two rows before the edit (an edit at a row's start can pull
// a word back onto the row above, which depends on the row above it) until a
// new row starts where an old one did past the edit; the rows after that
// are the old ones, which as distances from the line's end need no change.
void WrapLayout::rewrap(Wrapped &w, const TextModel::Change &change)
{
    RowStarts &starts = w.starts;
    const qsizetype oldLength = m_model.lineLength(w.line) - (change.inserted - change.removed);
    const qsizetype begin = firstRowToRewrap(starts.rowOf(change.offset, oldLength));
    starts.moveGap(begin + 1, oldLength);
    resync(starts, w.line, begin, change.offset + change.inserted);
}

// Wraps `line` on from row `begin` (the last entry before the gap) until a
// row starts, past `editEnd`, where an entry after the gap does.
void WrapLayout::resync(RowStarts &starts, qsizetype line, qsizetype begin, qsizetype editEnd)
{
    const qsizetype length = m_model.lineLength(line);
    const qsizetype lineStart = m_model.lineStart(line);
    bool synced = false;
    wrap(m_model, lineStart, lineStart + length, m_columns, lineStart + starts.at(begin, length), [&](qsizetype s) {
        if (s > editEnd) {
            while (starts.afterGap() > 0 && starts.firstAfterGap(length) < s)
                starts.dropFirstAfterGap();
            if (starts.afterGap() > 0 && starts.firstAfterGap(length) == s) {
                synced = true;
                return false;
            }
        }
        starts.pushBeforeGap(s);
        return true;
    });
    if (!synced)
        starts.dropAllAfterGap();
}

void WrapLayout::RowStarts::appendAfterGap(const RowStarts &other)
{
    m_data.insert(m_data.end(), other.m_data.begin() + other.m_gapEnd, other.m_data.end());
}

WrapLayout::RowStarts WrapLayout::RowStarts::splitAtGap()
{
    RowStarts other;
    if (m_gapStart <= afterGap()) {
        other.m_data.assign(m_data.begin(), m_data.begin() + m_gapStart);
        other.m_gapStart = other.m_gapEnd = m_gapStart;
        m_data[0] = 0;
        m_gapStart = 1;
        std::swap(*this, other);
    } else {
        other.m_data.reserve(size_t(1 + afterGap()));
        other.m_data.push_back(0);
        other.m_data.insert(other.m_data.end(), m_data.begin() + m_gapEnd, m_data.end());
        other.m_gapStart = other.m_gapEnd = 1;
        m_gapEnd = qsizetype(m_data.size());
    }
    return other;
}

// Lines joined by a removal (Backspace at a line's start): the rows of the
// first before the edit and the rows of the last after it, as distances from
// the end, make the joined line's, re-wrapped only between them.
std::vector<WrapLayout::Wrapped> WrapLayout::joinCached(const TextModel::Change &change)
{
    std::vector<Wrapped> result;
    const qsizetype lastLine = change.line + change.oldLines - 1;
    auto find = [&](qsizetype line) {
        return std::find_if(m_cache.begin(), m_cache.end(), [line](const Wrapped &w) { return w.line == line; });
    };
    auto first = find(change.line);
    auto last = find(lastLine);
    if (change.inserted != 0 || first == m_cache.end() || last == m_cache.end() || m_model.lineIsSimple(change.line))
        return result;
    const qsizetype tailLength = m_model.lineLength(change.line) - change.offset;
    const qsizetype lastEditEnd = change.oldLastLength - tailLength;
    RowStarts head = std::move(first->starts);
    RowStarts tail = std::move(last->starts);
    m_cache.erase(std::remove_if(m_cache.begin(), m_cache.end(),
                                 [&](const Wrapped &w) { return w.line == change.line || w.line == lastLine; }),
                  m_cache.end());
    const qsizetype begin = firstRowToRewrap(head.rowOf(change.offset, change.oldFirstLength));
    head.moveGap(begin + 1, change.oldFirstLength);
    head.dropAllAfterGap();
    tail.moveGap(tail.rowOf(lastEditEnd, change.oldLastLength) + 1, change.oldLastLength);
    tail.dropAllBeforeGap();
    RowStarts joined;
    if (begin + 1 <= tail.afterGap()) {
        joined = std::move(tail);
        // Grown once: the after-gap rows would move at every growth.
        joined.reserveGap(begin + 1);
        for (qsizetype i = 0; i <= begin; ++i)
            joined.pushBeforeGap(head.at(i, 0));
    } else {
        joined = std::move(head);
        joined.appendAfterGap(tail);
    }
    resync(joined, change.line, begin, change.offset);
    result.push_back({change.line, std::move(joined), ++m_clock});
    return result;
}

// A line split by inserted breaks (Enter in a long paragraph): the rows
// before the edit stay the first new line's, and the rows after it, as
// distances from the end, are where the last new line's rows meet the old
// ones again; neither is wrapped whole. Returns the kept rows of those two
// lines, numbered as after the change.
std::vector<WrapLayout::Wrapped> WrapLayout::splitCached(const TextModel::Change &change)
{
    std::vector<Wrapped> result;
    auto it = std::find_if(m_cache.begin(), m_cache.end(), [&](const Wrapped &w) { return w.line == change.line; });
    if (it == m_cache.end())
        return result;
    const qsizetype lastLine = change.line + change.newLines - 1;
    const qsizetype tailInserted = m_model.lineStart(change.line) + change.offset + change.inserted - m_model.lineStart(lastLine);
    const qsizetype oldLength = change.offset + change.removed + m_model.lineLength(lastLine) - tailInserted;
    RowStarts head = std::move(it->starts);
    m_cache.erase(it);
    const qsizetype begin = firstRowToRewrap(head.rowOf(change.offset, oldLength));
    head.moveGap(begin + 1, oldLength);
    RowStarts tail = head.splitAtGap();
    if (!m_model.lineIsSimple(change.line)) {
        resync(head, change.line, begin, m_model.lineLength(change.line));
        result.push_back({change.line, std::move(head), ++m_clock});
    }
    if (!m_model.lineIsSimple(lastLine)) {
        resync(tail, lastLine, 0, tailInserted);
        result.push_back({lastLine, std::move(tail), ++m_clock});
    }
    return result;
}

void WrapLayout::trimCache()
{
    qsizetype rows = 0;
    for (const Wrapped &w : m_cache)
        rows += w.starts.size();
    while (m_cache.size() > 1 && (qsizetype(m_cache.size()) > m_cacheLines || rows > m_cacheRows)) {
        auto oldest = std::min_element(m_cache.begin(), m_cache.end(),
                                       [](const Wrapped &a, const Wrapped &b) { return a.used < b.used; });
        rows -= oldest->starts.size();
        m_cache.erase(oldest);
    }
}

const WrapLayout::RowStarts &WrapLayout::wrapped(qsizetype line)
{
    if (Wrapped *w = cached(line))
        return w->starts;
    RowStarts starts;
    starts.pushBeforeGap(0);
    const qsizetype start = m_model.lineStart(line);
    wrap(m_model, start, start + m_model.lineLength(line), m_columns, start, [&starts](qsizetype s) {
        starts.pushBeforeGap(s);
        return true;
    });
    m_cache.push_back({line, std::move(starts), ++m_clock});
    trimCache();
    return cached(line)->starts;
}

qsizetype WrapLayout::rowStart(qsizetype line, qint32 row)
{
    if (row <= 0)
        return 0;
    if (m_model.lineIsSimple(line))
        return qsizetype(row) * m_columns;
    const RowStarts &starts = wrapped(line);
    return starts.at(std::min<qsizetype>(row, starts.size() - 1), m_model.lineLength(line));
}

qsizetype WrapLayout::rowEnd(qsizetype line, qint32 row)
{
    if (row + 1 >= rowCount(line))
        return m_model.lineLength(line);
    return rowStart(line, row + 1);
}

qint32 WrapLayout::rowOfOffset(qsizetype line, qsizetype offset, bool endOfPreviousRow)
{
    const qint32 rows = rowCount(line);
    qint32 row;
    if (m_model.lineIsSimple(line)) {
        row = qint32(std::min<qint64>(offset / m_columns, rows - 1));
        if (endOfPreviousRow && row > 0 && offset == qsizetype(row) * m_columns)
            --row;
        return row;
    }
    const RowStarts &starts = wrapped(line);
    const qsizetype length = m_model.lineLength(line);
    row = qint32(std::min<qsizetype>(starts.rowOf(offset, length), std::numeric_limits<qint32>::max()));
    if (endOfPreviousRow && row > 0 && starts.at(row, length) == offset)
        --row;
    return row;
}

int WrapLayout::columnOfOffset(qsizetype line, qint32 row, qsizetype offset)
{
    const qsizetype rs = rowStart(line, row);
    if (m_model.lineIsSimple(line))
        return int(offset - rs);
    const qsizetype base = m_model.lineStart(line);
    const qsizetype end = base + m_model.lineLength(line);
    int col = 0;
    for (qsizetype i = base + rs; i < base + offset && i < end;) {
        int units;
        const char32_t c = codePointAt(m_model, i, end, &units);
        col += c == u'\t' ? cells::kTabColumns - col % cells::kTabColumns : cells::width(c);
        i += units;
    }
    return col;
}

qsizetype WrapLayout::offsetAtColumn(qsizetype line, qint32 row, double column)
{
    const qsizetype rs = rowStart(line, row);
    const qsizetype re = rowEnd(line, row);
    if (m_model.lineIsSimple(line))
        return rs + std::clamp<qsizetype>(qsizetype(column + 0.5), 0, re - rs);
    const qsizetype base = m_model.lineStart(line);
    const qsizetype end = base + re;
    int col = 0;
    qsizetype i = base + rs;
    while (i < end) {
        int units;
        const char32_t c = codePointAt(m_model, i, end, &units);
        const int w = c == u'\t' ? cells::kTabColumns - col % cells::kTabColumns : cells::width(c);
        if (w > 0 && column < col + w / 2.0)
            break;
        col += w;
        i += units;
        // Zero-width marks stay with the character before them.
        while (i < end) {
            int u;
            const char32_t n = codePointAt(m_model, i, end, &u);
            if (n == u'\t' || cells::width(n) != 0)
                break;
            i += u;
        }
    }
    return i - base;
}

} // namespace halvex
