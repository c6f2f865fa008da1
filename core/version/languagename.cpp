#include "core/version/languagename.h"

#include "core/version/icutables.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace halvex::version {
namespace {

constexpr char16_t kNeutral[] = u"Language Neutral";

// The three ICU functions the names come from, looked up in ICU's common
// library the first time a name is wanted in a language the English table
// does not serve, so that a program naming languages in English never loads
// ICU. A status code is an int as ICU's UErrorCode; above 0 is a failure.
struct Icu
{
    using LocaleForLcid = std::int32_t (*)(std::uint32_t, char *, std::int32_t, int *);
    using Language = std::int32_t (*)(const char *, char *, std::int32_t, int *);
    using DisplayName = std::int32_t (*)(const char *, const char *, char16_t *, std::int32_t, int *);

    LocaleForLcid localeForLcid = nullptr;
    Language language = nullptr;
    DisplayName displayName = nullptr;

    bool loaded() const { return localeForLcid && language && displayName; }
};

const Icu &icuLibrary()
{
    static Icu icu;
    static std::once_flag once;
    std::call_once(once, [] {
        void *library = ::dlopen(icu::kCommonLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        Icu found;
        found.localeForLcid = reinterpret_cast<Icu::LocaleForLcid>(::dlsym(library, icu::kLocaleForLcidSymbol));
        found.language = reinterpret_cast<Icu::Language>(::dlsym(library, icu::kLanguageSymbol));
        found.displayName = reinterpret_cast<Icu::DisplayName>(::dlsym(library, icu::kDisplayNameSymbol));
        if (found.loaded())
            icu = found;
        // The library stays open: the functions are used for the rest of the run.
    });
    return icu;
}

std::u16string englishName(std::uint32_t language)
{
    const icu::LanguageName *begin = icu::kEnglishNames;
    const icu::LanguageName *end = begin + icu::kEnglishNameCount;
    const auto *found = std::lower_bound(begin, end, language,
                                         [](const icu::LanguageName &e, std::uint32_t id) { return e.id < id; });
    if (found == end || found->id != language)
        return kNeutral;
    return std::u16string(icu::kEnglishNameText + found->offset, found->length);
}

bool servedByEnglishTable(const char *display)
{
    for (std::size_t i = 0; i < icu::kEnglishLocaleCount; ++i)
        if (std::strcmp(display, icu::kEnglishLocales[i]) == 0)
            return true;
    return false;
}

std::u16string displayName(const Icu &lib, const char *locale, const char *display, int &status)
{
    char16_t name[256];
    status = 0;
    const std::int32_t length = lib.displayName(locale, display, name, 256, &status);
    if (status > 0 || length <= 0)
        return {};
    return std::u16string(name, static_cast<std::size_t>(std::min<std::int32_t>(length, 256)));
}

} // namespace

std::u16string languageName(std::uint32_t language, const char *displayLocale)
{
    if (language > 0xFFFF)
        return kNeutral;
    const char *display = (displayLocale && *displayLocale) ? displayLocale : "en";
    if (servedByEnglishTable(display))
        return englishName(language);
    const Icu &lib = icuLibrary();
    if (!lib.loaded())
        return englishName(language);

    std::vector<char> locale(static_cast<std::size_t>(icu::kFullNameCapacity), '\0');
    int status = 0;
    const std::int32_t length = lib.localeForLcid(language, locale.data(), icu::kFullNameCapacity, &status);
    if (status > 0 || length <= 0 || length >= icu::kFullNameCapacity)
        return kNeutral;
    // ICU answers the neutral ids with its root locale, which has no language.
    std::vector<char> code(static_cast<std::size_t>(icu::kLanguageCapacity), '\0');
    status = 0;
    lib.language(locale.data(), code.data(), icu::kLanguageCapacity, &status);
    if (status > 0 || code[0] == '\0' || std::strcmp(code.data(), "und") == 0)
        return kNeutral;

    std::u16string name = displayName(lib, locale.data(), display, status);
    // ICU falls back to its default locale, which comes from the environment,
    // when it has no names in the requested language: use English instead.
    if (status == icu::kUsingDefaultWarning && std::strncmp(display, "en", 2) != 0)
        return englishName(language);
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
