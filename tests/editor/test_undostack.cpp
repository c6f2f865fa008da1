#include "platform/editor/undostack.h"

#include "qstringprinter.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(step.records[0].text, QStringLiteral("abc"));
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
    EXPECT_EQ(undo.undoStep().records[0].text, QStringLiteral("xy"));
    const UndoStack::Step &back = undo.undoStep();
    EXPECT_EQ(back.records[0].text, QStringLiteral("cd"));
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

} // namespace
} // namespace halvex
