#pragma once

#include "gapbuffer.h"
#include "largearray.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace halvex {

// The editor's text: a gap buffer plus an index of its lines ("paragraphs",
// split at '\n'). The index is itself a gap array: entries before its gap hold
// absolute end positions, entries after it hold their distance from the end
// of the text, so an edit shifts no entry and costs only the lines between it
// and the previous edit. Each line also counts the characters that keep it
// from wrapping by arithmetic (cells::isSimple), kept up to date by the
// edits, and carries a row count for the wrap layout.
class TextModel
{
    struct Entry;
    // A text of millions of lines has an index of tens of megabytes.
    using Lines = LargeArray<Entry>;

public:
    // What an edit replaced: old lines [line, line + oldLines) became new
    // lines [line, line + newLines); the new lines' row counts are unknown.
    struct Change
    {
        qsizetype line = 0;
        qsizetype oldLines = 0;
        qsizetype newLines = 0;
        qint64 oldRows = 0; // sum of the old lines' known row counts
        // Where in the first line the edit happened and what it did, so that
        // a layout can re-wrap a long line from there on only.
        qsizetype offset = 0;
        qsizetype removed = 0;
        qsizetype inserted = 0;
        // The lengths of the first and the last old line.
        qsizetype oldFirstLength = 0;
        qsizetype oldLastLength = 0;
    };

    // `farFrom`: see GapBuffer.
    explicit TextModel(qsizetype minimumGap = 64 * 1024, qsizetype minimumLineGap = 1024,
                       qsizetype farFrom = 1024 * 1024);

    qsizetype length() const { return m_text.size(); }
    char16_t at(qsizetype pos) const { return m_text.at(pos); }
    QString text(qsizetype pos, qsizetype count) const { return m_text.mid(pos, count); }
    QString text() const { return m_text.mid(0, m_text.size()); }
    const GapBuffer &buffer() const { return m_text; }
    // The whole text without a copy, valid until the next edit.
    QStringView contiguousText() { return m_text.contiguous(); }
    // See GapBuffer::moveGapToward.
    bool moveGapToward(qsizetype pos, qsizetype maxUnits) { return m_text.moveGapToward(pos, maxUnits); }
    qsizetype gapPosition() const { return m_text.gapStart(); }
    // See GapBuffer::hasEditAside, GapBuffer::makeOwn and GapBuffer::copyingStore.
    bool hasEditAside() const { return m_text.hasEditAside(); }
    bool makeOwn() { return m_text.makeOwn(); }
    bool copyingStore() const { return m_text.copyingStore(); }
    bool settleAside() { return m_text.settleAside(); }
    // The whole text sharing the buffer's storage (GapBuffer::shared).
    QString sharedText() { return m_text.shared(); }
    void reserve(qsizetype length) { m_text.reserve(length); }
    // See GapBuffer::populateGap.
    void populateGap() const { m_text.populateGap(); }

    qsizetype lineCount() const { return m_lineCount; }
    qsizetype lineStart(qsizetype line) const { return line == 0 ? 0 : lineEnd(line - 1) + 1; }
    // Position of the line's '\n', or length() for the last line.
    qsizetype lineEnd(qsizetype line) const;
    qsizetype lineLength(qsizetype line) const { return lineEnd(line) - lineStart(line); }
    qsizetype lineOf(qsizetype pos) const;
    bool lineIsSimple(qsizetype line) const { return entry(line).specials == 0; }

    // Row counts belong to the layout; -1 means not known.
    qint32 rows(qsizetype line) const { return entry(line).rows; }
    void setRows(qsizetype line, qint32 rows) { entry(line).rows = rows; }

    // `text` holds no '\r' and no NUL (the widget normalises).
    Change insert(qsizetype pos, QStringView text);
    Change remove(qsizetype pos, qsizetype count);
    // The line index of a whole text, kept aside while the text is out of
    // the model so that the same text need not be indexed again.
    struct Index
    {
        Lines lines;
        qsizetype length = -1;
        qsizetype bytes() const;
    };

    // Replaces everything; takes over `text`'s storage. Returns the old text.
    // With `outgoing`, the old text's index goes there; with `index` (taken
    // out with this same text before), the new text is not indexed again.
    QString replaceAll(QString &&text, Index *outgoing = nullptr, Index *index = nullptr);

    // How many units of `text` keep a line from wrapping by arithmetic.
    static qsizetype countSpecials(QStringView text);

private:
    struct Entry
    {
        qint64 end;      // absolute before the gap, distance from length() after it
        qint32 specials; // saturates: a saturated line is simply never "simple"
        qint32 rows;
    };

    const Entry &entry(qsizetype line) const
    {
        return m_lines[size_t(line < m_lineGapStart ? line : line + (m_lineGapEnd - m_lineGapStart))];
    }
    Entry &entry(qsizetype line)
    {
        return m_lines[size_t(line < m_lineGapStart ? line : line + (m_lineGapEnd - m_lineGapStart))];
    }
    void moveLineGap(qsizetype line);
    void ensureLineGap(qsizetype needed);
    void rebuildLines();
    qsizetype countSpecials(qsizetype pos, qsizetype count) const;
    static qint32 addSpecials(qint64 a, qint64 b);

    GapBuffer m_text;
    Lines m_lines;
    qsizetype m_lineGapStart = 0;
    qsizetype m_lineGapEnd = 0;
    qsizetype m_lineCount = 1;
    qsizetype m_minimumLineGap;
};

} // namespace halvex
