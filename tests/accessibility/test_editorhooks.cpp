#include "platform/editor/editorwidget.h"

#include "tests/editor/editorwindow.h"
#include "tests/editor/qstringprinter.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace halvex {
namespace {

// A shown editor in a window of its own, in the font the window uses.
class EditorHooks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showEditorWindow(window, editor, QSize(400, 200)));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QMainWindow> window;
    EditorWidget *editor = nullptr;
};

struct EditStep
{
    const char *name;
    std::function<void(EditorWidget *)> edit;
};

// Replaying every reported change on a copy of the text must give the
// editor's text after each kind of edit, undo and redo included: a change
// that is not reported, or reported with the wrong place or size, shows.
TEST_F(EditorHooks, ReportedChangesRebuildTheText)
{
    QString mirror;
    bool removedMatched = true;
    QObject::connect(editor, &EditorWidget::contentsChanged, editor,
                     [&](qsizetype position, QStringView removed, qsizetype added) {
                         removedMatched = removedMatched && mirror.mid(position, removed.size()) == removed;
                         mirror.remove(position, removed.size());
                         mirror.insert(position, editor->textRange(position, added));
                     });
    const std::vector<EditStep> steps = {
        {"insert-into-empty", [](EditorWidget *e) { e->insertText(u"ab\ncd\U0001F600ef"); }},
        {"replace-a-selection", [](EditorWidget *e) { e->setSelection(1, 4), e->insertText(u"XY"); }},
        {"delete-a-selection", [](EditorWidget *e) { e->setSelection(0, 2), e->deleteSelection(); }},
        {"undo", [](EditorWidget *e) { e->undo(); }},
        {"undo-again", [](EditorWidget *e) { e->undo(); }},
        {"redo", [](EditorWidget *e) { e->redo(); }},
        {"backspace-a-pair", [](EditorWidget *e) {
             e->setCaretPosition(e->length() - 2);
             QTest::keyClick(e, Qt::Key_Backspace);
         }},
        {"set-the-whole-text", [](EditorWidget *e) { e->setText(QStringLiteral("new\r\ntext")); }},
        {"undo-the-whole-text", [](EditorWidget *e) { e->undo(); }},
        {"group", [](EditorWidget *e) {
             e->beginUndoGroup();
             e->setCaretPosition(0);
             e->insertText(u"1");
             e->insertText(u"2");
             e->endUndoGroup();
             e->undo();
         }},
        {"clear", [](EditorWidget *e) { e->clear(); }},
        {"undo-the-clear", [](EditorWidget *e) { e->undo(); }},
    };
    for (const EditStep &step : steps) {
        step.edit(editor);
        EXPECT_EQ(mirror, editor->text()) << step.name;
        EXPECT_TRUE(removedMatched) << step.name;
    }
}

// Rows cover the text without a gap, each row's characters lie on one
// screen row left to right, and the point in the middle of a character's
// cells leads back to it; wide characters take two cells.
TEST_F(EditorHooks, CharacterRectsRowsAndPointsAgree)
{
    const int cols = editor->wrapColumns();
    ASSERT_GT(cols, 8);
    const QString text = QString(cols - 3, QLatin1Char('a')) + QStringLiteral("\u4E2D\u6587x\U0001F600y\n\nend");
    editor->setText(text);
    QCoreApplication::processEvents();
    const QRect narrow = editor->characterRect(0);
    ASSERT_FALSE(narrow.isEmpty());
    const QRect wide = editor->characterRect(cols - 3);
    EXPECT_EQ(wide.width(), editor->characterRect(cols - 3 + 1).width());
    EXPECT_GE(wide.width(), 2 * narrow.width() - 1) << "a CJK character takes two cells";

    qsizetype pos = 0;
    int rows = 0;
    while (pos < text.size()) {
        const auto [start, end] = editor->rowAt(pos);
        ASSERT_EQ(start, pos) << "row " << rows;
        ASSERT_GT(end, start) << "row " << rows;
        int lastX = -1;
        for (qsizetype p = start; p < end; ++p) {
            if (QChar::isLowSurrogate(text[p].unicode()))
                continue;
            const QRect r = editor->characterRect(p);
            ASSERT_FALSE(r.isEmpty()) << p;
            EXPECT_EQ(r.top(), editor->characterRect(start).top()) << p;
            EXPECT_GT(r.left(), lastX) << p;
            lastX = r.left();
            EXPECT_EQ(editor->positionAt(QPoint(r.left() + 1, r.center().y())), p) << p;
            EXPECT_EQ(editor->positionAt(QPoint(r.right() - 1, r.center().y())), p) << p;
        }
        pos = end;
        ++rows;
    }
    EXPECT_EQ(rows, 4);
}

// A character far below the shown rows has no rectangle until it is
// scrolled into view, and scrolling leaves the caret where it was.
TEST_F(EditorHooks, EnsureVisibleScrollsWithoutMovingTheCaret)
{
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    editor->setText(text);
    editor->setCaretPosition(3);
    QCoreApplication::processEvents();
    const qsizetype far = text.indexOf(QStringLiteral("line 400"));
    EXPECT_TRUE(editor->characterRect(far).isEmpty());
    editor->ensureVisible(far);
    const QRect shown = editor->characterRect(far);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(editor->viewport()->rect().contains(shown));
    EXPECT_EQ(editor->positionAt(shown.center()), far);
    EXPECT_EQ(editor->caretPosition(), 3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor->characterRect(far).isEmpty()) << "scrolled back after the next event";
    EXPECT_TRUE(editor->characterRect(3).isEmpty());
}

} // namespace
} // namespace halvex
