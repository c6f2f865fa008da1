#include "core/version/languagename.h"

#include <unicode/uloc.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace halvex::version {
namespace {

constexpr char16_t kNeutral[] = u"Language Neutral";

std::u16string displayName(const char *locale, const char *display, UErrorCode &status)
{
    UChar name[256];
    status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayName(locale, display, name, 256, &status);
    if (U_FAILURE(status) || length <= 0)
        return {};
    return std::u16string(reinterpret_cast<const char16_t *>(name), static_cast<std::size_t>(std::min(length, 256)));
}

} // namespace

std::u16string languageName(std::uint32_t language, const char *displayLocale)
{
    if (language > 0xFFFF)
        return kNeutral;
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLocaleForLCID(language, locale, sizeof locale, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof locale))
        return kNeutral;
    // ICU answers the neutral ids with its root locale, which has no language.
    char code[ULOC_LANG_CAPACITY] = {};
    status = U_ZERO_ERROR;
    uloc_getLanguage(locale, code, sizeof code, &status);
    if (U_FAILURE(status) || code[0] == '\0' || std::strcmp(code, "und") == 0)
        return kNeutral;

    const char *display = (displayLocale && *displayLocale) ? displayLocale : "en";
    std::u16string name = displayName(locale, display, status);
    // ICU falls back to its default locale, which comes from the environment,
    // when it has no names in the requested language: use English instead.
    if (status == U_USING_DEFAULT_WARNING && std::strncmp(display, "en", 2) != 0)
        name = displayName(locale, "en", status);
    return name.empty() ? std::u16string(kNeutral) : name;
}

std::string userDisplayLocale()
{
    const char *value = nullptr;
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(variable);
        if (value && *value)
            break;
        value = nullptr;
    }
    if (!value)
        return "en";
    std::string locale(value);
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return "en";
    return locale;
}

} // namespace halvex::version
