/*
 * Drives the editor widget through keys, mouse, drag and drop, the clipboard and its own API, and
 * checks the text, the selection, the scroll position, the undo history and painted pixels. Most
 * tests use EditorFixture, which shows an editor in a window of its own and sends key strokes to
 * that window, so window shortcuts see them first. Parameterised tables (KeyTable, KeySameAs,
 * LargeCopy, LargeWholeCopy) reuse the fixture row by row. Tests of large texts install a step or
 * work runner on the editor to see work split into pieces, with the event loop turning between
 * them. Clipboard tests start this same binary again as a second X client, in the --clipboard-read
 * and --clipboard-serve modes that its main handles before GoogleTest starts.
 */
#include "platform/editor/editorwidget.h"
#include "platform/editor/cellwidth.h"
#include "platform/editor/textmodel.h"
#include "platform/editor/wraplayout.h"

#include "core/qt/text.h"

#include "editorwindow.h"
#include "qstringprinter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QDragMoveEvent>
#include <QDropEvent>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace halvex {
namespace {

// One key to send as a press and then a release: the Qt key code, its modifiers and the text the
// key event carries.
struct Stroke
{
    Qt::Key key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    // Empty for keys that type nothing; typed() puts the character here, so the event inserts it.
    QString text;
};

// Makes one stroke per UTF-16 unit of s. The key code is the upper-cased character, which matches
// Qt's letter keys, and the text is the character itself: 'a' gives Key_A with text "a". Modifiers
// stay empty, so a capital comes only from the text.
std::vector<Stroke> typed(const QString &s)
{
    std::vector<Stroke> out;
    for (QChar c : s)
        out.push_back({Qt::Key(QChar(c).toUpper().unicode()), Qt::NoModifier, QString(c)});
    return out;
}

// Joins stroke lists, so a case can read typed("ab") + key(Qt::Key_Z, Qt::ControlModifier). The
// left list is taken by value and appended to.
std::vector<Stroke> operator+(std::vector<Stroke> a, const std::vector<Stroke> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives `times` copies of one stroke with no text, for arrows, Backspace and shortcuts:
// key(Qt::Key_Left, Qt::ShiftModifier, 2) is two Shift+Left strokes. A `times` of 0 gives an empty
// list.
std::vector<Stroke> key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, int times = 1)
{
    return std::vector<Stroke>(size_t(times), Stroke{k, mods, QString()});
}

// A shown, focused editor in a top-level window, fed through the window
// system like real keys, so shortcut handling takes part.
class EditorFixture : public ::testing::Test
{
protected:
    // The editor is shown in a 500 by 300 window; the 20 ms wait turns the event loop so the show,
    // the focus and the first layout are handled before a test sends keys.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showEditorWindow(window, editor, QSize(500, 300)));
        QTest::qWait(20);
    }

    // Each stroke goes to the window's QWindow rather than to the editor widget, so Qt's shortcut
    // handling sees it first, as it would see a key from the window system. The press and the
    // release go together, with no wait between strokes.
    void press(const std::vector<Stroke> &strokes)
    {
        for (const Stroke &s : strokes) {
            QWindow *w = window->windowHandle();
            QTest::sendKeyEvent(QTest::Press, w, s.key, s.text, s.mods);
            QTest::sendKeyEvent(QTest::Release, w, s.key, s.text, s.mods);
        }
    }

    // The middle of the cell at `column` in visual row `row` of the viewport.
    QPoint cellPoint(int row, int column) const
    {
        const QFontMetricsF fm(editor->font());
        // The cell width is averaged over 100 'M's, so a fractional advance adds up as it does
        // across a row. With a 7.8 px cell and a 15 px row, row 1 column 3 gives x = int(2 + 23.4
        // + 1.95) = 27 and y = 2 + 15 + 7 = 24.
        const double cell = fm.horizontalAdvance(QString(100, QLatin1Char('M'))) / 100.0;
        const int height = int(std::ceil(fm.lineSpacing()));
        // The 2 px is the margin these tests take around the text. The point lies a quarter of a
        // cell into the column, and half a row down; the mouse tests expect a click there to put
        // the caret before that column's character.
        return QPoint(int(2 + column * cell + cell * 0.25), 2 + row * height + height / 2);
    }

    // Owns the window, and through Qt parenting the editor; editor is a plain pointer into it,
    // which a LargeCopy row resets and nulls.
    std::unique_ptr<QMainWindow> window;
    EditorWidget *editor = nullptr;
};

// One row of the key table: the starting text and selection, the keys pressed, and the text and
// selection expected after them. Positions are UTF-16 offsets; anchor is the fixed end and caret
// the moving one.
struct KeyCase
{
    const char *name;
    QString text;
    qsizetype anchor;
    qsizetype caret;
    std::vector<Stroke> strokes;
    QString expected;
    qsizetype expectedAnchor;
    qsizetype expectedCaret;
};

// Lets a failure name the row instead of printing the struct's bytes.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeyTable : public EditorFixture, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(KeyTable, TextAndSelection)
{
    const KeyCase &c = GetParam();
    editor->setText(c.text);
    editor->setSelection(c.anchor, c.caret);
    // Runs the work queued by setText and setSelection before the check below, so a caret moved by
    // the setup itself is reported as such and not blamed on the keys.
    QCoreApplication::processEvents();
    ASSERT_EQ(editor->caretPosition(), c.caret) << "moved before the keys";
    press(c.strokes);
    EXPECT_EQ(editor->text(), c.expected);
    EXPECT_EQ(editor->anchorPosition(), c.expectedAnchor);
    EXPECT_EQ(editor->caretPosition(), c.expectedCaret);
}

// Four UTF-16 units: 'a' at 0, the pair at 1 and 2, and 'b' at 3. Offsets 1 and 3 lie on either
// side of the pair, so each pair case expects a step of 2 and never a stop at 2.
const QString kPair = QStringLiteral("a\U0001F600b"); // a, surrogate pair, b

// Each row runs through TextAndSelection and is named by its name field. Worked examples:
// down_keeps_the_column starts at 3 in "abcd", crosses the one-character line "x", and lands at 7
// + 3 = 10. right_keeps_combining_mark steps from 0 over 'e' and U+0301 together to 2. The undo
// rows expect typing to be undone a word at a time: "ab cd" and one Ctrl+Z leave "ab ". The
// paste-over-selection row copies "def", selects all, pastes, and expects one undo to bring back
// the old text with 0..7 selected.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(
        KeyCase{"typing_into_empty", "", 0, 0, typed("ab c"), "ab c", 4, 4},
        KeyCase{"typing_replaces_selection", "hello", 1, 4, typed("X"), "hXo", 2, 2},
        KeyCase{"backspace_removes_a_whole_pair", kPair, 3, 3, key(Qt::Key_Backspace), "ab", 1, 1},
        KeyCase{"delete_removes_a_whole_pair", kPair, 1, 1, key(Qt::Key_Delete), "ab", 1, 1},
        KeyCase{"left_steps_over_a_pair", kPair, 3, 3, key(Qt::Key_Left), kPair, 1, 1},
        KeyCase{"right_steps_over_a_pair", kPair, 1, 1, key(Qt::Key_Right), kPair, 3, 3},
        KeyCase{"right_keeps_combining_mark", "e\u0301x", 0, 0, key(Qt::Key_Right), "e\u0301x", 2, 2},
        KeyCase{"shift_right_selects", "hello", 0, 0, key(Qt::Key_Right, Qt::ShiftModifier, 2), "hello", 0, 2},
        KeyCase{"left_collapses_selection_to_start", "hello", 1, 3, key(Qt::Key_Left), "hello", 1, 1},
        KeyCase{"ctrl_right_goes_to_next_word", "foo bar baz", 0, 0, key(Qt::Key_Right, Qt::ControlModifier, 2),
                "foo bar baz", 8, 8},
        KeyCase{"ctrl_left_goes_to_word_start", "foo bar baz", 11, 11, key(Qt::Key_Left, Qt::ControlModifier),
                "foo bar baz", 8, 8},
        KeyCase{"ctrl_shift_left_selects_word", "foo bar", 7, 7,
                key(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier), "foo bar", 7, 4},
        KeyCase{"ctrl_backspace_deletes_word", "foo bar", 7, 7, key(Qt::Key_Backspace, Qt::ControlModifier), "foo ",
                4, 4},
        KeyCase{"ctrl_delete_deletes_word_and_space", "foo bar", 0, 0, key(Qt::Key_Delete, Qt::ControlModifier),
                "bar", 0, 0},
        KeyCase{"enter_inserts_a_break", "ab", 1, 1, key(Qt::Key_Return), "a\nb", 2, 2},
        KeyCase{"tab_inserts_a_tab", "ab", 1, 1, key(Qt::Key_Tab), "a\tb", 2, 2},
        KeyCase{"home_and_end_of_line", "abc\ndef", 5, 5, key(Qt::Key_Home) + key(Qt::Key_End), "abc\ndef", 7, 7},
        KeyCase{"home_goes_to_line_start", "abc\ndef", 6, 6, key(Qt::Key_Home), "abc\ndef", 4, 4},
        KeyCase{"ctrl_shift_home_selects_to_start", "abc\ndef", 5, 5,
                key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier), "abc\ndef", 5, 0},
        KeyCase{"ctrl_end_goes_to_end", "abc\ndef", 1, 1, key(Qt::Key_End, Qt::ControlModifier), "abc\ndef", 7, 7},
        KeyCase{"down_keeps_the_column", "abcd\nx\nabcd", 3, 3, key(Qt::Key_Down, Qt::NoModifier, 2), "abcd\nx\nabcd",
                10, 10},
        KeyCase{"up_from_first_line_goes_to_start", "abc", 2, 2, key(Qt::Key_Up), "abc", 0, 0},
        KeyCase{"shift_end_then_backspace", "abc def", 4, 4, key(Qt::Key_End, Qt::ShiftModifier) + key(Qt::Key_Backspace),
                "abc ", 4, 4},
        KeyCase{"undo_takes_back_the_last_word", "", 0, 0, typed("ab cd") + key(Qt::Key_Z, Qt::ControlModifier), "ab ",
                3, 3},
        KeyCase{"redo_with_ctrl_shift_z", "", 0, 0,
                typed("ab cd") + key(Qt::Key_Z, Qt::ControlModifier)
                    + key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier),
                "ab cd", 5, 5},
        KeyCase{"redo_with_ctrl_y", "", 0, 0,
                typed("ab") + key(Qt::Key_Z, Qt::ControlModifier) + key(Qt::Key_Y, Qt::ControlModifier), "ab", 2, 2},
        // What replaces a selection comes back with the selection in one undo.
        KeyCase{"undo_of_typing_over_a_selection_is_one_step", "", 0, 0,
                typed("hello") + key(Qt::Key_A, Qt::ControlModifier) + typed("w") + key(Qt::Key_Z, Qt::ControlModifier),
                "hello", 0, 5},
        KeyCase{"redo_of_typing_over_a_selection_is_one_step", "", 0, 0,
                typed("hello") + key(Qt::Key_A, Qt::ControlModifier) + typed("w") + key(Qt::Key_Z, Qt::ControlModifier)
                    + key(Qt::Key_Y, Qt::ControlModifier),
                "w", 1, 1},
        KeyCase{"undo_of_typing_over_part_keeps_the_earlier_words", "", 0, 0,
                typed("ab cd") + key(Qt::Key_Left, Qt::ShiftModifier, 2) + typed("x")
                    + key(Qt::Key_Z, Qt::ControlModifier),
                "ab cd", 5, 3},
        KeyCase{"undo_of_a_paste_over_a_selection_is_one_step", "abc def", 4, 7,
                key(Qt::Key_C, Qt::ControlModifier) + key(Qt::Key_A, Qt::ControlModifier)
                    + key(Qt::Key_V, Qt::ControlModifier) + key(Qt::Key_Z, Qt::ControlModifier),
                "abc def", 0, 7},
        KeyCase{"undo_backspaces_in_one_step", "abcd", 4, 4,
                key(Qt::Key_Backspace, Qt::NoModifier, 3) + key(Qt::Key_Z, Qt::ControlModifier), "abcd", 4, 4},
        // Shift does not change what Backspace and Ctrl+Backspace, Ctrl+Delete,
        // Return and Tab do.
        KeyCase{"shift_backspace_deletes_back", "abc", 3, 3, key(Qt::Key_Backspace, Qt::ShiftModifier), "ab", 2, 2},
        KeyCase{"ctrl_shift_backspace_deletes_word", "foo bar", 7, 7,
                key(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier), "foo ", 4, 4},
        KeyCase{"ctrl_shift_delete_deletes_word", "foo bar", 0, 0,
                key(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier), "bar", 0, 0},
        KeyCase{"ctrl_backspace_deletes_the_selection", "foo bar", 5, 6, key(Qt::Key_Backspace, Qt::ControlModifier),
                "foo br", 5, 5},
        KeyCase{"shift_return_inserts_a_break", "ab", 1, 1, key(Qt::Key_Return, Qt::ShiftModifier), "a\nb", 2, 2},
        KeyCase{"keypad_enter_inserts_a_break", "ab", 1, 1, key(Qt::Key_Enter, Qt::KeypadModifier), "a\nb", 2, 2},
        KeyCase{"ctrl_return_is_not_typed", "ab", 1, 1, key(Qt::Key_Return, Qt::ControlModifier), "ab", 1, 1},
        KeyCase{"shift_tab_inserts_a_tab", "ab", 1, 1, key(Qt::Key_Tab, Qt::ShiftModifier), "a\tb", 2, 2},
        KeyCase{"ctrl_tab_inserts_a_tab", "ab", 1, 1, key(Qt::Key_Tab, Qt::ControlModifier), "a\tb", 2, 2},
        // The clipboard keys of the Insert and Delete keys.
        KeyCase{"shift_delete_cuts_and_shift_insert_pastes", "abc", 0, 2,
                key(Qt::Key_Delete, Qt::ShiftModifier) + key(Qt::Key_End) + key(Qt::Key_Insert, Qt::ShiftModifier),
                "cab", 3, 3},
        KeyCase{"ctrl_insert_copies", "abc", 0, 2,
                key(Qt::Key_Insert, Qt::ControlModifier) + key(Qt::Key_End) + key(Qt::Key_Insert, Qt::ShiftModifier),
                "abcab", 5, 5},
        KeyCase{"insert_alone_does_nothing", "abc", 1, 1, key(Qt::Key_Insert), "abc", 1, 1},
        KeyCase{"alt_left_is_not_the_editors", "abc", 2, 2, key(Qt::Key_Left, Qt::AltModifier), "abc", 2, 2}),
    [](const auto &info) { return std::string(info.param.name); });

using EditorWidgetTest = EditorFixture;

// Combinations that act as another one does, on a text taller than the
// window scrolled into its middle: the same text, selection and scroll
// position after either, and not the ones before.
struct SameAsCase
{
    const char *name;
    // The combination being tested.
    std::vector<Stroke> strokes;
    // The keys it must act like; from() runs each list on the same freshly set start.
    std::vector<Stroke> reference;
};

void PrintTo(const SameAsCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeySameAs : public EditorFixture, public ::testing::WithParamInterface<SameAsCase>
{
public:
    // What the two runs are compared on: both ends of the selection and the vertical scroll bar's
    // value, which is the top row shown.
    struct State
    {
        qsizetype anchor;
        qsizetype caret;
        int top;
        // Needed by EXPECT_EQ; all three fields must match.
        bool operator==(const State &o) const { return anchor == o.anchor && caret == o.caret && top == o.top; }
    };

protected:
    // Line n starts at 8 * n.
    State from(const std::vector<Stroke> &strokes)
    {
        QString text;
        for (int i = 0; i < 100; ++i)
            text += QStringLiteral("line %1\n").arg(i, 2, 10, QLatin1Char('0'));
        editor->setText(text);
        editor->setCaretPosition(8 * 45 + 3);
        // The work queued by setText and the caret move runs before the scroll bar is set, so both
        // runs start from the same row 40.
        QCoreApplication::processEvents();
        editor->verticalScrollBar()->setValue(40);
        QCoreApplication::processEvents();
        const State before = now();
        press(strokes);
        QCoreApplication::processEvents();
        const State after = now();
        // Guards against a pair that does nothing: two no-ops would compare equal and pass.
        EXPECT_FALSE(after == before) << "nothing changed";
        // None of these combinations may edit, so the length stays 800.
        EXPECT_EQ(editor->length(), text.size());
        return after;
    }
    State now() const
    {
        return {editor->anchorPosition(), editor->caretPosition(), editor->verticalScrollBar()->value()};
    }
};

// Prints a State readably in a failure of EXPECT_EQ.
void PrintTo(const KeySameAs::State &s, std::ostream *os)
{
    *os << "anchor " << s.anchor << ", caret " << s.caret << ", top row " << s.top;
}

TEST_P(KeySameAs, TextSelectionAndScroll)
{
    const SameAsCase &c = GetParam();
    // The reference runs first; from() sets the text, caret and scroll again, so the second run
    // starts from the same state.
    const State expected = from(c.reference);
    EXPECT_EQ(from(c.strokes), expected);
}

// Ctrl with PageUp or PageDown, with or without Shift, must match the page keys without Ctrl, and
// Ctrl+Shift+Up or Down must match Ctrl+Up or Down.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeySameAs,
    ::testing::Values(
        SameAsCase{"ctrl_page_down_pages", key(Qt::Key_PageDown, Qt::ControlModifier), key(Qt::Key_PageDown)},
        SameAsCase{"ctrl_page_up_pages", key(Qt::Key_PageUp, Qt::ControlModifier), key(Qt::Key_PageUp)},
        SameAsCase{"ctrl_shift_page_down_selects_a_page", key(Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier),
                   key(Qt::Key_PageDown, Qt::ShiftModifier)},
        SameAsCase{"ctrl_shift_page_up_selects_a_page", key(Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier),
                   key(Qt::Key_PageUp, Qt::ShiftModifier)},
        SameAsCase{"ctrl_shift_up_scrolls", key(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier),
                   key(Qt::Key_Up, Qt::ControlModifier)},
        SameAsCase{"ctrl_shift_down_scrolls", key(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier),
                   key(Qt::Key_Down, Qt::ControlModifier)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorWidgetTest, WrappedRowsMoveTheCaretByVisualRows)
{
    // wrapColumns is the number of cells a visual row holds at this width; more than 10 keeps the
    // offsets below in distinct rows.
    const int cols = editor->wrapColumns();
    ASSERT_GT(cols, 10);
    // Three full rows plus 5: with 40 columns, rows start at 0, 40, 80 and 120, and the text ends
    // at 125.
    editor->setText(QString(3 * cols + 5, QLatin1Char('A')));
    press(key(Qt::Key_End));
    EXPECT_EQ(editor->caretPosition(), cols); // the first row's end, shown on that row
    press(key(Qt::Key_Home));
    EXPECT_EQ(editor->caretPosition(), 0);
    // Column 3, then two rows down, keeps column 3: 2 * 40 + 3 = 83 with 40 columns.
    press(key(Qt::Key_Right, Qt::NoModifier, 3) + key(Qt::Key_Down, Qt::NoModifier, 2));
    EXPECT_EQ(editor->caretPosition(), 2 * cols + 3);
    press(key(Qt::Key_Down));
    // Into the short last row, still column 3: 123.
    EXPECT_EQ(editor->caretPosition(), 3 * cols + 3);
    press(key(Qt::Key_Down));
    // Down from the last row goes to the text's end, 125.
    EXPECT_EQ(editor->caretPosition(), editor->length());
    press(key(Qt::Key_Up, Qt::ShiftModifier));
    EXPECT_EQ(editor->anchorPosition(), editor->length());
    // Shift+Up from the end keeps column 5 one row up: 80 + 5 = 85, with the anchor left at 125.
    EXPECT_EQ(editor->caretPosition(), 2 * cols + 5);

    // Words wrap after their space; a narrower window wraps again.
    editor->setText(QString(cols - 2, QLatin1Char('x')) + QStringLiteral(" word"));
    // cols - 2 x's, a space at cols - 2, then "word": the row breaks after the space, so Down from
    // 0 lands at the second row's start, cols - 1.
    press(key(Qt::Key_Home) + key(Qt::Key_Down));
    EXPECT_EQ(editor->caretPosition(), cols - 1);
    window->resize(300, 300);
    QTest::qWait(20);
    // Narrowing changes only the rows: the text is as it was set.
    EXPECT_LT(editor->wrapColumns(), cols);
    EXPECT_EQ(editor->text(), QString(cols - 2, QLatin1Char('x')) + QStringLiteral(" word"));
}

TEST_F(EditorWidgetTest, InsertTextNormalisesBreaksAndDropsNul)
{
    // Eleven units with a NUL inside, so the view's length is given rather than ending at the NUL.
    // CR LF, a lone CR and LF each become one LF and the NUL goes, so 11 units give 8 and the
    // caret ends at 8.
    editor->insertText(QStringView(u"a\r\nb\rc\nd\0e", 11));
    EXPECT_EQ(editor->text(), QStringLiteral("a\nb\nc\nde"));
    EXPECT_EQ(editor->caretPosition(), 8);
}

// Each way of replacing the whole text normalises the same way; the moved
// string is normalised in place.
TEST_F(EditorWidgetTest, SetTextNormalisesBreaksAndDropsNulEveryWay)
{
    // A leading NUL and a trailing lone CR as well: 12 units give the 9 of expected.
    const QString raw = QString::fromUtf16(u"\0a\r\nb\rc\nd\0e\r", 12);
    const QString expected = QStringLiteral("a\nb\nc\nde\n");
    // Each call takes a different overload: a view, a const QString and a temporary.
    editor->setText(QStringView(raw));
    EXPECT_EQ(editor->text(), expected);
    editor->setText(raw);
    EXPECT_EQ(editor->text(), expected);
    editor->setText(QString(raw));
    EXPECT_EQ(editor->text(), expected);
    // A text with nothing to normalise comes back as given.
    editor->setText(QStringLiteral("plain\ntext"));
    EXPECT_EQ(editor->text(), QStringLiteral("plain\ntext"));
}

TEST_F(EditorWidgetTest, CrAndLfInTwoInsertionsMakeOneBreak)
{
    // The CR ends one insertion and the LF starts the next; together they must make one break,
    // "AB\nC" with 4 units, not two.
    editor->insertText(u"AB\r");
    editor->insertText(u"\nC");
    EXPECT_EQ(editor->text(), QStringLiteral("AB\nC"));
}

TEST_F(EditorWidgetTest, GroupUndoesInOneStep)
{
    editor->setText(u"original text");
    // Everything up to endUndoGroup, the clear and 2000 insertions, must undo as one step.
    editor->beginUndoGroup();
    editor->clear();
    // 2000 insertions of two units give 4000 units, whatever order they land in.
    for (int i = 0; i < 2000; ++i) {
        editor->insertText(u"4F");
        if (i == 1000)
            editor->setCaretPosition(10); // a click during the run
    }
    editor->endUndoGroup();
    const QString result = editor->text();
    EXPECT_EQ(result.size(), 4000);
    EXPECT_EQ(result.mid(8, 6), QStringLiteral("4F4F4F")); // the pieces after the click went to 10
    // One undo takes back the whole group, clear included.
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("original text"));
    editor->redo();
    EXPECT_EQ(editor->text(), result);
    // The second undo takes back the setText, which is a step of its own; that leaves nothing to
    // undo.
    editor->undo();
    editor->undo();
    EXPECT_EQ(editor->text(), QString());
    EXPECT_FALSE(editor->canUndo());
    // Two redos replay the setText and then the whole group.
    editor->redo();
    editor->redo();
    EXPECT_EQ(editor->text(), result);
    // A plain Z typed after the group is a step of its own, so one undo removes just it.
    press(typed("Z"));
    editor->undo();
    EXPECT_EQ(editor->text(), result);
}

// A run takes the text out and reads it while the user may go on editing:
// the taken text shares the history's storage, and neither later edits nor
// undoing and redoing the removal change it.
TEST_F(EditorWidgetTest, TakenTextStaysAsItWasAndUndoesInOneStep)
{
    editor->setText(u"first line\nsecond");
    editor->setSelection(3, 5);
    // takeText returns the whole text and leaves the editor empty, with the caret at 0 and no
    // selection.
    const QString taken = editor->takeText();
    EXPECT_EQ(taken, QStringLiteral("first line\nsecond"));
    EXPECT_EQ(editor->text(), QString());
    EXPECT_EQ(editor->caretPosition(), 0);
    EXPECT_FALSE(editor->hasSelection());

    // Two undos take back the typing and then the take, which brings the whole text back.
    editor->insertText(u"typed");
    editor->undo();
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("first line\nsecond"));
    // Whatever an edit and a redo now do to the text, `taken` keeps its contents.
    editor->insertText(u"X");
    editor->redo();
    EXPECT_EQ(taken, QStringLiteral("first line\nsecond"));

    editor->setText(u"again");
    // A take and an insertion inside one group undo together, back to "again", and `second` keeps
    // its contents.
    editor->beginUndoGroup();
    const QString second = editor->takeText();
    editor->insertText(u"4F");
    editor->endUndoGroup();
    editor->undo();
    EXPECT_EQ(second, QStringLiteral("again"));
    EXPECT_EQ(editor->text(), QStringLiteral("again"));
}

// The visual rows as the editor shows them: the start of each.
std::vector<qsizetype> shownRowStarts(const halvex::EditorWidget *editor)
{
    std::vector<qsizetype> starts;
    // Walks from offset 0. rowAt gives the start and end of the visual row holding pos, and the
    // walk jumps to that end; it stops when a row does not move forward or reaches the text's end.
    for (qsizetype pos = 0;;) {
        const auto row = editor->rowAt(pos);
        starts.push_back(row.first);
        if (row.second <= pos || row.second >= editor->length())
            break;
        pos = row.second;
    }
    return starts;
}

// The same rows wrapped from scratch at `columns`.
std::vector<qsizetype> wrappedRowStarts(const QString &text, int columns)
{
    halvex::TextModel model;
    // A fresh model with no rows kept from before, so the starts come from WrapLayout alone.
    model.replaceAll(QString(text));
    std::vector<qsizetype> starts;
    for (qsizetype line = 0; line < model.lineCount(); ++line) {
        const qsizetype start = model.lineStart(line);
        starts.push_back(start);
        // Each break the wrap reports is recorded as start + s, and the callback returns true each
        // time. Each line adds its own start first.
        halvex::WrapLayout::wrap(model, start, model.lineEnd(line), columns, start, [&](qsizetype s) {
            starts.push_back(start + s);
            return true;
        });
    }
    return starts;
}

// Undo and redo of a transform bring back whole texts whose rows the editor
// kept aside: they must be the rows of wrapping them afresh, also when the
// width changed meanwhile and after the text was edited.
TEST_F(EditorWidgetTest, WholeTextsComingBackShowTheirRowsAsWrappedAfresh)
{
    QString prose;
    // About 6000 units of words with a break after every 300th word; i * 7919 % 1000 varies the
    // numbers and so the word lengths, and the rows wrap at varied places.
    for (int i = 0; prose.size() < 6000; ++i)
        prose += QStringLiteral("word%1 ").arg(i * 7919 % 1000) + (i % 300 == 299 ? QStringLiteral("\n") : QString());
    editor->setText(prose);
    for (qsizetype pos : {qsizetype(0), prose.size() / 2, prose.size()})
        editor->rowAt(pos); // rows looked at, as a paint does
    // A transform as the tests model one: the text taken out and the result inserted, in one undo
    // group.
    auto transform = [&](const QString &result) {
        editor->beginUndoGroup();
        editor->takeText();
        editor->insertText(result);
        editor->endUndoGroup();
    };
    // Only '4's, twice the prose's length, so its rows have nothing in common with the prose's.
    const QString hex = QString(prose.size() * 2, QLatin1Char('4'));
    transform(hex);
    editor->undo();
    ASSERT_EQ(editor->text(), prose);
    // The rows shown must equal a fresh wrap at the current width.
    EXPECT_EQ(shownRowStarts(editor), wrappedRowStarts(prose, editor->wrapColumns()));
    editor->redo();
    ASSERT_EQ(editor->text(), hex);
    EXPECT_EQ(shownRowStarts(editor), wrappedRowStarts(hex, editor->wrapColumns()));
    editor->undo();

    // Narrower: the rows kept at the old width are not used.
    const int wide = editor->wrapColumns();
    // Narrows the editor; the wait lets the resize reach the wrap width.
    window->resize(300, 300);
    QTest::qWait(20);
    ASSERT_LT(editor->wrapColumns(), wide);
    editor->redo();
    EXPECT_EQ(shownRowStarts(editor), wrappedRowStarts(hex, editor->wrapColumns()));
    // maximum + pageStep is the number of rows the scroll bar covers; it must be the number of
    // rows hex wraps into at the new width.
    QApplication::processEvents(); // the scroll bar follows before the next event
    EXPECT_EQ(editor->verticalScrollBar()->maximum() + editor->verticalScrollBar()->pageStep(),
              qsizetype(wrappedRowStarts(hex, editor->wrapColumns()).size()));
    editor->undo();
    EXPECT_EQ(shownRowStarts(editor), wrappedRowStarts(prose, editor->wrapColumns()));

    // Edited, then taken and brought back again.
    editor->setCaretPosition(5);
    // An edit at offset 5 makes a text different from the one whose rows were seen before, and the
    // transform then takes it out again.
    editor->insertText(QStringLiteral("inserted words "));
    const QString edited = editor->text();
    transform(hex);
    editor->undo();
    ASSERT_EQ(editor->text(), edited);
    EXPECT_EQ(shownRowStarts(editor), wrappedRowStarts(edited, editor->wrapColumns()));
}

// A whole text prepared on another thread (as a load or a large paste does)
// shows the rows of wrapping it afresh here, also when the width changed
// meanwhile, and undoes and redoes as a text set here does.
TEST_F(EditorWidgetTest, TextPreparedOnAnotherThreadShowsAsWrappedHere)
{
    QString prose;
    for (int i = 0; prose.size() < 6000; ++i)
        prose += QStringLiteral("word%1 ").arg(i * 7919 % 1000) + (i % 300 == 299 ? QStringLiteral("\n") : QString());
    // Tab-separated words with no break, over 9000 units.
    QString paragraph; // one line long enough for its rows to be kept
    for (int i = 0; paragraph.size() < 9000; ++i)
        paragraph += QStringLiteral("w%1\t").arg(i % 97);
    struct Case
    {
        const char *name;
        QString text;
    };
    // Four texts: word lines, one long line, 5000 unbroken x's followed by CR LF, double-width
    // characters, NULs and a lone CR, and a text of breaks only. qt::normalised gives what each
    // one becomes.
    const Case cases[] = {
        {"lines-of-words", prose},
        {"one-long-paragraph", paragraph},
        {"unbroken-and-wide", QString(5000, u'x') + QStringLiteral("\r\n\u4E2D\u4E2D") + QString(3, QChar(0)) + QStringLiteral("\r\u4E2Dend")},
        {"empty-lines", QStringLiteral("\n\n\r\n\rend")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->setText(u"before");
        const QString expected = qt::normalised(c.text);
        const int columns = editor->wrapColumns();
        QString text = c.text;
        // Gives the copy storage of its own, so the other thread works on it and not on data
        // shared with c.text.
        text.detach();
        std::shared_ptr<void> prepared;
        // prepareText runs on a separate thread, joined before anything reads its result; it also
        // normalises `text` in place, as the next check expects.
        std::thread([&] { prepared = EditorWidget::prepareText(text, columns); }).join();
        ASSERT_EQ(text, expected);
        // The text is moved in together with what was prepared for it.
        editor->setText(std::move(text), prepared);
        EXPECT_EQ(editor->text(), expected);
        const std::vector<qsizetype> rows = wrappedRowStarts(expected, columns);
        EXPECT_EQ(shownRowStarts(editor), rows);
        QApplication::processEvents();
        // The scroll range covers at least one page: a text of fewer rows than a page still gives
        // maximum + pageStep = pageStep.
        EXPECT_EQ(editor->verticalScrollBar()->maximum() + editor->verticalScrollBar()->pageStep(),
                  std::max<qsizetype>(qsizetype(rows.size()), editor->verticalScrollBar()->pageStep()));
        editor->undo();
        EXPECT_EQ(editor->text(), QStringLiteral("before"));
        editor->redo();
        EXPECT_EQ(editor->text(), expected);
        EXPECT_EQ(shownRowStarts(editor), rows);
        // Typing at the end must still work on the text set this way.
        editor->setCaretPosition(expected.size());
        editor->insertText(u"!");
        EXPECT_EQ(editor->text(), expected + u'!');
    }

    // Prepared for another width than the editor's when it arrives.
    QString text = prose;
    text.detach();
    const int columns = editor->wrapColumns();
    std::shared_ptr<void> prepared;
    // Prepared for 7 more columns than the editor has, so the rows shown must come from a wrap at
    // the editor's own width.
    std::thread([&] { prepared = EditorWidget::prepareText(text, columns + 7); }).join();
    editor->setText(std::move(text), prepared);
    EXPECT_EQ(shownRowStarts(editor), wrappedRowStarts(prose, columns));
}

// Through a runner (the window's input hold), an undo brings back a whole
// text of short lines, whose index is too large to be kept aside, indexed
// on the runner's thread, and a text the history holds in one byte a
// character expanded there: the rows shown are those of wrapping it afresh.
TEST_F(EditorWidgetTest, UndoThroughARunnerShowsTheRowsOfTheTextAsWrappedAfresh)
{
    int runs = 0;
    // Counts its calls and runs each piece of work on a separate thread, joined at once, so the
    // work runs off the GUI thread but has finished when the call returns.
    editor->setWorkRunner([&runs](const std::function<void()> &work) {
        ++runs;
        std::thread(work).join();
    });
    QString lines;
    // Lines of 'é', a digit and a break, 3 units each, up to 1,228,800 units: about 409,600 short
    // lines, then "end".
    for (int i = 0; lines.size() < 1200 * 1024; ++i)
        lines += QStringLiteral("\u00e9%1\n").arg(i % 10);
    lines += QStringLiteral("end");
    editor->setText(lines);
    const QString hex(lines.size() * 2, QLatin1Char('4'));
    // Replaces the text with twice its length of '4's as one undo step, so undo must bring back
    // the whole text of lines.
    editor->beginUndoGroup();
    editor->takeText();
    editor->insertText(hex);
    editor->endUndoGroup();
    const std::vector<qsizetype> rows = wrappedRowStarts(lines, editor->wrapColumns());

    editor->undo();
    // The undo must have used the runner at least once.
    EXPECT_GT(runs, 0) << "nothing went through the runner";
    ASSERT_EQ(editor->text(), lines);
    EXPECT_EQ(shownRowStarts(editor), rows);

    // Below the text's size the history keeps it in one byte a character.
    editor->redo();
    // An undo budget of 64 KiB, far below the text's size; the 100 ms wait turns the event loop
    // before the next undo.
    editor->setUndoBudget(64 * 1024);
    QTest::qWait(100);
    // Counted afresh, so the check below is about this undo only.
    runs = 0;
    editor->undo();
    EXPECT_GT(runs, 0);
    ASSERT_EQ(editor->text(), lines);
    EXPECT_EQ(shownRowStarts(editor), rows);
    editor->redo();
    EXPECT_EQ(editor->text(), hex);
}

// Keys typed right after the caret jumped across a paragraph of megabytes,
// with no turn of the event loop between (such a key goes in beside the
// text, its rows are re-wrapped where they are, and the gap comes to it
// later), two such places one after the other, and more keys once the loop
// has turned: the text is what was typed where, the caret follows, and undo
// takes it all back.
TEST_F(EditorWidgetTest, KeysRightAfterFarJumpsLandWhereTheyAreTyped)
{
    QString text;
    static const char16_t *const words[] = {u"lorem ", u"ipsum ", u"dolor ", u"sit ", u"amet, "};
    // Words repeated up to 3 Mi units: one long line with no break.
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
        text += QString::fromUtf16(words[i % 5]);
    editor->setText(text);
    // Turns the event loop once the text is set, before the first jump.
    QTest::qWait(50);
    QString reference = text;
    // Either presses the jump keys and then the characters in one press() call, with no turn of
    // the event loop between them, or, when jump is empty, moves the caret directly. The reference
    // takes the same insertion, and the caret must end just after it.
    auto typeAt = [&](const std::vector<Stroke> &jump, qsizetype pos, const QString &keys) {
        if (jump.empty())
            editor->setCaretPosition(pos);
        press(jump + typed(keys));
        reference.insert(pos, keys);
        EXPECT_EQ(editor->caretPosition(), pos + keys.size());
    };
    // Ctrl+Home, then "Ab" at 0.
    typeAt(key(Qt::Key_Home, Qt::ControlModifier), 0, QStringLiteral("Ab"));
    // Ctrl+End, then "Cd" at the end.
    typeAt(key(Qt::Key_End, Qt::ControlModifier), reference.size(), QStringLiteral("Cd"));
    const qsizetype middle = reference.size() / 2;
    // A caret set directly in the middle, then "Ef".
    typeAt({}, middle, QStringLiteral("Ef"));
    // Three Backspaces from just after "Ef", at middle + 2, remove f, E and the unit before:
    // middle - 1 up to middle + 2.
    press(key(Qt::Key_Backspace, Qt::NoModifier, 3));
    reference.remove(middle - 1, 3);
    EXPECT_EQ(editor->text(), reference);
    // The same text once the loop has turned, with whatever was left to do done.
    QTest::qWait(50);
    EXPECT_EQ(editor->text(), reference);
    // Offset 1 falls inside the "Ab" typed at 0, which gives the "AGhb" prefix checked below.
    typeAt({}, 1, QStringLiteral("Gh"));
    QTest::qWait(50);
    EXPECT_EQ(editor->text(), reference);
    EXPECT_EQ(editor->text().left(10), QStringLiteral("AGhblorem "));
    // The text set first is an undo step too: undo stops at it.
    for (int i = 0; i < 20 && editor->text().size() != text.size(); ++i)
        editor->undo();
    // At most 20 undos, stopping when the length is the set text's again; the text must then be
    // that text exactly.
    EXPECT_EQ(editor->text(), text);
}

TEST_F(EditorWidgetTest, ModifiedFlagFollowsEditsUndoAndClear)
{
    editor->setText(u"saved");
    // Marks this state as saved: an undo back to it clears the flag and a redo away from it sets
    // it.
    editor->setModified(false);
    EXPECT_FALSE(editor->isModified());
    press(typed("x"));
    EXPECT_TRUE(editor->isModified());
    editor->undo();
    EXPECT_FALSE(editor->isModified());
    editor->redo();
    EXPECT_TRUE(editor->isModified());
    // clear leaves the flag false, yet one undo still brings back "xsaved".
    editor->clear();
    EXPECT_FALSE(editor->isModified());
    EXPECT_EQ(editor->length(), 0);
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("xsaved"));
}

TEST_F(EditorWidgetTest, ClipboardCopyCutAndPasteInProcess)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    editor->setText(u"one\ntwo");
    editor->selectAll();
    editor->copy();
    EXPECT_EQ(clipboard->text(), QStringLiteral("one\ntwo"));
    // Six units with CR LF and a NUL, pasted at 3 as "x\nyz".
    clipboard->setText(QString::fromUtf16(u"x\r\ny\0z", 6));
    editor->setCaretPosition(3);
    editor->paste();
    EXPECT_EQ(editor->text(), QStringLiteral("onex\nyz\ntwo"));
    editor->setSelection(0, 3);
    // Cut puts "one" on the clipboard and removes it from the text.
    editor->cut();
    EXPECT_EQ(clipboard->text(), QStringLiteral("one"));
    EXPECT_EQ(editor->text(), QStringLiteral("x\nyz\ntwo"));
}

// A paste of megabytes into part of the text goes in by pieces through the
// step runner, the event loop turning between them; it ends as a paste made
// at once would: the same text (breaks and pairs cut at no piece's edge),
// the same caret, one undo step that gives back the text and the selection.
TEST_F(EditorWidgetTest, LargePasteIntoPartGoesInByStepsAsOnePaste)
{
    // 1,228,800 'w's with a space every 61 units from 7, so the text has words.
    QString pasted(1200 * 1024, u'w');
    for (qsizetype i = 7; i < pasted.size(); i += 61)
        pasted[i] = u' ';
    // Where the first pieces end, whatever their size: a CR LF, a pair, a
    // lone CR, a NUL; and throughout.
    for (const qsizetype at : {262143, 524288, 786433}) {
        // A CR LF at 262143 and 262144 lies across the 256 Ki mark.
        pasted[at] = u'\r';
        pasted[at + 1] = u'\n';
    }
    // The CR LF written at 524288 gives way to a surrogate pair that starts exactly at 512 Ki.
    pasted[524288] = QChar(0xD83D);
    pasted[524289] = QChar(0xDE00);
    // Overwriting the LF leaves a lone CR at 786433, just past 768 Ki.
    pasted[786434] = u'x';
    // A NUL, which the paste must drop.
    pasted[1000] = QChar(0);
    // Every 4099 units from 3001, the six units CR LF, a pair and a lone CR overwrite the text, so
    // such runs also fall at many other offsets.
    for (qsizetype i = 3001; i + 6 < pasted.size(); i += 4099)
        pasted.replace(i, 6, QString::fromUtf16(u"\r\n\U0001F600\r", 6));

    const QString before = QStringLiteral("first line\nsecond line, the selected words, and the rest\nlast");
    // The selection is the 18 units of "the selected words".
    const qsizetype selFrom = before.indexOf(u"the selected");
    const qsizetype selTo = selFrom + 18;
    struct State
    {
        QString text;
        qsizetype anchor, caret;
        bool operator==(const State &o) const { return text == o.text && anchor == o.anchor && caret == o.caret; }
    };
    auto state = [](const EditorWidget &e) { return State{e.text(), e.anchorPosition(), e.caretPosition()}; };
    QGuiApplication::clipboard()->setText(pasted);

    // A second editor, never shown and with no step runner, gives the result of a paste made at
    // once.
    EditorWidget atOnce;
    atOnce.setText(before);
    atOnce.setSelection(selFrom, selTo);
    atOnce.paste();
    ASSERT_EQ(atOnce.text(), before.left(selFrom) + qt::normalised(pasted) + before.mid(selTo));

    int steps = 0;
    int turnsSeen = 0;
    // Calls step until it returns true, turning the event loop between calls. The zero-interval
    // timer counts turns of the loop, so the test sees the loop ran between pieces.
    editor->setStepRunner([&](const std::function<bool()> &step) {
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&]() { ++turnsSeen; });
        tick.start(0);
        while (!step()) {
            ++steps;
            QCoreApplication::processEvents();
        }
    });
    editor->setText(before);
    editor->setSelection(selFrom, selTo);
    editor->paste();
    EXPECT_GT(steps, 3) << "the paste went in at once";
    EXPECT_GT(turnsSeen, 0) << "the event loop did not turn during the paste";
    const State pastedState = state(atOnce);
    EXPECT_TRUE(state(*editor) == pastedState);
    // The first 64 units from the selection's start, compared on their own so a mismatch prints
    // only the part where the paste begins.
    EXPECT_EQ(editor->text().mid(selFrom, 64), atOnce.text().mid(selFrom, 64));

    // Both undo: the stepped paste must come back as the paste made at once does, with the old
    // selection.
    editor->undo();
    atOnce.undo();
    EXPECT_EQ(editor->text(), before);
    EXPECT_TRUE(state(*editor) == state(atOnce));
    EXPECT_EQ(editor->selectionStart(), selFrom);
    EXPECT_EQ(editor->selectionEnd(), selTo);
    // Redo brings back the same text and caret.
    editor->redo();
    EXPECT_TRUE(state(*editor) == pastedState);
    // Typing after it is an edit of its own.
    editor->insertText(u"!");
    // The undo takes back only the "!", leaving the pasted state.
    editor->undo();
    EXPECT_TRUE(state(*editor) == pastedState);
}

TEST_F(EditorWidgetTest, WindowShortcutsReachTheWindow)
{
    int copies = 0;
    int f5 = 0;
    // Window actions on Ctrl+C and F5; the key presses below must trigger each of them once.
    QAction *copy = window->addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QObject::connect(copy, &QAction::triggered, editor, [&copies]() { ++copies; });
    QAction *encode = window->addAction(QStringLiteral("Encode"));
    encode->setShortcut(QKeySequence(Qt::Key_F5));
    QObject::connect(encode, &QAction::triggered, editor, [&f5]() { ++f5; });
    editor->setText(u"abc");
    // Then x and Backspace, which the editor handles; the text ends as it started.
    press(key(Qt::Key_C, Qt::ControlModifier) + key(Qt::Key_F5) + typed("x") + key(Qt::Key_Backspace));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(f5, 1);
    EXPECT_EQ(editor->text(), QStringLiteral("abc"));
}

TEST_F(EditorWidgetTest, MouseClickDragAndShiftClick)
{
    editor->setText(u"hello world\nsecond line");
    QWidget *vp = editor->viewport();
    // Row 1, column 3: the first line with its break is 12 units, so 12 + 3 = 15.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(1, 3));
    EXPECT_EQ(editor->caretPosition(), 15);
    EXPECT_FALSE(editor->hasSelection());

    // From row 0 column 2 to row 1 column 6: anchor 2, caret 12 + 6 = 18.
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(0, 2));
    QTest::mouseMove(vp, cellPoint(1, 6));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(1, 6));
    EXPECT_EQ(editor->anchorPosition(), 2);
    EXPECT_EQ(editor->caretPosition(), 18);

    // A Shift-click moves only the caret, to 8, and keeps the anchor at 2.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, cellPoint(0, 8));
    EXPECT_EQ(editor->anchorPosition(), 2);
    EXPECT_EQ(editor->caretPosition(), 8);

    // Past the end of a line: the line's end.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(0, 40));
    // Column 40 lies past the end of "hello world", so the caret goes to 11.
    EXPECT_EQ(editor->caretPosition(), 11);
    // Below the last row: the text's end.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(8, 2));
    EXPECT_EQ(editor->caretPosition(), editor->length());
}

TEST_F(EditorWidgetTest, DoubleClickSelectsWordTripleClickLineAndBothSetThePrimarySelection)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    editor->setText(u"hello world\nsecond line");
    QWidget *vp = editor->viewport();
    // Column 8 is inside "world", which runs from 6 to 11.
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(0, 8));
    EXPECT_EQ(editor->selectionStart(), 6);
    EXPECT_EQ(editor->selectionEnd(), 11);
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("world"));
    // A click right after the double-click counts as a third click; it selects the line with its
    // break, 0 to 12.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(0, 8));
    EXPECT_EQ(editor->selectionStart(), 0);
    EXPECT_EQ(editor->selectionEnd(), 12);
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("hello world\n"));
}

TEST_F(EditorWidgetTest, DragAfterDoubleClickExtendsByWords)
{
    editor->setText(u"alpha beta gamma delta");
    QWidget *vp = editor->viewport();
    // Sends events straight to the viewport. A move has no button of its own and carries the held
    // button in `held`.
    auto send = [vp](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, at, vp->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    const QPoint beta = cellPoint(0, 7);
    // Press, release, then double-click: the order in which Qt delivers a double click.
    send(QEvent::MouseButtonPress, beta, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, beta, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, beta, Qt::LeftButton);
    send(QEvent::MouseMove, cellPoint(0, 13), Qt::LeftButton); // inside "gamma"
    // Extending by words: the anchor stays at beta's start, 6, and the caret goes to gamma's end,
    // 16.
    EXPECT_EQ(editor->anchorPosition(), 6);
    EXPECT_EQ(editor->caretPosition(), 16);
    send(QEvent::MouseMove, cellPoint(0, 2), Qt::LeftButton); // back into "alpha"
    // Dragging back past beta moves the anchor to beta's end, 10, and the caret to alpha's start,
    // 0, so the double-clicked word stays selected.
    EXPECT_EQ(editor->anchorPosition(), 10);
    EXPECT_EQ(editor->caretPosition(), 0);
    send(QEvent::MouseButtonRelease, cellPoint(0, 2), Qt::NoButton);
}

TEST_F(EditorWidgetTest, MiddleClickPastesThePrimarySelectionWhereClicked)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    clipboard->setText(QStringLiteral("XY"), QClipboard::Selection);
    editor->setText(u"hello world");
    // Column 5 is the space after "hello": XY goes in at 5 and the caret follows to 7.
    QTest::mouseClick(editor->viewport(), Qt::MiddleButton, Qt::NoModifier, cellPoint(0, 5));
    EXPECT_EQ(editor->text(), QStringLiteral("helloXY world"));
    EXPECT_EQ(editor->caretPosition(), 7);
}

TEST_F(EditorWidgetTest, DragPastTheBottomScrollsAndExtends)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i, 3, 10, QLatin1Char('0'));
    editor->setText(text);
    QWidget *vp = editor->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(0, 0));
    // Held 40 px below the viewport for 400 ms; the editor must scroll meanwhile and extend the
    // selection.
    QTest::mouseMove(vp, QPoint(20, vp->height() + 40));
    QTest::qWait(400);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(20, vp->height() + 40));
    EXPECT_GT(editor->verticalScrollBar()->value(), 0);
    const int visibleLines = vp->height() / int(std::ceil(QFontMetricsF(editor->font()).lineSpacing()));
    EXPECT_EQ(editor->anchorPosition(), 0);
    // The caret must lie past the rows that fit plus two more, at 9 units a line.
    EXPECT_GT(editor->caretPosition(), qsizetype(visibleLines + 2) * 9);
}

TEST_F(EditorWidgetTest, WheelScrollsAndCaretMovesScrollIntoView)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("row\n");
    editor->setText(text);
    QScrollBar *bar = editor->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    QWidget *vp = editor->viewport();
    const QPoint at(20, 20);
    // One notch of the wheel: an angle delta of -120, which scrolls down.
    QWheelEvent wheel(at, vp->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
    EXPECT_GT(bar->value(), 0);
    press(key(Qt::Key_End, Qt::ControlModifier));
    // Ctrl+End must scroll to the bottom and Ctrl+Home back to the top.
    EXPECT_EQ(bar->value(), bar->maximum());
    press(key(Qt::Key_Home, Qt::ControlModifier));
    EXPECT_EQ(bar->value(), 0);
    press(key(Qt::Key_PageDown, Qt::NoModifier, 2));
    EXPECT_GT(bar->value(), 0);
    EXPECT_GT(editor->caretPosition(), 0);
}

TEST_F(EditorWidgetTest, InputMethodCommitIsTypedText)
{
    editor->setText(u"ab");
    editor->setCaretPosition(1);
    // A pre-edit string alone changes no text.
    QInputMethodEvent preedit(QStringLiteral("\u00b4"), {});
    QApplication::sendEvent(editor, &preedit);
    EXPECT_EQ(editor->text(), QStringLiteral("ab"));
    QInputMethodEvent commit;
    // The committed é goes in at the caret, 1, as typed text, and the caret moves to 2.
    commit.setCommitString(QStringLiteral("\u00e9"));
    QApplication::sendEvent(editor, &commit);
    EXPECT_EQ(editor->text(), QStringLiteral("a\u00e9b"));
    EXPECT_EQ(editor->caretPosition(), 2);
    // A commit that replaces the character before the caret.
    QInputMethodEvent replace;
    // The replacement starts 1 unit before the caret and covers 1 unit: é at 1 becomes ê, and the
    // caret stays at 2.
    replace.setCommitString(QStringLiteral("\u00ea"), -1, 1);
    QApplication::sendEvent(editor, &replace);
    EXPECT_EQ(editor->text(), QStringLiteral("a\u00eab"));
    EXPECT_TRUE(editor->testAttribute(Qt::WA_InputMethodEnabled));
    // The input method sees the text and caret it left.
    EXPECT_EQ(editor->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("a\u00eab"));
    EXPECT_EQ(editor->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
}

int highlightedPixels(QWidget *w)
{
    // Counts pixels that are exactly the active palette's Highlight colour in a grab of the
    // widget; only exact matches count.
    const QImage image = w->grab().toImage();
    const QRgb highlight = w->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == highlight;
    return n;
}

TEST_F(EditorWidgetTest, SelectionIsHiddenWithoutFocus)
{
    // A second widget to take the focus, placed below the editor's rows.
    auto *other = new QLineEdit(window.get());
    other->move(0, 250);
    other->show();
    editor->setText(u"some selected text");
    editor->setSelection(0, 13);
    // With focus, the 13 selected characters paint over 100 highlight pixels.
    EXPECT_GT(highlightedPixels(editor->viewport()), 100);
    other->setFocus();
    QTest::qWait(20);
    ASSERT_FALSE(editor->hasFocus());
    // Without focus, no highlight is painted, yet the selection is kept.
    EXPECT_EQ(highlightedPixels(editor->viewport()), 0);
    EXPECT_TRUE(editor->hasSelection());
}

// Paste is offered while the clipboard holds text, whatever ran before.
TEST_F(EditorWidgetTest, ContextMenuOffersTheEditCommands)
{
    editor->setText(u"abc");
    editor->setSelection(0, 1);
    // The menu runs its own loop inside sendEvent. The timer set before it reads the open popup's
    // actions 200 ms later and closes it, and that lets sendEvent return with the captions filled.
    auto menuCaptions = [this]() {
        QStringList captions;
        QTimer::singleShot(200, editor, [&captions]() {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    captions << a->text().remove(QLatin1Char('&')) + (a->isEnabled() ? "" : " (off)");
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                editor->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(editor->viewport(), &event);
        return captions;
    };
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("pasted"));
    // With text on the clipboard every command is on except Redo, since nothing has been undone.
    EXPECT_EQ(menuCaptions(), QStringList({"Undo", "Redo (off)", "Cut", "Copy", "Paste", "Delete", "Select All"}));
    // With the clipboard empty, Paste is off as well.
    clipboard->clear();
    EXPECT_EQ(menuCaptions(),
              QStringList({"Undo", "Redo (off)", "Cut", "Copy", "Paste (off)", "Delete", "Select All"}));
}

// A paint of part of the viewport (a caret blink, an exposed strip) shows
// there exactly what a full paint shows.
TEST_F(EditorWidgetTest, PaintOfARectangleMatchesTheFullPaintThere)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("row %1 \u4e2d\u6587 e\u0301 \U0001F600 tab\there\n").arg(i);
    editor->setText(text);
    // A selection from 30 to 200 runs over several rows, so the rectangles cross selected and
    // unselected cells.
    editor->setSelection(30, 200);
    QTest::qWait(20);
    QWidget *vp = editor->viewport();
    const QFontMetricsF fm(editor->font());
    const int row = int(std::ceil(fm.lineSpacing()));
    // The caret rectangle comes in the editor's coordinates and is moved into the viewport's.
    const QRect caret = editor->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-vp->geometry().topLeft());
    ASSERT_FALSE(caret.isEmpty());
    // Rectangles that cut rows in odd places: the caret, one that starts halfway down a row, one
    // pixel line at the bottom of a row, the top margin and the bottom strip.
    const struct
    {
        const char *name;
        QRect rect;
    } rects[] = {
        {"caret", caret},
        {"starts_inside_a_row", QRect(10, 2 + 2 * row + row / 2, 200, row)},
        {"one_pixel_of_a_row", QRect(0, 2 + 5 * row + row - 1, vp->width(), 1)},
        {"the_top_margin", QRect(0, 0, vp->width(), 3)},
        {"the_bottom", QRect(0, vp->height() - 7, vp->width(), 7)},
    };
    const QImage full = vp->grab().toImage();
    for (const auto &r : rects) {
        SCOPED_TRACE(r.name);
        // Grabbing a rectangle paints only that part; it must equal the same rectangle cut from
        // the full grab.
        EXPECT_EQ(vp->grab(r.rect).toImage(), full.copy(r.rect));
    }
}

// A character of one cell whose glyph, from a fallback font, is wider than
// the cell is drawn inside it: the next cell keeps its background, whether
// the character is selected or not.
TEST_F(EditorWidgetTest, AGlyphWiderThanItsCellStaysInIt)
{
    const QFontMetricsF fm(editor->font());
    const double cell = fm.horizontalAdvance(QString(100, QLatin1Char('M'))) / 100.0;
    const int rowHeight = int(std::ceil(fm.lineSpacing()));
    // The replacement character and symbols the editor's font lacks.
    QString wide;
    // Takes the first candidate that cells::width counts as one cell but whose box in this font is
    // more than 1.3 cells wide.
    for (const char16_t c : {u'\uFFFD', u'\u2121', u'\u2100', u'\u27F7'}) {
        if (cells::width(c) == 1 && fm.boundingRect(QString(QChar(c))).width() > 1.3 * cell) {
            wide = QString(QChar(c));
            break;
        }
    }
    if (wide.isEmpty())
        GTEST_SKIP() << "no font here draws any of the characters wider than a cell";
    const QString text = wide + QStringLiteral("    ");
    // x1 to x2 is the second cell: with a 7.8 px cell, x1 = lround(9.8) = 10 and x2 = lround(17.6)
    // = 18.
    const int x1 = int(std::lround(2 + cell));
    const int x2 = int(std::lround(2 + 2 * cell));
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        editor->setText(text);
        // The caret stands at the start, away from the cell looked at.
        editor->setSelection(selected ? 1 : 0, 0);
        QTest::qWait(20);
        const QImage image = editor->viewport()->grab().toImage();
        // The background is sampled 2 px inside the third cell, on a space.
        const QRgb background = image.pixel(x2 + 2, 2 + rowHeight / 2);
        QSet<QRgb> colours;
        // Pixels of the first cell; more than one colour means the glyph was drawn.
        for (int y = 2; y < 2 + rowHeight; ++y)
            for (int x = 3; x < x1; ++x)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 1) << "the character is not drawn";
        int painted = 0;
        // Any pixel in the second cell that differs from the background counts as spill from the
        // first cell's glyph.
        for (int y = 2; y < 2 + rowHeight; ++y)
            for (int x = x1; x < x2; ++x)
                painted += image.pixel(x, y) != background;
        EXPECT_EQ(painted, 0) << "pixels of the next cell painted, U+" << std::hex << wide[0].unicode();
    }
}

// Drag events as the window system delivers them, with real data.
class DropFixture : public EditorFixture
{
protected:
    // Data holding only text/plain.
    static std::unique_ptr<QMimeData> textData(const QString &text)
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setText(text);
        return mime;
    }
    // Sends a DragMove, or an enter when `type` is DragEnter, offering copy or move; returns
    // whether the editor accepted it.
    bool dragTo(QPoint p, const QMimeData *mime, QEvent::Type type = QEvent::DragMove)
    {
        QDragMoveEvent move(p, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier, type);
        QApplication::sendEvent(editor->viewport(), &move);
        return move.isAccepted();
    }
    bool drop(QPoint p, const QMimeData *mime)
    {
        QDropEvent drop(p, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &drop);
        return drop.isAccepted();
    }
    // Dark pixels in the first cell of visual row `row`: a caret there.
    int caretPixels(int row)
    {
        // Looks down the column at x = 2, the text's left edge, over the height of the row, and
        // counts the pixels darker than gray 128.
        const QImage image = editor->viewport()->grab().toImage();
        const QFontMetricsF fm(editor->font());
        const int h = int(std::ceil(fm.lineSpacing()));
        int n = 0;
        for (int y = 2 + row * h; y < 2 + (row + 1) * h; ++y)
            n += qGray(image.pixel(2, y)) < 128;
        return n;
    }
};

TEST_F(DropFixture, TextDropsAtTheDropPointAndTheDropPointShowsWhileDragging)
{
    editor->setText(u"abc\n\nxyz");
    editor->setCaretPosition(2);
    // The CR LF in the data must become one LF on the drop.
    const auto mime = textData(QStringLiteral("D\r\nE"));
    EXPECT_TRUE(dragTo(cellPoint(0, 1), mime.get(), QEvent::DragEnter));
    // The enter alone draws no drop point on row 1.
    EXPECT_EQ(caretPixels(1), 0);
    EXPECT_TRUE(dragTo(cellPoint(1, 0), mime.get()));
    // Row 1 holds only a break; a move there must draw the drop point at its first cell.
    EXPECT_GT(caretPixels(1), 5); // the empty second row shows the drop point
    // Row 2, column 1 is offset 6, after the 'x'.
    EXPECT_TRUE(drop(cellPoint(2, 1), mime.get()));
    EXPECT_EQ(editor->text(), QStringLiteral("abc\n\nxD\nEyz"));
    // The dropped text is left selected.
    EXPECT_EQ(editor->selectedText(), QStringLiteral("D\nE"));
    // The drop point is gone after the drop.
    EXPECT_EQ(caretPixels(1), 0);
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("abc\n\nxyz"));
}

// A large text dropped into part of the text goes in by pieces with the
// event loop turning between them, as a large paste does, and ends as a
// small drop does: the text in place and selected, one undo step.
TEST_F(DropFixture, LargeTextDropGoesInByStepsAsOneDrop)
{
    // 1,126,400 'd's with a space every 53 units and one CR LF, which the drop turns into one LF.
    QString dropped(1100 * 1024, u'd');
    for (qsizetype i = 5; i < dropped.size(); i += 53)
        dropped[i] = u' ';
    dropped[300000] = u'\r';
    dropped[300001] = u'\n';
    int steps = 0;
    // Turns the event loop between steps and counts them.
    editor->setStepRunner([&](const std::function<bool()> &step) {
        while (!step()) {
            ++steps;
            QCoreApplication::processEvents();
        }
    });
    const QString before = QStringLiteral("abc\n\nxyz");
    editor->setText(before);
    const auto mime = textData(dropped);
    ASSERT_TRUE(dragTo(cellPoint(2, 1), mime.get(), QEvent::DragEnter));
    ASSERT_TRUE(drop(cellPoint(2, 1), mime.get()));
    EXPECT_GT(steps, 3) << "the drop went in at once";
    const QString clean = qt::normalised(dropped);
    EXPECT_EQ(editor->text().size(), before.size() + clean.size());
    // Offset 6 as in the small drop: after "abc\n\nx".
    EXPECT_TRUE(editor->text() == before.left(6) + clean + before.mid(6));
    EXPECT_EQ(editor->selectionStart(), 6);
    EXPECT_EQ(editor->selectionEnd(), 6 + clean.size());
    editor->undo();
    EXPECT_EQ(editor->text(), before);
}

// A widget behind the editor that takes what the editor leaves, as the
// main window takes dropped files.
class DropCatcher : public QWidget
{
public:
    using QWidget::QWidget;
    int drops = 0;

protected:
    // Accepts every drag, so whatever the editor does not take comes here and is counted.
    void dragEnterEvent(QDragEnterEvent *e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent *e) override
    {
        ++drops;
        e->acceptProposedAction();
    }
};

TEST_F(DropFixture, OnlyTextIsTakenLocalFilesReachTheWindow)
{
    struct Row
    {
        const char *name;
        QString text;
        QList<QUrl> urls;
        bool taken;
    };
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.hvx"));
    // Each row's data and whether the editor takes it. Text takes it, and so do web links carried
    // with text; local files alone, even with their path as text, go to the widget behind.
    const Row rows[] = {
        {"plain_text", "T", {}, true},
        {"local_file_with_its_path_as_text", "/tmp/dropped.hvx", {file}, false},
        {"local_files_only", "", {file, QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"))}, false},
        {"web_link_with_text", "http://example.org/", {QUrl(QStringLiteral("http://example.org/"))}, true},
        {"file_and_web_link", "x", {file, QUrl(QStringLiteral("http://example.org/"))}, true},
    };
    // The editor moves into catcher, which becomes the central widget; a drag event the editor
    // ignores then goes on to its parent.
    auto *catcher = new DropCatcher;
    catcher->setAcceptDrops(true);
    auto *layout = new QVBoxLayout(catcher);
    editor->setParent(catcher);
    layout->addWidget(editor);
    window->setCentralWidget(catcher);
    QTest::qWait(20);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        editor->setText(u"ab");
        editor->setCaretPosition(1);
        catcher->drops = 0;
        QMimeData mime;
        if (!row.text.isEmpty())
            mime.setText(row.text);
        if (!row.urls.isEmpty())
            mime.setUrls(row.urls);
        if (!row.text.isEmpty())
            mime.setText(row.text); // setUrls also sets text/plain
        dragTo(cellPoint(0, 0), &mime, QEvent::DragEnter);
        drop(cellPoint(0, 0), &mime);
        // A drop the editor takes puts the row's text at 0 and nothing reaches the catcher;
        // otherwise the text stays "ab" and the catcher counts one drop.
        EXPECT_EQ(editor->text(), row.taken ? row.text + QStringLiteral("ab") : QStringLiteral("ab"));
        EXPECT_EQ(catcher->drops, row.taken ? 0 : 1);
    }
}

// A real drag of the selection through the X server, dropped further on in
// the same editor.
TEST_F(DropFixture, DraggingTheSelectionMovesItAsOneUndoStep)
{
    editor->setText(u"one two three");
    editor->setSelection(4, 8); // "two "
    QWidget *vp = editor->viewport();
    bool dropped = false;
    // Timers set before the drag starts run inside the drag's own loop: a move to column 12 after
    // 300 ms, then a move to 13 and the release 200 ms later.
    QTimer::singleShot(300, vp, [&]() {
        QTest::mouseMove(vp, cellPoint(0, 12));
        QTimer::singleShot(200, vp, [&]() {
            QTest::mouseMove(vp, cellPoint(0, 13));
            QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(0, 13));
            dropped = true;
        });
    });
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(0, 5));
    QTest::mouseMove(vp, cellPoint(0, 9)); // starts the drag; returns when it ends
    // Waits up to 3 s for the release, then 100 ms for the drop to be handled.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return dropped; }, 3000));
    QTest::qWait(100);
    // "two " moves from 4..8 to the end: "one three" followed by "two ", still selected.
    EXPECT_EQ(editor->text(), QStringLiteral("one threetwo "));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("two "));
    // One undo puts it back and selects it again.
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("one two three"));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("two "));
}

TEST_F(EditorWidgetTest, ContextMenuCaptionsAreTheEditMenus)
{
    // The window's Edit menu, as its form describes it.
    QFile form(qEnvironmentVariable("HALVEX_SOURCE_DIR") + QStringLiteral("/forms/Unit1.ui"));
    ASSERT_TRUE(form.open(QIODevice::ReadOnly)) << form.fileName().toStdString();
    QStringList editMenu;
    // Collects the text of every <string> element in the form, not only the Edit menu's, so a
    // caption found anywhere in the form passes the first check.
    QXmlStreamReader xml(&form);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("string"))
            editMenu << xml.readElementText();
    }
    ASSERT_FALSE(xml.hasError());
    editor->setText(u"abc");
    editor->setSelection(0, 1);
    QStringList captions;
    QTimer::singleShot(200, editor, [&captions]() {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                captions << a->text();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), editor->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(editor->viewport(), &event);
    // Captions with their & markers, as both the form and the menu give them.
    for (const QString caption : {"C&ut", "&Copy", "&Paste", "Select &All"}) {
        EXPECT_TRUE(editMenu.contains(caption)) << caption.toStdString();
        EXPECT_TRUE(captions.contains(caption)) << caption.toStdString();
    }
}

// Another X client reads what the editor copied and serves what it pastes,
// so the text really crosses the X server.
class ClipboardRoundTrip : public EditorFixture
{
protected:
    static QString fromHex(const QByteArray &hex)
    {
        // The child prints UTF-16 units as hex, two bytes each in this machine's byte order; an
        // odd trailing byte is dropped by the division.
        const QByteArray bytes = QByteArray::fromHex(hex.trimmed());
        return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
    }
    static QByteArray toHex(const QString &s)
    {
        // The same layout fromHex reads, for the child's --clipboard-serve argument.
        return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2).toHex();
    }
    // "0 1 2 ... ": a large text whose every part differs from the others.
    static QString numbers(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("%1 ").arg(i);
        return text;
    }
    QString readInChild(const char *mode)
    {
        QProcess child;
        // This same test binary, started in its --clipboard-read mode, which main handles before
        // GoogleTest.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--clipboard-read"), QString::fromLatin1(mode)});
        // The child's request is answered by this process's event loop.
        QElapsedTimer t;
        t.start();
        // Polls for up to 15 s: events are handled in 20 ms slices, so this process, which owns
        // the clipboard, can answer the child; then it waits up to 10 ms for the child to end.
        while (child.state() != QProcess::NotRunning && t.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            child.waitForFinished(10);
        }
        // What the child printed, which is empty if it never ran or gave no output.
        return fromHex(child.readAllStandardOutput());
    }
};

TEST_F(ClipboardRoundTrip, CopiedAndSelectedTextReachAnotherClient)
{
    // Non-ASCII text, a break and a pair must cross the X server intact.
    const QString text = QStringLiteral("line one\nline \u00e9 two\U0001F600");
    editor->setText(text);
    editor->selectAll();
    editor->copy();
    // Copy sets both the clipboard and the primary selection.
    EXPECT_EQ(readInChild("clipboard"), text);
    EXPECT_EQ(readInChild("selection"), text);
}

TEST_F(ClipboardRoundTrip, LargeCopyIsCompleteAndSurvivesLaterEdits)
{
    const QString text = numbers(100000);
    editor->setText(text);
    editor->selectAll();
    editor->copy();
    press(typed("x")); // replaces everything right after the copy
    EXPECT_EQ(editor->text(), QStringLiteral("x"));
    // The other client still reads the copied text after the typing.
    EXPECT_EQ(readInChild("clipboard"), text);
}

// A large copy is taken in pieces while the event loop is idle; whatever
// comes right after it, another client gets the text as it was at the copy.
struct AfterCopy
{
    const char *name;
    // Runs after the copy and gets the fixture's window and editor by reference, so a row may
    // destroy them and null the editor.
    std::function<void(std::unique_ptr<QMainWindow> &window, EditorWidget *&editor)> then;
};

void PrintTo(const AfterCopy &row, std::ostream *os)
{
    *os << row.name;
}

class LargeCopy : public ClipboardRoundTrip, public ::testing::WithParamInterface<AfterCopy>
{
};

TEST_P(LargeCopy, GivesTheTextAsItWasAtTheCopy)
{
    const QString text = numbers(200000);
    editor->setText(text);
    // Leaves out 5 units at each end, so the copy is a part of the text, not all of it.
    editor->setSelection(5, text.size() - 5);
    editor->copy();
    GetParam().then(window, editor);
    EXPECT_EQ(readInChild("clipboard"), text.mid(5, text.size() - 10));
    // Skipped when the row destroyed the editor; otherwise every row changes the text after the
    // copy.
    if (editor) {
        EXPECT_NE(editor->text(), text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Then, LargeCopy,
    ::testing::Values(
        AfterCopy{"an_undo", [](auto &, EditorWidget *&editor) { editor->undo(); }},
        AfterCopy{"a_new_text", [](auto &, EditorWidget *&editor) { editor->setText(u"new"); }},
        AfterCopy{"clear", [](auto &, EditorWidget *&editor) { editor->clear(); }},
        AfterCopy{"a_cut_of_the_same_range", [](auto &, EditorWidget *&editor) { editor->cut(); }},
        AfterCopy{"the_editor_destroyed",
                  [](std::unique_ptr<QMainWindow> &window, EditorWidget *&editor) {
                      // Destroys the window and, with it, the editor; the pointer is nulled so the
                      // test does not use it.
                      window.reset();
                      editor = nullptr;
                  }}),
    [](const auto &info) { return std::string(info.param.name); });

// A copy of the whole text, still being taken when the whole text goes out
// at once, takes the text that went out; whatever is done with it then (an
// undo brings it back and typing changes it), another client gets the text
// as it was at the copy.
class LargeWholeCopy : public ClipboardRoundTrip, public ::testing::WithParamInterface<AfterCopy>
{
};

TEST_P(LargeWholeCopy, GivesTheTextAsItWasAtTheCopy)
{
    const QString text = numbers(200000);
    editor->setText(text);
    editor->selectAll();
    editor->copy();
    GetParam().then(window, editor);
    // Each row empties the editor.
    EXPECT_EQ(editor->text(), QString());
    // In process, the clipboard already reads the text of the copy.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    editor->undo();
    // An undo brings the text back, and a key typed at 3 must change the editor's text but not
    // what the other client reads.
    ASSERT_EQ(editor->text(), text);
    editor->setCaretPosition(3);
    press(typed("x"));
    EXPECT_EQ(editor->text(), text.left(3) + u'x' + text.mid(3));
    EXPECT_EQ(readInChild("clipboard"), text);
    // Undoes the x, then types at the end; the clipboard still reads the text of the copy.
    editor->undo();
    press(key(Qt::Key_End));
    press(typed("y"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

INSTANTIATE_TEST_SUITE_P(
    Then, LargeWholeCopy,
    ::testing::Values(AfterCopy{"a_cut", [](auto &, EditorWidget *&editor) { editor->cut(); }},
                      AfterCopy{"the_text_taken", [](auto &, EditorWidget *&editor) { editor->takeText(); }},
                      AfterCopy{"clear", [](auto &, EditorWidget *&editor) { editor->clear(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// A copy of the whole text shares its storage: keys typed right after it,
// before the text has its own copy again and after, change the text and
// never the copy another program reads.
TEST_F(ClipboardRoundTrip, TypingAfterAWholeCopyLeavesTheCopyAsItWas)
{
    const QString text = numbers(200000);
    editor->setText(text);
    editor->selectAll();
    editor->copy();
    editor->setCaretPosition(3);
    // 'a', 'b', Backspace to remove 'b', Ctrl+End, then 'z': three units kept, then 'a', the rest,
    // then 'z'.
    press(typed("ab") + key(Qt::Key_Backspace) + key(Qt::Key_End, Qt::ControlModifier) + typed("z"));
    const QString edited = text.left(3) + u'a' + text.mid(3) + u'z';
    EXPECT_EQ(editor->text(), edited);
    // Compared in process before any turn of the event loop, then again across the X server after
    // more typing.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    QTest::qWait(100);
    press(key(Qt::Key_Home, Qt::ControlModifier) + typed("q"));
    EXPECT_EQ(editor->text(), u'q' + edited);
    EXPECT_EQ(readInChild("clipboard"), text);
}

// Handing out the whole text right after such a key (a save's snapshot, a
// transform taking the text, a view of it) waits for the text's own copy
// with the event loop turning, and hands out the edited text.
TEST_F(ClipboardRoundTrip, WholeTextRightAfterAKeyOnACopiedTextWaitsInSteps)
{
    // 16 Mi units of 'w', which makes the wait for the text's own copy long enough to take steps.
    const QString text(16 * 1024 * 1024, u'w');
    int steps = 0;
    editor->setStepRunner([&](const std::function<bool()> &step) {
        while (!step()) {
            ++steps;
            QCoreApplication::processEvents();
        }
    });
    const QString edited = QStringLiteral("k") + text;
    struct Case
    {
        const char *name;
        std::function<QString()> take;
    };
    // Three ways of taking the whole text: a snapshot, a view made into a string, and takeText.
    for (const Case &c : {Case{"snapshot", [this] { return editor->textSnapshot(); }},
                          Case{"view", [this] { return editor->textView().toString(); }},
                          Case{"taken", [this] { return editor->takeText(); }}}) {
        SCOPED_TRACE(c.name);
        editor->setText(text);
        editor->selectAll();
        editor->copy();
        steps = 0;
        editor->setCaretPosition(0);
        // The key goes in right after the copy.
        press(typed("k"));
        // Compared with EXPECT_TRUE, so a mismatch does not print both strings of 16 Mi units.
        EXPECT_TRUE(c.take() == edited);
        // The take must have waited in steps, with the loop turning between them.
        EXPECT_GT(steps, 0) << "the text's own copy was waited for at once";
        EXPECT_TRUE(QGuiApplication::clipboard()->text() == text);
    }
}

TEST_F(ClipboardRoundTrip, PasteFromAnotherClientNormalisesAndDropsNul)
{
    QProcess child;
    // Serves "a\r\nb\rc\0d", 8 units, as hex.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--clipboard-serve"), QString::fromLatin1(toHex(QString::fromUtf16(u"a\r\nb\rc\0d", 8)))});
    // The child prints "ready" only after it has set the clipboard.
    ASSERT_TRUE(child.waitForReadyRead(10000));
    ASSERT_EQ(child.readLine().trimmed(), QByteArray("ready"));
    // A short wait before the paste reads the clipboard from the other client.
    QTest::qWait(50);
    editor->setText(u"<>");
    editor->setCaretPosition(1);
    // Shift+Insert pastes at 1: breaks made LF and the NUL dropped, "a\nb\ncd".
    press(key(Qt::Key_Insert, Qt::ShiftModifier));
    EXPECT_EQ(editor->text(), QStringLiteral("<a\nb\ncd>"));
    // Closing the child's stdin ends its serve loop; its own 20 s timer is the fallback.
    child.closeWriteChannel();
    child.waitForFinished(5000);
}

} // namespace
} // namespace halvex
