#include "platform/editor/gapbuffer.h"
#include "platform/editor/prefault.h"

#include "core/io/hugepages.h"

#include "qstringprinter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>

namespace halvex {
namespace {

// A text emptied or shrunk in its own block (a file of NULs, with the NULs
// dropped in place) must not keep the block when the buffer takes it over.
TEST(GapBuffer, AdoptGivesBackWhatAShrunkTextNoLongerNeeds)
{
    struct Case
    {
        const char *name;
        qsizetype kept;
    };
    for (const Case &c : {Case{"emptied", 0}, Case{"shrunk", 1000}}) {
        SCOPED_TRACE(c.name);
        QString text(8 << 20, QChar(u'x'));
        text.truncate(c.kept);
        GapBuffer buffer(1024);
        buffer.adopt(std::move(text));
        EXPECT_EQ(buffer.size(), c.kept);
        EXPECT_LT(buffer.allocated(), 64 * 1024);
        EXPECT_EQ(buffer.mid(0, buffer.size()), QString(c.kept, QChar(u'x')));
    }
}

// The room behind a text taken over is its gap, up to what the gap growth
// rule would make: the first edit then grows nothing.
TEST(GapBuffer, AdoptKeepsTheRoomBehindTheTextAsItsGap)
{
    QString text;
    text.reserve(1100);
    text.append(QString(1000, QChar(u'x')));
    GapBuffer buffer(1024);
    buffer.adopt(std::move(text));
    EXPECT_EQ(buffer.size(), 1000);
    const qsizetype room = buffer.capacity();
    EXPECT_GE(room, 1100);
    buffer.insert(0, QString(100, QChar(u'y')));
    EXPECT_EQ(buffer.capacity(), room) << "grown for the first edit";
    EXPECT_EQ(buffer.mid(0, buffer.size()), QString(100, QChar(u'y')) + QString(1000, QChar(u'x')));
}

// Small gaps make every few edits grow the buffer and move its tail; a small
// distance from the gap keeps edits aside, where edits next to them join
// them and the gap's slices, views and copies merge them.
class GapBufferAtGap : public ::testing::TestWithParam<std::tuple<qsizetype, qsizetype>>
{
};

TEST_P(GapBufferAtGap, RandomEditsMatchAPlainString)
{
    const auto [gap, farFrom] = GetParam();
    GapBuffer buffer(gap, farFrom);
    QString reference;
    QRandomGenerator rng(1234 + quint32(gap) + 7 * quint32(farFrom));
    qsizetype last = 0;
    bool wentAside = false;
    QString held;
    QString heldText;
    for (int step = 0; step < 3000; ++step) {
        // Half the edits next to the one before, as typing and Backspace do.
        qsizetype pos = qsizetype(rng.bounded(quint32(reference.size() + 1)));
        if (rng.bounded(2) == 0)
            pos = std::clamp<qsizetype>(last + qsizetype(rng.bounded(7)) - 3, 0, reference.size());
        const quint32 kind = rng.bounded(12);
        if (kind < 7 || reference.isEmpty()) {
            QString piece;
            const int n = int(rng.bounded(1, 12));
            for (int i = 0; i < n; ++i)
                piece.append(QChar(char16_t(u'a' + rng.bounded(26))));
            buffer.insert(pos, piece);
            reference.insert(pos, piece);
            last = pos + n;
        } else if (kind < 10) {
            const qsizetype n = std::min<qsizetype>(rng.bounded(1, 20), reference.size() - pos);
            buffer.remove(pos, n);
            reference.remove(pos, n);
            last = pos;
        } else if (kind == 10) {
            buffer.moveGapToward(qsizetype(rng.bounded(quint32(reference.size() + 1))), rng.bounded(1, 40));
        } else if (rng.bounded(4) == 0) {
            ASSERT_EQ(buffer.contiguous(), reference) << "step " << step;
        } else if (rng.bounded(2) == 0) {
            const QString copy = buffer.shared();
            ASSERT_EQ(copy, reference) << "step " << step;
        } else {
            // Held on through the edits that follow, as the clipboard holds
            // a copy: they go aside until the store has its own copy.
            held = buffer.shared();
            heldText = reference;
        }
        if (rng.bounded(40) == 0)
            held = QString();
        if (!held.isNull()) {
            ASSERT_EQ(held, heldText) << "step " << step;
        }
        wentAside = wentAside || buffer.hasEditAside();
        ASSERT_EQ(buffer.size(), reference.size()) << "step " << step;
        if (step % 50 == 0) {
            ASSERT_EQ(buffer.mid(0, buffer.size()), reference) << "step " << step;
            QString joined;
            buffer.forEachPart(0, buffer.size(), [&joined](QStringView part) { joined += part; });
            ASSERT_EQ(joined, reference) << "step " << step;
            const GapBuffer::Parts parts = buffer.parts();
            for (int k = 0; k < parts.count; ++k) {
                const qsizetype from = k == 0 ? 0 : parts.end[k - 1];
                ASSERT_EQ(QStringView(parts.origin[k] + from, parts.end[k] - from),
                          QStringView(reference).mid(from, parts.end[k] - from))
                    << "part " << k << " step " << step;
            }
        }
        if (!reference.isEmpty()) {
            const qsizetype probe = qsizetype(rng.bounded(quint32(reference.size())));
            ASSERT_EQ(buffer.at(probe), reference.at(probe).unicode()) << "step " << step;
            const qsizetype n = std::min<qsizetype>(rng.bounded(1, 30), reference.size() - probe);
            ASSERT_EQ(buffer.mid(probe, n), reference.mid(probe, n)) << "step " << step;
            if (const char16_t *units = buffer.unitsAt(probe, n)) {
                ASSERT_EQ(QStringView(units, n), QStringView(reference).mid(probe, n)) << "step " << step;
            }
        }
    }
    EXPECT_EQ(buffer.mid(0, buffer.size()), reference);
    EXPECT_TRUE(wentAside);
}

INSTANTIATE_TEST_SUITE_P(Gaps, GapBufferAtGap,
                         ::testing::Combine(::testing::Values(1, 2, 3, 7, 64, 65536),
                                            ::testing::Values(qsizetype(1) << 30, 0, 16)));

// A key typed far from the gap goes in without moving it; the gap's slices
// then bring it there and merge the edit, and what reads the text sees it
// throughout.
TEST(GapBuffer, FarEditWaitsAsideUntilTheGapArrives)
{
    const QString text = QString(1000, u'a') + QString(1000, u'b');
    GapBuffer buffer(64, 100);
    buffer.adopt(QString(text.constData(), text.size())); // a store of its own
    ASSERT_TRUE(buffer.moveGapToward(buffer.size(), 0)); // a gap at the end
    QString reference = text;
    buffer.insert(10, u"XY");
    reference.insert(10, QStringLiteral("XY"));
    ASSERT_TRUE(buffer.hasEditAside());
    EXPECT_EQ(buffer.gapStart(), 2000) << "the gap moved for a far edit";
    // Typing and Backspace next to it join it.
    buffer.insert(12, u"Z");
    buffer.remove(9, 2); // the store's 'a' before it and the 'X'
    reference.insert(12, QStringLiteral("Z"));
    reference.remove(9, 2);
    EXPECT_TRUE(buffer.hasEditAside());
    EXPECT_EQ(buffer.mid(0, buffer.size()), reference);
    EXPECT_EQ(buffer.parts().count, 3);
    int slices = 0;
    while (!buffer.moveGapToward(11, 500))
        ++slices;
    EXPECT_EQ(slices, 3) << "1991 units: four slices of at most 500";
    EXPECT_FALSE(buffer.hasEditAside());
    EXPECT_EQ(buffer.gapStart(), 11);
    EXPECT_EQ(buffer.mid(0, buffer.size()), reference);

    // A view of the whole text merges at once.
    buffer.insert(buffer.size(), u"!");
    reference.append(u'!');
    ASSERT_TRUE(buffer.hasEditAside());
    EXPECT_EQ(buffer.contiguous(), reference);
    EXPECT_FALSE(buffer.hasEditAside());
    // So does an edit elsewhere, and one too large to keep aside.
    for (const qsizetype large : {qsizetype(3), qsizetype(100000)}) {
        SCOPED_TRACE(large);
        buffer.insert(0, u"<");
        reference.prepend(u'<');
        ASSERT_TRUE(buffer.hasEditAside());
        const QString piece(large, u'p');
        buffer.insert(1500, piece);
        reference.insert(1500, piece);
        EXPECT_FALSE(buffer.hasEditAside());
        EXPECT_EQ(buffer.mid(0, buffer.size()), reference);
    }
    // Removing all of it from an edit aside empties the buffer. (The large
    // piece filled the gap: a removal needs none.)
    buffer.remove(0, 1);
    ASSERT_TRUE(buffer.hasEditAside());
    buffer.remove(0, buffer.size());
    EXPECT_EQ(buffer.size(), 0);
    EXPECT_FALSE(buffer.hasEditAside());
}

// While a copy of the store is held (the clipboard's), an edit anywhere goes
// aside and the store's own copy is made on a thread of its own; the copy
// held keeps what it saw, and the edits land where they were made, whether
// the gap's slices take them in or a whole-text view does.
TEST(GapBuffer, EditsOfASharedStoreWaitAsideForItsOwnCopy)
{
    const QString text = QString(100000, u'a') + QString(100000, u'b');
    for (const bool bySlices : {true, false}) {
        SCOPED_TRACE(bySlices ? "by slices" : "by a view");
        GapBuffer buffer(64);
        buffer.adopt(QString(text.constData(), text.size()));
        const QString held = buffer.shared();
        QString reference = text;
        buffer.insert(150000, u"XYZ"); // near the gap too: it would copy the store
        buffer.insert(150003, u"!");
        buffer.remove(149999, 2);
        reference.insert(150000, QStringLiteral("XYZ!"));
        reference.remove(149999, 2);
        EXPECT_TRUE(buffer.hasEditAside());
        EXPECT_EQ(buffer.mid(0, buffer.size()), reference);
        EXPECT_FALSE(buffer.moveGapToward(0, 10)) << "the store's own copy was made at once";
        if (bySlices) {
            QElapsedTimer waited;
            waited.start();
            while (!buffer.moveGapToward(150002, 1 << 20) && waited.elapsed() < 10000)
                std::this_thread::yield();
            EXPECT_FALSE(buffer.hasEditAside());
            EXPECT_EQ(buffer.gapStart(), 150002) << "the copy's gap made at the edit";
        } else {
            EXPECT_EQ(buffer.contiguous(), reference);
        }
        EXPECT_EQ(buffer.mid(0, buffer.size()), reference);
        EXPECT_EQ(held, text);
        EXPECT_NE(buffer.unitsAt(0, 1), reinterpret_cast<const char16_t *>(held.constData()));
    }
}

// A shared copy keeps the text it was made of, whatever edits follow, and
// the buffer goes on from the text it holds.
TEST(GapBuffer, SharedCopyKeepsWhatItSawWhileTheBufferIsEdited)
{
    GapBuffer buffer(16);
    buffer.insert(0, QStringLiteral("hello world"));
    buffer.insert(5, QStringLiteral(","));
    const QString seen = buffer.shared();
    EXPECT_EQ(seen, QStringLiteral("hello, world"));
    buffer.insert(0, QStringLiteral(">> "));
    buffer.remove(9, 1);
    EXPECT_EQ(seen, QStringLiteral("hello, world"));
    EXPECT_EQ(buffer.mid(0, buffer.size()), QStringLiteral(">> hello,world"));
    // Released before the next edit, the store is edited in place again.
    QString again = buffer.shared();
    again = QString();
    buffer.insert(buffer.size(), QStringLiteral("!"));
    EXPECT_EQ(buffer.mid(0, buffer.size()), QStringLiteral(">> hello,world!"));
}

// Room reserved in an empty buffer takes the first text, even one handed
// over whole, and the text then grows into it without a new block.
TEST(GapBuffer, ReservedRoomTakesTheFirstTextAndItsGrowth)
{
    GapBuffer buffer(16);
    buffer.reserve(10000);
    const qsizetype reserved = buffer.allocated();
    EXPECT_GE(reserved, 10000);
    EXPECT_EQ(buffer.take(), QString());
    EXPECT_EQ(buffer.allocated(), reserved);
    buffer.adopt(QStringLiteral("first"));
    for (int i = 0; i < 999; ++i)
        buffer.insert(buffer.size(), QStringLiteral("0123456789"));
    EXPECT_EQ(buffer.size(), 5 + 9990);
    EXPECT_EQ(buffer.allocated(), reserved);
    EXPECT_EQ(buffer.mid(0, 7), QStringLiteral("first01"));
    buffer.clear();
    EXPECT_EQ(buffer.allocated(), 0);
}

// Large reserved room is made present on a thread of its own while the text
// fills it: what is written meanwhile stays, and the buffer may be grown,
// emptied, handed out or destroyed at any moment of it.
TEST(GapBuffer, ReservedRoomFilledWhileItIsMadePresent)
{
    const qsizetype room = 32 * 1024 * 1024;
    QString piece;
    for (int i = 0; i < 4096; ++i)
        piece += QChar(char16_t(u'a' + i % 26));
    for (int round = 0; round < 4; ++round) {
        GapBuffer buffer;
        buffer.reserve(room);
        const qsizetype pieces = round == 3 ? room / piece.size() + 10 : 64 << round;
        for (qsizetype i = 0; i < pieces; ++i)
            buffer.insert(buffer.size(), piece);
        ASSERT_EQ(buffer.size(), pieces * piece.size());
        // Compared whole, not printed: megabytes.
        EXPECT_TRUE(buffer.mid(0, buffer.size()) == piece.repeated(pieces));
        if (round == 0) {
            const QString text = buffer.take();
            EXPECT_EQ(text.size(), pieces * piece.size());
            EXPECT_TRUE(text.endsWith(piece));
        } else if (round == 1) {
            buffer.clear();
            EXPECT_EQ(buffer.size(), 0);
        }
    }
}

namespace {

// The lines of /proc/self/maps whose range holds part of [from, to).
int mappingsOver(const void *from, const void *to)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const auto a = reinterpret_cast<quintptr>(from);
    const auto b = reinterpret_cast<quintptr>(to);
    int count = 0;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        if (range.size() == 2 && range[0].toULongLong(nullptr, 16) < b && range[1].toULongLong(nullptr, 16) > a)
            ++count;
    }
    return count;
}

} // namespace

// A large store stays one mapping whatever advice its pages were given (a
// block split in two or three can no longer grow in place, and growing then
// copies it whole): reserved, adopted from a reader that advised it, grown
// past its gap.
TEST(GapBuffer, LargeStoreStaysOneMappingAsItGrows)
{
    const qsizetype units = 24 * 1024 * 1024;
    struct Case
    {
        const char *name;
        bool reserved;
        bool advisedByMaker;
    };
    for (const Case &c : {Case{"reserved", true, false}, Case{"adopted", false, false},
                          Case{"adopted, advised", false, true}}) {
        SCOPED_TRACE(c.name);
        GapBuffer buffer;
        if (c.reserved) {
            buffer.reserve(units);
            buffer.insert(0, QString(units, u'r'));
        } else {
            QString text(units, u'a');
            if (c.advisedByMaker)
                io::adviseHugePages(text.data(), std::size_t(text.capacity()) * sizeof(char16_t));
            buffer.adopt(std::move(text));
        }
        auto storeRange = [&buffer]() {
            buffer.moveGapToward(buffer.size(), buffer.size());
            const char16_t *all = buffer.unitsAt(0, buffer.size());
            return std::make_pair(all, all + buffer.capacity());
        };
        auto [from, to] = storeRange();
        EXPECT_EQ(mappingsOver(from, to), 1);
        // Past the gap: the store grows.
        const qsizetype before = buffer.capacity();
        buffer.insert(buffer.size() / 2, QString(before - buffer.size() + 1024, u'g'));
        ASSERT_GT(buffer.capacity(), before);
        std::tie(from, to) = storeRange();
        EXPECT_EQ(mappingsOver(from, to), 1);
        EXPECT_EQ(buffer.at(0), c.reserved ? u'r' : u'a');
        EXPECT_EQ(buffer.at(buffer.size() / 2), u'g');
    }
}

// The thread faults the pages in while the writer fills them, from either
// end and out of order (the gap moves text to the end of the block): every
// byte written before, during and after it keeps its value.
TEST(Prefault, KeepsWhatIsWrittenMeanwhile)
{
    constexpr std::size_t kSize = std::size_t(48) << 20;
    constexpr std::size_t kPiece = 12345; // not a page: pieces straddle pages
    struct Free
    {
        void operator()(unsigned char *p) const { std::free(p); }
    };
    const auto value = [](std::size_t i) { return static_cast<unsigned char>(i * 7 + i / 4093 + 1); };
    for (const bool fromTheEnd : {false, true}) {
        SCOPED_TRACE(fromTheEnd ? "from the end" : "from the start");
        std::unique_ptr<unsigned char, Free> block(static_cast<unsigned char *>(std::malloc(kSize)));
        ASSERT_TRUE(block);
        unsigned char *const data = block.get();
        Prefault prefault;
        prefault.start(data, kSize);
        unsigned char piece[kPiece];
        for (std::size_t done = 0; done < kSize; done += kPiece) {
            const std::size_t n = std::min(kPiece, kSize - done);
            const std::size_t at = fromTheEnd ? kSize - done - n : done;
            for (std::size_t i = 0; i < n; ++i)
                piece[i] = value(at + i);
            std::memcpy(data + at, piece, n);
            if (!fromTheEnd)
                prefault.reached(data + at + n);
        }
        prefault.stop();
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kSize; ++i)
            wrong += data[i] != value(i);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(GapBuffer, TakeHandsOutTheTextAndEmptiesTheBuffer)
{
    GapBuffer buffer(4);
    buffer.insert(0, u"world");
    buffer.insert(0, u"hello ");
    buffer.insert(5, u",");
    EXPECT_EQ(buffer.take(), QStringLiteral("hello, world"));
    EXPECT_EQ(buffer.size(), 0);
    buffer.insert(0, u"x");
    EXPECT_EQ(buffer.mid(0, 1), QStringLiteral("x"));
}

TEST(GapBuffer, AdoptedStringIsEditable)
{
    GapBuffer buffer(2);
    QString source = QStringLiteral("abcdef");
    buffer.adopt(std::move(source));
    buffer.insert(3, u"XY");
    buffer.remove(0, 1);
    EXPECT_EQ(buffer.mid(0, buffer.size()), QStringLiteral("bcXYdef"));
}

// Moving the gap ahead of an edit, in slices, changes no character; while a
// whole-text view is out it stays put, since the view must stay valid until
// the next edit.
TEST(GapBuffer, GapMovesTowardAPlaceInSlices)
{
    GapBuffer buffer(4);
    QString reference = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    buffer.adopt(QString(reference.constData(), reference.size())); // a store of its own
    EXPECT_EQ(buffer.gapStart(), 26);
    EXPECT_EQ(buffer.capacity(), 26); // taken over without a gap
    EXPECT_FALSE(buffer.moveGapToward(3, 10));
    EXPECT_EQ(buffer.gapStart(), 16);
    EXPECT_GT(buffer.capacity(), 26); // grown at the end before moving
    EXPECT_FALSE(buffer.moveGapToward(3, 10));
    EXPECT_TRUE(buffer.moveGapToward(3, 10));
    EXPECT_EQ(buffer.gapStart(), 3);
    EXPECT_EQ(buffer.mid(0, buffer.size()), reference);
    EXPECT_TRUE(buffer.moveGapToward(99, 1000)); // clamped to the end
    EXPECT_EQ(buffer.gapStart(), 26);

    buffer.insert(5, u"XY");
    reference.insert(5, QStringLiteral("XY"));
    const QStringView view = buffer.contiguous();
    buffer.moveGapToward(0, 100);
    EXPECT_EQ(view, reference);
    EXPECT_EQ(buffer.gapStart(), buffer.size());
    buffer.insert(0, u"!");
    EXPECT_TRUE(buffer.moveGapToward(20, 100));
    EXPECT_EQ(buffer.gapStart(), 20);
    EXPECT_EQ(buffer.mid(0, buffer.size()), QStringLiteral("!") + reference);
}

} // namespace
} // namespace halvex
