#include "gapbuffer.h"

#include "core/io/hugepages.h"

#include <algorithm>
#include <cstring>

namespace halvex {

GapBuffer::GapBuffer(qsizetype minimumGap)
    : m_minimumGap(std::max<qsizetype>(1, minimumGap))
{
}

void GapBuffer::moveGap(qsizetype pos)
{
    if (pos == m_gapStart)
        return;
    char16_t *p = data();
    if (pos < m_gapStart) {
        const qsizetype n = m_gapStart - pos;
        std::memmove(p + m_gapEnd - n, p + pos, size_t(n) * sizeof(char16_t));
        m_gapStart -= n;
        m_gapEnd -= n;
    } else {
        const qsizetype n = pos - m_gapStart;
        std::memmove(p + m_gapStart, p + m_gapEnd, size_t(n) * sizeof(char16_t));
        m_gapStart += n;
        m_gapEnd += n;
    }
}

qsizetype GapBuffer::grownGap(qsizetype length, qsizetype needed) const
{
    return std::max({needed, m_minimumGap, (length + needed) / 8});
}

void GapBuffer::ensureGap(qsizetype needed)
{
    if (gapLength() >= needed)
        return;
    const qsizetype length = size();
    // Growing at the end lets the allocator extend the block in place (large
    // blocks are remapped, not copied), so the old and the new block never
    // both stay resident.
    const qsizetype oldGapStart = m_gapStart;
    moveGap(length);
    const qsizetype newGap = grownGap(length, needed);
    const bool grows = length + newGap > m_store.capacity();
    if (grows)
        m_prefault.stop();
    m_store.resize(length + newGap);
    // Whatever made the text, a large store fills with huge pages from now
    // on (and the whole mapping is advised, which keeps it growing in place).
    if (grows)
        io::adviseHugePages(m_store.data(), std::size_t(m_store.capacity()) * sizeof(char16_t));
    m_gapStart = length;
    m_gapEnd = m_store.size();
    moveGap(oldGapStart);
}

void GapBuffer::insert(qsizetype pos, QStringView text)
{
    Q_ASSERT(pos >= 0 && pos <= size());
    if (text.isEmpty())
        return;
    m_viewOut = false;
    ensureGap(text.size());
    moveGap(pos);
    std::memcpy(data() + m_gapStart, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    m_gapStart += text.size();
    m_prefault.reached(data() + m_gapStart);
}

void GapBuffer::remove(qsizetype pos, qsizetype count)
{
    Q_ASSERT(pos >= 0 && count >= 0 && pos + count <= size());
    if (count == 0)
        return;
    m_viewOut = false;
    moveGap(pos);
    m_gapEnd += count;
    if (size() == 0)
        clear();
}

void GapBuffer::copyTo(qsizetype pos, qsizetype count, char16_t *out) const
{
    Q_ASSERT(pos >= 0 && count >= 0 && pos + count <= size());
    const char16_t *p = reinterpret_cast<const char16_t *>(m_store.constData());
    if (pos < m_gapStart) {
        const qsizetype n = std::min(count, m_gapStart - pos);
        std::memcpy(out, p + pos, size_t(n) * sizeof(char16_t));
        out += n;
        pos += n;
        count -= n;
    }
    if (count > 0)
        std::memcpy(out, p + pos + gapLength(), size_t(count) * sizeof(char16_t));
}

QString GapBuffer::mid(qsizetype pos, qsizetype count) const
{
    QString result(count, Qt::Uninitialized);
    copyTo(pos, count, reinterpret_cast<char16_t *>(result.data()));
    return result;
}

QStringView GapBuffer::before() const
{
    return QStringView(m_store.constData(), m_gapStart);
}

QStringView GapBuffer::after() const
{
    return QStringView(m_store.constData() + m_gapEnd, m_store.size() - m_gapEnd);
}

QStringView GapBuffer::contiguous()
{
    moveGap(size());
    m_viewOut = true;
    return before();
}

bool GapBuffer::moveGapToward(qsizetype pos, qsizetype maxUnits)
{
    pos = std::clamp<qsizetype>(pos, 0, size());
    if (m_viewOut)
        return true;
    // A text taken over has no gap; growing one where it stands, at the
    // end, spares the first edit moving the text there and back.
    if (gapLength() == 0 && m_gapStart == size() && size() > 0)
        ensureGap(1);
    if (pos < m_gapStart)
        moveGap(std::max(pos, m_gapStart - maxUnits));
    else if (pos > m_gapStart)
        moveGap(std::min(pos, m_gapStart + maxUnits));
    return pos == m_gapStart;
}

void GapBuffer::populateGap() const
{
    if (gapLength() == 0)
        return;
    Prefault::populate(m_store.constData() + m_gapStart, std::size_t(gapLength()) * sizeof(char16_t));
}

QString GapBuffer::shared()
{
    // Without its gap the store is exactly the text; it keeps its capacity,
    // so the next edit regrows the gap in place once the copy is gone.
    moveGap(size());
    m_store.truncate(m_gapStart);
    m_gapEnd = m_gapStart;
    // Like a view: moving the gap while the copy is held would copy the
    // whole text.
    m_viewOut = true;
    m_prefault.stop();
    return m_store;
}

void GapBuffer::clear()
{
    m_prefault.stop();
    m_store = QString();
    m_gapStart = m_gapEnd = 0;
    m_viewOut = false;
}

void GapBuffer::reserve(qsizetype length)
{
    if (length <= size() + gapLength())
        return;
    const bool fresh = m_store.isNull();
    ensureGap(length - size());
    // Memory reserved ahead is filled once and never grown, so huge pages
    // (fewer first touches) cost nothing later: a block of huge pages grows
    // by copying.
    if (fresh) {
        io::adviseHugePages(m_store.data(), std::size_t(m_store.capacity()) * sizeof(char16_t));
        // The room asked for only: the block may be larger.
        m_prefault.start(m_store.data(), std::size_t(length) * sizeof(char16_t));
    }
}

QString GapBuffer::take()
{
    // An empty text keeps the room reserved for it.
    if (size() == 0)
        return QString();
    moveGap(size());
    m_prefault.stop();
    m_store.truncate(m_gapStart);
    QString result = std::move(m_store);
    clear();
    return result;
}

void GapBuffer::adopt(QString &&text)
{
    // The first text after a reserve() goes into the room made for it.
    if (size() == 0 && text.size() <= capacity()) {
        insert(0, text);
        text = QString();
        return;
    }
    m_prefault.stop();
    m_store = std::move(text);
    const qsizetype length = m_store.size();
    m_gapStart = m_gapEnd = length;
    m_viewOut = false;
    if (!m_store.isDetached())
        return;
    // The room left behind the text becomes the gap, so that the first edit
    // need not grow the block (a block of huge pages grows by copying). A
    // text that shrank where it was made (NULs and CRs dropped in place)
    // may sit in a block far larger than itself: what the gap growth rule
    // would never keep is given back.
    const qsizetype gap = grownGap(length, 1);
    if (m_store.capacity() - length > gap) {
        m_store.resize(length + gap);
        m_store.squeeze();
    }
    m_store.resize(m_store.capacity());
    m_gapEnd = m_store.size();
}

} // namespace halvex
