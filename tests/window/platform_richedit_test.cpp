// The editor control of the form layer: the text as the windows see it, and
// insertions gathered between two pumps. Every case runs on both engines.

#include "bench/stockeditor/stockbackend.h"
#include "platform/application.h"
#include "platform/richedit.h"
#include "tests/window/guitest.h"
#include "tests/window/xinput.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using guitest::showAndFocus;
using guitest::waitUntil;

namespace {

class RichEdit : public ::testing::TestWithParam<TRichEdit::BackendFactory>
{
protected:
    void SetUp() override
    {
        TRichEdit::SetBackendFactory(GetParam());
        edit = std::make_unique<TRichEdit>();
        edit->resize(400, 300);
    }
    void TearDown() override
    {
        edit.reset();
        TRichEdit::SetBackendFactory(nullptr);
    }

    std::unique_ptr<TRichEdit> edit;
};

std::string engineName(const ::testing::TestParamInfo<TRichEdit::BackendFactory> &info)
{
    return info.param ? "stock" : "halvex";
}

struct Pieces
{
    const char *name;
    std::vector<QString> pieces;
    QString text; // what Text gives afterwards
};

const Pieces kPieces[] = {
    {"cr_lf_split_across_insertions", {"A", "B", "\r", "\n", "C"}, "AB\r\nC"},
    {"lone_cr", {"A", "\r", "B"}, "A\r\nB"},
    {"lone_lf", {"A", "\n", "B"}, "A\r\nB"},
    {"cr_cr_lf_is_two_breaks", {"\r", "\r", "\n"}, "\r\n\r\n"},
    {"lf_cr_is_two_breaks", {"\n", "\r", "x"}, "\r\n\r\nx"},
    {"cr_lf_in_one_piece_then_lf", {"a\r\n", "\n"}, "a\r\n\r\n"},
    {"piece_read_up_to_its_first_nul", {"A", QString(QChar(0)) + "X", "B", QStringLiteral("C") + QChar(0) + "D"}, "ABC"},
};

// The same pieces reach the widget in batches of 1, 2, 3 or all of them;
// what the editor holds must not depend on where the batches split.
TEST_P(RichEdit, PiecesGiveTheSameTextWhereverTheBatchesSplit)
{
    for (const Pieces &row : kPieces) {
        for (const std::size_t batch : {std::size_t(1), std::size_t(2), std::size_t(3), row.pieces.size()}) {
            SCOPED_TRACE(std::string(row.name) + ", batches of " + std::to_string(batch));
            edit->SetText(QString());
            for (std::size_t i = 0; i < row.pieces.size(); ++i) {
                edit->SetSelText(row.pieces[i]);
                if ((i + 1) % batch == 0)
                    edit->Flush();
            }
            EXPECT_EQ(edit->Text(), row.text);
            EXPECT_EQ(edit->SelStart(), edit->TextLength());
        }
    }
}

// Pieces go into the widget on their own once the control has gathered
// enough of them; the text must not depend on where that happens, even
// between the CR and the LF of a break.
TEST_P(RichEdit, PiecesPastWhatIsGatheredGiveTheSameText)
{
    const qsizetype limit = TRichEdit::kGatheredAtMost;
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, 0123456789.\r\n");
    QString text;
    while (text.size() + line.size() < limit - 1)
        text += line;
    // A break whose CR is the very character that reaches the limit.
    text += QString(limit - 1 - text.size(), u'x') + QStringLiteral("\r\n");
    while (text.size() < 2 * limit + 100)
        text += line;
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(4096), text.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        edit->SetText(QString());
        for (qsizetype at = 0; at < text.size(); at += piece)
            edit->SetSelText(QStringView(text).mid(at, piece));
        EXPECT_TRUE(edit->Text() == text);
        EXPECT_EQ(edit->SelStart(), edit->TextLength());
    }
}

TEST_P(RichEdit, LfAfterACrElsewhereIsABreakOfItsOwn)
{
    edit->SetText(QStringLiteral("xy"));
    edit->SetSelStart(1);
    edit->SetSelText(QStringLiteral("\r"));
    edit->Flush();
    edit->SetSelStart(0);
    edit->SetSelText(QStringLiteral("\n"));
    EXPECT_EQ(edit->Text(), QStringLiteral("\r\nx\r\ny"));
}

TEST_P(RichEdit, TextInAndOut)
{
    edit->SetText(QStringLiteral("a\rb\nc\r\nd"));
    EXPECT_EQ(edit->Text(), QStringLiteral("a\r\nb\r\nc\r\nd"));
    EXPECT_EQ(edit->TextLength(), 7);
    edit->SetText(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
    EXPECT_EQ(edit->Text(), QStringLiteral("ab"));
}

TEST_P(RichEdit, SelTextReplacesTheSelectionAndLeavesTheCaretAfterIt)
{
    edit->SetText(QStringLiteral("hello world"));
    edit->SetSelStart(6);
    edit->SetSelLength(5);
    EXPECT_EQ(edit->SelText(), QStringLiteral("world"));
    edit->SetSelText(QStringLiteral("there\r\nyou"));
    EXPECT_EQ(edit->Text(), QStringLiteral("hello there\r\nyou"));
    EXPECT_EQ(edit->SelStart(), 15);
    EXPECT_EQ(edit->SelLength(), 0);

    // An empty text, or one that starts with a code 0, still replaces the
    // selection.
    edit->SetSelStart(0);
    edit->SetSelLength(6);
    edit->SetSelText(QString(QChar(0)) + QStringLiteral("ignored"));
    EXPECT_EQ(edit->Text(), QStringLiteral("there\r\nyou"));
    EXPECT_EQ(edit->SelStart(), 0);
}

TEST_P(RichEdit, GatheredPiecesReachTheWidgetWithoutARead)
{
    edit->SetText(QStringLiteral("ab"));
    edit->SetSelStart(1);
    edit->SetSelText(QStringLiteral("XY"));
    // Only the event loop runs; nobody asks the control.
    QCoreApplication::processEvents();
    edit->SetSelStart(0);
    EXPECT_EQ(edit->Text(), QStringLiteral("aXYb"));
}

// A key typed while pieces are gathered lands after them: the insertion is
// in place before the key is handled.
TEST_P(RichEdit, AKeyIsHandledAfterThePiecesGatheredBeforeIt)
{
    XInput x;
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(showAndFocus(edit.get(), x));
    edit->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == edit->EditorWidget(); }));
    edit->SetText(QString());
    edit->SetSelText(QStringLiteral("abc"));
    x.key("z");
    EXPECT_TRUE(waitUntil([&] { return edit->TextLength() == 4; }));
    EXPECT_EQ(edit->Text(), QStringLiteral("abcz"));
}

// Events that do not pass through the event loop (sent straight to a
// widget, as Qt does for shortcuts and input methods) come after the pieces
// too.
TEST_P(RichEdit, AnEventSentStraightToTheWidgetComesAfterThePieces)
{
    edit->SetText(QString());
    edit->SetSelText(QStringLiteral("abc"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QCoreApplication::sendEvent(edit->EditorWidget(), &press);
    EXPECT_EQ(edit->Text(), QStringLiteral("abcz"));
}

TEST_P(RichEdit, AGroupOfEditsUndoesAsOneStep)
{
    edit->SetText(QStringLiteral("before"));
    edit->BeginUndoGroup();
    edit->SetText(QString());
    for (int i = 0; i < 50; ++i) {
        edit->SetSelText(QStringLiteral("%1,").arg(i));
        if (i % 7 == 0)
            edit->Flush();
    }
    // The last pieces are still gathered when the group ends.
    edit->EndUndoGroup();
    ASSERT_TRUE(edit->Text().startsWith(QStringLiteral("0,1,2,")));
    edit->Undo();
    EXPECT_EQ(edit->Text(), QStringLiteral("before"));
}

TEST_P(RichEdit, ClearEmptiesAndResetsTheModifiedFlag)
{
    edit->SetText(QStringLiteral("x"));
    edit->SetSelText(QStringLiteral("y"));
    EXPECT_TRUE(edit->Modified());
    edit->Clear();
    EXPECT_EQ(edit->Text(), QString());
    EXPECT_FALSE(edit->Modified());
}

INSTANTIATE_TEST_SUITE_P(Engine, RichEdit, ::testing::Values(TRichEdit::BackendFactory(nullptr), &makeStockBackend),
                         engineName);

} // namespace
