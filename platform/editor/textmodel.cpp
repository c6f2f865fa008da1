#include "textmodel.h"

#include "cellwidth.h"

#include <algorithm>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace halvex {

namespace {
constexpr qint32 kSaturated = std::numeric_limits<qint32>::max();
}

TextModel::TextModel(qsizetype minimumGap, qsizetype minimumLineGap, qsizetype farFrom)
    : m_text(minimumGap, farFrom)
    , m_minimumLineGap(std::max<qsizetype>(1, minimumLineGap))
{
    rebuildLines();
}

qsizetype TextModel::lineEnd(qsizetype line) const
{
    const Entry &e = entry(line);
    return line < m_lineGapStart ? e.end : length() - e.end;
}

qsizetype TextModel::lineOf(qsizetype pos) const
{
    qsizetype lo = 0;
    qsizetype hi = m_lineCount - 1;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (lineEnd(mid) < pos)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

qint32 TextModel::addSpecials(qint64 a, qint64 b)
{
    if (a == kSaturated || b == kSaturated)
        return kSaturated;
    return qint32(std::clamp<qint64>(a + b, 0, kSaturated));
}

qsizetype TextModel::countSpecials(QStringView text)
{
    // Below U+0300 only five units are not simple; counting them with
    // comparisons alone lets the compiler use vector instructions, and the
    // rarer units from U+0300 on are looked up after.
    qsizetype n = 0;
    qsizetype beyond = 0;
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    const char16_t *p = begin;
#ifdef __SSE2__
    // Eight units at a time: a line of megabytes is counted at memory speed.
    const __m128i nul = _mm_setzero_si128();
    const __m128i tab = _mm_set1_epi16(u'\t');
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i space = _mm_set1_epi16(u' ');
    const __m128i softHyphen = _mm_set1_epi16(0xad);
    const __m128i below300 = _mm_set1_epi16(0x2ff);
    // Each lane counts its specials (a match is -1, subtracted) and is summed
    // before it can overflow: no bit count per block.
    auto sum = [](__m128i counts) {
        alignas(16) quint16 lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), counts);
        qsizetype total = 0;
        for (quint16 lane : lanes)
            total += lane;
        return total;
    };
    while (end - p >= 8) {
        const char16_t *const stop = p + std::min<qsizetype>((end - p) / 8, 0xffff) * 8;
        __m128i counts = _mm_setzero_si128();
        __m128i high = _mm_setzero_si128();
        for (; p != stop; p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi16(v, nul), _mm_cmpeq_epi16(v, tab)),
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, space)),
                             _mm_cmpeq_epi16(v, softHyphen)));
            counts = _mm_sub_epi16(counts, special);
            // Units above U+02FF: what saturating subtraction leaves non-zero.
            high = _mm_or_si128(high, _mm_subs_epu16(v, below300));
        }
        n += sum(counts);
        beyond += _mm_movemask_epi8(_mm_cmpeq_epi16(high, nul)) != 0xffff;
    }
#endif
    for (; p != end; ++p) {
        const char16_t c = *p;
        n += (c == 0) + (c == u'\t') + (c == u'\n') + (c == u' ') + (c == 0xad);
        beyond += c >= 0x300;
    }
    if (beyond > 0)
        for (const char16_t *p = begin; p != end; ++p)
            n += *p >= 0x300 && !cells::isSimple(*p);
    return n;
}

qsizetype TextModel::countSpecials(qsizetype pos, qsizetype count) const
{
    qsizetype n = 0;
    m_text.forEachPart(pos, count, [&n](QStringView part) { n += countSpecials(part); });
    return n;
}

void TextModel::moveLineGap(qsizetype line)
{
    const qint64 len = length();
    if (line < m_lineGapStart) {
        while (m_lineGapStart > line) {
            Entry e = m_lines[size_t(--m_lineGapStart)];
            e.end = len - e.end;
            m_lines[size_t(--m_lineGapEnd)] = e;
        }
    } else {
        while (m_lineGapStart < line) {
            Entry e = m_lines[size_t(m_lineGapEnd++)];
            e.end = len - e.end;
            m_lines[size_t(m_lineGapStart++)] = e;
        }
    }
}

void TextModel::ensureLineGap(qsizetype needed)
{
    const qsizetype gap = m_lineGapEnd - m_lineGapStart;
    if (gap >= needed)
        return;
    const qsizetype oldSize = qsizetype(m_lines.size());
    const qsizetype tail = oldSize - m_lineGapEnd;
    const qsizetype grow = std::max({needed - gap, m_minimumLineGap, oldSize / 4});
    m_lines.resize(size_t(oldSize + grow));
    std::move_backward(m_lines.begin() + m_lineGapEnd, m_lines.begin() + oldSize, m_lines.end());
    m_lineGapEnd = qsizetype(m_lines.size()) - tail;
}

void TextModel::rebuildLines()
{
    // One entry per line, all before the gap; scanned in the buffer's parts
    // so that nothing is copied.
    // Counted first and reserved exactly: growing by doubling would hold the
    // old and the new array at once, and a large text has millions of lines.
    m_lines = Lines();
    qsizetype breaks = 0;
    m_text.forEachPart(0, m_text.size(), [&breaks](QStringView part) { breaks += part.count(u'\n'); });
    m_lines.reserve(size_t(breaks + 1));
    m_lineCount = 0;
    qint64 specials = 0;
    qsizetype pos = 0;
    // Line by line: the search for the break and the count of the rest
    // both run over many units at a time.
    auto scan = [&](QStringView part) {
        qsizetype from = 0;
        for (qsizetype lf = part.indexOf(u'\n'); lf >= 0; lf = part.indexOf(u'\n', from)) {
            specials += countSpecials(part.mid(from, lf - from));
            m_lines.push_back({pos + lf, addSpecials(specials, 0), -1});
            specials = 0;
            from = lf + 1;
        }
        specials += countSpecials(part.mid(from));
        pos += part.size();
    };
    m_text.forEachPart(0, m_text.size(), scan);
    m_lines.push_back({pos, addSpecials(specials, 0), -1});
    m_lineCount = qsizetype(m_lines.size());
    m_lineGapStart = m_lineGapEnd = m_lineCount;
    m_lines.shrink_to_fit();
}

TextModel::Change TextModel::insert(qsizetype pos, QStringView text)
{
    Q_ASSERT(pos >= 0 && pos <= length());
    const qsizetype line = lineOf(pos);
    Change change{line, 1, 1, 0, pos - lineStart(line), 0, text.size(), lineLength(line), lineLength(line)};
    if (text.isEmpty()) {
        change.oldRows = std::max<qint32>(0, rows(line));
        entry(line).rows = -1;
        return change;
    }
    const qsizetype breaks = text.count(u'\n');
    moveLineGap(line);
    Entry &old = m_lines[size_t(m_lineGapEnd)];
    change.oldRows = std::max<qint32>(0, old.rows);
    if (breaks == 0) {
        old.specials = addSpecials(old.specials, countSpecials(text));
        old.rows = -1;
        m_text.insert(pos, text);
        return change;
    }
    // The line splits: its head joins the first inserted part, its tail the
    // last. Count the shorter side and derive the other.
    const qsizetype start = lineStart(line);
    const qsizetype end = lineEnd(line);
    qint64 headSpecials;
    qint64 tailSpecials;
    // Counting a side of megabytes would cost Enter in a long paragraph
    // milliseconds. A side with a special near the split is known not to be
    // simple, which is all the layout asks; its count saturates, so it stays
    // unsimple even if all its specials go later (it is then wrapped by the
    // scan, which gives the same rows).
    constexpr qsizetype kCountedSide = 64 * 1024;
    const bool longSides = std::min(pos - start, end - pos) > kCountedSide;
    if (old.specials == 0) {
        headSpecials = tailSpecials = 0;
    } else if (old.specials == kSaturated
               || (longSides && countSpecials(pos - kCountedSide, kCountedSide) > 0
                   && countSpecials(pos, kCountedSide) > 0)) {
        headSpecials = tailSpecials = kSaturated;
    } else if (pos - start <= end - pos) {
        headSpecials = countSpecials(start, pos - start);
        tailSpecials = old.specials - headSpecials;
    } else {
        tailSpecials = countSpecials(pos, end - pos);
        headSpecials = old.specials - tailSpecials;
    }
    ensureLineGap(breaks);
    m_text.insert(pos, text);
    qsizetype partStart = 0;
    qint64 carried = headSpecials;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            const qint64 s = countSpecials(text.mid(partStart, i - partStart));
            m_lines[size_t(m_lineGapStart++)] = {pos + i, addSpecials(carried, s), -1};
            carried = 0;
            partStart = i + 1;
        }
    }
    Entry &last = m_lines[size_t(m_lineGapEnd)];
    last.specials = addSpecials(tailSpecials, countSpecials(text.mid(partStart)));
    last.rows = -1;
    m_lineCount += breaks;
    change.newLines = breaks + 1;
    return change;
}

TextModel::Change TextModel::remove(qsizetype pos, qsizetype count)
{
    Q_ASSERT(pos >= 0 && count >= 0 && pos + count <= length());
    const qsizetype first = lineOf(pos);
    const qsizetype last = count == 0 ? first : lineOf(pos + count);
    Change change{first, last - first + 1, 1, 0, pos - lineStart(first), count, 0, lineLength(first), lineLength(last)};
    moveLineGap(first);
    qint64 specials = 0;
    for (qsizetype i = 0; i <= last - first; ++i) {
        const Entry &e = m_lines[size_t(m_lineGapEnd + i)];
        change.oldRows += std::max<qint32>(0, e.rows);
        specials = i == 0 ? e.specials : addSpecials(specials, e.specials);
    }
    if (specials != kSaturated)
        specials -= countSpecials(pos, count) - (last - first); // the removed '\n's are counted as specials
    m_lineGapEnd += last - first;
    m_lineCount -= last - first;
    Entry &merged = m_lines[size_t(m_lineGapEnd)];
    merged.specials = addSpecials(specials, 0);
    merged.rows = -1;
    m_text.remove(pos, count);
    return change;
}

qsizetype TextModel::Index::bytes() const
{
    return qsizetype(lines.capacity() * sizeof(Entry));
}

QString TextModel::replaceAll(QString &&text, Index *outgoing, Index *index)
{
    if (outgoing) {
        // Every entry before the gap: absolute ends, as an index is rebuilt.
        moveLineGap(m_lineCount);
        m_lines.resize(size_t(m_lineCount));
        outgoing->lines = std::move(m_lines);
        outgoing->length = length();
    }
    QString old = m_text.take();
    m_text.adopt(std::move(text));
    if (index && index->length == length() && !index->lines.empty()) {
        m_lines = std::move(index->lines);
        m_lineCount = qsizetype(m_lines.size());
        m_lineGapStart = m_lineGapEnd = m_lineCount;
        index->length = -1;
    } else {
        rebuildLines();
    }
    return old;
}

} // namespace halvex
