#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-16 as the editor holds its text: a high surrogate followed by a low
// one is one character; a surrogate without its partner is a character of
// its own.
namespace halvex::utf16 {

constexpr bool isHighSurrogate(char32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool isLowSurrogate(char32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}
constexpr bool isSurrogate(char32_t u)
{
    return u >= 0xD800 && u <= 0xDFFF;
}
constexpr char32_t combine(char16_t high, char16_t low)
{
    return (char32_t(high - 0xD800) << 10) + char32_t(low - 0xDC00) + 0x10000;
}

// Whether units i and i + 1 of `text` are one surrogate pair.
inline bool pairAt(std::u16string_view text, std::size_t i)
{
    return i + 1 < text.size() && isHighSurrogate(text[i]) && isLowSurrogate(text[i + 1]);
}

// The whole character starting at unit i, and how many units it takes.
inline char32_t characterAt(std::u16string_view text, std::size_t i, std::size_t &units)
{
    if (pairAt(text, i)) {
        units = 2;
        return combine(text[i], text[i + 1]);
    }
    units = 1;
    return text[i];
}

// A character as one or two units; returns how many were written.
inline std::size_t encode(char32_t ch, char16_t *out)
{
    if (ch < 0x10000) {
        out[0] = static_cast<char16_t>(ch);
        return 1;
    }
    ch -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (ch >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (ch & 0x3FF));
    return 2;
}

// UTF-8 of UTF-16 text; a surrogate without its partner becomes '?', as Qt
// writes it.
std::string toUtf8(std::u16string_view text);

// The byte-order marks a UTF-16 file may start with.
inline constexpr std::string_view kBomLittleEndian{"\xFF\xFE", 2};
inline constexpr std::string_view kBomBigEndian{"\xFE\xFF", 2};

} // namespace halvex::utf16
