#include "core/codepage.h"

#include <QList>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>

using namespace halvex;

namespace {

std::string allCodes()
{
    std::string codes(256, '\0');
    for (int c = 0; c < 256; ++c)
        codes[c] = static_cast<char>(c);
    return codes;
}

QString fromUnits(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t u : units)
        text += QChar(u);
    return text;
}

} // namespace

// ICU's converter is an independent account of the same code page.
TEST(CodePage, EveryCodeMatchesIcu)
{
    QStringDecoder icu("windows-1252");
    ASSERT_TRUE(icu.isValid());
    const std::string codes = allCodes();
    const QString expected = icu.decode(QByteArrayView(codes.data(), qsizetype(codes.size())));
    ASSERT_EQ(expected.size(), 256);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(cp1252::toUnicode(std::uint8_t(c)), expected[c].unicode()) << "code " << c;
    EXPECT_EQ(cp1252::decode(codes), expected);
}

TEST(CodePage, TellingCodes)
{
    struct Row { const char *name; int code; char32_t ch; };
    const Row rows[] = {
        {"nul", 0x00, 0x0000},         {"letter", 0x41, 0x0041},
        {"euro", 0x80, 0x20AC},        {"unassigned-81", 0x81, 0x0081},
        {"unassigned-8d", 0x8D, 0x008D}, {"unassigned-8f", 0x8F, 0x008F},
        {"unassigned-90", 0x90, 0x0090}, {"unassigned-9d", 0x9D, 0x009D},
        {"right-quote", 0x92, 0x2019}, {"bullet", 0x95, 0x2022},
        {"y-diaeresis", 0x9F, 0x0178}, {"nbsp", 0xA0, 0x00A0},
        {"last", 0xFF, 0x00FF},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cp1252::toUnicode(std::uint8_t(row.code)), row.ch);
        EXPECT_EQ(cp1252::fromUnicode(row.ch), row.code);
    }
}

TEST(CodePage, IsABijectionOfAll256Codes)
{
    std::set<char32_t> image;
    for (int c = 0; c < 256; ++c) {
        const char32_t ch = cp1252::toUnicode(std::uint8_t(c));
        image.insert(ch);
        EXPECT_EQ(cp1252::fromUnicode(ch), c) << "code " << c;
    }
    EXPECT_EQ(image.size(), 256u);
    for (char32_t ch = 0; ch <= 0x10FFFF; ++ch) {
        if (image.count(ch) == 0) {
            ASSERT_EQ(cp1252::fromUnicode(ch), -1) << "U+" << std::hex << unsigned(ch);
        }
    }
    EXPECT_EQ(cp1252::fromUnicode(0x110000), -1);
    EXPECT_EQ(cp1252::fromUnicode(0xFFFFFFFF), -1);
}

TEST(CodePage, EncodeReportsTheFirstCharacterWithoutACode)
{
    struct Row { const char *name; QString text; qsizetype firstBad; char32_t badChar; };
    const Row rows[] = {
        {"cjk-in-middle", QString::fromUtf8("ab中c"), 2, 0x4E2D},
        {"first-of-two", QString::fromUtf8("中文"), 0, 0x4E2D},
        {"surrogate-pair-is-one-character", QString::fromUtf8("a😀b"), 1, 0x1F600},
        {"pair-alone", QString::fromUtf8("😀"), 0, 0x1F600},
        {"c1-80-is-not-euro", fromUnits({u'x', 0x0080}), 1, 0x0080},
        {"lone-high-at-end", fromUnits({u'a', 0xD83D}), 1, 0xD83D},
        {"lone-high-before-letter", fromUnits({0xD83D, u'b'}), 0, 0xD83D},
        {"lone-low", fromUnits({u'a', u'b', 0xDE00}), 2, 0xDE00},
        {"reversed-pair", fromUnits({0xDE00, 0xD83D}), 0, 0xDE00},
        {"after-line-break", QString::fromUtf8("ab\r\nc\u2603"), 5, 0x2603},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const cp1252::EncodeResult r = cp1252::encode(row.text);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.firstBad, row.firstBad);
        EXPECT_EQ(r.badChar, row.badChar);
    }
}

TEST(CodePage, EncodeGivesEveryCodeBack)
{
    const std::string codes = allCodes();
    const cp1252::EncodeResult r = cp1252::encode(cp1252::decode(codes));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bytes, codes);

    const cp1252::EncodeResult empty = cp1252::encode(QString());
    EXPECT_TRUE(empty.ok());
    EXPECT_EQ(empty.bytes, "");
}

TEST(CodePage, EncodeLossySubstitutesEachCharacterOnce)
{
    struct Row { const char *name; QString text; std::string bytes; };
    const Row rows[] = {
        {"pair-counts-once", QString::fromUtf8("a😀b"), "a?b"},
        {"two-lone-highs", fromUnits({0xD800, 0xD800}), "??"},
        {"lone-low-then-pair", fromUnits({0xDC00, 0xD83D, 0xDE00}), "??"},
        {"codes-kept", QString::fromUtf8("€\u0081Ÿ中"), "\x80\x81\x9F?"},
        {"empty", QString(), ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cp1252::encodeLossy(row.text, '?'), row.bytes);
    }
}

// The one-pass form used on the editor's text: each LF comes out as CR LF,
// and otherwise it gives what encode and encodeLossy give, with the first
// bad character indexed in the LF text.
TEST(CodePage, EncodeWithCrLfExpandsBreaksAndOtherwiseMatchesEncode)
{
    struct Row
    {
        const char *name;
        QString text;
        qsizetype firstBad;
        char32_t badChar;
    };
    const Row rows[] = {
        {"empty", QString(), -1, 0},
        {"plain-lines", QStringLiteral("AB\nC\n\n\u00ff\u20ac"), -1, 0},
        {"bad-after-breaks", QStringLiteral("a\nb\n\u4e2dc"), 4, 0x4E2D},
        {"surrogate-pair", QStringLiteral("x\n") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("y"), 2, 0x1F600},
        {"lone-surrogate-at-end", QStringLiteral("\n") + QChar(0xD800), 1, 0xD800},
        {"pairs-and-breaks", QString::fromUcs4(U"a\U0001F600\n\U0001F600\U0001F600b\n"), 1, 0x1F600},
        {"lone-low-surrogate", QStringLiteral("ab") + QChar(0xDC00) + QStringLiteral("\nc"), 2, 0xDC00},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString crlf = row.text;
        crlf.replace(u'\n', QStringLiteral("\r\n"));

        const cp1252::EncodeResult strict = cp1252::encodeWithCrLf(row.text, std::nullopt);
        EXPECT_EQ(strict.firstBad, row.firstBad);
        EXPECT_EQ(strict.badChar, row.badChar);
        if (row.firstBad < 0) {
            EXPECT_EQ(strict.bytes, cp1252::encode(crlf).bytes);
        }

        const cp1252::EncodeResult lossy = cp1252::encodeWithCrLf(row.text, '?');
        EXPECT_TRUE(lossy.ok());
        EXPECT_EQ(lossy.bytes, cp1252::encodeLossy(crlf, '?'));
        EXPECT_EQ(cp1252::countWithCrLf(row.text, true), lossy.bytes.size());
        if (row.firstBad < 0) {
            EXPECT_EQ(cp1252::countWithCrLf(row.text, false), strict.bytes.size());
        }

        // Read in slices of any size, a pair never split: the same codes,
        // and the same stop.
        for (const qsizetype units : {1, 2, 3, 1000}) {
            SCOPED_TRACE(units);
            cp1252::CrLfReader sliced(row.text, '?');
            std::string codes;
            while (!sliced.atEnd())
                ASSERT_TRUE(sliced.read(units, codes));
            EXPECT_EQ(codes, lossy.bytes);

            cp1252::CrLfReader stopping(row.text, std::nullopt);
            codes.clear();
            bool ok = true;
            while (ok && !stopping.atEnd())
                ok = stopping.read(units, codes);
            EXPECT_EQ(ok, row.firstBad < 0);
            if (!ok) {
                EXPECT_EQ(stopping.position(), row.firstBad);
                EXPECT_EQ(stopping.badChar(), row.badChar);
                QString before = row.text.first(row.firstBad);
                before.replace(u'\n', QStringLiteral("\r\n"));
                EXPECT_EQ(codes, cp1252::encode(before).bytes);
            }
        }
    }
}

// The same on random texts long enough for the eight-unit blocks of the fast
// paths: breaks, codes above 0x7F, characters without a code and surrogate
// pairs falling anywhere in and across blocks.
TEST(CodePage, EncodeWithCrLfOnRandomTexts)
{
    const char16_t alphabet[] = {u'a', u'Z', u'\n', u'\n', u'\r', 0x00E9, 0x00FF, 0x0100, 0x20AC, 0x4E2D,
                                 0xD83D, 0xDE00, 0x7F, 0x80, 0x81, 0x9D, 0x9F, 0xA0};
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int length = int(random() % 70);
        for (int i = 0; i < length; ++i) {
            // Mostly plain text, so that whole blocks take the fast path.
            const bool plain = random() % 4 != 0;
            text.append(QChar(plain ? char16_t(u'a' + random() % 26) : alphabet[random() % std::size(alphabet)]));
        }
        SCOPED_TRACE(text.toStdString());
        QString crlf = text;
        crlf.replace(u'\n', QStringLiteral("\r\n"));
        const cp1252::EncodeResult strict = cp1252::encodeWithCrLf(text, std::nullopt);
        const cp1252::EncodeResult reference = cp1252::encode(crlf);
        EXPECT_EQ(strict.ok(), reference.ok());
        if (strict.ok()) {
            EXPECT_EQ(strict.bytes, reference.bytes);
        } else {
            EXPECT_EQ(strict.badChar, reference.badChar);
        }
        const cp1252::EncodeResult lossy = cp1252::encodeWithCrLf(text, '?');
        EXPECT_EQ(lossy.bytes, cp1252::encodeLossy(crlf, '?'));
        EXPECT_EQ(cp1252::countWithCrLf(text, true), lossy.bytes.size());
        cp1252::CrLfReader sliced(text, '?');
        std::string codes;
        while (!sliced.atEnd())
            sliced.read(qsizetype(1 + random() % 20), codes);
        EXPECT_EQ(codes, lossy.bytes);
    }
}

TEST(TextPosition, LinesAndColumns)
{
    struct Row { const char *name; QString text; qsizetype index; qsizetype line; qsizetype column; };
    const Row rows[] = {
        {"start", QStringLiteral("abc"), 0, 1, 1},
        {"same-line", QStringLiteral("abc"), 2, 1, 3},
        {"after-cr-lf", QStringLiteral("ab\r\ncd"), 5, 2, 2},
        {"on-the-lf-of-cr-lf", QStringLiteral("ab\r\ncd"), 3, 1, 4},
        {"after-lone-cr", QStringLiteral("a\rb"), 2, 2, 1},
        {"lone-cr-then-text", QStringLiteral("a\rbc"), 3, 2, 2},
        {"after-lone-lf", QStringLiteral("a\nb"), 2, 2, 1},
        {"lf-cr-is-two-breaks", QStringLiteral("a\n\rb"), 3, 3, 1},
        {"blank-line", QStringLiteral("a\r\n\r\nb"), 5, 3, 1},
        {"pair-is-one-column", QString::fromUtf8("😀x中"), 3, 1, 3},
        {"past-end", QStringLiteral("ab\n"), 99, 2, 1},
        {"negative", QStringLiteral("ab"), -1, 1, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TextPosition pos = textPosition(row.text, row.index);
        EXPECT_EQ(pos.line, row.line);
        EXPECT_EQ(pos.column, row.column);
    }
}

TEST(TextPosition, NamesTheCharacterEncodeRejects)
{
    const QString text = QString::fromUtf8("first\r\nsecond\nthi😀rd 中");
    const cp1252::EncodeResult r = cp1252::encode(text);
    ASSERT_FALSE(r.ok());
    const TextPosition pos = textPosition(text, r.firstBad);
    EXPECT_EQ(pos.line, 3);
    EXPECT_EQ(pos.column, 4);
    EXPECT_EQ(describeCharacter(r.badChar), QString::fromUtf8("U+1F600 '😀'"));
}

TEST(DescribeCharacter, Formats)
{
    struct Row { const char *name; char32_t ch; const char *text; };
    const Row rows[] = {
        {"cjk", 0x4E2D, "U+4E2D '中'"},
        {"astral", 0x1F600, "U+1F600 '😀'"},
        {"four-digits-at-least", 0x0041, "U+0041 'A'"},
        {"uppercase-hex", 0x2603, "U+2603 '\u2603'"},
        {"punctuation-shown", 0x2E18, "U+2E18 '\u2E18'"},
        {"beyond-unicode-code-only", 0x110000, "U+110000"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(describeCharacter(row.ch), QString::fromUtf8(row.text));
    }
}

// A character that would show as nothing, break the message's line or join
// the quotes around it is named instead of shown, and the message holds no
// character of its kind.
TEST(DescribeCharacter, NamesInvisibleCharactersInsteadOfShowingThem)
{
    struct Row { const char *name; char32_t ch; const char *text; };
    const Row rows[] = {
        {"line-separator", 0x2028, "U+2028 LINE SEPARATOR"},
        {"paragraph-separator", 0x2029, "U+2029 PARAGRAPH SEPARATOR"},
        {"zero-width-joiner", 0x200D, "U+200D ZERO WIDTH JOINER"},
        {"zero-width-space", 0x200B, "U+200B ZERO WIDTH SPACE"},
        {"right-to-left-override", 0x202E, "U+202E RIGHT-TO-LEFT OVERRIDE"},
        {"byte-order-mark", 0xFEFF, "U+FEFF ZERO WIDTH NO-BREAK SPACE"},
        {"tag-character", 0xE0041, "U+E0041 TAG LATIN CAPITAL LETTER A"},
        {"em-space", 0x2003, "U+2003 EM SPACE"},
        {"ideographic-space", 0x3000, "U+3000 IDEOGRAPHIC SPACE"},
        {"combining-mark-alone", 0x0301, "U+0301 COMBINING ACUTE ACCENT"},
        {"enclosing-mark", 0x20DD, "U+20DD COMBINING ENCLOSING CIRCLE"},
        {"spacing-mark", 0x093E, "U+093E DEVANAGARI VOWEL SIGN AA"},
        {"variation-selector", 0xFE0F, "U+FE0F VARIATION SELECTOR-16"},
        {"hangul-filler-a-letter-that-shows-nothing", 0x3164, "U+3164 HANGUL FILLER"},
        {"c1-next-line", 0x0085, "U+0085 (control character)"},
        {"c1-control", 0x0080, "U+0080 (control character)"},
        {"private-use", 0xE000, "U+E000 (private-use character)"},
        {"lone-surrogate", 0xD800, "U+D800 (unpaired surrogate)"},
        {"noncharacter", 0xFFFE, "U+FFFE (noncharacter)"},
        {"unassigned", 0x0378, "U+0378 (unassigned)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = describeCharacter(row.ch);
        EXPECT_EQ(text, QString::fromUtf8(row.text));
        EXPECT_EQ(text.toUcs4().indexOf(uint(row.ch)), -1);
    }
}
