/*
 * Tests readRtf, which turns RTF bytes into editor text. Table-driven cases cover structure, code
 * pages, Unicode escapes, symbols and destinations, each expecting success and a given text. Error
 * cases expect a kind, an offset and no text, and hostile inputs stress depth, sizes, parameters
 * and decoder reuse. The last two tests compare ways of reading the same bytes: body text split
 * into runs against the same body cut by empty groups, and reading with a release callback that
 * zeroes released bytes, which must not change the result.
 */
#include "core/rtf/rtfreader.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <QString>

namespace {

using halvex::rtf::readRtf;
using halvex::rtf::ReadError;
using Kind = ReadError::Kind;

QString u8(const char *s) { return QString::fromUtf8(s); }

struct ReaderCase
{
    const char *name;
    QByteArray rtf;
    QString text;
};

class RtfReaderTable : public testing::TestWithParam<ReaderCase>
{
};

// On failure the error's message is printed so the cause is visible.
TEST_P(RtfReaderTable, ReadsText)
{
    const auto result = readRtf(GetParam().rtf);
    ASSERT_TRUE(result.ok()) << result.error->message().toStdString();
    EXPECT_EQ(result.text, GetParam().text);
}

// The header is left open after the font table, with f0 at charset 0 and f1 at charset 238. Each
// case appends its body and the closing brace.
const QByteArray kCzechFonts = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                               "{\\f1\\fswiss\\fcharset238 Arial CE;}}";

// \par separates lines, so a final \par adds none and a final empty line needs two. \sect is a
// paragraph mark unless it directly follows \par, and \line is kept even at the end. Source CR and
// LF are ignored, but a backslash before one is \par. \cell gives a tab and \row a break. Text
// after the first document's closing brace is ignored, and a document cut inside groups keeps the
// text read so far.
INSTANTIATE_TEST_SUITE_P(
    Structure, RtfReaderTable,
    testing::Values(
        ReaderCase{"plain-words", "{\\rtf1 Hello}", "Hello"},
        ReaderCase{"space-delimiter-consumed", "{\\rtf1 \\b bold\\b0  x}", "bold x"},
        ReaderCase{"other-delimiters-kept", "{\\rtf1 \\b;x\\i0-y}", ";x-y"},
        ReaderCase{"par-between-lines", "{\\rtf1 a\\par b}", "a\nb"},
        ReaderCase{"final-par-adds-no-line", "{\\rtf1 a\\par}", "a"},
        ReaderCase{"final-par-then-formatting", "{\\rtf1 a\\par\\pard\\plain\\f0 {\\b }}", "a"},
        ReaderCase{"final-empty-line-needs-two-pars", "{\\rtf1 a\\par\\par}", "a\n"},
        ReaderCase{"only-a-par", "{\\rtf1 \\par}", ""},
        ReaderCase{"pard-is-not-par", "{\\rtf1 a\\pard b}", "ab"},
        // Word ends a section's last paragraph with \sect alone, LibreOffice
        // with \par \sect; LibreOffice reads both as one paragraph mark.
        ReaderCase{"sect-ends-a-paragraph", "{\\rtf1 a\\sect b}", "a\nb"},
        ReaderCase{"par-then-sect-is-one-mark", "{\\rtf1 a\\par \\sect b}", "a\nb"},
        ReaderCase{"sect-after-sect-is-an-empty-line", "{\\rtf1 a\\sect\\sect b}", "a\n\nb"},
        ReaderCase{"sect-at-start-is-an-empty-line", "{\\rtf1 \\sect b}", "\nb"},
        ReaderCase{"final-sect-adds-no-line", "{\\rtf1 a\\sect}", "a"},
        ReaderCase{"line-is-kept-at-end", "{\\rtf1 a\\line}", "a\n"},
        ReaderCase{"backslash-newline-is-par", "{\\rtf1 a\\\nb\\\r\nc}", "a\nb\nc"},
        ReaderCase{"source-newlines-ignored", "{\\rtf1 a\r\nb\nc\rd}", "abcd"},
        ReaderCase{"escaped-specials", "{\\rtf1 \\\\\\{\\}}", "\\{}"},
        ReaderCase{"tab-word-and-literal", "{\\rtf1 a\\tab b\tc}", "a\tb\tc"},
        ReaderCase{"groups-hold-text", "{\\rtf1 a{b{c}}d}", "abcd"},
        ReaderCase{"extra-closing-braces", "{\\rtf1 a}}}b", "a"},
        ReaderCase{"text-after-document-ignored", "{\\rtf1 a}{\\rtf1 b}", "a"},
        ReaderCase{"ends-inside-groups-after-text", "{\\rtf1 abc{\\b d", "abcd"},
        ReaderCase{"utf8-bom-before-rtf", "\xEF\xBB\xBF{\\rtf1 x}", "x"},
        ReaderCase{"nul-bytes-dropped", bytes("{\\rtf1 a\\'00b\0c}"), "abc"},
        ReaderCase{"over-long-word-unknown",
                   "{\\rtf1 a\\abcdefghijklmnopqrstuvwxyzabcdefghijklmn b}", "ab"},
        ReaderCase{"negative-parameter", "{\\rtf1 \\li-360 x}", "x"},
        ReaderCase{"lone-minus-not-parameter", "{\\rtf1 \\li- x}", "- x"},
        ReaderCase{"broken-hex-escape-dropped", "{\\rtf1 a\\'4zb\\'}", "azb"},
        ReaderCase{"truncated-hex-at-end", "{\\rtf1 a\\'4", "a"},
        ReaderCase{"backslash-at-end", "{\\rtf1 a\\", "a"},
        ReaderCase{"cells-and-rows", "{\\rtf1 \\pard\\intbl a\\cell b\\cell\\row c\\par}", "a\tb\nc"},
        ReaderCase{"row-ends-like-a-paragraph", "{\\rtf1 \\pard\\intbl a\\cell b\\cell\\row\\pard\\par}", "a\tb\n"},
        ReaderCase{"cells-with-paragraphs",
                   "{\\rtf1 {{\\pard\\intbl a\\par}\\cell}{{\\pard\\intbl b\\par}\\cell}\\intbl\\row}",
                   "a\tb"}),
    [](const auto &info) { return testName(info.param.name); });

// Without a charset, hex escapes and raw 8-bit bytes read as Windows-1252. \fcharset, \cpg in a
// font entry or \ansicpg picks the code page, \f switches it, and closing a group or \plain
// restores it. An unknown code page falls back to 1252. In double-byte pages a lead byte waits for
// its trail byte, which may even be a literal character.
INSTANTIATE_TEST_SUITE_P(
    CodePages, RtfReaderTable,
    testing::Values(
        ReaderCase{"hex-in-1252", "{\\rtf1\\ansi \\'e9\\'80\\'9f\\'81}", u8("é€Ÿ\xC2\x81")},
        ReaderCase{"hex-upper-case-digits", "{\\rtf1\\ansi \\'E9\\'C8}", u8("éÈ")},
        ReaderCase{"raw-8-bit-bytes", "{\\rtf1\\ansi caf\xE9}", u8("café")},
        ReaderCase{"no-charset-means-1252", "{\\rtf1 \\'e8}", u8("è")},
        ReaderCase{"wordpad-czech-fcharset238", kCzechFonts + "\\f1 \\'e8\\'9a\\'ec}", u8("čšě")},
        ReaderCase{"font-switches", kCzechFonts + "\\f0\\'e8\\f1\\'e8\\f0\\'e8}", u8("èčè")},
        ReaderCase{"group-restores-font", kCzechFonts + "\\f0{\\f1\\'e8}\\'e8}", u8("čè")},
        ReaderCase{"default-font", "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0 A;}{\\f1\\fcharset238 B;}}\\'e8}",
                   u8("č")},
        ReaderCase{"plain-returns-to-default-font", kCzechFonts + "\\f1\\plain\\'e8}", u8("è")},
        ReaderCase{"cyrillic-fcharset204",
                   "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0\\'cf\\'f0\\'e8}", u8("При")},
        ReaderCase{"greek-fcharset161", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset161 A;}}\\'e1}", u8("α")},
        ReaderCase{"old-style-font-table",
                   "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss\\fcharset204 Helvetica;\\f1 Times;}\\f0 \\'e0}",
                   u8("а")},
        ReaderCase{"cpg-in-font-entry", "{\\rtf1\\ansi{\\fonttbl{\\f0\\cpg1251 A;}}\\f0\\'c0}", u8("А")},
        ReaderCase{"ansicpg-without-fonts", "{\\rtf1\\ansi\\ansicpg1251 \\'c0}", u8("А")},
        ReaderCase{"unknown-code-page-is-1252", "{\\rtf1\\ansi\\ansicpg99999 \\'e9}", u8("é")},
        ReaderCase{"mac-roman", "{\\rtf1\\mac \\'8e}", u8("é")},
        ReaderCase{"shift-jis-by-ansicpg", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'83\\'41}", u8("あア")},
        ReaderCase{"shift-jis-literal-trail-byte", "{\\rtf1\\ansi\\ansicpg932 \\'83A}", u8("ア")},
        ReaderCase{"shift-jis-by-fcharset128",
                   "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \\'93\\'fa\\'96\\'7b}",
                   u8("日本")},
        ReaderCase{"gbk-fcharset134", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0\\'d6\\'d0}",
                   u8("中")},
        // A lead byte without its trail byte is shown as unreadable.
        ReaderCase{"lead-byte-cut-by-par", "{\\rtf1\\ansi\\ansicpg932 \\'82\\par x}", u8("\uFFFD\nx")}),
    [](const auto &info) { return testName(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Unicode, RtfReaderTable,
    testing::Values(
        ReaderCase{"u-with-fallback", "{\\rtf1 \\u233?x}", u8("éx")},
        ReaderCase{"u-space-delimiter", "{\\rtf1 \\u233 ?x}", u8("éx")},
        ReaderCase{"u-libreoffice-hex-fallback", "{\\rtf1\\uc1 \\u269\\'e8x}", u8("čx")},
        ReaderCase{"uc2-skips-two", "{\\rtf1\\uc2 \\u8364\\'80\\'80x}", u8("€x")},
        ReaderCase{"uc0-skips-none", "{\\rtf1\\uc0\\u233 x}", u8("éx")},
        ReaderCase{"uc-restored-at-group-end", "{\\rtf1 {\\uc2 \\u233 ab}\\u233 cd}", u8("ééd")},
        ReaderCase{"brace-ends-skip", "{\\rtf1\\uc3 \\u233 a{b}c}", u8("ébc")},
        ReaderCase{"control-word-counts-as-one", "{\\rtf1\\uc2 \\u233\\b ?x}", u8("éx")},
        ReaderCase{"bin-counts-as-one", "{\\rtf1 \\u233\\bin3 xyzA}", u8("éA")},
        ReaderCase{"negative-u", "{\\rtf1 \\u-3?}", u8("\xEF\xBF\xBD")},
        ReaderCase{"surrogate-pair-signed", "{\\rtf1 \\u-10179?\\u-8694?}", u8("😊")},
        ReaderCase{"surrogate-pair-unsigned", "{\\rtf1 \\u55357?\\u56842?}", u8("😊")},
        ReaderCase{"lone-high-surrogate", "{\\rtf1 \\u-10179?x}", u8("\xEF\xBF\xBDx")},
        ReaderCase{"lone-high-at-end", "{\\rtf1 x\\u-10179?}", u8("x\xEF\xBF\xBD")},
        ReaderCase{"lone-low-surrogate", "{\\rtf1 \\u-8694?x}", u8("\xEF\xBF\xBDx")},
        ReaderCase{"two-high-surrogates", "{\\rtf1 \\u-10179?\\u-10179?\\u-8694?}",
                   u8("\xEF\xBF\xBD😊")},
        ReaderCase{"u0-dropped", "{\\rtf1 a\\u0?b}", u8("ab")},
        ReaderCase{"u-out-of-range", "{\\rtf1 \\u70000?\\u-40000?}", u8("\xEF\xBF\xBD\xEF\xBF\xBD")},
        ReaderCase{"u-without-number-ignored", "{\\rtf1 a\\u b}", u8("ab")},
        ReaderCase{"upr-takes-ud", "{\\rtf1 {\\upr{ANSI \\'e9}{\\*\\ud{Uni \\u269?}}}}", u8("Uni č")},
        ReaderCase{"upr-font-table", "{\\rtf1 {\\upr{\\fonttbl{\\f0\\fcharset0 A;}}{\\*\\ud{\\fonttbl"
                                     "{\\f0\\fcharset238 A;}}}}\\f0\\'e8}",
                   u8("č")}),
    [](const auto &info) { return testName(info.param.name); });

// Named symbol words map to their characters, \page and \column act as line breaks, and \chftn
// shows the footnote's running number while the \footnote group itself is skipped.
INSTANTIATE_TEST_SUITE_P(
    Symbols, RtfReaderTable,
    testing::Values(
        ReaderCase{"dashes-quotes-bullet",
                   "{\\rtf1 \\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet}", u8("—–‘’“”•")},
        ReaderCase{"spaces", "{\\rtf1 \\emspace\\enspace\\qmspace\\zwj\\zwnj}", u8("\u2003\u2002\u2005\u200D\u200C")},
        ReaderCase{"control-symbols", "{\\rtf1 a\\~b\\_c\\-d}", u8("a\u00A0b\u2011c\u00ADd")},
        ReaderCase{"ignored-symbols", "{\\rtf1 a\\:b\\|c\\!d}", u8("abcd")},
        ReaderCase{"page-break", "{\\rtf1 a\\page b}", u8("a\nb")},
        ReaderCase{"column-break", "{\\rtf1 a\\column b}", u8("a\nb")},
        ReaderCase{"footnote-marks-show-their-number",
                   "{\\rtf1 one{\\super\\chftn{\\footnote\\pard{\\super\\chftn} Note.}} two"
                   "{\\super\\chftn{\\footnote{\\super\\chftn} Other.}} end}",
                   u8("one1 two2 end")}),
    [](const auto &info) { return testName(info.param.name); });

// f1 and f2 use charset 2. f2 also carries \cpg1252, which the cases expect not to override the
// symbol mapping.
const QByteArray kSymbolFonts = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset0 Times;}"
                                "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\fcharset2\\cpg1252 Wingdings;}}";

INSTANTIATE_TEST_SUITE_P(
    Unicode8AndSymbolFonts, RtfReaderTable,
    testing::Values(
        ReaderCase{"ansicpg65001-is-utf8", "{\\rtf1\\ansi\\ansicpg65001 caf\\'c3\\'a9 \xE2\x82\xAC}", u8("café €")},
        ReaderCase{"ansicpg65001-broken-is-replaced", "{\\rtf1\\ansi\\ansicpg65001 a\\'c3 b}", u8("a\uFFFD b")},
        ReaderCase{"double-byte-whole", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", u8("あ")},
        ReaderCase{"double-byte-split-by-font-switch",
                   "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 A;}{\\f1\\fcharset128 B;}}"
                   "\\f0\\'82\\f1\\'b1x}",
                   u8("\uFFFD\uFF71x")},
        ReaderCase{"double-byte-split-by-group", "{\\rtf1\\ansi\\ansicpg932 {\\'82}\\'82\\'a0}", u8("\uFFFDあ")},
        ReaderCase{"double-byte-lone-lead-at-end", "{\\rtf1\\ansi\\ansicpg936 \\'d6\\'d0\\'d6}", u8("中\uFFFD")},
        ReaderCase{"double-byte-bad-trail", "{\\rtf1\\ansi\\ansicpg936 \\'d6\\'7f}", u8("\uFFFD\x7F")},
        ReaderCase{"symbol-font-bytes", kSymbolFonts + "\\f1\\'b7\\'61\\'d6 \\'95\\f0\\'b7}", u8("•α√ •·")},
        ReaderCase{"symbol-font-private-codes", kSymbolFonts + "\\f1\\u61623?\\u61505?\\u61589?\\f0\\u61623?}",
                   u8("•Α•\uF0B7")},
        ReaderCase{"symbol-font-with-cpg-stays-symbol", kSymbolFonts + "\\f2\\'b7}", u8("•")},
        ReaderCase{"symbol-font-in-a-group-only", kSymbolFonts + "{\\f1\\'70}\\'70}", u8("πp")}),
    [](const auto &info) { return testName(info.param.name); });

// Header tables, pictures with their \bin data, headers and footers, objects, footnotes and any \*
// destination are skipped. Braces inside \bin data and escaped braces in skipped groups do not
// count. A field shows only its \fldrslt, while \listtext and \pntext are shown as the list's
// visible prefix.
INSTANTIATE_TEST_SUITE_P(
    Destinations, RtfReaderTable,
    testing::Values(
        ReaderCase{"header-tables-skipped",
                   "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                   "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}body}",
                   "body"},
        ReaderCase{"pict-with-hex-and-bin", "{\\rtf1 a{\\pict\\pngblip 89504e47\\bin4 }}{{}b}", "ab"},
        ReaderCase{"headers-footers", "{\\rtf1 {\\header H}{\\footerl F}{\\headerf G}x}", "x"},
        ReaderCase{"object", "{\\rtf1 {\\object\\objemb{\\*\\objdata 0105}{\\result R}}x}", "x"},
        ReaderCase{"unknown-star-destination", "{\\rtf1 {\\*\\unknownword hidden {nested}}shown}", "shown"},
        ReaderCase{"known-star-destination", "{\\rtf1 {\\*\\generator Writer;}x}", "x"},
        ReaderCase{"star-in-font-table", "{\\rtf1{\\fonttbl{\\f0\\fcharset238{\\*\\panose 0}{\\*\\falt X}A;}}"
                                         "\\f0\\'e8}",
                   u8("č")},
        ReaderCase{"field-shows-result",
                   "{\\rtf1 A {\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt{\\ul link}}} b}",
                   "A link b"},
        ReaderCase{"bin-data-is-not-tokenised", "{\\rtf1 a\\bin4 }}{{b}", "ab"},
        ReaderCase{"bin-in-skipped-destination", "{\\rtf1 {\\*\\x \\bin2 }}}y}", "y"},
        ReaderCase{"escaped-braces-in-skipped", "{\\rtf1 {\\*\\x \\} \\{ }z}", "z"},
        ReaderCase{"footnote-skipped", "{\\rtf1 a{\\footnote note}b}", "ab"},
        ReaderCase{"listtext-is-shown", "{\\rtf1 {\\listtext\\pard\\plain \\u8226\\'95\\tab}item}",
                   u8("•\titem")},
        ReaderCase{"pn-definition-skipped", "{\\rtf1 {\\*\\pn\\pnlvlblt{\\pntxtb B}}{\\pntext -\\tab}x}",
                   "-\tx"}),
    [](const auto &info) { return testName(info.param.name); });

struct ErrorCase
{
    const char *name;
    QByteArray rtf;
    Kind kind;
    qsizetype offset; // -1: the end of the document
};

class RtfReaderErrors : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(RtfReaderErrors, ReportsKindAndOffset)
{
    const auto result = readRtf(GetParam().rtf);
    ASSERT_FALSE(result.ok()) << result.text.toStdString();
    EXPECT_EQ(result.error->kind, GetParam().kind);
    // A negative expected offset stands for the input's byte size, so cases that end early need
    // not count their bytes.
    EXPECT_EQ(result.error->offset, GetParam().offset < 0 ? GetParam().rtf.size() : GetParam().offset);
    EXPECT_FALSE(result.error->message().isEmpty());
    // A failed read gives no partial text, even when body text came before the error.
    EXPECT_TRUE(result.text.isEmpty());
}

// For too-deep, '{\rtf1 ' is 7 bytes and the document's own brace is group 1, so the extra brace
// that takes the depth past kMaxGroupDepth sits at offset 7 + kMaxGroupDepth - 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfReaderErrors,
    testing::Values(
        ErrorCase{"empty", "", Kind::NotRtf, 0},
        ErrorCase{"plain-text", "Hello", Kind::NotRtf, 0},
        ErrorCase{"space-before-brace", " {\\rtf1 x}", Kind::NotRtf, 0},
        ErrorCase{"ends-in-header", "{\\rtf1\\ansi", Kind::EndsInHeader, -1},
        ErrorCase{"ends-in-font-table", "{\\rtf1\\ansi{\\fonttbl{\\f0 Cour", Kind::EndsInHeader, -1},
        ErrorCase{"ends-in-skipped-group", "{\\rtf1{\\info{\\title T}", Kind::EndsInHeader, -1},
        ErrorCase{"too-deep", "{\\rtf1 " + QByteArray(5000, '{'), Kind::NestedTooDeep,
                  7 + halvex::rtf::kMaxGroupDepth - 1}),
    [](const auto &info) { return testName(info.param.name); });

TEST(RtfReader, EmptyDocumentIsNotAnError)
{
    // A closed document with only a header reads as empty text, unlike the EndsInHeader cases
    // whose header is left open.
    const auto result = readRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}}");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.text, QString());
}

TEST(RtfReader, DepthCapIsExact)
{
    // kMaxGroupDepth groups, the document's own included, read fine.
    const int inner = halvex::rtf::kMaxGroupDepth - 1;
    // That makes inner + 1 groups in all, exactly the cap. One brace more fails, as in the
    // too-deep error case.
    const QByteArray rtf = "{\\rtf1 " + QByteArray(inner, '{') + "x" + QByteArray(inner, '}') + "}";
    const auto result = readRtf(rtf);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.text, QStringLiteral("x"));
}

// Documents built to break readers: each must finish with the stated result.
TEST(RtfReaderHostile, HundredThousandNestedGroups)
{
    const QByteArray rtf = "{\\rtf1 " + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}";
    const auto result = readRtf(rtf);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, Kind::NestedTooDeep);
}

TEST(RtfReaderHostile, DeepNestingInsideSkippedDestinationIsFree)
{
    // Braces inside a skipped \* destination are not held against the depth cap, so 100000 nested
    // groups still read and 'y' follows.
    const QByteArray rtf = "{\\rtf1 {\\*\\x " + QByteArray(100000, '{') + QByteArray(100000, '}') + "}y}";
    const auto result = readRtf(rtf);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.text, QStringLiteral("y"));
}

TEST(RtfReaderHostile, HugeBinIsClampedToTheDocument)
{
    // \bin's count is clamped to the bytes left, so a huge or overflowing count swallows the rest
    // of the document, closing braces included, and the text stays 'a'. A negative count takes no
    // data, so xyz is read.
    const auto result = readRtf("{\\rtf1 a\\bin2147483647 xyz}}}");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.text, QStringLiteral("a"));
    const auto over = readRtf("{\\rtf1 a\\bin99999999999 xyz}");
    ASSERT_TRUE(over.ok());
    EXPECT_EQ(over.text, QStringLiteral("a"));
    const auto negative = readRtf("{\\rtf1 a\\bin-5 xyz}");
    ASSERT_TRUE(negative.ok());
    EXPECT_EQ(negative.text, QStringLiteral("axyz"));
}

TEST(RtfReaderHostile, FortyThousandFonts)
{
    // Fonts past the cap are not remembered: their text falls back to the
    // document's code page, while the first ones keep theirs.
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl";
    for (int i = 0; i < 40000; ++i)
        rtf += "{\\f" + QByteArray::number(i) + "\\fcharset238 F;}";
    // Font 5 is within the cap and reads \'e8 with charset 238. Font 39999 is past it and falls
    // back to \ansicpg1252.
    rtf += "}\\f5\\'e8\\f39999\\'e8}";
    const auto result = readRtf(rtf);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.text, u8("čè"));
}

TEST(RtfReaderHostile, ElevenDigitParameters)
{
    const auto u = readRtf("{\\rtf1 \\u12345678901?x\\u-12345678901?y}");
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u.text, u8("\xEF\xBF\xBDx\xEF\xBF\xBDy"));
    // A huge \uc skips everything up to the next brace.
    const auto uc = readRtf("{\\rtf1 {\\uc99999999999 \\u233 abc\\par def}g}");
    ASSERT_TRUE(uc.ok());
    // The \par inside the skipped run adds no break: everything up to the closing brace is
    // skipped, and only 'g' follows.
    EXPECT_EQ(uc.text, u8("ég"));
    const auto font = readRtf("{\\rtf1 \\f99999999999\\fs-99999999999 \\deff12345678901234567890 z}");
    ASSERT_TRUE(font.ok());
    EXPECT_EQ(font.text, u8("z"));
}

TEST(RtfReaderHostile, UnbalancedBraces)
{
    // An unclosed document keeps its text. Extra closing braces end the document at its first
    // balanced '}', so the 'b' after them is ignored.
    const auto open = readRtf("{\\rtf1 " + QByteArray(1000, '{') + "text");
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(open.text, QStringLiteral("text"));
    const auto closed = readRtf("{\\rtf1 a" + QByteArray(1000, '}') + "b");
    ASSERT_TRUE(closed.ok());
    EXPECT_EQ(closed.text, QStringLiteral("a"));
}

TEST(RtfReaderHostile, ManyDecoderSwitches)
{
    // Every flush of a double-byte run goes through a decoder; alternating
    // code pages must not open a new one each time.
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 A;}{\\f1\\fcharset134 B;}}";
    for (int i = 0; i < 20000; ++i)
        rtf += "\\f0\\'82\\'a0\\f1\\'d6\\'d0";
    rtf += "}";
    const auto result = readRtf(rtf);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.text, u8("あ中").repeated(20000));
    // One decoder a code page, opened once for the whole document.
    EXPECT_EQ(result.decodersOpened, 2);
}


// Body text goes in by runs where nothing can change how it reads; an empty
// group between every two tokens ends every run, so the same body read that
// way must give the same text, whatever the tokens around the runs (each
// token here reads the same on its own as in a sequence).
TEST(RtfReader, BodyReadInRunsEqualsBodyReadTokenByToken)
{
    const char *const tokens[] = {
        "abc def", "x", " ", "\\'e9", "\\'00", "\\'81", "\\'92", "\\'9F", "\\'7b", "\\\\", "\\{", "\\}",
        "\r\n", "\n", "\\par ", "\\par\r\n", "\\line ", "\\tab ", "\t", "\\u8364\\'80", "\\u-4064?",
        "{\\uc2\\u9786\\'3f\\'3f}", "{\\f1 \\'82\\'a0}", "{\\f1 x\\'82\\'a0y}", "\\'4z", "\\'zz",
        "{\\*\\unknown skipped \\'e9}", "\\b bold\\b0 ", "\\~", "\\-", "\\_", "\\'d8\\'3d",
        "\\u55357?\\u56832?", "\x01", "\x7f", "\\lquote ",
    };
    // f1 has charset 128, so its lead and trail escapes test runs that must not split double-byte
    // text.
    const QByteArray header = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Gothic;}}";
    quint32 state = 7;
    // A fixed linear congruential generator makes the 300 documents the same on every run. The
    // value is shifted right by 8 because the low bits of this recurrence repeat with short
    // periods.
    auto next = [&state](quint32 bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    const quint32 count = quint32(sizeof tokens / sizeof tokens[0]);
    for (int doc = 0; doc < 300; ++doc) {
        QByteArray runs = header;
        QByteArray byToken = header;
        for (int t = 0; t < 200; ++t) {
            const char *token = tokens[next(count)];
            runs += token;
            byToken += "{}";
            byToken += token;
        }
        runs += "}";
        byToken += "}";
        const auto expected = readRtf(byToken);
        const auto result = readRtf(runs);
        // ok() is compared as well, so neither way of reading may fail where the other succeeds.
        ASSERT_EQ(result.ok(), expected.ok()) << runs.toStdString();
        ASSERT_EQ(result.text, expected.text) << runs.toStdString();
    }
}

TEST(RtfReader, BytesReleasedAreNotLookedAtAgain)
{
    // Larger than the steps between releases, with multi-byte code page
    // text, \\bin data and groups running across them.
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Gothic;}}";
    while (rtf.size() < 13 * 1024 * 1024)
        rtf += "{\\f1 \\'82\\'a0\\'82}{\\f0 caf\\'e9 \\u9786?\\bin3 {}x}\\par\n";
    rtf += "}";
    const auto expected = readRtf(rtf);
    ASSERT_TRUE(expected.ok());

    // What is released is wiped, as memory given back reads as zeros.
    QByteArray wiped(rtf.constData(), rtf.size());
    qsizetype last = 0;
    bool inOrder = true;
    // The callback gets the offset up to which the reader is done with the input. It zeroes the
    // newly released range and checks that offsets strictly grow and stay within the input.
    const auto result = readRtf(wiped, [&](qsizetype done) {
        inOrder = inOrder && done > last && done <= wiped.size();
        std::fill(wiped.data() + last, wiped.data() + std::min(done, wiped.size()), '\0');
        last = std::max(last, done);
    });
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(inOrder);
    // Releases must reach past 8 MiB of the 13 MiB input, so release happens while reading and not
    // only at the end.
    EXPECT_GT(last, 8 * 1024 * 1024);
    // Comparing with == and printing only the size keeps a mismatch from dumping millions of
    // characters.
    EXPECT_TRUE(result.text == expected.text) << "characters: " << result.text.size();
}

} // namespace
