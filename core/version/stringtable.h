#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the About box reads from a version block, for the window and the
// command line alike: which string table, in which language, and its strings
// in the box's order.
//
// The table is the one the first translation names, otherwise the first
// table under StringFileInfo.
namespace halvex::version {

struct StringTable
{
    std::u16string key;         // e.g. u"040904E4"
    unsigned language = 0;      // the translation's, or the key's first four digits (0 if not hexadecimal)
    unsigned codePage = 0;      // the translation's; 0 without one
    bool fromTranslation = false;
};

// `block` is a buffer GetFileVersionInfoA filled. Nothing when it has neither
// a translation nor a string table.
std::optional<StringTable> chooseStringTable(const void *block);

// The ten string names, in the order they are looked up and shown.
inline constexpr std::size_t kAboutKeyCount = 10;
inline constexpr std::array<std::u16string_view, kAboutKeyCount> kAboutKeys = {
    u"FileVersion",  u"FileDescription", u"LegalCopyright",   u"Comments",    u"CompanyName",
    u"InternalName", u"LegalTrademarks", u"OriginalFilename", u"ProductName", u"ProductVersion",
};

struct AboutStrings
{
    std::optional<StringTable> table;
    // By the index of kAboutKeys: the value, up to its first NUL, of each
    // name the table holds.
    std::array<std::optional<std::u16string>, kAboutKeyCount> values;

    bool any() const;
    unsigned language() const { return table ? table->language : 0; }
};

// The strings of the chosen table of a block GetFileVersionInfoA filled.
AboutStrings aboutStrings(const void *block);

// The name of a language as the box shows it: VerLanguageNameW into a
// buffer of 256 characters.
std::u16string aboutLanguageName(unsigned language);

} // namespace halvex::version
