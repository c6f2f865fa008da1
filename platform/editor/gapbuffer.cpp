#include "gapbuffer.h"

#include "core/io/hugepages.h"

#include <algorithm>
#include <cstring>

namespace halvex {

namespace {
// What an edit kept aside may grow to: what is typed in the milliseconds
// until the gap arrives, never a paste.
constexpr qsizetype kAsideAtMost = 64 * 1024;
} // namespace

GapBuffer::GapBuffer(qsizetype minimumGap, qsizetype farFrom)
    : m_minimumGap(std::max<qsizetype>(1, minimumGap))
    , m_farFrom(std::max<qsizetype>(0, farFrom))
{
}

GapBuffer::~GapBuffer()
{
    takeOwnCopy(true);
}

void GapBuffer::startOwnCopy()
{
    if (m_ownCopy)
        return;
    auto copy = std::make_unique<OwnCopy>();
    const qsizetype length = storedSize();
    const qsizetype at = m_aside.active ? m_aside.pos : m_gapStart;
    copy->gapStart = at;
    copy->gapEnd = at + grownGap(length, kAsideAtMost);
    // The thread holds the shared storage too, so it outlives any holder.
    QString source = m_store;
    const qsizetype sourceGapStart = m_gapStart;
    const qsizetype sourceGapEnd = m_gapEnd;
    OwnCopy *c = copy.get();
    try {
        c->thread = std::thread([c, source = std::move(source), sourceGapStart, sourceGapEnd, length]() {
            QString store(length + (c->gapEnd - c->gapStart), Qt::Uninitialized);
            io::adviseHugePages(store.data(), std::size_t(store.capacity()) * sizeof(char16_t));
            const char16_t *from = reinterpret_cast<const char16_t *>(source.constData());
            char16_t *to = reinterpret_cast<char16_t *>(store.data());
            // Stored unit i (the source's gap skipped) goes to i, or past
            // the new gap.
            auto copyStored = [&](qsizetype pos, qsizetype count, char16_t *out) {
                if (pos < sourceGapStart) {
                    const qsizetype n = std::min(count, sourceGapStart - pos);
                    std::memcpy(out, from + pos, size_t(n) * sizeof(char16_t));
                    out += n;
                    pos += n;
                    count -= n;
                }
                if (count > 0)
                    std::memcpy(out, from + pos + (sourceGapEnd - sourceGapStart), size_t(count) * sizeof(char16_t));
            };
            copyStored(0, c->gapStart, to);
            copyStored(c->gapStart, length - c->gapStart, to + c->gapEnd);
            c->store = std::move(store);
            c->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error &) {
        return; // no thread: the first change copies the store itself
    }
    m_ownCopy = std::move(copy);
}

bool GapBuffer::takeOwnCopy(bool wait)
{
    if (!m_ownCopy)
        return true;
    if (!wait && !m_ownCopy->done.load(std::memory_order_acquire))
        return false;
    m_ownCopy->thread.join();
    // Still the text it was made of: nothing but edits aside changed it.
    m_prefault.stop();
    m_store = std::move(m_ownCopy->store);
    m_gapStart = m_ownCopy->gapStart;
    m_gapEnd = m_ownCopy->gapEnd;
    m_ownCopy.reset();
    return true;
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
    const qsizetype length = storedSize();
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

bool GapBuffer::insertAside(qsizetype pos, QStringView text)
{
    if (!m_aside.active) {
        // A shared store gets its own copy with room for the edit.
        const bool shared = storeShared();
        if ((!shared && std::abs(pos - m_gapStart) <= m_farFrom)
            || text.size() > (shared ? kAsideAtMost : std::min(kAsideAtMost, gapLength())))
            return false;
        m_aside.active = true;
        m_aside.pos = pos;
        m_aside.replaced = 0;
        m_aside.text = text.toString();
        return true;
    }
    const qsizetype from = m_aside.pos;
    if (pos < from || pos > from + m_aside.text.size())
        return false;
    // The merge puts the text into the gap, which must hold it.
    const qsizetype room = storeShared() || m_ownCopy ? kAsideAtMost : gapLength() + m_aside.replaced;
    if (m_aside.text.size() + text.size() > std::min(kAsideAtMost, room))
        return false;
    m_aside.text.insert(pos - from, text);
    return true;
}

bool GapBuffer::removeAside(qsizetype pos, qsizetype count)
{
    const qsizetype end = pos + count;
    if (!m_aside.active) {
        const qsizetype distance = m_gapStart < pos ? pos - m_gapStart : m_gapStart > end ? m_gapStart - end : 0;
        if (distance <= m_farFrom && !storeShared())
            return false;
        m_aside.active = true;
        m_aside.pos = pos;
        m_aside.replaced = count;
        m_aside.text.clear();
        return true;
    }
    const qsizetype from = m_aside.pos;
    const qsizetype to = from + m_aside.text.size();
    if (end < from || pos > to)
        return false;
    // What lies before and after the text aside is the store's, and joins
    // what the edit replaces there.
    const qsizetype front = std::max<qsizetype>(0, from - pos);
    const qsizetype back = std::max<qsizetype>(0, end - to);
    const qsizetype a = std::max(pos, from);
    m_aside.text.remove(a - from, std::min(end, to) - a);
    m_aside.pos -= front;
    m_aside.replaced += front + back;
    if (m_aside.replaced == 0 && m_aside.text.isEmpty())
        m_aside = Aside();
    return true;
}

void GapBuffer::mergeAside()
{
    Q_ASSERT(m_aside.active && m_gapStart == m_aside.pos);
    m_gapEnd += m_aside.replaced;
    const QString text = std::move(m_aside.text);
    m_aside = Aside();
    if (text.isEmpty())
        return;
    Q_ASSERT(gapLength() >= text.size());
    std::memcpy(data() + m_gapStart, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    m_gapStart += text.size();
    m_prefault.reached(data() + m_gapStart);
}

void GapBuffer::startOwnCopyForAside()
{
    // A shared store, or one left without room for the edit (the copy it
    // shared was let go meanwhile): its own copy has the room.
    if (m_aside.active && (storeShared() || !asideFits()))
        startOwnCopy();
}

void GapBuffer::merge()
{
    // A copy being made is of the store as it is: taken before any change.
    startOwnCopyForAside();
    takeOwnCopy(true);
    if (!m_aside.active)
        return;
    moveGap(m_aside.pos);
    mergeAside();
}

void GapBuffer::insert(qsizetype pos, QStringView text)
{
    Q_ASSERT(pos >= 0 && pos <= size());
    if (text.isEmpty())
        return;
    m_viewOut = false;
    if (insertAside(pos, text))
        return;
    merge();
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
    if (!removeAside(pos, count)) {
        merge();
        if (pos <= m_gapStart && m_gapStart <= pos + count) {
            // The gap grows over the range: nothing moves.
            m_gapEnd += pos + count - m_gapStart;
            m_gapStart = pos;
        } else if (m_gapStart < pos) {
            moveGap(pos);
            m_gapEnd += count;
        } else {
            moveGap(pos + count);
            m_gapStart -= count;
        }
    }
    if (size() == 0)
        clear();
}

void GapBuffer::copyTo(qsizetype pos, qsizetype count, char16_t *out) const
{
    Q_ASSERT(pos >= 0 && count >= 0 && pos + count <= size());
    forEachPart(pos, count, [&out](QStringView part) {
        std::memcpy(out, part.utf16(), size_t(part.size()) * sizeof(char16_t));
        out += part.size();
    });
}

QString GapBuffer::mid(qsizetype pos, qsizetype count) const
{
    QString result(count, Qt::Uninitialized);
    copyTo(pos, count, reinterpret_cast<char16_t *>(result.data()));
    return result;
}

GapBuffer::Parts GapBuffer::parts() const
{
    Parts all;
    auto add = [&all](qsizetype end, const char16_t *origin) {
        if (end <= (all.count == 0 ? 0 : all.end[all.count - 1]))
            return;
        all.end[all.count] = end;
        all.origin[all.count] = origin;
        ++all.count;
    };
    // The store's [from, to), read at the positions `shift` further on.
    const char16_t *p = reinterpret_cast<const char16_t *>(m_store.constData());
    auto addStored = [&](qsizetype from, qsizetype to, qsizetype shift) {
        if (from < m_gapStart)
            add(std::min(to, m_gapStart) + shift, p - shift);
        if (to > m_gapStart)
            add(to + shift, p + gapLength() - shift);
    };
    if (!m_aside.active) {
        addStored(0, storedSize(), 0);
        return all;
    }
    const qsizetype at = m_aside.pos;
    const qsizetype n = m_aside.text.size();
    addStored(0, at, 0);
    add(at + n, reinterpret_cast<const char16_t *>(m_aside.text.utf16()) - at);
    addStored(at + m_aside.replaced, storedSize(), n - m_aside.replaced);
    return all;
}

const char16_t *GapBuffer::unitsAt(qsizetype pos, qsizetype count) const
{
    const Parts all = parts();
    for (int k = 0; k < all.count; ++k)
        if (pos < all.end[k])
            return pos + count <= all.end[k] ? all.origin[k] + pos : nullptr;
    return nullptr;
}

QStringView GapBuffer::contiguous()
{
    merge();
    moveGap(size());
    m_viewOut = true;
    return QStringView(m_store.constData(), m_gapStart);
}

bool GapBuffer::moveGapToward(qsizetype pos, qsizetype maxUnits)
{
    pos = std::clamp<qsizetype>(pos, 0, size());
    if (m_viewOut)
        return true;
    if (m_aside.active) {
        startOwnCopyForAside();
        if (!takeOwnCopy(false) || !moveStoredGapToward(m_aside.pos, maxUnits))
            return false;
        mergeAside();
        return pos == m_gapStart;
    }
    // Nothing to move in a store shared with a copy: the next edit copies it.
    if (storeShared())
        return true;
    return moveStoredGapToward(pos, maxUnits);
}

bool GapBuffer::moveStoredGapToward(qsizetype pos, qsizetype maxUnits)
{
    // A text taken over has no gap; growing one where it stands, at the
    // end, spares the first edit moving the text there and back.
    if (gapLength() == 0 && m_gapStart == storedSize() && storedSize() > 0)
        ensureGap(1);
    if (pos < m_gapStart)
        moveGap(std::max(pos, m_gapStart - maxUnits));
    else if (pos > m_gapStart)
        moveGap(std::min(pos, m_gapStart + maxUnits));
    return pos == m_gapStart;
}

bool GapBuffer::settleAside()
{
    if (!m_aside.active)
        return true;
    startOwnCopyForAside();
    if (!takeOwnCopy(false))
        return false;
    merge();
    return true;
}

bool GapBuffer::makeOwn()
{
    if (storeShared())
        startOwnCopy();
    return takeOwnCopy(false);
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
    merge();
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
    takeOwnCopy(true);
    m_prefault.stop();
    m_store = QString();
    m_gapStart = m_gapEnd = 0;
    m_aside = Aside();
    m_viewOut = false;
}

void GapBuffer::reserve(qsizetype length)
{
    merge();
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
    merge();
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
    takeOwnCopy(true);
    m_prefault.stop();
    m_aside = Aside();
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
