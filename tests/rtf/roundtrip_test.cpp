/*
 * Checks that text written to RTF by write() and read back by readRtf comes back unchanged. Inputs
 * range from every 8-bit code alone, beside line breaks and all together, through line structures
 * from empty to several blank lines, to random and long texts that mix RTF specials, control
 * characters, BMP and astral characters. Every test goes through roundTrip.
 */
#include "core/codepage.h"
#include "core/rtf/rtfreader.h"
#include "core/rtf/rtfwriter.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QString>

namespace {

using halvex::rtf::readRtf;
using halvex::rtf::write;

// Prints the reader's error message if reading fails and still returns the text read, so the
// caller's comparison also shows the mismatch.
QString roundTrip(const QString &text)
{
    const auto result = readRtf(write(text));
    EXPECT_TRUE(result.ok()) << result.error->message().toStdString();
    return result.text;
}

// The character the editor holds for an 8-bit code.
QString codeChar(int code)
{
    // Code 0x80, for example, gives €, the character cp1252 maps it to, rather than U+0080.
    return QString(QChar(halvex::cp1252::toUnicode(std::uint8_t(code))));
}

TEST(RtfRoundTrip, EveryCodeAlone)
{
    // Code 0 is skipped because NUL is not a character the editor holds.
    for (int code = 1; code < 256; ++code) {
        const QString text = codeChar(code);
        EXPECT_EQ(roundTrip(text), text) << "code " << code;
    }
}

TEST(RtfRoundTrip, EveryCodeBetweenAndBesideLineBreaks)
{
    for (int code = 1; code < 256; ++code) {
        const QString c = codeChar(code);
        // Each character is placed doubled, after a break, before a break and between two lines,
        // so an escape's delimiter or a paragraph mark beside it can neither swallow nor join
        // characters.
        for (const QString &text : {c + c, QLatin1Char('\n') + c, c + QLatin1Char('\n'),
                                    QStringLiteral("a\n") + c + QStringLiteral("\nb")}) {
            EXPECT_EQ(roundTrip(text), text) << "code " << code;
        }
    }
}

TEST(RtfRoundTrip, AllCodesInOneText)
{
    QString text;
    // The 255 codes are repeated three times in one document, 765 characters in all, so state
    // carried from one character to the next is exercised.
    for (int round = 0; round < 3; ++round)
        for (int code = 1; code < 256; ++code)
            text += codeChar(code);
    EXPECT_EQ(roundTrip(text), text);
}

TEST(RtfRoundTrip, LineStructure)
{
    // These cover empty text, breaks alone, and leading, trailing and doubled breaks. The written
    // paragraph marks must give back exactly these breaks, including a final empty line.
    for (const char *text : {"", "\n", "\n\n", "a", "a\n", "a\n\n", "\na", "a\nb", "a\n\nb", "\n\n\n"}) {
        const QString s = QString::fromLatin1(text);
        EXPECT_EQ(roundTrip(s), s) << '"' << text << '"';
    }
}

// Random texts of the characters an editor can hold: everything but NUL
// (line breaks already as '\n'), weighted towards what RTF treats specially.
QString randomText(QRandomGenerator &rng, int maxLength)
{
    // '\n' appears twice so that line breaks are drawn twice as often.
    static const char16_t kSpecial[] = {u'\\', u'{', u'}', u'\t', u'\n', u'\n', u'\r', u' ', u'?', u';', 0x7F};
    QString text;
    const int length = int(rng.bounded(maxLength + 1));
    // Whole characters are appended until the length is reached, so an astral pair can make the
    // text one longer than length.
    while (text.size() < length) {
        // Seven branches are drawn evenly: specials, printable ASCII 0x20 to 0x7E, 8-bit codes,
        // any non-surrogate BMP character, astral pairs, C0 controls 1 to 0x1F, and 0xFFF0 to
        // 0xFFFF.
        switch (rng.bounded(7)) {
        case 0:
            text += QChar(kSpecial[rng.bounded(int(std::size(kSpecial)))]);
            break;
        case 1:
            text += QChar(char16_t(0x20 + rng.bounded(0x5F)));
            break;
        case 2:
            text += codeChar(1 + int(rng.bounded(255)));
            break;
        case 3: { // any BMP character that is not a surrogate
            char16_t u;
            do
                u = char16_t(1 + rng.bounded(0xFFFF));
            while (QChar::isSurrogate(u));
            text += QChar(u);
            break;
        }
        case 4: { // astral, as a surrogate pair
            // 0x10000 plus a value below 0x100000 covers every astral code point up to 0x10FFFF.
            const char32_t cp = 0x10000 + rng.bounded(0x100000);
            text += QString::fromUcs4(&cp, 1);
            break;
        }
        case 5:
            text += QChar(char16_t(1 + rng.bounded(0x1F)));
            break;
        default:
            text += QChar(char16_t(0xFFF0 + rng.bounded(16))); // the top of the 16-bit range
            break;
        }
    }
    return text;
}

TEST(RtfRoundTrip, RandomUnicodeText)
{
    // A fixed seed keeps the 2000 texts the same on every run.
    QRandomGenerator rng(20240601);
    for (int i = 0; i < 2000; ++i) {
        const QString text = randomText(rng, 400);
        const QString back = roundTrip(text);
        ASSERT_EQ(back, text) << "text " << i;
    }
}

TEST(RtfRoundTrip, LongText)
{
    QRandomGenerator rng(7);
    QString text;
    // Random texts of up to 1000 characters are joined until the total reaches 500000, making one
    // document far longer than the random ones.
    while (text.size() < 500000)
        text += randomText(rng, 1000);
    EXPECT_EQ(roundTrip(text), text);
}

} // namespace
