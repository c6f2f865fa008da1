#pragma once

#include <optional>
#include <string>

// Which string table of a version block the About box shows, and in which
// language: the table the first translation names, otherwise the first
// table under StringFileInfo.
namespace halvex::version {

struct StringTable
{
    std::u16string key;         // e.g. u"040904E4"
    unsigned language = 0;      // the translation's, or the key's first four digits (0 if not hexadecimal)
    unsigned codePage = 0;      // the translation's; 0 without one
    bool fromTranslation = false;
};

// `block` is a buffer GetFileVersionInfo filled. Nothing when it has neither
// a translation nor a string table.
std::optional<StringTable> chooseStringTable(const void *block);

} // namespace halvex::version
