#pragma once

#include "prefault.h"

#include <QString>
#include <QStringView>

namespace halvex {

// UTF-16 text with a movable gap. An edit moves the gap to its position and
// costs the distance moved plus what it inserts, never the whole length, so a
// run of edits near one place stays cheap at any size. The gap grows by at
// least `minimumGap` and by an eighth of the text, which keeps appending
// amortised O(1) while wasting little memory.
class GapBuffer
{
public:
    explicit GapBuffer(qsizetype minimumGap = 64 * 1024);

    qsizetype size() const { return m_store.size() - gapLength(); }
    char16_t at(qsizetype i) const
    {
        const char16_t *p = reinterpret_cast<const char16_t *>(m_store.constData());
        return i < m_gapStart ? p[i] : p[i + gapLength()];
    }

    void insert(qsizetype pos, QStringView text);
    void remove(qsizetype pos, qsizetype count);
    QString mid(qsizetype pos, qsizetype count) const;
    void copyTo(qsizetype pos, qsizetype count, char16_t *out) const;
    // The text before and after the gap, for scans that must not move it.
    QStringView before() const;
    QStringView after() const;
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
    // there need not move it far; true once it is there. Does nothing while
    // a view from contiguous() or a copy from shared() may still be read
    // (until the next edit).
    bool moveGapToward(qsizetype pos, qsizetype maxUnits);

    // Makes the gap's memory present now (on a fresh machine's memory a
    // first touch costs microseconds a page): for a thread of its own, ahead
    // of a large insertion; reads nothing and writes no text.
    void populateGap() const;

    qsizetype gapStart() const { return m_gapStart; }
    qsizetype capacity() const { return m_store.size(); }
    // Units of memory held, gap and unused reserve included.
    qsizetype allocated() const { return m_store.capacity(); }

private:
    qsizetype gapLength() const { return m_gapEnd - m_gapStart; }
    // The gap made when `needed` units do not fit in a text of `length`.
    qsizetype grownGap(qsizetype length, qsizetype needed) const;
    char16_t *data() { return reinterpret_cast<char16_t *>(m_store.data()); }
    void moveGap(qsizetype pos);
    void ensureGap(qsizetype needed);

    QString m_store; // text before the gap, the gap, text after the gap
    qsizetype m_gapStart = 0;
    qsizetype m_gapEnd = 0;
    qsizetype m_minimumGap;
    bool m_viewOut = false; // contiguous() handed out a view
    // Makes reserved room present ahead of the text filling it; stopped
    // before the store is freed or moved.
    Prefault m_prefault;
};

} // namespace halvex
