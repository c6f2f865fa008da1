#pragma once

#include <cstddef>
#include <cstdint>

// Tables taken from ICU when the program is built (tools/icutables.cpp), so
// that the version reader needs ICU only to name a language in a language
// other than English.
namespace halvex::version::icu {

// A name is a stretch of kEnglishNameText rather than a pointer of its own:
// a table of pointers would need a relocation for each of its thousands of
// entries, written into every process that starts, whether it names a
// language or not.
struct LanguageName
{
    std::uint16_t id;
    std::uint16_t length; // in UTF-16 units
    std::uint32_t offset; // into kEnglishNameText
};

struct CaseFold
{
    char32_t from;
    char32_t to;
};

// ICU's common library and what opening it needs.
extern const char kCommonLibrary[];  // "libicuuc.so.72"
extern const char kLocaleForLcidSymbol[];  // "uloc_getLocaleForLCID_72"
extern const char kLanguageSymbol[];
extern const char kDisplayNameSymbol[];
extern const int kUsingDefaultWarning;
extern const int kFullNameCapacity;
extern const int kLanguageCapacity;

// Sorted by id: every identifier that names a language, with its English name.
extern const LanguageName kEnglishNames[];
extern const std::size_t kEnglishNameCount;
extern const char16_t kEnglishNameText[];

// Display locales ("en", "en_US", ...) whose names are those of kEnglishNames.
extern const char *const kEnglishLocales[];
extern const std::size_t kEnglishLocaleCount;

// Sorted by code point: the simple case folding of every code point that
// folds to another.
extern const CaseFold kCaseFolds[];
extern const std::size_t kCaseFoldCount;

} // namespace halvex::version::icu
