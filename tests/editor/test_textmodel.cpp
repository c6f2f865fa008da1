#include "platform/editor/cellwidth.h"
#include "platform/editor/textmodel.h"

#include "qstringprinter.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>

#include <tuple>

namespace halvex {
namespace {

struct Sizes
{
    qsizetype gap;
    qsizetype lineGap;
};

class TextModelAtSizes : public ::testing::TestWithParam<Sizes>
{
protected:
    TextModel model{GetParam().gap, GetParam().lineGap};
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
    for (int step = 0; step < 1500; ++step) {
        // Edits cluster around a moving point, as typing does, with jumps.
        const qsizetype pos = qsizetype(rng.bounded(quint32(reference.size() + 1)));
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
                         ::testing::Values(Sizes{1, 1}, Sizes{2, 1}, Sizes{3, 2}, Sizes{16, 4}, Sizes{65536, 1024}),
                         [](const auto &info) {
                             return "gap" + std::to_string(info.param.gap) + "_lines" + std::to_string(info.param.lineGap);
                         });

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
