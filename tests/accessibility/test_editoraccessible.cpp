/*
 * Checks the editor as an assistive tool reaches it through QAccessible: its role, states and
 * children, and the text pieces around an offset in text that mixes narrow, wide and
 * surrogate-pair characters. It also checks selection and caret in both directions, edits made
 * through the interface and their undo, the update events that edits, caret and selection send,
 * and character rectangles on the screen. The fixture shows the editor, waits for accessibility to
 * become active and installs record as the update handler. A test captures events by pointing the
 * shared recording vector at its own vector, and TearDown clears that pointer again.
 */
#include "platform/editor/editoraccessible.h"
#include "platform/editor/editorwidget.h"

#include "tests/editor/editorwindow.h"
#include "tests/editor/qstringprinter.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <vector>

namespace halvex {
namespace {

// An event as a tool would get it.
struct Seen
{
    QAccessible::Event type;
    int position; // change position, caret, or selection start
    int end;      // selection end, else -1
    QString text; // inserted or removed text
    // Comparing all four fields lets EXPECT_EQ compare whole vectors of recorded events.
    bool operator==(const Seen &o) const
    {
        return type == o.type && position == o.position && end == o.end && text == o.text;
    }
};

// Found by googletest through argument lookup, so a failed comparison prints the event type in hex
// with its positions and text.
void PrintTo(const Seen &s, std::ostream *os)
{
    *os << "{event 0x" << std::hex << int(s.type) << std::dec << " at " << s.position << ", " << s.end << ", ";
    PrintTo(s.text, os);
    *os << "}";
}

// A global, because the update handler is a plain function pointer with no context; while it is
// null, record drops every event.
std::vector<Seen> *recording = nullptr;

void record(QAccessibleEvent *event)
{
    if (!recording)
        return;
    // Only the four text event kinds are kept. The cast is fixed by type(), and an event without a
    // selection end stores -1 there.
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        recording->push_back({e->type(), e->changePosition(), -1, e->textInserted()});
        break;
    }
    case QAccessible::TextRemoved: {
        auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        recording->push_back({e->type(), e->changePosition(), -1, e->textRemoved()});
        break;
    }
    case QAccessible::TextSelectionChanged: {
        auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
        recording->push_back({e->type(), e->selectionStart(), e->selectionEnd(), QString()});
        break;
    }
    case QAccessible::TextCaretMoved: {
        auto *e = static_cast<QAccessibleTextCursorEvent *>(event);
        recording->push_back({e->type(), e->cursorPosition(), -1, QString()});
        break;
    }
    default:
        break;
    }
}

// The editor as a tool finds it: through QAccessible, with the platform's
// accessibility switched on (the test runs on an accessibility bus of its
// own) and the events going to a recorder instead of the bus.
class EditorAccessibility : public ::testing::Test
{
protected:
    // Each ASSERT returns from SetUp early, so the interface pointers are set only when everything
    // before them succeeded.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showEditorWindow(window, editor, QSize(400, 200)));
        QElapsedTimer waited;
        waited.start();
        // QAccessible::isActive may turn true only some time after the window is shown, so it is
        // polled every 20 ms for at most 10 s.
        while (!QAccessible::isActive() && waited.elapsed() < 10000)
            QTest::qWait(20);
        ASSERT_TRUE(QAccessible::isActive()) << "no accessibility bus (run through atspi-session.sh)";
        QAccessible::installUpdateHandler(record);
        iface = QAccessible::queryAccessibleInterface(editor);
        ASSERT_NE(iface, nullptr);
        textIface = iface->textInterface();
        ASSERT_NE(textIface, nullptr);
    }

    void TearDown() override
    {
        // The pointer is cleared before the handler is removed, so no late event reaches a vector
        // that belonged to a finished test.
        recording = nullptr;
        QAccessible::installUpdateHandler(nullptr);
    }

    std::unique_ptr<QMainWindow> window;
    EditorWidget *editor = nullptr;
    QAccessibleInterface *iface = nullptr;
    QAccessibleTextInterface *textIface = nullptr;
};

TEST_F(EditorAccessibility, IsAnEditableMultiLineTextWithItsStates)
{
    // Focus is set only after the window is active, so that the focused state can show up in the
    // interface.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    editor->setFocus();
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    const QAccessible::State s = iface->state();
    EXPECT_TRUE(s.editable);
    EXPECT_TRUE(s.multiLine);
    EXPECT_TRUE(s.focusable);
    EXPECT_TRUE(s.focused);
    EXPECT_TRUE(s.selectableText);
    EXPECT_FALSE(s.readOnly);
    EXPECT_NE(iface->editableTextInterface(), nullptr);
    // No empty objects below it: only the scroll bar.
    ASSERT_EQ(iface->childCount(), 1);
    EXPECT_EQ(iface->child(0)->role(), QAccessible::ScrollBar);
    // The child found by index has to lead back to the same index.
    EXPECT_EQ(iface->indexOfChild(iface->child(0)), 0);
    editor->clearFocus();
    EXPECT_FALSE(iface->state().focused);
}

// Hello wörld. Two 中文 here.\n😀x end
//       6    11  13  17 19   25 26 28   33
const QString kText = QStringLiteral("Hello w\u00F6rld. Two \u4E2D\u6587 here.\n\U0001F600x end");

// A half-open range in UTF-16 units, so end - start is the length that check compares with
// kText.mid.
struct Range
{
    int start;
    int end;
};

// The three ranges textAtOffset, textBeforeOffset and textAfterOffset must give for one boundary
// kind at one offset.
struct BoundaryCase
{
    const char *name;
    QAccessible::TextBoundaryType boundary;
    int offset;
    Range at;
    Range before;
    Range after;
};

// Names the case in failure output instead of dumping its bytes.
void PrintTo(const BoundaryCase &c, std::ostream *os)
{
    *os << c.name;
}

class Boundaries : public EditorAccessibility, public ::testing::WithParamInterface<BoundaryCase>
{
};

TEST_P(Boundaries, AtBeforeAndAfter)
{
    const BoundaryCase &c = GetParam();
    editor->setText(kText);
    QCoreApplication::processEvents();
    // 33 UTF-16 units, so the emoji counts as two.
    ASSERT_EQ(textIface->characterCount(), 33);
    auto check = [&](const char *which, const QString &text, int start, int end, Range want) {
        EXPECT_EQ(start, want.start) << which;
        EXPECT_EQ(end, want.end) << which;
        EXPECT_EQ(text, kText.mid(want.start, want.end - want.start)) << which;
    };
    // Starting from -5 means a call that leaves start or end unset fails the check.
    int start = -5, end = -5;
    QString text = textIface->textAtOffset(c.offset, c.boundary, &start, &end);
    check("at", text, start, end, c.at);
    text = textIface->textBeforeOffset(c.offset, c.boundary, &start, &end);
    check("before", text, start, end, c.before);
    text = textIface->textAfterOffset(c.offset, c.boundary, &start, &end);
    check("after", text, start, end, c.after);
}

// The emoji cases show that an offset on either half of the pair (26 or 27) gives [26, 28). At
// offset 0, before is [0, 0), and at 33 both at and after are [33, 33). In word_with_umlaut,
// offset 8 lies in "wörld" [6, 11), and before it is the single space [5, 6), so spaces count as
// pieces of their own. A line ends after its line break, so offset 25 belongs to [0, 26).
INSTANTIATE_TEST_SUITE_P(
    EditorAccessibility, Boundaries,
    ::testing::Values(
        BoundaryCase{"char_ascii", QAccessible::CharBoundary, 1, {1, 2}, {0, 1}, {2, 3}},
        BoundaryCase{"char_cjk", QAccessible::CharBoundary, 17, {17, 18}, {16, 17}, {18, 19}},
        BoundaryCase{"char_emoji_pair", QAccessible::CharBoundary, 26, {26, 28}, {25, 26}, {28, 29}},
        BoundaryCase{"char_inside_the_pair", QAccessible::CharBoundary, 27, {26, 28}, {25, 26}, {28, 29}},
        BoundaryCase{"char_first", QAccessible::CharBoundary, 0, {0, 1}, {0, 0}, {1, 2}},
        BoundaryCase{"char_at_the_end", QAccessible::CharBoundary, 33, {33, 33}, {32, 33}, {33, 33}},
        BoundaryCase{"word_with_umlaut", QAccessible::WordBoundary, 8, {6, 11}, {5, 6}, {11, 12}},
        BoundaryCase{"word_at_its_start", QAccessible::WordBoundary, 13, {13, 16}, {12, 13}, {16, 17}},
        BoundaryCase{"word_last", QAccessible::WordBoundary, 31, {30, 33}, {29, 30}, {33, 33}},
        BoundaryCase{"sentence_first", QAccessible::SentenceBoundary, 2, {0, 13}, {0, 0}, {13, 26}},
        BoundaryCase{"sentence_with_cjk", QAccessible::SentenceBoundary, 18, {13, 26}, {0, 13}, {26, 33}},
        BoundaryCase{"line_first", QAccessible::LineBoundary, 8, {0, 26}, {0, 0}, {26, 33}},
        BoundaryCase{"line_on_the_break", QAccessible::LineBoundary, 25, {0, 26}, {0, 0}, {26, 33}},
        BoundaryCase{"line_second_from_the_pair", QAccessible::LineBoundary, 27, {26, 33}, {0, 26}, {33, 33}},
        BoundaryCase{"paragraph_second", QAccessible::ParagraphBoundary, 30, {26, 33}, {0, 26}, {33, 33}},
        BoundaryCase{"whole_text", QAccessible::NoBoundary, 5, {0, 33}, {0, 0}, {33, 33}}),
    [](const auto &info) { return std::string(info.param.name); });

// A line is what is shown as one row: a long line gives its wrapped rows.
TEST_F(EditorAccessibility, LinesAreTheWrappedRows)
{
    // With 40 columns, the text wraps into the rows [0, 40) and [40, 80), then [80, 84), which
    // holds "aaa\n". Offset 41 lies in the second row, and the row after it is the third.
    const int cols = editor->wrapColumns();
    editor->setText(QString(2 * cols + 3, QLatin1Char('a')) + QStringLiteral("\nb"));
    QCoreApplication::processEvents();
    int start = 0, end = 0;
    EXPECT_EQ(textIface->textAtOffset(cols + 1, QAccessible::LineBoundary, &start, &end), QString(cols, u'a'));
    EXPECT_EQ(start, cols);
    EXPECT_EQ(end, 2 * cols);
    EXPECT_EQ(textIface->textAfterOffset(cols + 1, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("aaa\n"));
    EXPECT_EQ(start, 2 * cols);
}

// A word, sentence or paragraph of a one-line text of megabytes is read
// within a window around the offset, not copied whole; a word near the end
// is still found whole.
TEST_F(EditorAccessibility, LongPiecesAreReadWithinTheWindow)
{
    // The 200000 'A's have no word, sentence or paragraph break, so any piece around n / 2 must be
    // cut to kSearchWindow on each side, give or take one.
    const int n = 200000;
    editor->setText(QString(n, QLatin1Char('A')) + QStringLiteral(" BC"));
    constexpr int w = EditorAccessible::kSearchWindow;
    for (QAccessible::TextBoundaryType b :
         {QAccessible::WordBoundary, QAccessible::SentenceBoundary, QAccessible::ParagraphBoundary}) {
        int start = 0, end = 0;
        const QString text = textIface->textAtOffset(n / 2, b, &start, &end);
        EXPECT_LE(start, n / 2) << b;
        EXPECT_GT(end, n / 2) << b;
        EXPECT_GE(start, n / 2 - w - 1) << b;
        EXPECT_LE(end, n / 2 + w + 1) << b;
        EXPECT_EQ(text.size(), end - start) << b;
    }
    int start = 0, end = 0;
    // The space stands at n, so n + 2 is the 'C' of "BC" [n + 1, n + 3).
    EXPECT_EQ(textIface->textAtOffset(n + 2, QAccessible::WordBoundary, &start, &end), QStringLiteral("BC"));
    EXPECT_EQ(start, n + 1);
}

TEST_F(EditorAccessibility, CaretAndSelectionBothWays)
{
    editor->setText(kText);
    // The selection is reported as [2, 5), with the caret at the second argument.
    editor->setSelection(2, 5);
    EXPECT_EQ(textIface->selectionCount(), 1);
    int start = 0, end = 0;
    textIface->selection(0, &start, &end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(textIface->cursorPosition(), 5);
    // With the arguments reversed, the selection is still reported in order as [7, 9), while the
    // caret follows the second argument to 7.
    editor->setSelection(9, 7);
    textIface->selection(0, &start, &end);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 9);
    EXPECT_EQ(textIface->cursorPosition(), 7);

    // 26 to 28 is the whole surrogate pair of the emoji.
    textIface->setSelection(0, 26, 28);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("\U0001F600"));
    textIface->removeSelection(0);
    EXPECT_FALSE(editor->hasSelection());
    EXPECT_EQ(textIface->selectionCount(), 0);
    textIface->addSelection(0, 5);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("Hello"));
    textIface->setCursorPosition(17);
    EXPECT_EQ(editor->caretPosition(), 17);
    EXPECT_FALSE(editor->hasSelection());
    // An offset past the end puts the caret at the end, 33.
    textIface->setCursorPosition(1000);
    EXPECT_EQ(editor->caretPosition(), 33);
    EXPECT_EQ(textIface->text(6, 11), QStringLiteral("w\u00F6rld"));
    // An end of -1 reads to the end of the text, and a start after the end gives empty text.
    EXPECT_EQ(textIface->text(30, -1), QStringLiteral("end"));
    EXPECT_EQ(textIface->text(5, 2), QString());
}

// Insert, delete and replace each undo in one step, and a CR LF inserted
// becomes the editor's one line break.
TEST_F(EditorAccessibility, EditsThroughTheInterfaceUndoInOneStepEach)
{
    QAccessibleEditableTextInterface *edit = iface->editableTextInterface();
    ASSERT_NE(edit, nullptr);
    editor->setText(QStringLiteral("one two"));
    editor->setCaretPosition(1);
    // insertText places its text at 3 whatever the caret, and the CR LF arrives as a single "\n".
    edit->insertText(3, QStringLiteral(" and\r\na"));
    EXPECT_EQ(editor->text(), QStringLiteral("one and\na two"));
    edit->replaceText(0, 3, QStringLiteral("\u4E2D"));
    EXPECT_EQ(editor->text(), QStringLiteral("\u4E2D and\na two"));
    // This removes [1, 5), the " and" after the CJK character.
    edit->deleteText(1, 5);
    EXPECT_EQ(editor->text(), QStringLiteral("\u4E2D\na two"));
    // An offset of -1 appends at the end of the text.
    edit->insertText(-1, QStringLiteral("!"));
    EXPECT_EQ(editor->text(), QStringLiteral("\u4E2D\na two!"));
    const std::vector<QString> back = {QStringLiteral("\u4E2D\na two"), QStringLiteral("\u4E2D and\na two"),
                                       QStringLiteral("one and\na two"), QStringLiteral("one two")};
    // Four undos walk back through the four edits, one edit each.
    for (const QString &expected : back) {
        editor->undo();
        EXPECT_EQ(editor->text(), expected);
    }
}

TEST_F(EditorAccessibility, EventsFollowEditsCaretAndSelection)
{
    std::vector<Seen> seen;
    // record appends here until TearDown clears the pointer, and take hands over what has been
    // recorded so far and empties it.
    recording = &seen;
    const auto take = [&]() {
        std::vector<Seen> out;
        out.swap(seen);
        return out;
    };
    editor->insertText(u"abc");
    EXPECT_EQ(take(), (std::vector<Seen>{{QAccessible::TextInserted, 0, -1, QStringLiteral("abc")},
                                         {QAccessible::TextCaretMoved, 3, -1, QString()}}));
    editor->setSelection(1, 2);
    // The caret first moves to the selection start 1, and after the selection [1, 2) it lands on
    // the second argument, 2.
    EXPECT_EQ(take(), (std::vector<Seen>{{QAccessible::TextCaretMoved, 1, -1, QString()},
                                         {QAccessible::TextSelectionChanged, 1, 2, QString()},
                                         {QAccessible::TextCaretMoved, 2, -1, QString()}}));
    QTest::keyClick(editor, Qt::Key_Backspace);
    // Backspace removes the selected "b", the selection collapses to [1, 1), and the caret stays
    // at 1.
    EXPECT_EQ(take(), (std::vector<Seen>{{QAccessible::TextRemoved, 1, -1, QStringLiteral("b")},
                                         {QAccessible::TextSelectionChanged, 1, 1, QString()},
                                         {QAccessible::TextCaretMoved, 1, -1, QString()}}));
    QTest::keyClick(editor, Qt::Key_X, Qt::NoModifier);
    EXPECT_EQ(take(), (std::vector<Seen>{{QAccessible::TextInserted, 1, -1, QStringLiteral("x")},
                                         {QAccessible::TextCaretMoved, 2, -1, QString()}}));
    editor->setText(QStringLiteral("new"));
    // Setting the whole text is reported as removing all of "axc" and inserting "new" at 0, with
    // the caret going to 0.
    EXPECT_EQ(take(), (std::vector<Seen>{{QAccessible::TextRemoved, 0, -1, QStringLiteral("axc")},
                                         {QAccessible::TextInserted, 0, -1, QStringLiteral("new")},
                                         {QAccessible::TextCaretMoved, 0, -1, QString()}}));
    editor->undo();
    const std::vector<Seen> undone = take();
    ASSERT_FALSE(undone.empty());
    EXPECT_EQ(undone.front(), (Seen{QAccessible::TextRemoved, 0, -1, QStringLiteral("new")}));
    // A signal without a change of caret or selection reports nothing.
    editor->setCaretPosition(editor->caretPosition());
    EXPECT_TRUE(take().empty());
}

// Rectangles are on the screen, a point inside one leads back to its
// character, and scrolling to a substring far below shows it.
TEST_F(EditorAccessibility, GeometryOnTheScreen)
{
    QString text = kText;
    // The 300 extra rows push most of the text below the viewport.
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("\nrow %1").arg(i);
    editor->setText(text);
    QCoreApplication::processEvents();
    // The interface reports the editor's viewport rectangles shifted by the viewport's screen
    // origin.
    const QPoint origin = editor->viewport()->mapToGlobal(QPoint(0, 0));
    // The offsets include the umlaut, both CJK characters, the line break, the emoji and the 'x'
    // right after its pair.
    for (int offset : {0, 8, 17, 18, 25, 26, 28}) {
        const QRect r = textIface->characterRect(offset);
        ASSERT_FALSE(r.isEmpty()) << offset;
        EXPECT_EQ(r, editor->characterRect(offset).translated(origin)) << offset;
        EXPECT_EQ(textIface->offsetAtPoint(r.center()), offset) << offset;
    }
    EXPECT_GT(textIface->characterRect(17).width(), textIface->characterRect(16).width()) << "a wide character";
    // A point left of the viewport lies on no character and gives -1.
    EXPECT_EQ(textIface->offsetAtPoint(origin + QPoint(-5, 5)), -1);

    const int far = int(text.indexOf(QStringLiteral("row 250")));
    // Row 250 lies below the shown rows, so it has no rectangle until it is scrolled into view.
    EXPECT_TRUE(textIface->characterRect(far).isEmpty());
    textIface->scrollToSubstring(far, far + 7);
    const QRect shown = textIface->characterRect(far);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(textIface->offsetAtPoint(shown.center()), far);
    EXPECT_EQ(textIface->cursorPosition(), 0) << "the caret stays";
}

} // namespace
} // namespace halvex
