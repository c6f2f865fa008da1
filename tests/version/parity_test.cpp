// The version reader needs nothing but the standard library, so it keeps its
// own copy of two rules that the rest of the program takes from elsewhere:
// the code page of the 8-bit version operations and the matching of keys
// without regard to case. Both are checked here over every code point against
// the code page of the editor and against Qt's comparison, which the reader
// used before.

#include "core/codepage.h"
#include "core/text/utf16.h"
#include "core/version/ansi.h"
#include "core/version/versionblock.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::u16string unitsOf(char32_t cp)
{
    if (cp < 0x10000)
        return std::u16string(1, static_cast<char16_t>(cp));
    const char32_t v = cp - 0x10000;
    return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

TEST(VersionParity, CodePageOfTheEightBitOperations)
{
    for (int code = 0; code < 256; ++code)
        ASSERT_EQ(halvex::version::ansi::toUnicode(static_cast<std::uint8_t>(code)),
                  halvex::cp1252::toUnicode(static_cast<std::uint8_t>(code)))
            << code;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const std::u16string text = u"a" + unitsOf(cp) + u"b";
        ASSERT_EQ(halvex::version::ansi::encodeLossy(text, '?'),
                  halvex::cp1252::encodeLossy(text, '?'))
            << std::hex << static_cast<unsigned>(cp);
    }
    // A surrogate without its partner is one character without a code.
    for (const std::u16string &text : {std::u16string(u"\xD800x"), std::u16string(u"x\xDC00"), std::u16string(u"\xDC00\xD800")})
        EXPECT_EQ(halvex::version::ansi::encodeLossy(text, '?'), halvex::cp1252::encodeLossy(text, '?'));
}

TEST(VersionParity, KeysMatchAsQtComparesThemWithoutCase)
{
    using halvex::version::keysMatch;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::u16string one = unitsOf(cp);
        const char32_t others[] = {QChar::toLower(cp), QChar::toUpper(cp), QChar::toTitleCase(cp),
                                   QChar::toCaseFolded(cp), cp + 1, cp ^ 0x20};
        for (const char32_t other : others) {
            if (other > 0x10FFFF || (other >= 0xD800 && other <= 0xDFFF))
                continue;
            const std::u16string two = unitsOf(other);
            const bool qt = QStringView(one).compare(QStringView(two), Qt::CaseInsensitive) == 0;
            ASSERT_EQ(keysMatch(u"Key" + one, u"KEY" + two), qt)
                << std::hex << static_cast<unsigned>(cp) << " against " << static_cast<unsigned>(other);
        }
    }
    EXPECT_TRUE(keysMatch(u"StringFileInfo", u"stringfileinfo"));
    EXPECT_FALSE(keysMatch(u"StringFileInfo", u"StringFileInf"));
    EXPECT_FALSE(keysMatch(u"\xD800", u"\xD801"));
    EXPECT_TRUE(keysMatch(u"\xD800", u"\xD800"));
}

// hvx writes the version strings as UTF-8 as Qt did, a lone surrogate as '?'.
TEST(VersionParity, Utf8OfVersionStringsAsQtWritesIt)
{
    std::mt19937 random(17);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int round = 0; round < 2000; ++round) {
        std::u16string text;
        for (int i = 0; i < 40; ++i) {
            switch (kind(random)) {
            case 0: text.push_back(static_cast<char16_t>(unit(random) & 0x7F)); break;
            case 1: text.push_back(static_cast<char16_t>(0xD800 + (unit(random) & 0x7FF))); break; // surrogates
            default: text.push_back(static_cast<char16_t>(unit(random))); break;
            }
        }
        ASSERT_EQ(halvex::text::utf8FromUtf16(text),
                  QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString());
    }
}

} // namespace
