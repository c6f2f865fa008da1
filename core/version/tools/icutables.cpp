// Writes the tables the version reader takes from ICU, so that the reader
// itself needs no ICU to name a language in English or to compare keys:
//
//  - the English name of every Windows language identifier ICU knows, as
//    languageName() gives it (languagename.h), and the display locales whose
//    names are the English ones for every identifier;
//  - the simple case folding of every code point that folds;
//  - the name of ICU's common library, of the functions in it and the status codes
//    languagename.cpp needs to open it at run time for the other languages.
//
// Usage: icutables OUTPUT.cpp

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utypes.h>
#include <unicode/uvernum.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

// The name a function has in the library: ICU's headers rename each one
// with the library's version.
#define SYMBOL_TEXT(name) #name
#define SYMBOL(name) SYMBOL_TEXT(name)

namespace {

// The name as the reader has always given it: ICU's locale for the
// identifier and that locale's display name; empty for one that names no
// language.
std::u16string icuName(std::uint32_t id, const char *display)
{
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLocaleForLCID(id, locale, sizeof locale, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof locale))
        return {};
    char code[ULOC_LANG_CAPACITY] = {};
    status = U_ZERO_ERROR;
    uloc_getLanguage(locale, code, sizeof code, &status);
    if (U_FAILURE(status) || code[0] == '\0' || std::strcmp(code, "und") == 0)
        return {};
    UChar name[256];
    status = U_ZERO_ERROR;
    const int32_t n = uloc_getDisplayName(locale, display, name, 256, &status);
    if (U_FAILURE(status) || n <= 0)
        return {};
    return std::u16string(reinterpret_cast<const char16_t *>(name), static_cast<std::size_t>(n < 256 ? n : 256));
}

std::string literal(const std::u16string &text)
{
    std::string out = "u\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i];
        char buffer[16];
        if (ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\' && ch != '?') {
            out.push_back(static_cast<char>(ch));
        } else if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
                   && text[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((char32_t{ch} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(cp));
            out += buffer;
            ++i;
        } else {
            std::snprintf(buffer, sizeof buffer, "\\x%04X\" u\"", static_cast<unsigned>(ch));
            out += buffer;
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: icutables OUTPUT.cpp\n";
        return 2;
    }

    struct Entry { std::uint32_t id; std::u16string name; };
    std::vector<Entry> names;
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        std::u16string name = icuName(id, "en");
        if (!name.empty())
            names.push_back({id, std::move(name)});
    }

    // English display locales that change no name; every other display
    // locale is left to ICU.
    std::vector<std::string> sameAsEnglish = {"en"};
    for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
        const char *locale = uloc_getAvailable(i);
        if (std::strncmp(locale, "en_", 3) != 0)
            continue;
        bool same = true;
        for (const Entry &e : names)
            if (icuName(e.id, locale) != e.name) {
                same = false;
                break;
            }
        // An identifier without a name in English has none in these either.
        if (same)
            sameAsEnglish.emplace_back(locale);
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << "// Generated from ICU " U_ICU_VERSION " by core/version/tools/icutables.cpp; do not edit.\n"
           "#include \"core/version/icutables.h\"\n\n"
           "namespace halvex::version::icu {\n\n";
    out << "const char kCommonLibrary[] = \"libicuuc.so." << U_ICU_VERSION_MAJOR_NUM << "\";\n";
    out << "const char kLocaleForLcidSymbol[] = \"" SYMBOL(uloc_getLocaleForLCID) "\";\n";
    out << "const char kLanguageSymbol[] = \"" SYMBOL(uloc_getLanguage) "\";\n";
    out << "const char kDisplayNameSymbol[] = \"" SYMBOL(uloc_getDisplayName) "\";\n";
    out << "const int kUsingDefaultWarning = " << static_cast<int>(U_USING_DEFAULT_WARNING) << ";\n";
    out << "const int kFullNameCapacity = " << ULOC_FULLNAME_CAPACITY << ";\n";
    out << "const int kLanguageCapacity = " << ULOC_LANG_CAPACITY << ";\n\n";

    out << "const LanguageName kEnglishNames[] = {\n";
    std::size_t offset = 0;
    for (const Entry &e : names) {
        out << "    {0x" << std::hex << e.id << std::dec << ", " << e.name.size() << ", " << offset << "},\n";
        offset += e.name.size();
    }
    out << "};\nconst std::size_t kEnglishNameCount = " << names.size() << ";\n\n";
    out << "const char16_t kEnglishNameText[] =\n";
    for (const Entry &e : names)
        out << "    " << literal(e.name) << "\n";
    out << "    ;\n\n";

    out << "const char *const kEnglishLocales[] = {\n";
    for (const std::string &locale : sameAsEnglish)
        out << "    \"" << locale << "\",\n";
    out << "};\nconst std::size_t kEnglishLocaleCount = " << sameAsEnglish.size() << ";\n\n";

    std::size_t folds = 0;
    out << "const CaseFold kCaseFolds[] = {\n";
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        if (folded != c) {
            out << "    {0x" << std::hex << c << ", 0x" << folded << std::dec << "},\n";
            ++folds;
        }
    }
    out << "};\nconst std::size_t kCaseFoldCount = " << folds << ";\n\n} // namespace halvex::version::icu\n";
    out.close();
    if (!out) {
        std::cerr << "icutables: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
