// The version reader needs nothing but the standard library, so it keeps its
// own rule for matching keys without regard to case (from ICU's case folding,
// compiled in). It is checked here over every code point against Qt's
// comparison, which the reader used before.

#include "core/utf16.h"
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
        ASSERT_EQ(halvex::utf16::toUtf8(text),
                  QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString());
    }
}

} // namespace
