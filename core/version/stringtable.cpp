/*
 * Picks the string table of a version block and reads the About box strings from it through
 * VerQueryValueA, VerQueryValueW and VerLanguageNameW. chooseStringTable uses the first
 * Translation pair, building the key from its language and code page, or else the first child of
 * StringFileInfo. aboutStrings then looks up each name of kAboutKeys under the chosen key.
 */
#include "core/version/stringtable.h"

#include "core/hex.h"
#include "core/version/winver.h"

#include <cstdint>

namespace halvex::version {
namespace {

using namespace halvex::winver;

// Writes four upper-case hex digits, high nibble first; e.g. 1033 gives "0409".
void appendHex4(std::u16string &out, unsigned value)
{
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(static_cast<char16_t>(hex::kUpper[(value >> shift) & 0xF]));
}

// Characters at or above 0x100 are never digits; -1 marks any non-digit.
int hexDigit(char16_t ch)
{
    return ch < 0x100 && hex::isDigit(static_cast<std::uint8_t>(ch)) ? hex::value(static_cast<std::uint8_t>(ch)) : -1;
}

// Stops at the first NUL within length, otherwise keeps all length characters.
std::u16string upToNul(const char16_t *text, std::size_t length)
{
    const std::u16string_view view(text, length);
    return std::u16string(view.substr(0, view.find(u'\0')));
}

} // namespace

std::optional<StringTable> chooseStringTable(const void *block)
{
    StringTable table;
    void *value = nullptr;
    UINT length = 0;
    // Only the first language and code-page pair is used, each half little-endian. For example,
    // bytes 09 04 E4 04 give language 0x0409, code page 0x04E4 and the key "040904E4".
    if (VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const auto *pair = static_cast<const std::uint8_t *>(value);
        table.language = pair[0] | (pair[1] << 8);
        table.codePage = pair[2] | (pair[3] << 8);
        table.fromTranslation = true;
        appendHex4(table.key, table.language);
        appendHex4(table.key, table.codePage);
        return table;
    }
    const auto first = firstChildKey(block, u"StringFileInfo");
    if (!first)
        return std::nullopt;
    table.key = *first;
    // A key that does not start with four hexadecimal digits names no language.
    unsigned id = 0;
    // For example, "0C0A04B0" gives 0x0C0A, while a key shorter than four characters or with a
    // non-digit among the first four gives 0.
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = i < first->size() ? hexDigit((*first)[i]) : -1;
        if (digit < 0) {
            id = 0;
            break;
        }
        id = id * 16 + static_cast<unsigned>(digit);
    }
    table.language = id;
    return table;
}

bool AboutStrings::any() const
{
    for (const auto &value : values)
        if (value)
            return true;
    return false;
}

AboutStrings aboutStrings(const void *block)
{
    AboutStrings strings;
    strings.table = chooseStringTable(block);
    if (!strings.table)
        return strings;
    const std::u16string prefix = u"StringFileInfo\\" + strings.table->key + u"\\";
    for (std::size_t i = 0; i < kAboutKeyCount; ++i) {
        const std::u16string path = prefix + std::u16string(kAboutKeys[i]);
        void *value = nullptr;
        UINT length = 0;
        // A name the table lacks leaves its slot empty rather than holding an empty string.
        if (VerQueryValueW(block, path.c_str(), &value, &length))
            strings.values[i] = upToNul(static_cast<const char16_t *>(value), length);
    }
    return strings;
}

std::u16string aboutLanguageName(unsigned language)
{
    char16_t name[256];
    // upToNul keeps at most the n characters reported and stops earlier at a NUL.
    const DWORD n = VerLanguageNameW(language, name, 256);
    return upToNul(name, n);
}

} // namespace halvex::version
