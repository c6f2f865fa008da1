// The one line-break rule seen from the three ways a text enters the
// program: typed or inserted into the editor, assigned through the form
// layer's editor control, and read from a plain-text file.

#include "core/rtf/plaintext.h"
#include "platform/editor/editorwidget.h"
#include "bench/stockeditor/stockbackend.h"
#include "platform/richedit.h"

#include "qstringprinter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace halvex {
namespace {

QString withNuls(const char16_t *s, qsizetype n)
{
    return QString::fromUtf16(s, n);
}

struct BreakCase
{
    const char *name;
    // Inserted one after another; a file holds them joined.
    std::vector<QString> pieces;
    // What the editor and the file give.
    QString expected;
    // What the editor control gives: it reads each piece up to its first
    // NUL, then applies the same rule.
    QString expectedControl;
};

void PrintTo(const BreakCase &c, std::ostream *os)
{
    *os << c.name;
}

const BreakCase kCases[] = {
    {"cr_lf", {"a\r\nb"}, "a\nb", "a\nb"},
    {"lone_cr", {"a\rb"}, "a\nb", "a\nb"},
    {"lone_lf", {"a\nb"}, "a\nb", "a\nb"},
    {"cr_cr_lf_is_two_breaks", {"a\r\r\nb"}, "a\n\nb", "a\n\nb"},
    {"lf_cr_is_two_breaks", {"a\n\rb"}, "a\n\nb", "a\n\nb"},
    {"cr_at_the_end", {"a\r"}, "a\n", "a\n"},
    {"nul_between_cr_and_lf_is_one_break", {withNuls(u"a\r\0\nb", 5)}, "a\nb", "a\n"},
    {"nuls_dropped_everywhere", {withNuls(u"\0a\0\0b\0", 6)}, "ab", ""},
    {"cr_and_lf_in_two_pieces", {"a\r", "\nb"}, "a\nb", "a\nb"},
    {"nul_piece_between_cr_and_lf", {"a\r", withNuls(u"\0", 1), "\nb"}, "a\nb", "a\nb"},
    {"nul_starts_the_lf_piece", {"a\r", withNuls(u"\0\nb", 3)}, "a\nb", "a\n"},
    {"cr_then_cr_lf_in_pieces", {"\r", "\r\n"}, "\n\n", "\n\n"},
    {"cr_lf_piece_then_lf", {"a\r\n", "\nb"}, "a\n\nb", "a\n\nb"},
    {"lone_cr_piece_then_text", {"a\r", "b"}, "a\nb", "a\nb"},
    {"wide_characters_around_breaks", {QStringLiteral("\u00e9\r"), QStringLiteral("\n\U0001F600\r\u4e2d")},
     QStringLiteral("\u00e9\n\U0001F600\n\u4e2d"), QStringLiteral("\u00e9\n\U0001F600\n\u4e2d")},
};

class LineBreakPaths : public ::testing::TestWithParam<BreakCase>
{
};

TEST_P(LineBreakPaths, EditorInsertText)
{
    EditorWidget editor;
    for (const QString &piece : GetParam().pieces)
        editor.insertText(piece);
    EXPECT_EQ(editor.text(), GetParam().expected);
    EXPECT_EQ(editor.caretPosition(), editor.length());
}

// The pieces reach the widget one at a time and all together, on both of
// the control's engines.
TEST_P(LineBreakPaths, EditorControlSelText)
{
    const BreakCase &c = GetParam();
    for (const TRichEdit::BackendFactory engine : {TRichEdit::BackendFactory(nullptr), &makeStockBackend}) {
        TRichEdit::SetBackendFactory(engine);
        for (const bool flushEach : {true, false}) {
            SCOPED_TRACE(std::string(engine ? "stock" : "halvex")
                         + (flushEach ? ", flushed after each piece" : ", flushed once"));
            TRichEdit edit;
            for (const QString &piece : c.pieces) {
                edit.SetSelText(piece);
                if (flushEach)
                    edit.Flush();
            }
            EXPECT_EQ(edit.TextLf(), c.expectedControl);
            QString crLf = c.expectedControl;
            EXPECT_EQ(edit.Text(), crLf.replace(QLatin1Char('\n'), QLatin1String("\r\n")));
        }
    }
    TRichEdit::SetBackendFactory(nullptr);
}

TEST_P(LineBreakPaths, PlainTextFile)
{
    QString joined;
    for (const QString &piece : GetParam().pieces)
        joined += piece;
    EXPECT_EQ(rtf::readPlainText(joined.toUtf8()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rule, LineBreakPaths, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A whole text assigned at once follows the same rule.
TEST(LineBreakWholeText, EditorControlText)
{
    for (const BreakCase &c : kCases) {
        if (c.pieces.size() != 1)
            continue;
        SCOPED_TRACE(c.name);
        TRichEdit edit;
        edit.SetText(c.pieces.front());
        EXPECT_EQ(edit.TextLf(), c.expectedControl);
        EditorWidget editor;
        editor.setText(c.pieces.front());
        EXPECT_EQ(editor.text(), c.expected);
    }
}

} // namespace
} // namespace halvex
