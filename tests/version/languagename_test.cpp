// Language names: the reader answers English from a table made from ICU when
// the program is built and asks ICU itself, opened at run time, for any other
// language. Both must give exactly what ICU gives, for every identifier.

#include "core/version/languagename.h"

#include <unicode/uloc.h>
#include <unicode/utypes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The names straight from ICU: its locale of the identifier, that locale's
// display name, English where ICU has no names in the language asked for.
std::u16string fromIcu(std::uint32_t id, const char *display)
{
    const std::u16string neutral = u"Language Neutral";
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLocaleForLCID(id, locale, sizeof locale, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof locale))
        return neutral;
    char code[ULOC_LANG_CAPACITY] = {};
    status = U_ZERO_ERROR;
    uloc_getLanguage(locale, code, sizeof code, &status);
    if (U_FAILURE(status) || code[0] == '\0' || std::strcmp(code, "und") == 0)
        return neutral;
    const auto name = [&](const char *in) {
        UChar buffer[256];
        status = U_ZERO_ERROR;
        const int32_t n = uloc_getDisplayName(locale, in, buffer, 256, &status);
        return U_FAILURE(status) || n <= 0 ? std::u16string()
                                           : std::u16string(reinterpret_cast<const char16_t *>(buffer),
                                                            static_cast<std::size_t>(n < 256 ? n : 256));
    };
    std::u16string result = name(display);
    if (status == U_USING_DEFAULT_WARNING && std::strncmp(display, "en", 2) != 0)
        result = name("en");
    return result.empty() ? neutral : result;
}

TEST(LanguageName, EveryIdentifierAsIcuNamesIt)
{
    // "en" and "en_US" come from the table, the others from ICU at run time;
    // "xx_YY" is a language ICU has no names in.
    for (const char *display : {"en", "en_US", "en_GB", "de_DE", "ja", "xx_YY"}) {
        SCOPED_TRACE(display);
        int named = 0;
        for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
            const std::u16string expected = fromIcu(id, display);
            ASSERT_EQ(halvex::version::languageName(id, display), expected) << std::hex << id;
            named += expected != u"Language Neutral";
        }
        // Not a table that names nothing.
        EXPECT_GT(named, 200);
    }
    EXPECT_EQ(halvex::version::languageName(0x0409, "en"), u"English (United States)");
    EXPECT_EQ(halvex::version::languageName(0x0407, "de_DE"), u"Deutsch (Deutschland)");
    EXPECT_EQ(halvex::version::languageName(0x10409, "en"), u"Language Neutral");
    EXPECT_EQ(halvex::version::languageName(0x0409, ""), u"English (United States)");
}

} // namespace
