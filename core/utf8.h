#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// UTF-8 as every reader of the program takes it: a well-formed sequence is
// one character; an overlong form, a surrogate, a code point past U+10FFFF
// or a byte out of place is not.
namespace halvex::utf8 {

// The byte-order mark a UTF-8 file may start with; readers drop it.
inline constexpr std::string_view kBom{"\xEF\xBB\xBF", 3};

// The length of the mark `bytes` start with: kBom.size(), or 0 without one.
constexpr std::size_t bomLength(std::string_view bytes)
{
    return bytes.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
}

// The length of the sequence a byte of 0x80 and above starts; 0 for one
// that starts none (a continuation byte, C0, C1, F5 and above).
inline int sequenceLength(std::uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether `b` may follow `lead` as the second byte of its sequence: the
// narrower ranges after E0, ED, F0 and F4 leave out the overlong forms, the
// surrogates and what lies past U+10FFFF.
inline bool secondByteFits(std::uint8_t lead, std::uint8_t b)
{
    const std::uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    return b >= low && b <= high;
}

// The code point of the complete sequence of `length` bytes at `s`, or -1
// when it is not well formed.
inline long decode(const std::uint8_t *s, int length)
{
    if (length < 2 || sequenceLength(s[0]) != length || !secondByteFits(s[0], s[1]))
        return -1;
    long cp = s[0] & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    return cp;
}

// Writes the code point `ch` (not a surrogate, at most U+10FFFF) as UTF-8;
// returns the number of bytes, 1 to 4.
inline int encode(char32_t ch, char *out)
{
    if (ch < 0x80) {
        out[0] = static_cast<char>(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = static_cast<char>(0xC0 | (ch >> 6));
        out[1] = static_cast<char>(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (ch >> 12));
        out[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (ch & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (ch >> 18));
    out[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (ch & 0x3F));
    return 4;
}

// Whether `bytes` are well-formed UTF-8 from start to end: no overlong form,
// no surrogate, nothing past U+10FFFF, no truncated sequence.
inline bool isValid(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int length = sequenceLength(p[i]);
        if (length == 0 || n - i < std::size_t(length) || decode(p + i, length) < 0)
            return false;
        i += std::size_t(length);
    }
    return true;
}

} // namespace halvex::utf8
