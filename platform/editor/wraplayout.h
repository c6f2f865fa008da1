#pragma once

#include "textmodel.h"

#include "largearray.h"

#include <functional>
#include <vector>

namespace halvex {

// Wraps the model's lines into rows of at most columns() cells: a line breaks
// after a space where the row has one and anywhere inside a run without
// spaces; spaces at the end of a row may overhang it. Every line's row count
// is kept in the model (the scroll bar needs their sum); the row starts are
// computed only for lines that are shown or edited: by arithmetic for a line
// of simple characters, else by a scan kept in a small cache.
class WrapLayout
{
    struct Wrapped;

public:
    // The cache keeps the row starts of at most `cacheLines` lines and, beyond
    // the most recent one, of at most `cacheRows` rows in all. An edit
    // re-wraps at most `editUnits` beyond itself (see hasPendingRows). A line
    // of `parallelUnits` or more is wrapped whole on several threads. An
    // edit more than `farRows` rows from its line's row gap re-wraps where
    // its rows are when it keeps their number (see RowStarts).
    explicit WrapLayout(TextModel &model, qsizetype cacheLines = 64, qsizetype cacheRows = 2 * 1024 * 1024,
                        qsizetype editUnits = 64 * 1024, qsizetype parallelUnits = 4 * 1024 * 1024,
                        qsizetype farRows = 4096);

    int columns() const { return m_columns; }
    // Recomputes every line's row count.
    void setColumns(int columns);
    void relayoutAll();
    // The kept rows of a whole text, set aside with its line index while
    // the text is out (see TextModel::Index), and put back with it.
    struct Kept
    {
        std::vector<Wrapped> cache;
        qint64 totalRows = 0;
        int columns = 0;
        qsizetype bytes() const;
    };
    Kept takeKept();
    // False (and nothing changed) when the rows were kept at another width.
    bool restore(Kept &&kept);
    // After the model's edit: the changed lines get their row counts.
    void applyChange(const TextModel::Change &change);

    qint64 totalRows() const { return m_totalRows; }
    qint32 rowCount(qsizetype line) const { return m_model.rows(line); }
    // Offsets are relative to the line's start.
    qsizetype rowStart(qsizetype line, qint32 row);
    // Start of the next row, or the line's length for its last row.
    qsizetype rowEnd(qsizetype line, qint32 row);
    // The row holding `offset`; at a row boundary, the row it starts unless
    // `endOfPreviousRow` is set. The line's end belongs to its last row.
    qint32 rowOfOffset(qsizetype line, qsizetype offset, bool endOfPreviousRow = false);
    // Cells from the row's start to `offset`.
    int columnOfOffset(qsizetype line, qint32 row, qsizetype offset);
    // The caret offset in `row` nearest to `column` cells from its start
    // (never inside a surrogate pair or before a zero-width mark).
    qsizetype offsetAtColumn(qsizetype line, qint32 row, double column);

    // An edit re-wraps its line as far as it changes the rows, but at most
    // `editUnits` beyond the edit: where rows keep shifting (a line without
    // break opportunities and with characters of two widths), the rest is
    // finished here, `maxUnits` at a time, between events. Rows not yet
    // redone are never handed out: asking for them finishes them first.
    bool hasPendingRows() const;
    // True once no line has rows left to redo.
    bool continuePending(qsizetype maxUnits);
    // Called when finishing a line's rows changed its row count.
    void setRowsChanged(std::function<void(qsizetype line, qint64 delta)> callback)
    {
        m_rowsChanged = std::move(callback);
    }

    // Moves the row gap of `line`, when its rows are kept, at most `maxRows`
    // towards where an edit at `offset` re-wraps from, so that the edit
    // itself moves few; true once it is there or when nothing needs moving.
    bool prepareEdit(qsizetype line, qsizetype offset, qsizetype maxRows);

    // Row starts, relative to `start`, of the text [start, end) from row start
    // `from` on, reported to `onRow` after the first one until it returns false.
    static void wrap(const TextModel &model, qsizetype start, qsizetype end, int columns,
                     qsizetype from, const std::function<bool(qsizetype)> &onRow);
    // Reads the code point at `pos` (pairs combined) and its length in units.
    static char32_t codePointAt(const TextModel &model, qsizetype pos, qsizetype end, int *units);

private:
    // The row starts of one line, kept as a gap array as the line index is:
    // entries before the gap are offsets from the line's start, entries
    // after it distances from the line's end, so an edit shifts no entry
    // past it and re-wrapping costs the rows it changes (plus the rows
    // between it and the previous edit), not the rows of the line.
    //
    // An edit far from the gap that changes some rows but not their number
    // is written where its rows are (rewrapInPlace): the entries between it
    // and the gap then all lag by the edit's length in their stored form (an
    // offset after the edit grows by it, so does a distance before it). That
    // lag is kept for them as one number and given to them when the gap
    // moves or the entries change otherwise.
    class RowStarts
    {
    public:
        qsizetype size() const { return qsizetype(m_data.size()) - gapLength(); }
        // Entry `i` in a line of `length` units.
        qsizetype at(qsizetype i, qsizetype length) const
        {
            const qsizetype stored = m_data[size_t(i < m_gapStart ? i : i + gapLength())];
            const qsizetype lagged = i >= m_lagFrom && i < m_lagTo ? stored + m_lag : stored;
            return i < m_gapStart ? lagged : length - lagged;
        }
        // Sets entry `i` to `value`, an offset in a line of `length` units.
        void set(qsizetype i, qsizetype value, qsizetype length);
        // The entries between the gap and entry `edge` lag by `delta` more:
        // costs the entries between `edge` and the edge of the lag before
        // on the same side, or all of the lag before on the other side.
        void lagToward(qsizetype edge, qsizetype delta);
        // The index of the last entry <= `offset` (entry 0 is 0).
        qsizetype rowOf(qsizetype offset, qsizetype length) const;
        void moveGap(qsizetype i, qsizetype length);
        qsizetype gapStart() const { return m_gapStart; }
        qsizetype bytes() const { return qsizetype(m_data.capacity() * sizeof(qsizetype)); }
        // Entries after the gap, consumed from its end.
        qsizetype afterGap() const { return qsizetype(m_data.size()) - m_gapEnd; }
        qsizetype firstAfterGap(qsizetype length) const { return at(m_gapStart, length); }
        void dropFirstAfterGap()
        {
            settleLag();
            ++m_gapEnd;
        }
        void dropAllAfterGap()
        {
            settleLag();
            m_gapEnd = qsizetype(m_data.size());
        }
        void pushBeforeGap(qsizetype offset);
        void pushBeforeGap(const qsizetype *offsets, qsizetype count);
        // Puts the entries before the gap of `other` (offsets as they are)
        // at the gap, after this one's.
        void pushBeforeGap(const RowStarts &other);
        // Makes room for `needed` entries at the gap.
        void reserveGap(qsizetype needed);
        // Entries that fit at the gap without a larger block.
        qsizetype room() const { return gapLength() + qsizetype(m_data.capacity() - m_data.size()); }
        // Room for `entries` in all without growing.
        void reserve(qsizetype entries);
        qsizetype capacity() const { return qsizetype(m_data.size()); }
        // No entries, the storage kept.
        void clear()
        {
            m_gapStart = 0;
            m_gapEnd = qsizetype(m_data.size());
            m_lagFrom = m_lagTo = m_lag = 0;
        }
        // Splits the entries at the gap: those before it stay here, those
        // after it go to the result behind a first entry 0. The shorter side
        // is copied; the longer keeps its storage.
        RowStarts splitAtGap();
        void dropAllBeforeGap()
        {
            settleLag();
            m_gapStart = 0;
        }
        // Puts the entries after the gap of `other` after this one's, which
        // has none.
        void appendAfterGap(const RowStarts &other);

    private:
        qsizetype gapLength() const { return m_gapEnd - m_gapStart; }
        size_t physical(qsizetype i) const { return size_t(i < m_gapStart ? i : i + gapLength()); }
        // Adds `delta` to the stored entries [from, to).
        void addStored(qsizetype from, qsizetype to, qsizetype delta);
        // Gives the lagging entries their lag.
        void settleLag();
        void widenGap(qsizetype grow);
        LargeArray<qsizetype> m_data;
        qsizetype m_gapStart = 0;
        qsizetype m_gapEnd = 0;
        // Entries [m_lagFrom, m_lagTo), next to the gap on one side, are
        // stored m_lag short.
        qsizetype m_lagFrom = 0;
        qsizetype m_lagTo = 0;
        qsizetype m_lag = 0;
    };

    struct Wrapped
    {
        qsizetype line;
        RowStarts starts;
        quint64 used;
        // Where a re-wrap stopped short, as distances from the line's end,
        // nearest to the start first. Rows up to the first are exact; it is
        // a row start, and wrapping goes on from it. The kept rows after it
        // are those of earlier states of the text, each valid from the
        // frontier before it up to the next: the text after a frontier has
        // not changed since, so a new row meeting one of them there means
        // the rows after it, up to the next frontier, are exact again.
        std::vector<qsizetype> pending;
    };

    qint32 computeRows(qsizetype line);
    // The rows of a line whose rows are not kept (simple or short), from the
    // text alone and on any thread; -1 for a line whose rows are kept.
    qint32 shortLineRows(qsizetype line) const;
    // The row starts of the whole line [start, start + length) after its
    // first, in order, wrapped on `threads` threads.
    void wrapInParts(qsizetype start, qsizetype length, int threads, RowStarts &starts);
    const RowStarts &wrapped(qsizetype line);
    Wrapped *cached(qsizetype line);
    void rewrap(Wrapped &w, const TextModel::Change &change);
    // rewrap() without moving the row gap, when it is far and the edit keeps
    // the number of rows; false (nothing changed) otherwise.
    bool rewrapInPlace(Wrapped &w, const TextModel::Change &change, qsizetype begin, qsizetype oldLength);
    void resync(RowStarts &starts, qsizetype line, qsizetype begin, qsizetype editEnd,
                std::vector<qsizetype> *pending = nullptr, qsizetype budget = -1);
    // Goes on wrapping a line left pending, `budget` units (-1: to the end).
    void advance(Wrapped &w, qsizetype budget);
    // Finishes the rows of `line` up to `offset`, or up to row `row`.
    void settleOffset(qsizetype line, qsizetype offset);
    void settleRow(qsizetype line, qsizetype row);
    std::vector<Wrapped> splitCached(const TextModel::Change &change);
    std::vector<Wrapped> joinCached(const TextModel::Change &change);
    void trimCache();

    TextModel &m_model;
    int m_columns = 80;
    qint64 m_totalRows = 0;
    std::vector<Wrapped> m_cache;
    RowStarts m_spare; // storage for the next long line, see relayoutAll()
    // The rows each thread wraps a long line into, kept from one wrap to the
    // next (see wrapInParts()) while the text has such a line.
    std::vector<LargeArray<qsizetype>> m_partRows;
    bool m_partsWrapped = false; // since the last relayoutAll()
    qsizetype m_cacheLines;
    qsizetype m_cacheRows;
    qsizetype m_editUnits;
    qsizetype m_parallelUnits;
    qsizetype m_farRows;
    quint64 m_clock = 0;
    std::function<void(qsizetype, qint64)> m_rowsChanged;
};

} // namespace halvex
