/*
 * Tests how raw file bytes become editor text: readPlainText reads UTF-16 when a byte-order mark
 * says so, UTF-8 when the bytes are well-formed, and Windows-1252 otherwise, turns CR, LF and CR
 * LF into '\n' and drops NULs. PlainTextReader is the streaming form of this reading: bytes go in
 * by feed(), finish() ends the input, and take() hands over the text. The tests check that piece
 * boundaries change nothing and how much spare capacity the result keeps. decodeDocument sits
 * above both and chooses between reading the bytes as RTF and showing them as plain text, keeping
 * an RTF error only when bytes that start as RTF end up shown as text.
 */
#include "core/codepage.h"
#include "core/rtf/document.h"
#include "core/rtf/plaintext.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QString>

namespace {

using halvex::rtf::decodeDocument;
using halvex::rtf::DocumentFormat;
using halvex::rtf::isValidUtf8;
using halvex::rtf::readPlainText;

// Builds expected strings from UTF-8 literals, so expectations with non-ASCII characters can be
// written as they read.
QString u8(const char *s) { return QString::fromUtf8(s); }

// One table row: name is passed to testName to label the test, bytes is the file content and text
// is the expected result.
struct PlainCase
{
    const char *name;
    QByteArray bytes;
    QString text;
};

class PlainTextTable : public testing::TestWithParam<PlainCase>
{
};

// Each row is read in a single call, so this table covers the choice of encoding, BOM handling,
// line endings and NULs, but not piecewise input.
TEST_P(PlainTextTable, Reads)
{
    EXPECT_EQ(readPlainText(GetParam().bytes), GetParam().text);
}

// Each lone CR is a break and only CR directly before LF pairs up, so CR CR LF and LF CR each give
// two breaks. NULs go before pairing, so CR NUL LF is still one break. One ill-formed sequence
// turns the whole file into 1252: 0xE9 followed by 't' is not UTF-8, so 0x80 then reads as €. A
// lone 0xFE is not a mark. In UTF-16, unpaired surrogates and an odd final byte each give U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainTextTable,
    testing::Values(
        PlainCase{"empty", "", ""},
        PlainCase{"crlf", "a\r\nb\r\n", "a\nb\n"},
        PlainCase{"lone-cr", "a\rb\r", "a\nb\n"},
        PlainCase{"lone-lf", "a\nb", "a\nb"},
        PlainCase{"cr-cr-lf", "a\r\r\nb", "a\n\nb"},
        PlainCase{"lf-cr", "a\n\rb", "a\n\nb"},
        PlainCase{"cr-at-end", "a\r", "a\n"},
        PlainCase{"nul-dropped", bytes("a\0b\0"), "ab"},
        PlainCase{"nul-between-cr-lf", bytes("a\r\0\nb"), "a\nb"},
        PlainCase{"utf16le-bytes", bytes("a\0\r\0\n\0b\0"), "a\nb"},
        PlainCase{"utf8", "caf\xC3\xA9 \xE2\x82\xAC", u8("café €")},
        PlainCase{"utf8-bom-dropped", "\xEF\xBB\xBFx\xC3\xA9", u8("xé")},
        PlainCase{"second-bom-is-a-character", "\xEF\xBB\xBF\xEF\xBB\xBF\n", QStringLiteral("\uFEFF\n")},
        PlainCase{"utf8-astral", "\xF0\x9D\x84\x9E", u8("𝄞")},
        PlainCase{"ascii-is-utf8-and-1252", "plain", "plain"},
        PlainCase{"invalid-utf8-is-1252", "\xE9t\xE9 \x80", u8("été €")},
        PlainCase{"overlong-is-1252", "\xC0\xAF", u8("À¯")},
        PlainCase{"overlong-three-byte-is-1252", "\xE0\x80\xAF", u8("à€¯")},
        PlainCase{"surrogate-in-utf8-is-1252", "\xED\xA0\x80", u8("í\xC2\xA0€")},
        PlainCase{"past-10ffff-is-1252", "\xF4\x90\x80\x80", u8("ô\xC2\x90€€")},
        PlainCase{"truncated-utf8-is-1252", "ok\xE2\x82", u8("okâ‚")},
        PlainCase{"bom-then-invalid-is-1252", "\xEF\xBB\xBF\xE9", u8("ï»¿é")},
        PlainCase{"rtf-looking-text-is-text", "{\\rtf", "{\\rtf"},
        PlainCase{"utf16le-bom", bytes("\xFF\xFEH\0i\0\r\0\n\0\xAC\x20"), u8("Hi\n€")},
        PlainCase{"utf16be-bom", bytes("\xFE\xFF\0H\0i\0\r\0\n\x20\xAC"), u8("Hi\n€")},
        PlainCase{"utf16le-pair", bytes("\xFF\xFE\x34\xD8\x1E\xDD"), u8("𝄞")},
        PlainCase{"utf16le-lone-high", bytes("\xFF\xFE\x34\xD8" "a\0"), QStringLiteral("\uFFFDa")},
        PlainCase{"utf16le-lone-low", bytes("\xFF\xFE\x1E\xDD" "a\0"), QStringLiteral("\uFFFDa")},
        PlainCase{"utf16le-high-at-end", bytes("\xFF\xFE" "a\0\x34\xD8"), QStringLiteral("a\uFFFD")},
        PlainCase{"utf16le-odd-count", bytes("\xFF\xFE" "a\0b"), QStringLiteral("a\uFFFD")},
        PlainCase{"utf16le-nul-dropped", bytes("\xFF\xFE" "a\0\0\0b\0"), "ab"},
        PlainCase{"utf16le-mark-only", bytes("\xFF\xFE"), ""},
        PlainCase{"utf16le-second-mark-is-a-character", bytes("\xFF\xFE\xFF\xFE"), QStringLiteral("\uFEFF")},
        PlainCase{"fe-alone-is-1252", "\xFE", u8("þ")}),
    [](const auto &info) { return testName(info.param.name); });

TEST(PlainText, EveryByteAsWindows1252)
{
    // 0xFF on its own is never UTF-8, so the whole file is read as 1252.
    QByteArray bytes;
    QString expected;
    // Codes 1 to 255 skip CR and LF, and NUL is left out because the reader drops it, so each
    // remaining byte must map to exactly one character in order.
    for (int code = 1; code < 256; ++code) {
        if (code == '\r' || code == '\n')
            continue;
        bytes += char(code);
        // The expected text comes from cp1252::toUnicode, so every byte is checked against that
        // table, including those 0x80 to 0x9F.
        expected += QChar(halvex::cp1252::toUnicode(std::uint8_t(code)));
    }
    EXPECT_EQ(readPlainText(bytes), expected);
}

TEST(PlainText, Utf8ValidityAgreesWithQt)
{
    // Qt's decoder reports an error exactly for ill-formed UTF-8; random
    // strings over the bytes that matter for well-formedness.
    static const char kBytes[] = {'a', '\x80', '\x8F', '\x90', '\x9F', '\xA0', '\xBF', '\xC0', '\xC1', '\xC2',
                                  '\xDF', '\xE0', '\xED', '\xEF', '\xF0', '\xF4', '\xF5', '\xFF'};
    // A fixed seed makes each run test the same 200000 strings, so a failure reproduces.
    QRandomGenerator rng(99);
    int valid = 0;
    for (int i = 0; i < 200000; ++i) {
        QByteArray s;
        // Lengths run from 0 to 6, which is room for a four-byte sequence with neighbours on both
        // sides. The empty string must count as valid.
        const int n = int(rng.bounded(7));
        for (int k = 0; k < n; ++k)
            s += kBytes[rng.bounded(int(sizeof kBytes))];
        QStringDecoder qt(QStringDecoder::Utf8);
        const QString decoded = qt.decode(s);
        // The reference needs no error flag and also requires the decoded text to encode back to
        // the same bytes, so anything Qt alters while decoding also counts as invalid.
        const bool qtValid = !qt.hasError() && decoded.toUtf8() == s;
        ASSERT_EQ(isValidUtf8(s), qtValid) << s.toHex().constData();
        valid += qtValid;
    }
    EXPECT_GT(valid, 1000); // the alphabet does reach valid sequences
}

// The reader fed in pieces of 1, 2, 3, 5 and 7 bytes gives the text of the
// whole at once: sequences, surrogate pairs, odd bytes and CR LF pairs cut
// by a piece boundary.
TEST(PlainText, PiecesGiveTheWhole)
{
    using halvex::rtf::PlainTextReader;
    using halvex::rtf::TextEncoding;
    struct Case
    {
        const char *name;
        TextEncoding encoding;
        QByteArray bytes;
    };
    // Each input places its hazards where the pieces can cut them. UTF-8 has CR LF and two-,
    // three- and four-byte sequences. 1252 has NUL and 0xFF. UTF-16 has a surrogate pair, a lone
    // surrogate, a CR NUL LF and, in the LE case, an odd final byte.
    const Case cases[] = {
        {"utf8", TextEncoding::Utf8, "a\r\n\xC3\xA9\r\r\n\xE2\x82\xAC\xF0\x9D\x84\x9E\rz\r"},
        {"1252", TextEncoding::Windows1252, bytes("\x80\r\n\0\xFF\r")},
        {"utf16le", TextEncoding::Utf16LE, bytes("a\0\r\0\n\0\x34\xD8\x1E\xDD\x34\xD8z\0\r\0q")},
        {"utf16be", TextEncoding::Utf16BE, bytes("\0a\0\r\0\0\0\n\xD8\x34\xDD\x1E\xDD\x1E\0z")},
    };
    for (const Case &c : cases) {
        // The whole input in one feed is the reference, with a size hint equal to the byte count.
        PlainTextReader whole(c.encoding, c.bytes.size());
        ASSERT_TRUE(whole.feed(c.bytes));
        ASSERT_TRUE(whole.finish());
        const QString expected = whole.take();
        // The sizes cut the input at different offsets, and a size of 1 cuts between every two
        // bytes.
        for (const qsizetype piece : {1, 2, 3, 5, 7}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            // A small size hint: the buffer must grow as well.
            PlainTextReader reader(c.encoding, 1);
            for (qsizetype at = 0; at < c.bytes.size(); at += piece)
                ASSERT_TRUE(reader.feed(QByteArrayView(c.bytes).sliced(at, std::min(piece, c.bytes.size() - at))));
            ASSERT_TRUE(reader.finish());
            EXPECT_EQ(reader.take(), expected);
        }
    }
}

TEST(PlainText, Utf8CutOffOrBrokenAcrossPiecesIsRefused)
{
    using halvex::rtf::PlainTextReader;
    using halvex::rtf::TextEncoding;
    PlainTextReader cutOff(TextEncoding::Utf8, 8);
    // A lead byte and one continuation arrive in separate feeds and both are accepted while the
    // sequence is pending. finish() then refuses because E2 82 still lacks its third byte.
    EXPECT_TRUE(cutOff.feed("ok\xE2"));
    EXPECT_TRUE(cutOff.feed("\x82"));
    EXPECT_FALSE(cutOff.finish());

    PlainTextReader broken(TextEncoding::Utf8, 8);
    // Here the byte after the lead is 'A', not a continuation, so feed() itself reports the
    // failure without waiting for finish().
    EXPECT_TRUE(broken.feed("ok\xE2"));
    EXPECT_FALSE(broken.feed("A"));
}

TEST(PlainText, NulsLeaveNoBufferHeld)
{
    // 8 MiB of NULs decode to nothing, and the buffer reserved for them is
    // given back.
    halvex::rtf::PlainTextReader reader(halvex::rtf::TextEncoding::Utf8, 8 << 20);
    const QByteArray nuls(1 << 20, '\0');
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(reader.feed(nuls));
    ASSERT_TRUE(reader.finish());
    const QString text = reader.take();
    EXPECT_TRUE(text.isEmpty());
    // The bound shows that the 8 MiB reserve from the size hint is not left behind an empty
    // string.
    EXPECT_LT(text.capacity(), 4096);
}

TEST(PlainText, LargeTextKeepsRoomForAnEditorOnly)
{
    // 4 MiB decoded into a reserve of 8: an eighth of the text stays behind
    // it (the editor's gap), the rest is given back.
    halvex::rtf::PlainTextReader reader(halvex::rtf::TextEncoding::Utf8, 8 << 20);
    ASSERT_TRUE(reader.feed(QByteArray(4 << 20, 'a')));
    ASSERT_TRUE(reader.finish());
    const QString text = reader.take();
    ASSERT_EQ(text.size(), 4 << 20);
    // With 4194304 characters, the spare room must lie between 524288 (size / 8) and 524352.
    EXPECT_GE(text.capacity() - text.size(), text.size() / 8);
    EXPECT_LE(text.capacity() - text.size(), text.size() / 8 + 64);
}

// format is the format decodeDocument is expected to choose, and text is the text it should show.
struct DecodeCase
{
    const char *name;
    QByteArray bytes;
    DocumentFormat format;
    QString text;
};

class DecodeDocumentTable : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeDocumentTable, PicksFormat)
{
    const auto decoded = decodeDocument(GetParam().bytes);
    EXPECT_EQ(decoded.format, GetParam().format);
    EXPECT_EQ(decoded.text, GetParam().text);
    // An rtfError is expected exactly when bytes that start as RTF are shown as plain text, so
    // plain files and RTF that reads successfully both carry none.
    EXPECT_EQ(decoded.rtfError.has_value(),
              GetParam().format == DocumentFormat::PlainText && halvex::rtf::startsAsRtf(GetParam().bytes));
}

// The RTF header may follow a UTF-8 BOM but not a space, and it must be lower case. A file that
// ends before any body text falls back to text, while one that ends after body text still counts
// as RTF.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeDocumentTable,
    testing::Values(
        DecodeCase{"rtf", "{\\rtf1 a\\par b\\par}", DocumentFormat::Rtf, "a\nb"},
        DecodeCase{"rtf-after-bom", "\xEF\xBB\xBF{\\rtf1 x}", DocumentFormat::Rtf, "x"},
        DecodeCase{"empty-file", "", DocumentFormat::PlainText, ""},
        DecodeCase{"text", "line 1\r\nline 2", DocumentFormat::PlainText, "line 1\nline 2"},
        DecodeCase{"space-before-rtf", " {\\rtf1 x}", DocumentFormat::PlainText, " {\\rtf1 x}"},
        DecodeCase{"upper-case-is-not-rtf", "{\\RTF1 x}", DocumentFormat::PlainText, "{\\RTF1 x}"},
        DecodeCase{"truncated-header-as-text", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Cour",
                   DocumentFormat::PlainText, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Cour"},
        DecodeCase{"truncated-header-utf8", "{\\rtf1{\\fonttbl{\\f0 Caf\xC3\xA9\r\n", DocumentFormat::PlainText,
                   u8("{\\rtf1{\\fonttbl{\\f0 Café\n")},
        DecodeCase{"truncated-after-text-is-rtf", "{\\rtf1 abc\\par de", DocumentFormat::Rtf, "abc\nde"}),
    [](const auto &info) { return testName(info.param.name); });

TEST(DecodeDocument, TooDeepRtfIsShownAsText)
{
    const QByteArray bytes = "{\\rtf1 " + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}";
    // readRtf fails with NestedTooDeep here, so decodeDocument shows the bytes as text and keeps
    // the error. The bytes are all ASCII, so their Latin-1 reading is also the expected text.
    const auto decoded = decodeDocument(bytes);
    EXPECT_EQ(decoded.format, DocumentFormat::PlainText);
    ASSERT_TRUE(decoded.rtfError.has_value());
    EXPECT_EQ(decoded.rtfError->kind, halvex::rtf::ReadError::Kind::NestedTooDeep);
    EXPECT_EQ(decoded.text, QString::fromLatin1(bytes));
}

} // namespace
