/*
 * Checks the windows-1252 code page, its encoders and the text helpers that report a rejected
 * character. The code page is compared against ICU and proven to map 256 codes one-to-one. encode
 * must report the first unit it rejects, and encodeLossy must emit one substitute per character.
 * CrLfReader must turn each LF into CR LF, whether it reads the text whole or in slices, and must
 * agree with encode on the expanded text. The remaining tests pin utf8::bomLength, textPosition's
 * 1-based lines and columns, and how describeCharacter shows, names or classifies a code point.
 */
#include "core/codepage.h"
#include "core/linebreaks.h"
#include "core/utf8.h"

#include <unicode/ucnv.h>

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <string>

using namespace halvex;
using namespace std::string_literals;

namespace {

// Returns 256 bytes where the byte at index c is c, so every code appears once and in order; it
// serves both as decode input and as the expected output of encoding that decode back.
std::string allCodes()
{
    std::string codes(256, '\0');
    for (int c = 0; c < 256; ++c)
        codes[c] = static_cast<char>(c);
    return codes;
}

// Builds a UTF-16 string from raw units, so rows can hold lone or reversed surrogates.
std::u16string fromUnits(std::initializer_list<char16_t> units)
{
    return std::u16string(units);
}

// The text with each LF given as CR LF, as the reader gives it.
std::u16string crlfOf(std::u16string_view text)
{
    std::u16string crlf;
    for (const char16_t u : text) {
        // A CR is added before every LF, even one already after a CR, so "\r\n" becomes "\r\r\n";
        // a lone CR passes through unchanged.
        if (u == u'\n')
            crlf += u'\r';
        crlf += u;
    }
    return crlf;
}

// The whole text through the slice reader in one read.
cp1252::EncodeResult readWhole(std::u16string_view text, std::optional<char> substitute)
{
    cp1252::CrLfReader reader(text, substitute);
    cp1252::EncodeResult result;
    // On failure the reader's position is the bad character's index in the LF text, and the bytes
    // are dropped so the result reads like a failed encode; on success firstBad keeps its default,
    // which the rows expect to be -1.
    if (!reader.read(text.size(), result.bytes)) {
        result.firstBad = std::ptrdiff_t(reader.position());
        result.badChar = reader.badChar();
        result.bytes.clear();
    }
    return result;
}

std::u16string decoded(const std::string &codes)
{
    // The buffer is sized at one unit per byte before decode writes through the raw pointer.
    std::u16string text(codes.size(), u'\0');
    cp1252::decode(codes, text.data());
    return text;
}

std::string utf8Of(char32_t ch)
{
    // Four bytes hold any UTF-8 sequence; encode's return value is the count written and becomes
    // the string length.
    char bytes[4];
    return std::string(bytes, std::size_t(utf8::encode(ch, bytes)));
}

} // namespace

// ICU's converter is an independent account of the same code page.
TEST(CodePage, EveryCodeMatchesIcu)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::string codes = allCodes();
    std::u16string expected(512, u'\0');
    // The output size is passed in bytes: 512 units are 1024 bytes, room for two units per code.
    const int32_t length = ucnv_convert("UTF-16LE", "windows-1252", reinterpret_cast<char *>(expected.data()),
                                        int32_t(expected.size() * 2), codes.data(), int32_t(codes.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // length counts bytes, so 512 means 256 codes each gave exactly one UTF-16 unit, and the
    // buffer can be cut to 256.
    ASSERT_EQ(length, 512);
    expected.resize(256);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(cp1252::toUnicode(std::uint8_t(c)), expected[c]) << "code " << c;
    // Decoding the whole string must agree with the per-code lookup.
    EXPECT_EQ(decoded(codes), expected);
}

TEST(CodePage, TellingCodes)
{
    // The rows pin codes that differ from Latin-1: 0x80 is the euro sign, and the five unassigned
    // codes 0x81, 0x8D, 0x8F, 0x90 and 0x9D each map to the C1 control with the same number.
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
    // image collects every decoded character; 256 distinct values means toUnicode is one-to-one,
    // and fromUnicode inverting each one proves the round trip.
    std::set<char32_t> image;
    for (int c = 0; c < 256; ++c) {
        const char32_t ch = cp1252::toUnicode(std::uint8_t(c));
        image.insert(ch);
        EXPECT_EQ(cp1252::fromUnicode(ch), c) << "code " << c;
    }
    EXPECT_EQ(image.size(), 256u);
    // Every other code point up to U+10FFFF, surrogates included, must have no code; ASSERT stops
    // at the first miss instead of printing up to a million failures.
    for (char32_t ch = 0; ch <= 0x10FFFF; ++ch) {
        if (image.count(ch) == 0) {
            ASSERT_EQ(cp1252::fromUnicode(ch), -1) << "U+" << std::hex << unsigned(ch);
        }
    }
    // Values past Unicode's range, up to the largest char32_t, are rejected too.
    EXPECT_EQ(cp1252::fromUnicode(0x110000), -1);
    EXPECT_EQ(cp1252::fromUnicode(0xFFFFFFFF), -1);
}

TEST(CodePage, EncodeReportsTheFirstCharacterWithoutACode)
{
    // firstBad is a UTF-16 unit index and badChar the whole code point, so a pair is reported at
    // its high half as one character; in "ab\r\nc☃" the snowman is at unit 5 because the CR and LF
    // count one each.
    struct Row { const char *name; std::u16string text; std::ptrdiff_t firstBad; char32_t badChar; };
    const Row rows[] = {
        {"cjk-in-middle", u"ab中c"s, 2, 0x4E2D},
        {"first-of-two", u"中文"s, 0, 0x4E2D},
        {"surrogate-pair-is-one-character", u"a😀b"s, 1, 0x1F600},
        {"pair-alone", u"😀"s, 0, 0x1F600},
        {"c1-80-is-not-euro", fromUnits({u'x', 0x0080}), 1, 0x0080},
        {"lone-high-at-end", fromUnits({u'a', 0xD83D}), 1, 0xD83D},
        {"lone-high-before-letter", fromUnits({0xD83D, u'b'}), 0, 0xD83D},
        {"lone-low", fromUnits({u'a', u'b', 0xDE00}), 2, 0xDE00},
        {"reversed-pair", fromUnits({0xDE00, 0xD83D}), 0, 0xDE00},
        {"after-line-break", u"ab\r\nc\u2603"s, 5, 0x2603},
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
    // Decoding all 256 codes and encoding them back must give the same bytes; an empty text
    // encodes to no bytes.
    const std::string codes = allCodes();
    const cp1252::EncodeResult r = cp1252::encode(decoded(codes));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bytes, codes);

    const cp1252::EncodeResult empty = cp1252::encode(u"");
    EXPECT_TRUE(empty.ok());
    EXPECT_EQ(empty.bytes, "");
}

TEST(CodePage, EncodeLossySubstitutesEachCharacterOnce)
{
    // A pair yields one substitute, and each lone surrogate yields its own; in
    // "lone-low-then-pair" the stray low and the following pair give two. The code-less U+0081
    // keeps code 0x81 because that code maps to itself.
    struct Row { const char *name; std::u16string text; std::string bytes; };
    const Row rows[] = {
        {"pair-counts-once", u"a😀b"s, "a?b"},
        {"two-lone-highs", fromUnits({0xD800, 0xD800}), "??"},
        {"lone-low-then-pair", fromUnits({0xDC00, 0xD83D, 0xDE00}), "??"},
        {"codes-kept", u"€\u0081Ÿ中"s, "\x80\x81\x9F?"},
        {"empty", u""s, ""},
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
        std::u16string text;
        std::ptrdiff_t firstBad;
        char32_t badChar;
    };
    // firstBad -1 with badChar 0 marks a text that encodes fully. Indexes are in the LF text: in
    // "a\nb\n中c" the CJK sits at unit 4, not at 6 as it would after expansion.
    const Row rows[] = {
        {"empty", u""s, -1, 0},
        {"plain-lines", u"AB\nC\n\n\u00ff\u20ac"s, -1, 0},
        {"bad-after-breaks", u"a\nb\n\u4e2dc"s, 4, 0x4E2D},
        {"surrogate-pair", u"x\n"s + u"\U0001F600"s + u"y"s, 2, 0x1F600},
        {"lone-surrogate-at-end", u"\n"s + u"\xD800"s, 1, 0xD800},
        {"pairs-and-breaks", u"a\U0001F600\n\U0001F600\U0001F600b\n"s, 1, 0x1F600},
        {"lone-low-surrogate", u"ab"s + u"\xDC00"s + u"\nc"s, 2, 0xDC00},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::u16string crlf = crlfOf(row.text);

        // The strict reader must stop at the same character, and on success its bytes must equal
        // encoding the pre-expanded text.
        const cp1252::EncodeResult strict = readWhole(row.text, std::nullopt);
        EXPECT_EQ(strict.firstBad, row.firstBad);
        EXPECT_EQ(strict.badChar, row.badChar);
        if (row.firstBad < 0) {
            EXPECT_EQ(strict.bytes, cp1252::encode(crlf).bytes);
        }

        // With a substitute the reader never fails and matches encodeLossy on the CR LF text.
        const cp1252::EncodeResult lossy = readWhole(row.text, '?');
        EXPECT_TRUE(lossy.ok());
        EXPECT_EQ(lossy.bytes, cp1252::encodeLossy(crlf, '?'));
        // countWithCrLf predicts the output length: with true it must equal the lossy size, and
        // with false the strict size, checked only when the text encodes.
        EXPECT_EQ(cp1252::countWithCrLf(row.text, true), lossy.bytes.size());
        if (row.firstBad < 0) {
            EXPECT_EQ(cp1252::countWithCrLf(row.text, false), strict.bytes.size());
        }

        // Read in slices of any size, a pair never split: the same codes,
        // and the same stop.
        for (const std::size_t units : {1, 2, 3, 1000}) {
            SCOPED_TRACE(units);
            cp1252::CrLfReader sliced(row.text, '?');
            std::string codes;
            // Each read takes at most units units and appends to codes, so the slices' output
            // joins into one string.
            while (!sliced.atEnd())
                ASSERT_TRUE(sliced.read(units, codes));
            EXPECT_EQ(codes, lossy.bytes);

            cp1252::CrLfReader stopping(row.text, std::nullopt);
            codes.clear();
            bool ok = true;
            // The strict reader is driven until its first false; codes must then hold the
            // expansion of everything before the bad character, including the part of the failing
            // slice that came before it.
            while (ok && !stopping.atEnd())
                ok = stopping.read(units, codes);
            EXPECT_EQ(ok, row.firstBad < 0);
            if (!ok) {
                EXPECT_EQ(std::ptrdiff_t(stopping.position()), row.firstBad);
                EXPECT_EQ(stopping.badChar(), row.badChar);
                EXPECT_EQ(codes, cp1252::encode(crlfOf(row.text.substr(0, std::size_t(row.firstBad)))).bytes);
            }
        }
    }
}

// The same on random texts long enough for the eight-unit blocks of the fast
// paths: breaks, codes above 0x7F, characters without a code and surrogate
// pairs falling anywhere in and across blocks.
TEST(CodePage, EncodeWithCrLfOnRandomTexts)
{
    // The alphabet mixes breaks, a lone CR, codes above 0x7F, characters with no code, C1 controls
    // and both halves of a pair, which can land paired, reversed or alone. LF is listed twice so
    // breaks come up more often.
    const char16_t alphabet[] = {u'a', u'Z', u'\n', u'\n', u'\r', 0x00E9, 0x00FF, 0x0100, 0x20AC, 0x4E2D,
                                 0xD83D, 0xDE00, 0x7F, 0x80, 0x81, 0x9D, 0x9F, 0xA0};
    // A fixed seed keeps every round reproducible.
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        // Lengths run from 0 to 69 units.
        const int length = int(random() % 70);
        for (int i = 0; i < length; ++i) {
            // Mostly plain text, so that whole blocks take the fast path.
            const bool plain = random() % 4 != 0;
            text.push_back(plain ? char16_t(u'a' + random() % 26) : alphabet[random() % std::size(alphabet)]);
        }
        SCOPED_TRACE(round);
        const std::u16string crlf = crlfOf(text);
        const cp1252::EncodeResult strict = readWhole(text, std::nullopt);
        const cp1252::EncodeResult reference = cp1252::encode(crlf);
        EXPECT_EQ(strict.ok(), reference.ok());
        if (strict.ok()) {
            EXPECT_EQ(strict.bytes, reference.bytes);
        } else {
            // Only badChar is compared, since the reference's firstBad indexes the CR LF text
            // while the reader's indexes the LF text.
            EXPECT_EQ(strict.badChar, reference.badChar);
        }
        const cp1252::EncodeResult lossy = readWhole(text, '?');
        EXPECT_EQ(lossy.bytes, cp1252::encodeLossy(crlf, '?'));
        EXPECT_EQ(cp1252::countWithCrLf(text, true), lossy.bytes.size());
        cp1252::CrLfReader sliced(text, '?');
        std::string codes;
        while (!sliced.atEnd())
            sliced.read(std::size_t(1 + random() % 20), codes);
        EXPECT_EQ(codes, lossy.bytes);
    }
}

// Every reader drops a UTF-8 byte-order mark at the start, and only there.
TEST(Utf8, ByteOrderMarkAtTheStartOnly)
{
    using namespace std::string_view_literals;
    // Only a full mark at offset 0 counts: a second mark, two bytes of a mark, a mark after text
    // and a UTF-16 mark all leave the extra bytes uncounted.
    const struct { const char *name; std::string_view bytes; std::size_t length; } cases[] = {
        {"empty", ""sv, 0},
        {"mark-alone", "\xEF\xBB\xBF"sv, 3},
        {"mark-then-text", "\xEF\xBB\xBF{\\rtf1}"sv, 3},
        {"two-marks", "\xEF\xBB\xBF\xEF\xBB\xBF"sv, 3},
        {"first-two-bytes-only", "\xEF\xBB"sv, 0},
        {"after-text", "a\xEF\xBB\xBF"sv, 0},
        {"utf16-mark", "\xFF\xFE"sv, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8::bomLength(c.bytes), c.length) << c.name;
}

TEST(TextPosition, LinesAndColumns)
{
    // Lines and columns are 1-based and index counts UTF-16 units. CR LF is one break, a lone CR
    // or LF is one, and LF then CR is two. An index on the LF of CR LF already belongs to the next
    // line. In "😀x中" index 3 is column 3 because the pair is one column. Indexes past the end
    // clamp to the end, and negative ones give 1,1.
    struct Row { const char *name; std::u16string text; std::ptrdiff_t index; std::ptrdiff_t line; std::ptrdiff_t column; };
    const Row rows[] = {
        {"start", u"abc"s, 0, 1, 1},
        {"same-line", u"abc"s, 2, 1, 3},
        {"after-cr-lf", u"ab\r\ncd"s, 5, 2, 2},
        {"on-the-lf-of-cr-lf-is-in-the-break", u"ab\r\ncd"s, 3, 2, 1},
        {"after-lone-cr", u"a\rb"s, 2, 2, 1},
        {"lone-cr-then-text", u"a\rbc"s, 3, 2, 2},
        {"after-lone-lf", u"a\nb"s, 2, 2, 1},
        {"lf-cr-is-two-breaks", u"a\n\rb"s, 3, 3, 1},
        {"blank-line", u"a\r\n\r\nb"s, 5, 3, 1},
        {"pair-is-one-column", u"😀x中"s, 3, 1, 3},
        {"past-end", u"ab\n"s, 99, 2, 1},
        {"negative", u"ab"s, -1, 1, 1},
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
    const std::u16string text = u"first\r\nsecond\nthi😀rd 中"s;
    const cp1252::EncodeResult r = cp1252::encode(text);
    ASSERT_FALSE(r.ok());
    const TextPosition pos = textPosition(text, r.firstBad);
    EXPECT_EQ(pos.line, 3);
    EXPECT_EQ(pos.column, 4);
    EXPECT_EQ(describeCharacter(r.badChar), "U+1F600 '😀'");
}

TEST(DescribeCharacter, Formats)
{
    // The code is given as at least four uppercase hex digits after U+, followed by the character
    // in quotes; a value beyond U+10FFFF gets the code alone.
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
        EXPECT_EQ(describeCharacter(row.ch), row.text);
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
        const std::string text = describeCharacter(row.ch);
        EXPECT_EQ(text, row.text);
        // Surrogates are left out of the check that the character's own UTF-8 form is absent,
        // since a lone surrogate has no well-formed UTF-8 form.
        if (row.ch < 0xD800 || row.ch > 0xDFFF) {
            EXPECT_EQ(text.find(utf8Of(row.ch)), std::string::npos);
        }
    }
}
