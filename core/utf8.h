#pragma once

#include <cstdint>

// UTF-8 as every reader of the program takes it: a well-formed sequence is
// one character; an overlong form, a surrogate, a code point past U+10FFFF
// or a byte out of place is not.
namespace halvex::utf8 {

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

} // namespace halvex::utf8
