/*
 * Maps between Windows-1252 codes and UTF-16. Only 0x80..0x9F go through kHigh, and every other
 * code is its own character. encodeLossy turns a text into codes, putting the substitute for
 * anything unmapped.
 */
#include "core/version/ansi.h"

namespace halvex::version::ansi {
namespace {

// 0x80 to 0x9F; every other code is the character of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int fromUnicode(char32_t ch)
{
    // Codes below 0x80 and 0xA0..0xFF map to themselves, so only the 32 table entries need a
    // search.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<int>(ch);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == ch)
            return 0x80 + i;
    return -1;
}

} // namespace

char16_t toUnicode(std::uint8_t code)
{
    return code >= 0x80 && code < 0xA0 ? kHigh[code - 0x80] : char16_t{code};
}

std::string encodeLossy(std::u16string_view text, char substitute)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i];
        // A surrogate pair is one character beyond U+FFFF, which has no code here, so both units
        // become one substitute.
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            out.push_back(substitute);
            continue;
        }
        const int code = fromUnicode(ch);
        // A lone surrogate matches no table entry, so it also becomes the substitute.
        out.push_back(code < 0 ? substitute : static_cast<char>(code));
    }
    return out;
}

} // namespace halvex::version::ansi
