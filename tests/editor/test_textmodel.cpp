#include "platform/editor/cellwidth.h"
#include "platform/editor/textmodel.h"

#include "qstringprinter.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <tuple>

namespace halvex {
namespace {

struct Sizes
{
    qsizetype gap;
    qsizetype lineGap;
    qsizetype farFrom = qsizetype(1) << 30; // edits farther from the gap go aside
};

class TextModelAtSizes : public ::testing::TestWithParam<Sizes>
{
protected:
    TextModel model{GetParam().gap, GetParam().lineGap, GetParam().farFrom};
    QString reference;

    void checkLines(int step)
    {
        const QList<QStringView> lines = QStringView(reference).split(u'\n');
        ASSERT_EQ(model.lineCount(), lines.size()) << "step " << step;
        qsizetype start = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(model.lineStart(i), start) << "line " << i << " step " << step;
            ASSERT_EQ(model.lineEnd(i), start + lines[i].size()) << "line " << i << " step " << step;
            bool simple = true;
            for (QChar c : lines[i])
                simple = simple && cells::isSimple(c.unicode());
            ASSERT_EQ(model.lineIsSimple(i), simple) << "line " << i << " step " << step;
            ASSERT_EQ(model.lineOf(start), i);
            ASSERT_EQ(model.lineOf(start + lines[i].size()), i);
            start += lines[i].size() + 1;
        }
    }
};

QString randomPiece(QRandomGenerator &rng)
{
    static const char16_t alphabet[] = u"abcdef0123\n\n \t\u00e9\u4e2d";
    QString piece;
    const int n = int(rng.bounded(1, 9));
    for (int i = 0; i < n; ++i)
        piece.append(QChar(alphabet[rng.bounded(quint32(std::size(alphabet) - 1))]));
    return piece;
}

TEST_P(TextModelAtSizes, RandomEditsKeepTextAndLineIndex)
{
    QRandomGenerator rng(99 + quint32(GetParam().gap * 31 + GetParam().lineGap));
    qsizetype last = 0;
    for (int step = 0; step < 1500; ++step) {
        // Edits cluster around a moving point, as typing does, with jumps.
        qsizetype pos = qsizetype(rng.bounded(quint32(reference.size() + 1)));
        if (rng.bounded(2) == 0)
            pos = std::clamp<qsizetype>(last + qsizetype(rng.bounded(5)) - 2, 0, reference.size());
        last = pos;
        if (rng.bounded(5) < 3 || reference.isEmpty()) {
            const QString piece = randomPiece(rng);
            model.insert(pos, piece);
            reference.insert(pos, piece);
        } else {
            const qsizetype n = std::min<qsizetype>(rng.bounded(1, 15), reference.size() - pos);
            model.remove(pos, n);
            reference.remove(pos, n);
        }
        ASSERT_EQ(model.length(), reference.size());
        if (step % 10 == 0) {
            ASSERT_EQ(model.text(), reference) << "step " << step;
            checkLines(step);
        }
    }
    checkLines(-1);
}

TEST_P(TextModelAtSizes, ReplaceAllReindexesAndReturnsTheOldText)
{
    model.insert(0, u"one\ntwo");
    const QString old = model.replaceAll(QStringLiteral("a b\n\nccc\n"));
    EXPECT_EQ(old, QStringLiteral("one\ntwo"));
    reference = QStringLiteral("a b\n\nccc\n");
    checkLines(0);
    model.insert(model.length(), u"tail");
    reference += QStringLiteral("tail");
    checkLines(1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TextModelAtSizes,
                         ::testing::Values(Sizes{1, 1}, Sizes{2, 1}, Sizes{3, 2}, Sizes{16, 4}, Sizes{65536, 1024},
                                           Sizes{3, 2, 0}, Sizes{16, 4, 6}),
                         [](const auto &info) {
                             return "gap" + std::to_string(info.param.gap) + "_lines" + std::to_string(info.param.lineGap)
                                    + (info.param.farFrom < 1000 ? "_far" + std::to_string(info.param.farFrom) : "");
                         });

// An index of more lines than a few megabytes hold lives in a mapping of its
// own that grows by remapping: growing it from small, in the middle and at
// the end, handing it aside and back with its text, keeps every line.
TEST_P(TextModelAtSizes, IndexOfMillionsOfLinesGrowsAndKeepsEveryLine)
{
    constexpr int kLines = 600 * 1000;
    QString block;
    for (int i = 0; i < 1000; ++i)
        block += QStringLiteral("%1\n").arg(i % 97);
    for (int i = 0; i < kLines / 1000; ++i) {
        model.insert(model.length(), block);
        reference += block;
    }
    const qsizetype middle = model.lineStart(kLines / 2);
    model.insert(middle, block);
    reference.insert(middle, block);
    model.remove(3, 500);
    reference.remove(3, 500);
    ASSERT_EQ(model.lineCount(), reference.count(u'\n') + 1);
    for (qsizetype line = 0, start = 0; line < model.lineCount(); ++line) {
        ASSERT_EQ(model.lineStart(line), start) << "line " << line;
        const qsizetype end = reference.indexOf(u'\n', start);
        start = end < 0 ? reference.size() : end + 1;
    }
    TextModel::Index kept;
    const QString text = model.replaceAll(QString(), &kept);
    EXPECT_EQ(text, reference);
    EXPECT_EQ(kept.length, reference.size());
    model.replaceAll(QString(text), nullptr, &kept);
    EXPECT_EQ(kept.length, -1) << "the kept index is taken back";
    checkLines(0);
}

// The count runs eight units at a time with a tail one by one: every kind
// of unit that keeps a line from wrapping by arithmetic, and the simple ones
// beside them, at every place of texts of lengths around the block size.
TEST(TextModel, SpecialsAreCountedAtEveryPlaceAndLength)
{
    struct Unit
    {
        const char *name;
        char16_t c;
        bool simple;
    };
    const Unit units[] = {{"tab", u'\t', false},          {"line_feed", u'\n', false},
                          {"space", u' ', false},          {"soft_hyphen", 0xad, false},
                          {"nul", 0, false},               {"combining_acute", 0x301, false},
                          {"han", 0x4e2d, false},          {"high_surrogate", 0xd83d, false},
                          {"del", 0x7f, true},             {"c1_control", 0x85, true},
                          {"cyrillic", 0x416, true},       {"last_before_marks", 0x2ff, true},
                          {"fullwidth_a", 0xff21, false},  {"start_of_heading", 0x01, true}};
    for (const Unit &u : units) {
        for (qsizetype length = 1; length <= 35; ++length) {
            for (qsizetype at = 0; at < length; ++at) {
                QString text(length, QChar(u'x'));
                text[at] = QChar(u.c);
                if (at + 2 < length)
                    text[at + 2] = QChar(u.c);
                const qsizetype expected = u.simple ? 0 : (at + 2 < length ? 2 : 1);
                ASSERT_EQ(TextModel::countSpecials(text), expected) << u.name << " length " << length << " at " << at;
            }
        }
    }
    // Texts of only specials, past the length the vector counts hold before
    // they are summed, and one beyond U+02FF far from the start.
    for (const qsizetype length : {qsizetype(8 * 0xffff), qsizetype(8 * 0xffff + 9), qsizetype(1100000)}) {
        ASSERT_EQ(TextModel::countSpecials(QString(length, QChar(u' '))), length) << length;
        QString text(length, QChar(u'x'));
        text[length - 20] = QChar(0x4e2d);
        ASSERT_EQ(TextModel::countSpecials(text), 1) << length;
    }
    // Whole texts indexed at once: the last line and a line between breaks.
    TextModel model;
    model.replaceAll(QString(QString(100, QChar(u'a')) + u'\n' + QString(50, QChar(0x416)) + u' ' + u'\n' + QString(9, QChar(0x7f))));
    ASSERT_EQ(model.lineCount(), 3);
    EXPECT_TRUE(model.lineIsSimple(0));
    EXPECT_FALSE(model.lineIsSimple(1));
    EXPECT_TRUE(model.lineIsSimple(2));
}

TEST(TextModel, ChangeReportsTheReplacedLines)
{
    TextModel model(4, 2);
    model.insert(0, u"aa\nbb\ncc");
    TextModel::Change c = model.insert(4, u"X\nY\n");
    EXPECT_EQ(c.line, 1);
    EXPECT_EQ(c.oldLines, 1);
    EXPECT_EQ(c.newLines, 3);
    c = model.remove(1, 6); // "a\nbX\nY\nb" ... spans lines 0..2
    EXPECT_EQ(c.line, 0);
    EXPECT_EQ(c.oldLines, 3);
    EXPECT_EQ(c.newLines, 1);
}

} // namespace
} // namespace halvex
