#pragma once

#include "prefault.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace halvex {

// UTF-16 text with a movable gap. An edit moves the gap to its position and
// costs the distance moved plus what it inserts, never the whole length, so a
// run of edits near one place stays cheap at any size. The gap grows by at
// least `minimumGap` and by an eighth of the text, which keeps appending
// amortised O(1) while wasting little memory.
//
// A small edit more than `farFrom` units from the gap (a key typed right
// after the caret jumped across a text of megabytes) would have to move tens
// of megabytes first. It is kept aside instead: the text is then the store up
// to the edit, a short text of its own, and the store from behind what the
// edit replaced. Edits next to it go into that text; moveGapToward() brings
// the gap there in slices and merges it; anything else merges it at once.
//
// A store shared with a copy still held (the clipboard's, a document being
// saved) would have to be copied whole before its first change. A small
// edit then goes aside wherever it is, and moveGapToward() has the store's
// own copy made on a thread of its own, with the gap already at the edit.
class GapBuffer
{
public:
    explicit GapBuffer(qsizetype minimumGap = 64 * 1024, qsizetype farFrom = 1024 * 1024);
    GapBuffer(const GapBuffer &) = delete;
    GapBuffer &operator=(const GapBuffer &) = delete;
    ~GapBuffer();

    qsizetype size() const { return storedSize() - m_aside.replaced + m_aside.text.size(); }
    char16_t at(qsizetype i) const
    {
        if (Q_LIKELY(!m_aside.active) || i < m_aside.pos)
            return storedAt(i);
        const qsizetype j = i - m_aside.pos;
        if (j < m_aside.text.size())
            return m_aside.text.at(j).unicode();
        return storedAt(i - m_aside.text.size() + m_aside.replaced);
    }

    void insert(qsizetype pos, QStringView text);
    void remove(qsizetype pos, qsizetype count);
    QString mid(qsizetype pos, qsizetype count) const;
    void copyTo(qsizetype pos, qsizetype count, char16_t *out) const;

    // The text as the contiguous parts it is stored in, for scans that must
    // not move the gap: at most four, in order; part k holds the positions
    // from end[k - 1] (0 for the first) to end[k], unit i at origin[k][i].
    struct Parts
    {
        int count = 0;
        qsizetype end[4] = {};
        const char16_t *origin[4] = {};
    };
    Parts parts() const;
    // Calls `f(QStringView)` for each contiguous part of [pos, pos + count),
    // in order.
    template <typename F>
    void forEachPart(qsizetype pos, qsizetype count, F &&f) const
    {
        const Parts all = parts();
        for (int k = 0; k < all.count && count > 0; ++k) {
            if (pos >= all.end[k])
                continue;
            const qsizetype n = std::min(count, all.end[k] - pos);
            f(QStringView(all.origin[k] + pos, n));
            pos += n;
            count -= n;
        }
    }
    // The units [pos, pos + count) when they lie in one part, else null.
    const char16_t *unitsAt(qsizetype pos, qsizetype count) const;
    // The whole text as one view, valid until the next edit: moves the gap
    // to the end instead of copying the text.
    QStringView contiguous();
    // The whole text as a QString that shares the buffer's storage: no copy
    // now; the first edit made while the copy is still held copies the
    // text once, the copy keeps what it saw.
    QString shared();

    void clear();
    // Makes room for a text of `length` units, so that growing to it moves
    // nothing; an empty buffer keeps it until it is cleared.
    void reserve(qsizetype length);
    // Hands out the whole text without copying; the buffer is empty after.
    QString take();
    // Takes over `text`'s storage (no copy when it is not shared); the room
    // behind the text becomes the gap.
    void adopt(QString &&text);

    // Moves the gap at most `maxUnits` towards `pos`, so that a later edit
    // there need not move it far; true once it is there. An edit kept aside
    // is reached and merged first. Does nothing while a view from
    // contiguous() or a copy from shared() may still be read (until the next
    // edit).
    bool moveGapToward(qsizetype pos, qsizetype maxUnits);
    // Whether an edit is kept aside (see the class comment).
    bool hasEditAside() const { return m_aside.active; }
    // Has the store's own copy made aside when it is shared, ahead of many
    // changes; true once the store is the buffer's own.
    bool makeOwn();
    // Whether that copy is being made (moveGapToward() waits for it).
    bool copyingStore() const { return m_ownCopy != nullptr; }
    // Merges the edit aside, if any, as far as it can without waiting for
    // the store's own copy (which it starts where one is needed); true once
    // nothing is aside.
    bool settleAside();

    // Makes the gap's memory present now (on a fresh machine's memory a
    // first touch costs microseconds a page): for a thread of its own, ahead
    // of a large insertion; reads nothing and writes no text.
    void populateGap() const;

    qsizetype gapStart() const { return m_gapStart; }
    qsizetype capacity() const { return m_store.size(); }
    // Units of memory held, gap and unused reserve included.
    qsizetype allocated() const { return m_store.capacity(); }

private:
    // The store's own text, as if nothing were kept aside.
    qsizetype storedSize() const { return m_store.size() - gapLength(); }
    char16_t storedAt(qsizetype i) const
    {
        const char16_t *p = reinterpret_cast<const char16_t *>(m_store.constData());
        return i < m_gapStart ? p[i] : p[i + gapLength()];
    }
    qsizetype gapLength() const { return m_gapEnd - m_gapStart; }
    // The gap made when `needed` units do not fit in a text of `length`.
    qsizetype grownGap(qsizetype length, qsizetype needed) const;
    char16_t *data() { return reinterpret_cast<char16_t *>(m_store.data()); }
    void moveGap(qsizetype pos);
    void ensureGap(qsizetype needed);
    bool moveStoredGapToward(qsizetype pos, qsizetype maxUnits);
    // The edit kept aside, if any: tried first by insert() and remove().
    bool insertAside(qsizetype pos, QStringView text);
    bool removeAside(qsizetype pos, qsizetype count);
    // Merges the edit kept aside into the store; the gap must be at its
    // place. merge() moves it there first, however far.
    void mergeAside();
    void merge();
    // Whether the store's storage is shared with a copy still held.
    bool storeShared() const { return !m_store.isNull() && !m_store.isDetached(); }
    // Whether the gap holds the edit aside, once it reaches it.
    bool asideFits() const { return gapLength() + m_aside.replaced >= m_aside.text.size(); }
    // A copy of the store with the gap at the edit aside, made on a thread
    // of its own (see the class comment): started, taken over once made
    // (waiting for it only with `wait`; true once none is left).
    void startOwnCopy();
    bool takeOwnCopy(bool wait);
    // Starts that copy when the edit aside needs it to be merged.
    void startOwnCopyForAside();

    QString m_store; // text before the gap, the gap, text after the gap
    qsizetype m_gapStart = 0;
    qsizetype m_gapEnd = 0;
    qsizetype m_minimumGap;
    qsizetype m_farFrom;
    // The store's [pos, pos + replaced) reads as `text`.
    struct Aside
    {
        bool active = false;
        qsizetype pos = 0;
        qsizetype replaced = 0;
        QString text;
    } m_aside;
    struct OwnCopy
    {
        QString store;
        qsizetype gapStart = 0;
        qsizetype gapEnd = 0;
        std::atomic<bool> done{false};
        std::thread thread;
    };
    std::unique_ptr<OwnCopy> m_ownCopy;
    bool m_viewOut = false; // contiguous() handed out a view
    // Makes reserved room present ahead of the text filling it; stopped
    // before the store is freed or moved.
    Prefault m_prefault;
};

} // namespace halvex
