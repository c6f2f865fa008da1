#include "platform/editor/undostack.h"

#include "qstringprinter.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace halvex {
namespace {

using Merge = UndoStack::Merge;

TEST(UndoStack, TypingMergesOnlyWhileContiguous)
{
    UndoStack undo;
    undo.addInsertion(0, 1, Merge::Typing, 0, 0);
    undo.addInsertion(1, 1, Merge::Typing, 1, 1);
    undo.addInsertion(5, 1, Merge::Typing, 5, 5); // elsewhere: a new step
    EXPECT_EQ(undo.stepCount(), 2);
    EXPECT_EQ(undo.undoStep().records.size(), 1u);
    const UndoStack::Step &first = undo.undoStep();
    ASSERT_EQ(first.records.size(), 1u);
    EXPECT_EQ(first.records[0].length, 2);
}

TEST(UndoStack, GroupIsOneStepWithDeletionTextAndInsertionRanges)
{
    UndoStack undo;
    undo.addInsertion(0, 3, Merge::None, 0, 0);
    undo.beginGroup();
    undo.addRemoval(0, QStringLiteral("abc"), Merge::None, 3, 3);
    undo.beginGroup(); // nested: still the same step
    for (int i = 0; i < 1000; ++i)
        undo.addInsertion(2 * i, 2, Merge::Typing, 2 * i, 2 * i);
    undo.endGroup();
    undo.addInsertion(7, 1, Merge::None, 7, 7); // a moved caret: a new record, same step
    undo.endGroup();
    EXPECT_EQ(undo.stepCount(), 2);
    const UndoStack::Step &step = undo.undoStep();
    ASSERT_EQ(step.records.size(), 3u);
    EXPECT_FALSE(step.records[0].insertion);
    EXPECT_EQ(step.records[0].text.toString(), QStringLiteral("abc"));
    EXPECT_EQ(step.records[1].length, 2000);
    EXPECT_TRUE(step.records[1].text.isEmpty());
    EXPECT_EQ(step.records[2].pos, 7);
    EXPECT_EQ(step.caretBefore, 3);
}

TEST(UndoStack, UndoInsideAGroupStartsANewStepForLaterEdits)
{
    UndoStack undo;
    undo.beginGroup();
    undo.addInsertion(0, 2, Merge::None, 0, 0);
    undo.undoStep();
    undo.addInsertion(0, 3, Merge::None, 0, 0);
    undo.endGroup();
    ASSERT_EQ(undo.stepCount(), 1);
    const UndoStack::Step &step = undo.undoStep();
    ASSERT_EQ(step.records.size(), 1u);
    EXPECT_EQ(step.records[0].length, 3);
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoStack, BackspaceAndDeleteMergeTheirText)
{
    UndoStack undo;
    undo.addRemoval(4, QStringLiteral("d"), Merge::Backspace, 5, 5);
    undo.addRemoval(3, QStringLiteral("c"), Merge::Backspace, 4, 4);
    undo.closeMerging();
    undo.addRemoval(1, QStringLiteral("x"), Merge::Delete, 1, 1);
    undo.addRemoval(1, QStringLiteral("y"), Merge::Delete, 1, 1);
    ASSERT_EQ(undo.stepCount(), 2);
    EXPECT_EQ(undo.undoStep().records[0].text.toString(), QStringLiteral("xy"));
    const UndoStack::Step &back = undo.undoStep();
    EXPECT_EQ(back.records[0].text.toString(), QStringLiteral("cd"));
    EXPECT_EQ(back.records[0].pos, 3);
}

TEST(UndoStack, CleanStateFollowsUndoAndIsLostWhenItsBranchIsDropped)
{
    UndoStack undo;
    undo.addInsertion(0, 1, Merge::None, 0, 0);
    undo.setClean(true);
    EXPECT_TRUE(undo.isClean());
    undo.addInsertion(1, 1, Merge::None, 1, 1);
    EXPECT_FALSE(undo.isClean());
    undo.undoStep();
    EXPECT_TRUE(undo.isClean());
    undo.undoStep();
    EXPECT_FALSE(undo.isClean());
    undo.addInsertion(0, 1, Merge::None, 0, 0); // drops both later steps
    undo.undoStep();
    EXPECT_FALSE(undo.isClean());
}

// Texts of `n` CJK characters: two bytes each, never stored compactly.
QString wide(qsizetype n, char16_t c = u'\u4E2D')
{
    return QString(n, QChar(c));
}

TEST(UndoStackBudget, DropsTheOldestStepsAndAlwaysKeepsTheNewest)
{
    // Small texts, and texts large enough to be given back on a worker; a
    // dropped text still shared elsewhere stays whole there.
    for (const qsizetype n : {qsizetype(20), qsizetype(200 * 1024)}) {
        SCOPED_TRACE(n);
        UndoStack undo;
        undo.setBudget(5 * n);
        const QString shared = wide(n, u'\u4E00');
        undo.addRemoval(0, QString(shared), Merge::None, 0, 0); // 2n bytes each
        for (char16_t c : {u'\u4E01', u'\u4E02'})
            undo.addRemoval(0, wide(n, c), Merge::None, 0, 0);
        EXPECT_EQ(undo.stepCount(), 2);
        EXPECT_EQ(undo.bytes(), 4 * n);
        EXPECT_TRUE(shared == wide(n, u'\u4E00'));
        EXPECT_TRUE(undo.undoStep().records[0].text.toString() == wide(n, u'\u4E02'));
        EXPECT_TRUE(undo.undoStep().records[0].text.toString() == wide(n, u'\u4E01'));
        EXPECT_FALSE(undo.canUndo());
    }

    // One step over the whole budget still stays, alone.
    UndoStack big;
    big.setBudget(100);
    big.addRemoval(0, wide(10), Merge::None, 0, 0);
    big.addInsertion(0, 5, Merge::None, 0, 0);
    big.addRemoval(0, wide(500), Merge::None, 0, 0);
    EXPECT_EQ(big.stepCount(), 1);
    EXPECT_EQ(big.bytes(), 1000);
    EXPECT_EQ(big.undoStep().records[0].text.size(), 500);
}

TEST(UndoStackBudget, LatinTextTakesOneBytePerCharacter)
{
    UndoStack undo;
    const QString latin = QStringLiteral("caf\u00E9 \u00FF\u0080");
    undo.addRemoval(0, QString(latin), Merge::None, 0, 0);
    EXPECT_EQ(undo.bytes(), latin.size());
    undo.addRemoval(0, wide(3), Merge::None, 0, 0);
    EXPECT_EQ(undo.bytes(), latin.size() + 6);
    // A Latin-1 step merged with other text is stored wide again.
    undo.addRemoval(4, QStringLiteral("x"), Merge::Delete, 4, 4);
    undo.addRemoval(4, QStringLiteral("\u4E2D"), Merge::Delete, 4, 4);
    EXPECT_EQ(undo.bytes(), latin.size() + 6 + 4);
    EXPECT_EQ(undo.undoStep().records[0].text.toString(), QStringLiteral("x\u4E2D"));
    undo.undoStep();
    UndoStack::Step &first = undo.undoStep();
    EXPECT_TRUE(first.records[0].text.isCompact());
    EXPECT_EQ(first.records[0].text.take(), latin);
}

// Large texts come in as they are (converting them costs a pass over fresh
// memory) and are made compact, oldest first, before any step is dropped.
TEST(UndoStackBudget, CompactsOldTextsBeforeDroppingSteps)
{
    const qsizetype n = 100 * 1024;
    UndoStack undo;
    undo.setBudget(3 * n + n / 2);
    undo.addRemoval(0, QString(n, u'a'), Merge::None, 0, 0);
    EXPECT_EQ(undo.bytes(), 2 * n) << "not converted while within the budget";
    undo.addRemoval(0, QString(n, u'b'), Merge::None, 0, 0);
    undo.finishCompacting();
    EXPECT_EQ(undo.stepCount(), 2);
    EXPECT_EQ(undo.bytes(), 3 * n);
    undo.addRemoval(0, wide(n), Merge::None, 0, 0);
    undo.finishCompacting();
    EXPECT_EQ(undo.stepCount(), 2) << "the oldest dropped once all are compact";
    EXPECT_EQ(undo.bytes(), 3 * n);
    EXPECT_EQ(undo.undoStep().records[0].text.toString(), wide(n));
    EXPECT_EQ(undo.undoStep().records[0].text.toString(), QString(n, u'b'));
}

// A large text is converted on a worker thread: until its result is taken,
// nothing is dropped and nothing else converted, and then the rule goes on
// where it stopped: the whole step it was in is made compact, even when its
// first text alone brought the history within its budget.
TEST(UndoStackBudget, ConversionOnAWorkerEndsAsTheRuleSays)
{
    const qsizetype n = 100 * 1024;
    UndoStack undo;
    undo.setBudget(4 * n);
    undo.beginGroup();
    undo.addRemoval(0, QString(n, u'a'), Merge::None, 0, 0);
    undo.addInsertion(0, 1, Merge::None, 0, 0);
    undo.addRemoval(5, QString(n, u'b'), Merge::None, 0, 0);
    undo.endGroup();
    undo.addRemoval(0, QString(n, u'c'), Merge::None, 0, 0); // 6n bytes: over
    EXPECT_TRUE(undo.compacting());
    EXPECT_EQ(undo.stepCount(), 2);
    EXPECT_EQ(undo.bytes(), 6 * n) << "counted wide until the result is taken";
    undo.finishCompacting();
    EXPECT_FALSE(undo.compacting());
    EXPECT_EQ(undo.stepCount(), 2);
    EXPECT_EQ(undo.bytes(), 4 * n) << "both texts of the oldest step compact, the newest not needed";
    EXPECT_FALSE(undo.undoStep().records[0].text.isCompact());
    const UndoStack::Step &oldest = undo.undoStep();
    EXPECT_TRUE(oldest.records[0].text.isCompact());
    EXPECT_TRUE(oldest.records[2].text.isCompact());
    EXPECT_EQ(oldest.records[2].text.toString(), QString(n, u'b'));
}

// Whether a large text is Latin-1 at all is found on the worker, but for
// its start: a text that shows another character early is passed over at
// once, one that shows it late once the worker is done. Either way the rule
// drops the oldest step, as it would have at once.
TEST(UndoStackBudget, LargeTextsBeyondLatin1AreCheckedOnAWorker)
{
    const qsizetype n = 100 * 1024;
    for (const bool late : {false, true}) {
        const QString text = late ? QString(n - 1, u'a') + QChar(u'\u4E2D') : wide(n);
        UndoStack undo;
        undo.setBudget(3 * n + n / 2);
        undo.addRemoval(0, QString(text), Merge::None, 0, 0);
        undo.addRemoval(0, QString(text + u'b'), Merge::None, 0, 0); // 4n: over
        EXPECT_EQ(undo.compacting(), late);
        EXPECT_EQ(undo.stepCount(), late ? 2 : 1) << "dropped once the check is done";
        undo.finishCompacting();
        EXPECT_EQ(undo.stepCount(), 1);
        EXPECT_EQ(undo.bytes(), 2 * (n + 1));
        const UndoStack::Step &kept = undo.undoStep();
        EXPECT_FALSE(kept.records[0].text.isCompact());
        EXPECT_EQ(kept.records[0].text.toString(), text + u'b');
    }
}

// Undoing the step whose text is being converted waits for the conversion,
// so the text goes back whole; other steps undo at once, with what was
// merged into them meanwhile.
TEST(UndoStackBudget, UndoDuringAConversionGetsTheWholeText)
{
    const qsizetype n = 200 * 1024;
    UndoStack undo;
    undo.setBudget(3 * n);
    undo.addRemoval(0, QString(n, u'x'), Merge::None, 0, 0);
    undo.addRemoval(0, QString(n, u'y'), Merge::Delete, 0, 0); // 4n: over
    ASSERT_TRUE(undo.compacting());
    undo.addRemoval(0, QStringLiteral("z"), Merge::Delete, 0, 0); // appended to the newest text
    UndoStack::Step &newest = undo.undoStep();
    EXPECT_EQ(newest.records[0].text.take(), QString(n, u'y') + u'z');
    UndoStack::Step &oldest = undo.undoStep();
    QString back = oldest.records[0].text.take();
    EXPECT_EQ(back, QString(n, u'x'));
    EXPECT_FALSE(undo.compacting());
}

// What the editor gives the history for long work: it runs on a thread of
// its own while this one waits, as the window's input hold does.
void onAThread(const std::function<void()> &work)
{
    std::thread(work).join();
}

// The texts of the step to undo come back to UTF-16 beforehand, after the
// conversion of one of them still under way; the other steps are left alone
// and the rule of the budget comes out as without it.
TEST(UndoStackBudget, TextsOfTheNextStepExpandBeforehand)
{
    const qsizetype n = 200 * 1024;
    UndoStack expanded;
    UndoStack plain;
    for (UndoStack *undo : {&expanded, &plain}) {
        undo->setBudget(3 * n);
        for (char16_t c : {u'a', u'b', u'c'})
            undo->addRemoval(0, QString(n, c), Merge::None, 0, 0);
        undo->finishCompacting();
        ASSERT_EQ(undo->bytes(), 3 * n) << "all three in one byte a character";
    }
    expanded.expandNext(false, onAThread);
    EXPECT_EQ(expanded.bytes(), 4 * n) << "only the text to undo expands";
    UndoStack::Step &step = expanded.undoStep();
    EXPECT_FALSE(step.records[0].text.isCompact());
    EXPECT_EQ(step.records[0].text.take(), QString(n, u'c'));
    expanded.textsMoved(step);
    UndoStack::Step &same = plain.undoStep();
    EXPECT_EQ(same.records[0].text.take(), QString(n, u'c'));
    plain.textsMoved(same);
    EXPECT_EQ(expanded.bytes(), plain.bytes());
    EXPECT_EQ(expanded.stepCount(), plain.stepCount());

    UndoStack converting;
    converting.setBudget(3 * n);
    converting.addRemoval(0, QString(n, u'x'), Merge::None, 0, 0);
    converting.addRemoval(0, QString(n, u'y'), Merge::None, 0, 0); // x is being converted
    ASSERT_TRUE(converting.compacting());
    UndoStack::Step &newest = converting.undoStep();
    newest.records[0].text.take();
    converting.textsMoved(newest);
    converting.expandNext(false, onAThread);
    EXPECT_FALSE(converting.compacting()) << "the conversion of the text to undo ended first";
    UndoStack::Step &oldest = converting.undoStep();
    EXPECT_FALSE(oldest.records[0].text.isCompact());
    EXPECT_EQ(oldest.records[0].text.take(), QString(n, u'x'));
}

// Texts moved into the history by an undo count too; a step to redo and
// the newest step done are kept whatever the budget.
TEST(UndoStackBudget, UndoneTextsCountAndStepsToRedoStay)
{
    UndoStack undo;
    undo.addRemoval(0, wide(20), Merge::None, 0, 0);
    undo.addInsertion(0, 30, Merge::None, 0, 0);
    undo.setClean(true);
    EXPECT_EQ(undo.bytes(), 40);
    UndoStack::Step &inserted = undo.undoStep();
    inserted.records[0].text = HistoryText(wide(30)); // what the editor takes out
    undo.textsMoved(inserted);
    EXPECT_EQ(undo.bytes(), 100);
    undo.setBudget(50);
    EXPECT_EQ(undo.stepCount(), 2);
    EXPECT_TRUE(undo.canRedo());
    UndoStack::Step &redone = undo.redoStep();
    redone.records[0].text.take();
    undo.textsMoved(redone);
    EXPECT_TRUE(undo.isClean());
    // A new step pushes both older ones out; undoing it still reaches the
    // unmodified text.
    undo.addRemoval(0, wide(40), Merge::None, 0, 0);
    EXPECT_EQ(undo.stepCount(), 1);
    EXPECT_FALSE(undo.isClean());
    undo.undoStep();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(undo.isClean());
}

} // namespace
} // namespace halvex
