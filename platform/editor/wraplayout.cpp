#include "wraplayout.h"

#include "cellwidth.h"
#include "core/threads.h"

#include <QChar>

#include <algorithm>
#include <limits>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace halvex {

WrapLayout::WrapLayout(TextModel &model, qsizetype cacheLines, qsizetype cacheRows, qsizetype editUnits,
                       qsizetype parallelUnits, qsizetype farRows)
    : m_model(model)
    , m_cacheLines(std::max<qsizetype>(1, cacheLines))
    , m_cacheRows(std::max<qsizetype>(1, cacheRows))
    , m_editUnits(std::max<qsizetype>(1, editUnits))
    , m_parallelUnits(std::max<qsizetype>(1, parallelUnits))
    , m_farRows(std::max<qsizetype>(0, farRows))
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

// Every break of the greedy wrap leaves it in the state of a row start
// (no cells used, no space seen): the units a break carries to the next row
// are a word that fits it. So the wrap is a chain of "where does the row
// starting here end", and each link may be found by whichever way is faster.

// The next row start after the row starting at `s`, by the general scan over
// units read by `unit(i)`; `end` when the line ends first.
template <typename Unit>
qsizetype scannedRowEnd(Unit unit, qsizetype s, qsizetype end, int columns)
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

    qsizetype breakAfterSpace = -1;
    int col = 0;
    qsizetype i = s;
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
                if (col >= 2 * columns)
                    return i;
                col += c == u'\t' ? cells::kTabColumns - col % cells::kTabColumns : 1;
                i += units;
                breakAfterSpace = i;
                continue;
            }
            w = cells::width(c);
        }
        if (w > 0 && col > 0 && col + w > columns)
            return breakAfterSpace > s ? breakAfterSpace : i;
        col += w;
        i += units;
    }
    return end;
}

// The threads a layout shares its work among.
int layoutThreads()
{
    return std::min(machineThreads(), 8);
}

// Calls `part(k)` for every k in [0, parts): part 0 on the calling thread,
// each other on a thread of its own; returns once all are done.
template <typename Part>
void inParts(int parts, const Part &part)
{
    std::vector<std::thread> workers;
    for (int k = 1; k < parts; ++k)
        workers.emplace_back(part, k);
    part(0);
    for (std::thread &worker : workers)
        worker.join();
}

// A unit that takes one cell on its own, is no tab and no part of a pair:
// the only break space among these is the space.
inline bool isPlain(char16_t u)
{
    return u < 0x300 && u != 0xad && u != u'\t';
}

// How many units from `p` on, of at most `n`, are plain.
qsizetype plainPrefix(const char16_t *p, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i above = _mm_set1_epi16(0x2ff);
    const __m128i shy = _mm_set1_epi16(0xad);
    const __m128i tab = _mm_set1_epi16(u'\t');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // v <= 0x2ff (unsigned) where the saturating difference is zero.
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(v, above), _mm_setzero_si128());
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(v, shy), _mm_cmpeq_epi16(v, tab));
        const int bad = ~_mm_movemask_epi8(_mm_andnot_si128(special, low)) & 0xffff;
        if (bad != 0)
            return i + __builtin_ctz(unsigned(bad)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (!isPlain(p[i]))
            return i;
    return n;
}

// The same as scannedRowEnd for a row whose units from `s` on, up to
// min(end, s + 2 * columns + 1), are plain and read from `p`.
qsizetype plainRowEnd(const char16_t *p, qsizetype s, qsizetype end, int columns)
{
    const qsizetype edge = s + columns; // the first unit past the row's cells
    if (edge >= end)
        return end;
    if (p[edge] != u' ') {
        for (qsizetype j = edge - 1; j >= s; --j)
            if (p[j] == u' ')
                return j + 1;
        return edge;
    }
    // Spaces overhang the row by at most a row; what follows them starts
    // the next one.
    const qsizetype overhang = s + 2 * qsizetype(columns);
    qsizetype k = edge + 1;
    while (k < end && k < overhang && p[k] == u' ')
        ++k;
    return k;
}

// The greedy wrap over units read by `unit(i)`, or, where a row and the
// units after it are plain, from the part of the buffer `span(s)` gives
// with the end of that part; see WrapLayout::wrap.
template <typename Unit, typename Span>
void wrapUnits(Unit unit, Span span, qsizetype start, qsizetype end, int columns, qsizetype from,
               const std::function<bool(qsizetype)> &onRow)
{
    const qsizetype window = 2 * qsizetype(columns) + 1;
    // [plainFrom, plainEnd) is known to be plain; `stopped` when the unit at
    // plainEnd is known not to be.
    constexpr qsizetype kScanAhead = 16 * 1024;
    qsizetype plainFrom = from;
    qsizetype plainEnd = from;
    bool stopped = false;
    qsizetype s = from;
    while (s < end) {
        qsizetype next = -1;
        const qsizetype need = std::min(end, s + window);
        qsizetype partEnd = 0;
        const char16_t *p = span(s, &partEnd);
        if (p && need <= partEnd) {
            if (s > plainEnd || s < plainFrom) {
                plainFrom = plainEnd = s;
                stopped = false;
            }
            const qsizetype limit = std::min(end, partEnd);
            while (plainEnd < need && !stopped) {
                const qsizetype to = std::min(limit, std::max(need, plainEnd + kScanAhead));
                const qsizetype n = plainPrefix(p + plainEnd, to - plainEnd);
                plainEnd += n;
                stopped = plainEnd < to;
            }
            if (plainEnd >= need)
                next = plainRowEnd(p, s, end, columns);
        }
        if (next < 0)
            next = scannedRowEnd(unit, s, end, columns);
        if (next >= end || !onRow(next - start))
            return;
        s = next;
    }
}

} // namespace

void WrapLayout::wrap(const TextModel &model, qsizetype start, qsizetype end, int columns,
                      qsizetype from, const std::function<bool(qsizetype)> &onRow)
{
    // Reads the buffer's parts directly: this loop runs over every character
    // of a long line when it is loaded or the width changes. Most lines lie
    // in one part and need no test per character.
    const GapBuffer &buffer = model.buffer();
    const GapBuffer::Parts parts = buffer.parts();
    // The part holding `s`, and its end.
    auto span = [&parts](qsizetype s, qsizetype *partEnd) -> const char16_t * {
        int k = 0;
        while (k + 1 < parts.count && s >= parts.end[k])
            ++k;
        *partEnd = parts.end[k];
        return parts.origin[k];
    };
    qsizetype firstEnd = 0;
    const char16_t *const a = span(start, &firstEnd);
    if (end <= firstEnd) {
        wrapUnits([a](qsizetype i) { return a[i]; }, span, start, end, columns, from, onRow);
        return;
    }
    qsizetype secondEnd = 0;
    const char16_t *const b = span(firstEnd, &secondEnd);
    if (end <= secondEnd)
        wrapUnits([a, b, firstEnd](qsizetype i) { return i < firstEnd ? a[i] : b[i]; }, span, start, end, columns,
                  from, onRow);
    else
        wrapUnits([&buffer](qsizetype i) { return buffer.at(i); }, span, start, end, columns, from, onRow);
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

// Rows still to redo go with the text: they are valid for it, and are
// finished once it is back.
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
    // The longest line's rows are about to be wrapped again: their storage,
    // already paged in, takes the new ones (first touches of fresh memory
    // cost more here than the wrapping).
    auto largest = std::max_element(m_cache.begin(), m_cache.end(), [](const Wrapped &a, const Wrapped &b) {
        return a.starts.bytes() < b.starts.bytes();
    });
    if (largest != m_cache.end()) {
        m_spare = std::move(largest->starts);
        m_spare.clear();
    }
    m_cache.clear();
    m_totalRows = 0;
    m_partsWrapped = false;
    // Lines are laid out independently: a text of hundreds of thousands of
    // lines (at every resize) shares them out among a few threads. Long
    // lines keep their rows in the cache, which only this thread touches:
    // they are done here afterwards, in order.
    const qsizetype lines = m_model.lineCount();
    constexpr qsizetype kLinesAThread = 64 * 1024;
    const int threads = int(std::clamp<qsizetype>(lines / kLinesAThread, 1, layoutThreads()));
    std::vector<std::vector<qsizetype>> longLines(static_cast<size_t>(threads));
    std::vector<qint64> totals(longLines.size(), 0);
    auto layOut = [this, &longLines, &totals, lines, threads](int part) {
        const qsizetype from = lines * part / threads;
        const qsizetype to = lines * (part + 1) / threads;
        qint64 total = 0;
        for (qsizetype line = from; line < to; ++line) {
            const qint32 rows = shortLineRows(line);
            if (rows < 0) {
                longLines[size_t(part)].push_back(line);
                continue;
            }
            m_model.setRows(line, rows);
            total += rows;
        }
        totals[size_t(part)] = total;
    };
    inParts(threads, layOut);
    for (size_t part = 0; part < longLines.size(); ++part) {
        m_totalRows += totals[part];
        for (const qsizetype line : longLines[part]) {
            const qint32 rows = computeRows(line);
            m_model.setRows(line, rows);
            m_totalRows += rows;
        }
    }
    m_spare = RowStarts();
    // No line long enough to be wrapped in parts is left: their storage goes.
    if (!m_partsWrapped)
        m_partRows.clear();
}

qint32 WrapLayout::computeRows(qsizetype line)
{
    if (!m_model.lineIsSimple(line))
        for (const Wrapped &w : m_cache)
            if (w.line == line)
                return qint32(std::min<qsizetype>(w.starts.size(), std::numeric_limits<qint32>::max()));
    const qint32 rows = shortLineRows(line);
    if (rows >= 0)
        return rows;
    return qint32(std::min<qsizetype>(wrapped(line).size(), std::numeric_limits<qint32>::max()));
}

qint32 WrapLayout::shortLineRows(qsizetype line) const
{
    const qsizetype length = m_model.lineLength(line);
    if (m_model.lineIsSimple(line)) {
        const qint64 rows = std::max<qint64>(1, (length + m_columns - 1) / m_columns);
        return qint32(std::min<qint64>(rows, std::numeric_limits<qint32>::max()));
    }
    // A long line is likely the one shown and edited: its rows are kept.
    constexpr qsizetype kKeepRowsFrom = 4096;
    if (length >= kKeepRowsFrom)
        return -1;
    const qsizetype start = m_model.lineStart(line);
    // A short line of plain units only, in one part of the buffer (most lines
    // of a text of short lines, laid out again at each resize): its rows one
    // after the other, with none of the general wrap's machinery.
    const char16_t *p = m_model.buffer().unitsAt(start, length);
    if (p && plainPrefix(p, length) == length) {
        qint32 rows = 1;
        for (qsizetype s = plainRowEnd(p, 0, length, m_columns); s < length; s = plainRowEnd(p, s, length, m_columns))
            ++rows;
        return rows;
    }
    qint64 rows = 1;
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
        } else if (change.newLines > 2) {
            // Lines brought in by the hundred (a paste, a transform's piece):
            // the cache would keep only the last of them, and taking each in
            // and out of it costs more than wrapping it; long ones are kept.
            r = computeRows(line);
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

namespace {
// Entries crossing the gap change form: offset from the start <-> distance
// from the end. `to` and `from` never overlap.
void crossGap(qsizetype *__restrict to, const qsizetype *__restrict from, qsizetype n, qsizetype length)
{
    for (qsizetype k = 0; k < n; ++k)
        to[k] = length - from[k];
}
} // namespace

void WrapLayout::RowStarts::addStored(qsizetype from, qsizetype to, qsizetype delta)
{
    for (qsizetype i = from; i < to; ++i)
        m_data[physical(i)] += delta;
}

void WrapLayout::RowStarts::settleLag()
{
    if (m_lagFrom == m_lagTo)
        return;
    addStored(m_lagFrom, m_lagTo, m_lag);
    m_lagFrom = m_lagTo = m_lag = 0;
}

void WrapLayout::RowStarts::set(qsizetype i, qsizetype value, qsizetype length)
{
    const qsizetype stored = i < m_gapStart ? value : length - value;
    m_data[physical(i)] = i >= m_lagFrom && i < m_lagTo ? stored - m_lag : stored;
}

void WrapLayout::RowStarts::lagToward(qsizetype edge, qsizetype delta)
{
    const bool before = edge <= m_gapStart;
    if (m_lagFrom != m_lagTo && (m_lagTo <= m_gapStart) != before)
        settleLag();
    if (m_lagFrom == m_lagTo) {
        m_lagFrom = m_lagTo = m_gapStart;
        m_lag = 0;
    }
    // Entries joining the lag are stored without it; entries leaving it
    // take it now.
    const qsizetype oldEdge = before ? m_lagFrom : m_lagTo;
    if (before == (edge < oldEdge))
        addStored(std::min(edge, oldEdge), std::max(edge, oldEdge), -m_lag);
    else
        addStored(std::min(edge, oldEdge), std::max(edge, oldEdge), m_lag);
    m_lagFrom = before ? edge : m_gapStart;
    m_lagTo = before ? m_gapStart : edge;
    m_lag += delta;
    if (m_lagFrom == m_lagTo)
        m_lag = 0;
}

void WrapLayout::RowStarts::moveGap(qsizetype i, qsizetype length)
{
    settleLag();
    // A long line's rows are a few megabytes: they move in blocks no longer
    // than the gap, whose source and destination never overlap, at memory
    // speed. (Without a gap each entry only changes form where it is.)
    qsizetype *const d = m_data.begin();
    const qsizetype gap = gapLength();
    if (gap == 0) {
        for (qsizetype k = std::min(i, m_gapStart); k < std::max(i, m_gapStart); ++k)
            d[k] = length - d[k];
        m_gapStart = m_gapEnd = i;
        return;
    }
    while (m_gapStart > i) {
        const qsizetype n = std::min(gap, m_gapStart - i);
        m_gapStart -= n;
        m_gapEnd -= n;
        crossGap(d + m_gapEnd, d + m_gapStart, n, length);
    }
    while (m_gapStart < i) {
        const qsizetype n = std::min(gap, i - m_gapStart);
        crossGap(d + m_gapStart, d + m_gapEnd, n, length);
        m_gapStart += n;
        m_gapEnd += n;
    }
}

void WrapLayout::RowStarts::reserveGap(qsizetype needed)
{
    if (gapLength() >= needed)
        return;
    const size_t oldSize = m_data.size();
    const size_t want = size_t(needed - gapLength());
    size_t grow = std::max<size_t>({64, oldSize / 8, want});
    // Room the block has already is used before a larger one is taken
    // (fresh memory costs its first touch).
    if (m_data.capacity() - oldSize >= want)
        grow = std::min(grow, m_data.capacity() - oldSize);
    m_data.resize(oldSize + grow);
    std::move_backward(m_data.begin() + m_gapEnd, m_data.begin() + qsizetype(oldSize), m_data.end());
    m_gapEnd += qsizetype(grow);
}

void WrapLayout::RowStarts::reserve(qsizetype entries)
{
    reserveGap(entries - size());
}

void WrapLayout::RowStarts::pushBeforeGap(qsizetype offset)
{
    settleLag();
    // Grows by half: a long line's rows are pushed one by one when it is
    // wrapped whole, and smaller steps would copy them many times over.
    if (m_gapStart == m_gapEnd)
        reserveGap(std::max<qsizetype>(1, size() / 2));
    m_data[size_t(m_gapStart++)] = offset;
}

void WrapLayout::RowStarts::pushBeforeGap(const qsizetype *offsets, qsizetype count)
{
    settleLag();
    if (count <= 0)
        return;
    reserveGap(count);
    std::copy(offsets, offsets + count, m_data.begin() + m_gapStart);
    m_gapStart += count;
}

void WrapLayout::RowStarts::pushBeforeGap(const RowStarts &other)
{
    Q_ASSERT(other.m_lagFrom == other.m_lagTo);
    settleLag();
    reserveGap(other.m_gapStart);
    std::copy(other.m_data.begin(), other.m_data.begin() + other.m_gapStart, m_data.begin() + m_gapStart);
    m_gapStart += other.m_gapStart;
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
    qsizetype begin = firstRowToRewrap(starts.rowOf(change.offset, oldLength));
    if (!w.pending.empty()) {
        // Rows past the first frontier are not exact: an edit there is
        // wrapped from two rows before it on (the row the edit is really in
        // may start there). A frontier the edit reaches marks text that
        // changed.
        begin = std::min(begin, firstRowToRewrap(starts.rowOf(oldLength - w.pending.front(), oldLength)));
        const qsizetype editEnd = change.offset + change.removed;
        w.pending.erase(std::remove_if(w.pending.begin(), w.pending.end(),
                                       [&](qsizetype d) { return oldLength - d < editEnd; }),
                        w.pending.end());
    }
    if (w.pending.empty() && std::abs(starts.gapStart() - (begin + 1)) > m_farRows
        && rewrapInPlace(w, change, begin, oldLength))
        return;
    starts.moveGap(begin + 1, oldLength);
    resync(starts, w.line, begin, change.offset + change.inserted, &w.pending, m_editUnits);
}

// What resync() would do after moving the gap to `begin + 1`, done where the
// rows are: the rows it would wrap anew, up to where they meet the old ones
// (shifted by the edit), must be as many as those they replace, and lie on
// one side of the gap.
bool WrapLayout::rewrapInPlace(Wrapped &w, const TextModel::Change &change, qsizetype begin, qsizetype oldLength)
{
    // A typed key changes a row or two; a cascade longer than this is left
    // to resync().
    constexpr size_t kMaxRows = 256;
    RowStarts &starts = w.starts;
    const qsizetype length = m_model.lineLength(w.line);
    const qsizetype delta = length - oldLength;
    const qsizetype editEnd = change.offset + change.inserted;
    const qsizetype rows = starts.size();
    std::vector<qsizetype> fresh;
    qsizetype next = begin + 1; // the first old row not passed
    bool met = false;
    bool given = false;
    const qsizetype lineStart = m_model.lineStart(w.line);
    wrap(m_model, lineStart, lineStart + length, m_columns, lineStart + starts.at(begin, oldLength), [&](qsizetype s) {
        if (s > editEnd) {
            while (next < rows && starts.at(next, oldLength) + delta < s)
                ++next;
            if (next < rows && starts.at(next, oldLength) + delta == s) {
                met = true;
                return false;
            }
            if (s - editEnd > m_editUnits) {
                given = true;
                return false;
            }
        }
        fresh.push_back(s);
        if (fresh.size() > kMaxRows) {
            given = true;
            return false;
        }
        return true;
    });
    if (given)
        return false;
    const qsizetype end = met ? next : rows; // old rows [begin + 1, end) are replaced
    if (qsizetype(fresh.size()) != end - (begin + 1))
        return false;
    const qsizetype gap = starts.gapStart();
    if (end <= gap)
        starts.lagToward(end, delta);
    else if (gap <= begin + 1)
        starts.lagToward(begin + 1, delta);
    else
        return false;
    for (size_t k = 0; k < fresh.size(); ++k)
        starts.set(begin + 1 + qsizetype(k), fresh[k], length);
    return true;
}

bool WrapLayout::hasPendingRows() const
{
    return std::any_of(m_cache.begin(), m_cache.end(), [](const Wrapped &w) { return !w.pending.empty(); });
}

void WrapLayout::advance(Wrapped &w, qsizetype budget)
{
    if (w.pending.empty())
        return;
    const qsizetype length = m_model.lineLength(w.line);
    const qsizetype resume = length - w.pending.front();
    const qsizetype row = w.starts.rowOf(resume, length);
    Q_ASSERT(w.starts.at(row, length) == resume);
    w.starts.moveGap(row + 1, length);
    const qint32 before = m_model.rows(w.line);
    resync(w.starts, w.line, row, resume, &w.pending, budget);
    const qint32 after = qint32(std::min<qsizetype>(w.starts.size(), std::numeric_limits<qint32>::max()));
    if (after != before) {
        m_model.setRows(w.line, after);
        m_totalRows += after - before;
        if (m_rowsChanged)
            m_rowsChanged(w.line, after - before);
    }
}

bool WrapLayout::continuePending(qsizetype maxUnits)
{
    for (Wrapped &w : m_cache) {
        if (!w.pending.empty()) {
            advance(w, maxUnits);
            break;
        }
    }
    return !hasPendingRows();
}

void WrapLayout::settleOffset(qsizetype line, qsizetype offset)
{
    for (Wrapped &w : m_cache) {
        if (w.line != line)
            continue;
        const qsizetype length = m_model.lineLength(line);
        while (!w.pending.empty() && length - w.pending.front() < offset)
            advance(w, offset - (length - w.pending.front()));
        return;
    }
}

void WrapLayout::settleRow(qsizetype line, qsizetype row)
{
    for (Wrapped &w : m_cache) {
        if (w.line != line)
            continue;
        const qsizetype length = m_model.lineLength(line);
        while (!w.pending.empty() && w.starts.rowOf(length - w.pending.front(), length) < row)
            advance(w, m_editUnits);
        return;
    }
}


// Wraps `line` on from row `begin` (the last entry before the gap) until a
// row starts, past `editEnd`, where an entry after the gap does. With
// `pending`, it stops once it is `budget` units past `editEnd` and notes
// where (see Wrapped::pending).
void WrapLayout::resync(RowStarts &starts, qsizetype line, qsizetype begin, qsizetype editEnd,
                        std::vector<qsizetype> *pending, qsizetype budget)
{
    // More frontiers than this (edits each far beyond the last) are not
    // worth keeping: the wrap then goes to the end.
    constexpr size_t kMaxFrontiers = 64;
    const qsizetype length = m_model.lineLength(line);
    const qsizetype lineStart = m_model.lineStart(line);
    bool synced = false;
    bool paused = false;
    qsizetype last = 0;
    auto dropFrontiersBefore = [&](qsizetype pos, bool inclusive) {
        while (pending && !pending->empty()
               && (inclusive ? length - pending->front() <= pos : length - pending->front() < pos))
            pending->erase(pending->begin());
    };
    wrap(m_model, lineStart, lineStart + length, m_columns, lineStart + starts.at(begin, length), [&](qsizetype s) {
        if (s > editEnd) {
            while (starts.afterGap() > 0 && starts.firstAfterGap(length) < s)
                starts.dropFirstAfterGap();
            if (starts.afterGap() > 0 && starts.firstAfterGap(length) == s) {
                synced = true;
                last = s;
                return false;
            }
        }
        starts.pushBeforeGap(s);
        dropFrontiersBefore(s, true);
        if (pending && budget >= 0 && s > editEnd && s - editEnd > budget && pending->size() < kMaxFrontiers) {
            pending->insert(pending->begin(), length - s);
            paused = true;
            return false;
        }
        return true;
    });
    if (synced) {
        // Exact up to the next frontier, if one is left.
        dropFrontiersBefore(last, false);
    } else if (!paused) {
        starts.dropAllAfterGap();
        if (pending)
            pending->clear();
    }
}

void WrapLayout::RowStarts::appendAfterGap(const RowStarts &other)
{
    Q_ASSERT(other.m_lagFrom == other.m_lagTo);
    settleLag();
    const size_t at = m_data.size();
    m_data.resize(at + size_t(other.afterGap()));
    std::copy(other.m_data.begin() + other.m_gapEnd, other.m_data.end(), m_data.begin() + at);
}

WrapLayout::RowStarts WrapLayout::RowStarts::splitAtGap()
{
    settleLag();
    RowStarts other;
    if (m_gapStart <= afterGap()) {
        // With room for the rows wrapped next at its end, so that they do
        // not copy it again into a block of twice its size.
        other.m_data.reserve(size_t(m_gapStart + std::max<qsizetype>(64, m_gapStart / 8)));
        other.m_data.resize(size_t(m_gapStart));
        std::copy(m_data.begin(), m_data.begin() + m_gapStart, other.m_data.begin());
        other.m_gapStart = other.m_gapEnd = m_gapStart;
        m_data[0] = 0;
        m_gapStart = 1;
        std::swap(*this, other);
    } else {
        other.m_data.resize(size_t(1 + afterGap()));
        other.m_data[0] = 0;
        std::copy(m_data.begin() + m_gapEnd, m_data.end(), other.m_data.begin() + 1);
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
    qsizetype begin = firstRowToRewrap(head.rowOf(change.offset, change.oldFirstLength));
    // Rows the first line had still to redo are redone from its frontier;
    // the frontiers of the last line after the edit go on.
    if (!first->pending.empty())
        begin = std::min(begin, firstRowToRewrap(head.rowOf(change.oldFirstLength - first->pending.front(),
                                                            change.oldFirstLength)));
    std::vector<qsizetype> pending;
    for (const qsizetype d : last->pending)
        if (change.oldLastLength - d >= lastEditEnd)
            pending.push_back(d);
    m_cache.erase(std::remove_if(m_cache.begin(), m_cache.end(),
                                 [&](const Wrapped &w) { return w.line == change.line || w.line == lastLine; }),
                  m_cache.end());
    head.moveGap(begin + 1, change.oldFirstLength);
    head.dropAllAfterGap();
    tail.moveGap(tail.rowOf(lastEditEnd, change.oldLastLength) + 1, change.oldLastLength);
    tail.dropAllBeforeGap();
    RowStarts joined;
    // Into the block that holds the other without growing, else the other
    // is the shorter to copy.
    const bool tailFits = tail.room() >= begin + 1;
    const bool headFits = head.room() >= tail.afterGap();
    if (tailFits != headFits ? tailFits : begin + 1 <= tail.afterGap()) {
        joined = std::move(tail);
        // At once: the after-gap rows would move at every growth, and half
        // a paragraph of megabytes has hundreds of thousands of rows.
        joined.pushBeforeGap(head);
    } else {
        joined = std::move(head);
        joined.appendAfterGap(tail);
    }
    resync(joined, change.line, begin, change.offset, &pending, m_editUnits);
    result.push_back({change.line, std::move(joined), ++m_clock, std::move(pending)});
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
    qsizetype begin = firstRowToRewrap(head.rowOf(change.offset, oldLength));
    // Rows still to redo before the edit are redone from the frontier; the
    // frontiers after it go on in the last line, as far from its end.
    std::vector<qsizetype> tailPending;
    if (!it->pending.empty()) {
        begin = std::min(begin, firstRowToRewrap(head.rowOf(oldLength - it->pending.front(), oldLength)));
        for (const qsizetype d : it->pending)
            if (oldLength - d >= change.offset + change.removed)
                tailPending.push_back(d);
    }
    m_cache.erase(it);
    head.moveGap(begin + 1, oldLength);
    RowStarts tail = head.splitAtGap();
    if (!m_model.lineIsSimple(change.line)) {
        resync(head, change.line, begin, m_model.lineLength(change.line));
        result.push_back({change.line, std::move(head), ++m_clock, {}});
    }
    if (!m_model.lineIsSimple(lastLine)) {
        resync(tail, lastLine, 0, tailInserted, &tailPending, m_editUnits);
        result.push_back({lastLine, std::move(tail), ++m_clock, std::move(tailPending)});
    }
    return result;
}

void WrapLayout::trimCache()
{
    qsizetype rows = 0;
    for (const Wrapped &w : m_cache)
        rows += w.starts.size();
    while (m_cache.size() > 1 && (qsizetype(m_cache.size()) > m_cacheLines || rows > m_cacheRows)) {
        // A line with rows pending stays: its row count is not final.
        auto oldest = std::min_element(m_cache.begin(), m_cache.end(), [](const Wrapped &a, const Wrapped &b) {
            return a.pending.empty() != b.pending.empty() ? a.pending.empty() : a.used < b.used;
        });
        if (!oldest->pending.empty())
            break;
        rows -= oldest->starts.size();
        m_cache.erase(oldest);
    }
}

const WrapLayout::RowStarts &WrapLayout::wrapped(qsizetype line)
{
    if (Wrapped *w = cached(line))
        return w->starts;
    // Rows of prose hold somewhat fewer units than the row has cells.
    const qsizetype length = m_model.lineLength(line);
    const qsizetype expected = length / m_columns + length / (4 * m_columns) + 64;
    // The storage of the rows at the width before, grown if need be: its
    // pages are present, and growing keeps them.
    RowStarts starts = std::move(m_spare);
    m_spare = RowStarts();
    starts.clear();
    starts.reserve(expected);
    starts.pushBeforeGap(0);
    const qsizetype start = m_model.lineStart(line);
    const int threads = length >= m_parallelUnits ? layoutThreads() : 1;
    if (threads > 1)
        wrapInParts(start, length, threads, starts);
    else
        wrap(m_model, start, start + length, m_columns, start, [&starts](qsizetype s) {
            starts.pushBeforeGap(s);
            return true;
        });
    m_cache.push_back({line, std::move(starts), ++m_clock, {}});
    trimCache();
    return cached(line)->starts;
}

void WrapLayout::wrapInParts(qsizetype start, qsizetype length, int threads, RowStarts &starts)
{
    // The wrap is a chain of "where does the row starting here end": each
    // part after the first is wrapped as if a row started where it starts,
    // and where the chain from the part before meets one of its rows, the
    // rest of its rows are the line's. Prose meets within a row or two; a
    // part the chain never meets is wrapped again from where it arrives.
    const qsizetype end = start + length;
    std::vector<qsizetype> bounds;
    for (int k = 0; k <= threads; ++k)
        bounds.push_back(start + length * k / threads);
    // The parts' storage stays from one wrap to the next: a long line is
    // wrapped again at every width the window passes through while it is
    // resized, and touching fresh memory for its rows each time took as
    // long as wrapping them.
    m_partsWrapped = true;
    if (m_partRows.size() < size_t(threads))
        m_partRows.resize(size_t(threads));
    std::vector<LargeArray<qsizetype>> &parts = m_partRows;
    auto wrapPart = [&](int k) {
        LargeArray<qsizetype> &rows = parts[size_t(k)];
        rows.resize(0);
        rows.reserve(size_t((bounds[size_t(k) + 1] - bounds[size_t(k)]) / m_columns + 64));
        const qsizetype partEnd = bounds[size_t(k) + 1];
        wrap(m_model, start, end, m_columns, bounds[size_t(k)], [&rows, partEnd, start](qsizetype s) {
            if (start + s > partEnd)
                return false;
            rows.push_back(s);
            return start + s < partEnd;
        });
    };
    inParts(threads, wrapPart);
    // The first part started where the line does: its rows are the line's.
    starts.pushBeforeGap(parts[0].begin(), qsizetype(parts[0].size()));
    for (int k = 1; k < threads; ++k) {
        const LargeArray<qsizetype> &rows = parts[size_t(k)];
        const qsizetype partEnd = bounds[size_t(k) + 1];
        // The line's last row start so far, which lies before this part.
        const qsizetype from = starts.at(starts.size() - 1, length);
        if (start + from >= partEnd)
            continue;
        size_t j = 0;
        bool met = false;
        wrap(m_model, start, end, m_columns, start + from, [&](qsizetype s) {
            while (j < rows.size() && rows[j] < s)
                ++j;
            if (j < rows.size() && rows[j] == s) {
                met = true;
                return false;
            }
            starts.pushBeforeGap(s);
            return start + s < partEnd;
        });
        if (met)
            starts.pushBeforeGap(rows.begin() + j, qsizetype(rows.size() - j));
    }
}

qsizetype WrapLayout::rowStart(qsizetype line, qint32 row)
{
    if (row <= 0)
        return 0;
    if (m_model.lineIsSimple(line))
        return qsizetype(row) * m_columns;
    wrapped(line);
    settleRow(line, row);
    const RowStarts &starts = wrapped(line);
    return starts.at(std::min<qsizetype>(row, starts.size() - 1), m_model.lineLength(line));
}

qsizetype WrapLayout::rowEnd(qsizetype line, qint32 row)
{
    if (!m_model.lineIsSimple(line)) {
        wrapped(line);
        settleRow(line, qsizetype(row) + 1);
    }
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
    wrapped(line);
    settleOffset(line, offset + 1);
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
