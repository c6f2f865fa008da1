#include "platform/editor/cellwidth.h"
#include "platform/editor/wraplayout.h"

#include "qstringprinter.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include <vector>

namespace halvex {
namespace {

std::vector<qsizetype> rowStartsOf(WrapLayout &layout, qsizetype line)
{
    std::vector<qsizetype> starts;
    for (qint32 r = 0; r < layout.rowCount(line); ++r)
        starts.push_back(layout.rowStart(line, r));
    return starts;
}

// Row starts by the general scan, with no arithmetic shortcut.
std::vector<qsizetype> scannedRowStarts(const TextModel &model, qsizetype line, int columns)
{
    std::vector<qsizetype> starts{0};
    const qsizetype start = model.lineStart(line);
    WrapLayout::wrap(model, start, model.lineEnd(line), columns, start, [&](qsizetype s) {
        starts.push_back(s);
        return true;
    });
    return starts;
}

struct WrapCase
{
    const char *name;
    const char16_t *text;
    int columns;
    std::vector<qsizetype> starts;
};

class WrapTable : public ::testing::TestWithParam<WrapCase>
{
};

TEST_P(WrapTable, RowStarts)
{
    const WrapCase &c = GetParam();
    TextModel model;
    model.insert(0, QStringView(c.text));
    WrapLayout layout(model);
    layout.setColumns(c.columns);
    EXPECT_EQ(rowStartsOf(layout, 0), c.starts);
    EXPECT_EQ(layout.totalRows(), qint64(c.starts.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTable,
    ::testing::Values(
        WrapCase{"empty", u"", 4, {0}},
        WrapCase{"hex_exact_rows", u"0123456789AB", 4, {0, 4, 8}},
        WrapCase{"hex_partial_row", u"0123456789", 4, {0, 4, 8}},
        WrapCase{"words_break_after_space", u"ab cd ef", 4, {0, 3, 6}},
        WrapCase{"space_overhangs_the_row", u"abcde fgh", 5, {0, 6}},
        WrapCase{"long_word_breaks_anywhere", u"a bcdefghij", 4, {0, 2, 6, 10}},
        WrapCase{"wide_chars_take_two_cells", u"\u4e2d\u6587\u5b57", 5, {0, 2}},
        WrapCase{"wide_char_never_split_at_edge", u"a\u4e2d\u6587", 2, {0, 1, 2}},
        WrapCase{"combining_marks_take_no_cells", u"e\u0301e\u0301e\u0301", 2, {0, 4}},
        WrapCase{"tab_reaches_next_stop", u"a\tbcdefgh", 10, {0, 2}},
        WrapCase{"surrogate_pair_is_one_char", u"ab\U0001F600cd", 3, {0, 2, 5}},
        WrapCase{"long_spaces_wrap_after_a_row", u"a            b", 3, {0, 6, 12}}),
    [](const auto &info) { return std::string(info.param.name); });

struct Scenario
{
    const char *name;
    int columns;
    qsizetype cacheLines;
    const char16_t *alphabet; // '@' stands for a surrogate pair
};

QString randomPiece(QRandomGenerator &rng, const char16_t *alphabet)
{
    const QStringView letters(alphabet);
    QString piece;
    const int n = int(rng.bounded(1, 10));
    for (int i = 0; i < n; ++i) {
        const QChar c = letters[rng.bounded(quint32(letters.size()))];
        if (c == u'@')
            piece.append(QStringLiteral("\U0001F600"));
        else
            piece.append(c);
    }
    return piece;
}

void PrintTo(const Scenario &s, std::ostream *os)
{
    *os << s.name;
}

void PrintTo(const WrapCase &c, std::ostream *os)
{
    *os << c.name;
}

class WrapAfterEdits : public ::testing::TestWithParam<Scenario>
{
};

// The layout kept up to date edit by edit must equal one built afresh from
// the same text, and simple lines must wrap as the general scan does.
void matchesAFreshLayout(const Scenario &s, qsizetype farFrom, qsizetype farRows)
{
    SCOPED_TRACE(testing::Message() << "far from " << farFrom << " units, " << farRows << " rows");
    TextModel model(3, 2, farFrom);
    WrapLayout layout(model, s.cacheLines, 2 * 1024 * 1024, 64 * 1024, 4 * 1024 * 1024, farRows);
    layout.setColumns(s.columns);
    QString reference;
    QRandomGenerator rng(7 + quint32(s.columns * 3 + s.cacheLines));
    qsizetype longest = 0;
    for (int step = 0; step < 1500; ++step) {
        // Mostly near the end, like typing and transforms; sometimes anywhere.
        const qsizetype pos = rng.bounded(4) == 0 ? qsizetype(rng.bounded(quint32(reference.size() + 1)))
                                                  : std::max<qsizetype>(0, reference.size() - qsizetype(rng.bounded(5)));
        TextModel::Change change;
        if (rng.bounded(4) != 0 || reference.isEmpty()) {
            const QString piece = randomPiece(rng, s.alphabet);
            change = model.insert(pos, piece);
            reference.insert(pos, piece);
        } else {
            const qsizetype n = std::min<qsizetype>(rng.bounded(1, 12), reference.size() - pos);
            change = model.remove(pos, n);
            reference.remove(pos, n);
        }
        layout.applyChange(change);
        // Touch a random line's rows, as painting does, so the cache is used.
        layout.rowStart(qsizetype(rng.bounded(quint32(model.lineCount()))), 1);

        for (qsizetype line = 0; line < model.lineCount(); ++line)
            longest = std::max(longest, model.lineLength(line));
        if (step % 20 != 0)
            continue;
        TextModel freshModel;
        freshModel.insert(0, reference);
        WrapLayout fresh(freshModel);
        fresh.setColumns(s.columns);
        ASSERT_EQ(layout.totalRows(), fresh.totalRows()) << "step " << step;
        for (qsizetype line = 0; line < model.lineCount(); ++line) {
            ASSERT_EQ(rowStartsOf(layout, line), rowStartsOf(fresh, line)) << "line " << line << " step " << step;
            ASSERT_EQ(rowStartsOf(fresh, line), scannedRowStarts(freshModel, line, s.columns)) << "line " << line;
        }
    }
    // The scenario must have produced lines of many rows for re-wrapping to matter.
    EXPECT_GT(longest, 8 * s.columns);
}

TEST_P(WrapAfterEdits, MatchesAFreshLayout)
{
    matchesAFreshLayout(GetParam(), 1 << 30, 1 << 30);
    // Edits far from the gap kept aside: the text in up to four parts; and
    // edits away from a line's row gap re-wrapped in place.
    matchesAFreshLayout(GetParam(), 8, 1 << 30);
    matchesAFreshLayout(GetParam(), 1 << 30, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, WrapAfterEdits,
    ::testing::Values(Scenario{"mixed_cols1", 1, 1, u"abcdef 0123  \n\t\u4e2d\u0301@"},
                      Scenario{"mixed_cols3", 3, 2, u"abcdef 0123  \n\t\u4e2d\u0301@"},
                      Scenario{"prose_cols7", 7, 64, u"abcdefghij    \u00e9."},
                      Scenario{"prose_cols10_one_cached", 10, 1, u"abcdefghij    \u4e2d\t"},
                      Scenario{"prose_cols4_rare_breaks", 4, 3, u"abcdefghijklmnopqrstuvwxyz   \n"},
                      Scenario{"hex_cols16", 16, 1, u"0123456789ABCDEF"},
                      Scenario{"hex_cols5", 5, 3, u"0123456789ABCDEF\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Edits inside one long paragraph re-wrap only near them; after every edit
// the rows must be those of wrapping the whole text from scratch. Edits come
// at the start, the middle, the end and anywhere, in pieces of several sizes,
// so that a piece lands at, before and after row boundaries; some insert line
// breaks (the paragraph splits) and removals across them join lines again.
struct LongLineCase
{
    const char *name;
    int columns;
    const char16_t *alphabet; // '@' stands for a surrogate pair
};

void PrintTo(const LongLineCase &c, std::ostream *os)
{
    *os << c.name;
}

class RewrapInPieces : public ::testing::TestWithParam<LongLineCase>
{
};

TEST_P(RewrapInPieces, EqualsAFullWrap)
{
    const LongLineCase c = GetParam();
    // Also with the edits far from the text's gap kept aside, read in up to
    // four parts, and with edits away from the row gap re-wrapped in place.
    struct Run
    {
        qsizetype chunk;
        qsizetype farFrom;
        qsizetype farRows;
    };
    constexpr qsizetype kNever = 1 << 30;
    for (const Run &run : {Run{1, kNever, kNever}, Run{2, kNever, kNever}, Run{3, kNever, kNever},
                           Run{7, kNever, kNever}, Run{40, kNever, kNever}, Run{1, 50, kNever}, Run{3, 50, kNever},
                           Run{40, 50, kNever}, Run{1, kNever, 0}, Run{2, kNever, 3}, Run{7, 50, 0}, Run{40, kNever, 0}}) {
        const qsizetype chunk = run.chunk;
        SCOPED_TRACE(testing::Message() << "far from " << run.farFrom << " units, " << run.farRows << " rows");
        TextModel model(5, 2, run.farFrom);
        QRandomGenerator rng(11 + quint32(chunk) + quint32(c.columns) * 31);
        QString text;
        while (text.size() < 3000)
            text += randomPiece(rng, c.alphabet);
        model.insert(0, text);
        WrapLayout layout(model, 64, 2 * 1024 * 1024, 64 * 1024, 4 * 1024 * 1024, run.farRows);
        layout.setColumns(c.columns);
        ASSERT_GT(layout.rowCount(0), 100) << "chunk " << chunk;
        for (int step = 0; step < 120; ++step) {
            const qsizetype length = model.length();
            const qsizetype where[] = {0, 1, length / 2, std::max<qsizetype>(0, length - 1), length,
                                       qsizetype(rng.bounded(quint32(length + 1)))};
            const qsizetype pos = where[step % 6];
            TextModel::Change change;
            if (step % 10 == 9) {
                // Enter, or a paste of lines: the paragraph splits there.
                change = model.insert(pos, step % 20 == 9 ? QStringLiteral("\n") : QStringLiteral("ab\ncd\n\nef"));
            } else if (step % 3 != 2 || length < chunk) {
                QString piece;
                while (piece.size() < chunk)
                    piece += randomPiece(rng, c.alphabet);
                piece.truncate(chunk);
                // A pair is never split: a lone high surrogate at the end is dropped.
                if (QChar::isHighSurrogate(piece.back().unicode()))
                    piece.chop(1);
                change = model.insert(pos, piece);
            } else {
                qsizetype from = std::min(pos, length - chunk);
                if (from > 0 && QChar::isLowSurrogate(model.at(from)))
                    --from;
                qsizetype n = chunk;
                if (from + n < length && QChar::isLowSurrogate(model.at(from + n)))
                    ++n;
                change = model.remove(from, n);
            }
            layout.applyChange(change);
            qint64 total = 0;
            for (qsizetype line = 0; line < model.lineCount(); ++line) {
                const std::vector<qsizetype> expected = scannedRowStarts(model, line, c.columns);
                ASSERT_EQ(rowStartsOf(layout, line), expected)
                    << "chunk " << chunk << " step " << step << " at " << pos << " line " << line;
                total += qint64(expected.size());
            }
            ASSERT_EQ(layout.totalRows(), total) << "chunk " << chunk << " step " << step;
            // The row gap moved ahead of the next edit, part of the way or all of it.
            const qsizetype ahead = qsizetype(rng.bounded(quint32(model.length() + 1)));
            const qsizetype line = model.lineOf(ahead);
            layout.prepareEdit(line, ahead - model.lineStart(line), qsizetype(rng.bounded(1, 200)));
            ASSERT_EQ(rowStartsOf(layout, line), scannedRowStarts(model, line, c.columns)) << "chunk " << chunk << " step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewrapInPieces,
    ::testing::Values(LongLineCase{"prose_cols9", 9, u"abcdefgh  "},
                      LongLineCase{"prose_cols1", 1, u"abc "},
                      LongLineCase{"sparse_spaces_cols13", 13, u"abcdefghijklmnopqrstuvwxyz "},
                      LongLineCase{"no_spaces_marks_cols7", 7, u"abc\u0301\u4e2d"},
                      LongLineCase{"tabs_and_pairs_cols11", 11, u"ab\tcd @"},
                      LongLineCase{"controls_and_hex_cols8", 8, u"0123\u007f\u0085\u0001F"}),
    [](const auto &info) { return std::string(info.param.name); });

// An edit re-wraps only so far beyond itself and the rest of its line is
// finished in slices later; edits come meanwhile, before and beyond where
// the re-wrap stopped, lines split and join. Whenever rows are looked at,
// and once every slice is done, they must be those of a full wrap.
struct PendingCase
{
    const char *name;
    int columns;
    qsizetype editUnits;
    const char16_t *alphabet; // '@' stands for a surrogate pair
};

void PrintTo(const PendingCase &c, std::ostream *os)
{
    *os << c.name;
}

class RewrapLater : public ::testing::TestWithParam<PendingCase>
{
};

TEST_P(RewrapLater, EqualsAFullWrap)
{
    const PendingCase c = GetParam();
    TextModel model(5, 2);
    QRandomGenerator rng(23 + quint32(c.columns) * 7 + quint32(c.editUnits));
    QString text;
    while (text.size() < 4000)
        text += randomPiece(rng, c.alphabet);
    model.insert(0, text);
    WrapLayout layout(model, 64, 2 * 1024 * 1024, c.editUnits);
    layout.setColumns(c.columns);
    int pendingSeen = 0;
    qsizetype last = 0;
    for (int step = 0; step < 300; ++step) {
        const qsizetype length = model.length();
        // Mostly near the start (every row after shifts), near the last
        // edit, and anywhere.
        const qsizetype where[] = {qsizetype(rng.bounded(8)), std::clamp<qsizetype>(last + rng.bounded(-3, 4), 0, length),
                                   qsizetype(rng.bounded(quint32(length + 1)))};
        const qsizetype pos = std::min(where[rng.bounded(3)], length);
        TextModel::Change change;
        if (step % 25 == 24) {
            change = model.insert(pos, QStringLiteral("\n"));
        } else if (step % 25 == 4 && model.lineCount() > 1) {
            // Backspace at a line's start, after an edit in the line above
            // it: the two lines join.
            const qsizetype line = qsizetype(rng.bounded(quint32(model.lineCount() - 1)));
            const qsizetype at = model.lineStart(line) + qsizetype(rng.bounded(quint32(model.lineLength(line) + 1)));
            layout.applyChange(model.insert(at, QStringLiteral("\u4e2d")));
            change = model.remove(model.lineEnd(line), 1);
        } else if (rng.bounded(3) != 0 || length < 8) {
            QString piece = randomPiece(rng, c.alphabet);
            piece.truncate(int(rng.bounded(1, 4)));
            if (QChar::isHighSurrogate(piece.back().unicode()))
                piece.chop(1);
            if (piece.isEmpty())
                piece = QStringLiteral("x");
            change = model.insert(pos, piece);
        } else {
            qsizetype from = std::min(pos, length - 3);
            if (from > 0 && QChar::isLowSurrogate(model.at(from)))
                --from;
            qsizetype n = qsizetype(rng.bounded(1, 4));
            if (from + n < length && QChar::isLowSurrogate(model.at(from + n)))
                ++n;
            change = model.remove(from, std::min(n, length - from));
        }
        last = pos;
        layout.applyChange(change);
        pendingSeen += layout.hasPendingRows();
        for (int slices = int(rng.bounded(3)); slices > 0; --slices)
            layout.continuePending(qsizetype(rng.bounded(1, 300)));
        if (step % 7 == 0) {
            // Looked at, as painting or a caret move does: finished first,
            // as far as asked for.
            const qsizetype line = qsizetype(rng.bounded(quint32(model.lineCount())));
            const std::vector<qsizetype> want = scannedRowStarts(model, line, c.columns);
            const qint32 upTo = qint32(rng.bounded(quint32(want.size())));
            for (qint32 r = 0; r <= upTo; ++r)
                ASSERT_EQ(layout.rowStart(line, r), want[size_t(r)]) << "step " << step << " row " << r;
            const qint32 other = qint32(rng.bounded(quint32(want.size())));
            ASSERT_EQ(layout.rowOfOffset(line, want[size_t(other)]), other) << "step " << step;
        }
        if (step % 20 == 19) {
            while (!layout.continuePending(qsizetype(rng.bounded(1, 500)))) {
            }
            qint64 total = 0;
            for (qsizetype line = 0; line < model.lineCount(); ++line) {
                const std::vector<qsizetype> expected = scannedRowStarts(model, line, c.columns);
                ASSERT_EQ(rowStartsOf(layout, line), expected) << "step " << step << " line " << line;
                total += qint64(expected.size());
            }
            ASSERT_EQ(layout.totalRows(), total) << "step " << step;
        }
    }
    // The case must have left rows to finish for the slices to matter.
    EXPECT_GT(pendingSeen, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewrapLater,
    ::testing::Values(PendingCase{"wide_and_narrow_cols9_budget1", 9, 1, u"\u4e2d\u6587\u5b57a"},
                      PendingCase{"wide_and_narrow_cols10_budget40", 10, 40, u"\u4e2d\u6587b\u3042"},
                      PendingCase{"wide_marks_pairs_cols7_budget5", 7, 5, u"\u4e2d\u0301@cd\u6587"},
                      PendingCase{"prose_and_wide_cols11_budget3", 11, 3, u"abcdef \u4e2d\u6587"}),
    [](const auto &info) { return std::string(info.param.name); });

// A whole text taken out while its rows are still being redone, and brought
// back with its kept rows (as undo and redo of a transform do): the rows of
// both texts are those of a full wrap, the pending ones finished on return.
TEST(WrapLayout, RowsPendingGoAndComeBackWithTheirText)
{
    QString wide;
    for (int i = 0; i < 6000; ++i) // long enough for its rows to be kept
        wide += QChar(char16_t(i % 5 == 0 ? u'a' : 0x4e00 + i % 50));
    TextModel model;
    model.insert(0, wide);
    WrapLayout layout(model, 64, 2 * 1024 * 1024, 4);
    layout.setColumns(9);
    layout.applyChange(model.insert(3, u"b"));
    ASSERT_TRUE(layout.hasPendingRows());
    const QString edited = model.text();

    TextModel::Index index;
    QString old = model.replaceAll(QStringLiteral("x y z \u4e2d\u6587 w"), &index);
    WrapLayout::Kept kept = layout.takeKept();
    layout.relayoutAll();
    EXPECT_EQ(old, edited);
    EXPECT_EQ(rowStartsOf(layout, 0), scannedRowStarts(model, 0, 9));

    model.replaceAll(std::move(old), nullptr, &index);
    ASSERT_TRUE(layout.restore(std::move(kept)));
    EXPECT_TRUE(layout.hasPendingRows());
    while (!layout.continuePending(50)) {
    }
    const std::vector<qsizetype> expected = scannedRowStarts(model, 0, 9);
    EXPECT_EQ(rowStartsOf(layout, 0), expected);
    EXPECT_EQ(layout.totalRows(), qint64(expected.size()));
}

// Enter in a paragraph far longer than the part the model counts near the
// split: each half's rows must still be those of a full wrap, also after
// the spaces that made a half wrap by scanning are removed again, and a
// half without any space wraps by arithmetic.
TEST(WrapLayout, SplittingALongParagraphKeepsExactRows)
{
    struct Case
    {
        const char *name;
        qsizetype spaceFrom; // spaces at every 9th unit in [spaceFrom, spaceTo)
        qsizetype spaceTo;
        bool removeSpaces;
    };
    constexpr qsizetype kLength = 400 * 1024;
    constexpr qsizetype kSplit = kLength / 2;
    const Case cases[] = {
        {"spaces_throughout", 0, kLength, false},
        {"spaces_only_near_the_split", kSplit - 300, kSplit + 300, false},
        {"spaces_near_the_split_then_removed", kSplit - 300, kSplit + 300, true},
        {"spaces_only_far_before", 0, 1000, false},
        {"spaces_only_far_after", kLength - 1000, kLength, false},
    };
    const int columns = 37;
    for (const Case &c : cases) {
        QString text(kLength, QChar(u'x'));
        for (qsizetype i = 0; i < kLength; ++i)
            text[i] = QChar(char16_t(u'a' + i % 23));
        std::vector<qsizetype> spaces;
        for (qsizetype i = c.spaceFrom; i < c.spaceTo; i += 9) {
            text[i] = QChar(u' ');
            spaces.push_back(i);
        }
        TextModel model;
        model.insert(0, text);
        WrapLayout layout(model);
        layout.setColumns(columns);
        layout.applyChange(model.insert(kSplit, u"\n"));
        text.insert(kSplit, QChar(u'\n'));
        if (c.removeSpaces) {
            // From the end, so the positions before stay valid.
            for (auto it = spaces.rbegin(); it != spaces.rend(); ++it) {
                const qsizetype pos = *it < kSplit ? *it : *it + 1;
                layout.applyChange(model.remove(pos, 1));
                text.remove(pos, 1);
            }
        }
        ASSERT_EQ(model.text(), text) << c.name;
        ASSERT_EQ(model.lineCount(), 2) << c.name;
        qint64 total = 0;
        for (qsizetype line = 0; line < 2; ++line) {
            const std::vector<qsizetype> expected = scannedRowStarts(model, line, columns);
            ASSERT_EQ(rowStartsOf(layout, line), expected) << c.name << " line " << line;
            total += qint64(expected.size());
        }
        EXPECT_EQ(layout.totalRows(), total) << c.name;
        const bool headHasSpaces = !c.removeSpaces && c.spaceFrom < kSplit;
        const bool tailHasSpaces = !c.removeSpaces && c.spaceTo > kSplit;
        // A half with spaces never wraps by arithmetic; one that never had
        // any does, wherever the other half's spaces were.
        if (!c.removeSpaces) {
            EXPECT_EQ(model.lineIsSimple(0), !headHasSpaces) << c.name;
            EXPECT_EQ(model.lineIsSimple(1), !tailHasSpaces) << c.name;
        }
    }
}

// The greedy wrap character by character, as the rules read: a row takes
// characters while they fit; a space or tab may overhang it (by at most a
// row); a break goes after the row's last space, else before the character
// that does not fit. The layout finds most rows in bulk; it must find these.
std::vector<qsizetype> referenceRowStarts(QStringView text, int columns)
{
    std::vector<qsizetype> starts{0};
    qsizetype rowStart = 0;
    qsizetype breakAfterSpace = -1;
    int col = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t c = text[i].unicode();
        int units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        if (c == u' ' || c == u'\t') {
            if (col >= 2 * columns) {
                starts.push_back(i);
                rowStart = i;
                col = 0;
            }
            col += c == u'\t' ? cells::kTabColumns - col % cells::kTabColumns : 1;
            i += units;
            breakAfterSpace = i;
            continue;
        }
        const int w = cells::width(c);
        if (w > 0 && col > 0 && col + w > columns) {
            const qsizetype br = breakAfterSpace > rowStart ? breakAfterSpace : i;
            starts.push_back(br);
            rowStart = br;
            breakAfterSpace = -1;
            // The word carried over, which holds no space, starts the row.
            col = 0;
            for (qsizetype j = br; j < i; ++j) {
                if (text[j].isLowSurrogate() && j > br && text[j - 1].isHighSurrogate())
                    continue;
                col += cells::width(text[j].isHighSurrogate() && j + 1 < i && text[j + 1].isLowSurrogate()
                                        ? QChar::surrogateToUcs4(text[j], text[j + 1])
                                        : char32_t(text[j].unicode()));
            }
            continue;
        }
        col += w;
        i += units;
    }
    return starts;
}

struct BulkCase
{
    const char *name;
    const char16_t *alphabet; // '@' stands for a surrogate pair
    int runOfSpaces;          // at most this many spaces in a row (as a piece)
};

void PrintTo(const BulkCase &c, std::ostream *os)
{
    *os << c.name;
}

class WrapInBulk : public ::testing::TestWithParam<BulkCase>
{
};

// Prose of plain characters wraps in bulk, row by row; anything else in the
// row (a tab, a soft hyphen, a wide or zero-width character, a pair) falls
// back to the scan. Runs of spaces about a row long exercise the overhang;
// the buffer's gap sits at several places, so rows straddle it.
TEST_P(WrapInBulk, EqualsTheRules)
{
    const BulkCase c = GetParam();
    QRandomGenerator rng(5 + quint32(c.runOfSpaces));
    for (const int columns : {1, 2, 3, 5, 8, 13, 40, 80}) {
        QString text;
        while (text.size() < 4000) {
            if (rng.bounded(6) == 0)
                text += QString(qsizetype(rng.bounded(1, c.runOfSpaces + 1)), u' ');
            else
                text += randomPiece(rng, c.alphabet);
        }
        const std::vector<qsizetype> expected = referenceRowStarts(text, columns);
        for (const qsizetype gapAt : {qsizetype(0), qsizetype(1), qsizetype(columns), qsizetype(777), text.size()}) {
            TextModel model(3, 2);
            model.insert(0, text);
            // Leave the gap at `gapAt` by an edit there that changes nothing.
            model.insert(gapAt, u"x");
            model.remove(gapAt, 1);
            EXPECT_EQ(scannedRowStarts(model, 0, columns), expected) << "columns " << columns << " gap " << gapAt;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapInBulk,
    ::testing::Values(BulkCase{"ascii_prose", u"abcdefghijklmnop.,;", 3},
                      BulkCase{"long_space_runs", u"abcdefgh", 170},
                      BulkCase{"latin_and_controls", u"abc\u00e9\u00ff\u0001\u001f\u007f", 4},
                      BulkCase{"sometimes_special",
                               u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\t\u00ad\u4e2d\u0301@\u0300\u02ff",
                               12}),
    [](const auto &info) { return std::string(info.param.name); });

// A text of many short lines (as most texts are), laid out at a width: each
// line's row count is the rules' whatever the line holds and wherever the
// gap is.
TEST(WrapLayout, ShortLinesCountTheRulesRows)
{
    QRandomGenerator rng(17);
    const char16_t *alphabets[] = {u"abcdefghijklmnop.,;", u"abc\u00e9\u00ff\u0001\u001f\u007f",
                                   u"abcdefghijklmnopqrstuvwxyz\t\u00ad\u4e2d\u0301@\u0300\u02ff"};
    QString text;
    for (int line = 0; line < 600; ++line) {
        if (line > 0)
            text += u'\n';
        const qsizetype length = line % 7 == 0 ? 0 : qsizetype(rng.bounded(1, 300));
        QString piece;
        while (piece.size() < length) {
            if (rng.bounded(5) == 0)
                piece += QString(qsizetype(rng.bounded(1, 90)), u' ');
            else
                piece += randomPiece(rng, alphabets[line % 3]);
        }
        text += piece;
    }
    const QStringList lines = text.split(u'\n');
    for (const qsizetype gapAt : {qsizetype(0), text.size() / 3, text.size()}) {
        TextModel model(3, 2);
        model.insert(0, text);
        model.insert(gapAt, u"x");
        model.remove(gapAt, 1);
        WrapLayout layout(model);
        for (const int columns : {1, 2, 5, 13, 40, 80, 200}) {
            layout.setColumns(columns);
            qint64 total = 0;
            for (qsizetype line = 0; line < lines.size(); ++line) {
                const qsizetype expected = qsizetype(referenceRowStarts(lines[line], columns).size());
                ASSERT_EQ(layout.rowCount(line), expected)
                    << "line " << line << " columns " << columns << " gap " << gapAt;
                total += expected;
            }
            EXPECT_EQ(layout.totalRows(), total);
        }
    }
}

// A text of more lines than one thread lays out (they are shared out among
// several, the long ones done afterwards in order): every line's row count
// and the total are the rules'.
TEST(WrapLayout, ManyLinesSharedOutCountTheRulesRows)
{
    QRandomGenerator rng(29);
    const char16_t *alphabets[] = {u"abcdefghijklmnop.,;", u"abc\t\u00ad\u4e2d@"};
    QString text;
    qsizetype lineCount = 0;
    while (lineCount < 140 * 1024) {
        if (lineCount > 0)
            text += u'\n';
        // Now and then a line long enough to keep its rows.
        const qsizetype length = lineCount % 20000 == 7 ? 5000 : qsizetype(rng.bounded(0, 60));
        QString piece;
        while (piece.size() < length)
            piece += rng.bounded(5) == 0 ? QString(qsizetype(rng.bounded(1, 30)), u' ')
                                         : randomPiece(rng, alphabets[lineCount % 2]);
        text += piece;
        ++lineCount;
    }
    const QStringList lines = text.split(u'\n');
    TextModel model;
    model.insert(0, text);
    WrapLayout layout(model);
    for (const int columns : {7, 80}) {
        layout.setColumns(columns);
        qint64 total = 0;
        for (qsizetype line = 0; line < lines.size(); ++line) {
            const qsizetype expected = qsizetype(referenceRowStarts(lines[line], columns).size());
            ASSERT_EQ(layout.rowCount(line), expected) << "line " << line << " columns " << columns;
            total += expected;
        }
        EXPECT_EQ(layout.totalRows(), total);
    }
}

// A long line is wrapped in parts on several threads: its rows are the
// rules' whether the chains of the parts meet within a row (prose) or
// never (a run without spaces a whole number of rows long, pairs and wide
// characters that keep shifting the rows), wherever the parts begin, and
// width after width, as the parts' storage is used again.
TEST(WrapLayout, LongLineWrappedInPartsHasTheRulesRows)
{
    QRandomGenerator rng(23);
    const char16_t *alphabets[] = {u"abcdefghijklmnop.,;", u"x", u"\u4e2da@", u"abc\t\u00ad\u0301\u4e2d"};
    for (const char16_t *alphabet : alphabets) {
        for (const int spaces : {0, 1, 3, 170}) {
            QString text;
            while (text.size() < 20000) {
                if (spaces > 0 && rng.bounded(6) == 0)
                    text += QString(qsizetype(rng.bounded(1, spaces + 1)), u' ');
                else
                    text += randomPiece(rng, alphabet);
            }
            TextModel model;
            model.insert(0, text);
            WrapLayout layout(model, 64, 2 * 1024 * 1024, 64 * 1024, 16);
            for (const int columns : {1, 3, 7, 80, 5, 2}) {
                layout.setColumns(columns);
                const std::vector<qsizetype> expected = referenceRowStarts(text, columns);
                ASSERT_EQ(layout.rowCount(0), qsizetype(expected.size())) << "columns " << columns;
                EXPECT_EQ(rowStartsOf(layout, 0), expected) << "columns " << columns;
            }
        }
    }
}

TEST(WrapLayout, ColumnAndOffsetMapping)
{
    TextModel model;
    model.insert(0, u"a\tb\u4e2dc");
    WrapLayout layout(model);
    layout.setColumns(40);
    EXPECT_EQ(layout.columnOfOffset(0, 0, 1), 1);  // after 'a'
    EXPECT_EQ(layout.columnOfOffset(0, 0, 2), 8);  // after the tab
    EXPECT_EQ(layout.columnOfOffset(0, 0, 4), 11); // after the wide char
    EXPECT_EQ(layout.offsetAtColumn(0, 0, 4.0), 1);  // inside the tab, nearer its start
    EXPECT_EQ(layout.offsetAtColumn(0, 0, 5.0), 2);  // nearer its end
    EXPECT_EQ(layout.offsetAtColumn(0, 0, 9.6), 3);  // left half of the wide char
    EXPECT_EQ(layout.offsetAtColumn(0, 0, 10.4), 4); // right half
    EXPECT_EQ(layout.offsetAtColumn(0, 0, 100.0), 5);
}

TEST(CellWidth, Classes)
{
    EXPECT_EQ(cells::width(u'a'), 1);
    EXPECT_EQ(cells::width(0x4e2d), 2);
    EXPECT_EQ(cells::width(0xff21), 2);    // fullwidth A
    EXPECT_EQ(cells::width(0x1f600), 2);   // emoji
    EXPECT_EQ(cells::width(0x0301), 0);    // combining acute
    EXPECT_EQ(cells::width(0x200b), 0);    // zero width space
    EXPECT_EQ(cells::width(0x00ad), 0);    // soft hyphen
    EXPECT_EQ(cells::width(0x0416), 1);    // Cyrillic
    EXPECT_FALSE(cells::isSimple(u' '));
    EXPECT_FALSE(cells::isSimple(0xd83d)); // half of a pair
    EXPECT_TRUE(cells::isSimple(u'F'));
    // One cell, no break: wraps by arithmetic (Method 2 turns spaces into DEL).
    for (const char16_t c : {u'\u0001', u'\u007f', u'\u0085', u'\u00a0', u'\u00e9', u'\u0416', u'\u03a9'})
        EXPECT_TRUE(cells::isSimple(c)) << int(c);
    for (const char16_t c : {u'\t', u'\n', u'\u00ad', u'\u0301', u'\u4e2d', u'\u200b', u'\uff21'})
        EXPECT_FALSE(cells::isSimple(c)) << int(c);
}

// The cells a text takes on one row: what the input method's composition box
// is measured with.
TEST(CellColumns, OfTexts)
{
    struct Row
    {
        const char *name;
        QString text;
        int columns;
    };
    const Row rows[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"wide_han", QStringLiteral("\u4e2d\u6587"), 4},
        {"fullwidth_and_ascii", QStringLiteral("\uff21b"), 3},
        {"emoji_pair", QStringLiteral("\U0001F600"), 2},
        {"combining_mark_joins", QStringLiteral("e\u0301x"), 2},
        {"mark_alone_takes_a_cell", QStringLiteral("\u0301"), 1},
        {"tab_to_next_stop", "a\tb", cells::kTabColumns + 1},
        {"hangul_jamo_vowel_joins", QStringLiteral("\u1100\u1161"), 2},
        {"lone_surrogate", QString(QChar(0xd800)), 1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(cells::columnsOf(row.text), row.columns) << row.name;
}

} // namespace
} // namespace halvex
