#pragma once

#include <string>
#include <string_view>

// The three transforms on a whole buffer, written as plainly as the rules
// read and apart from the program's tables and kernels: what the tests hold
// the run, the stream, hvx and the window against. Each gives what the
// window's run leaves (codes of 0 vanish), a lone CR or LF staying one byte.
namespace reference {

inline int digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

inline void encodeMethod1(std::string_view in, std::string &out)
{
    static const char digits[] = "0123456789ABCDEF";
    out.clear();
    for (const char c : in) {
        const auto code = static_cast<unsigned char>(c);
        out += digits[code / 16];
        out += digits[code % 16];
    }
}

inline void decodeMethod1(std::string_view in, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); i += 2) {
        int value;
        if (i + 1 < in.size()) {
            const int high = digit(in[i]);
            const int low = digit(in[i + 1]);
            value = high < 0 || low < 0 ? 0 : high * 16 + low;
        } else {
            value = digit(in[i]) < 0 ? 0 : digit(in[i]);
        }
        if (value != 0)
            out += static_cast<char>(value);
    }
}

inline void mirrorMethod2(std::string_view in, std::string &out)
{
    out.clear();
    for (const char c : in) {
        const auto code = static_cast<unsigned char>(c);
        const int mirrored = code == '\r' || code == '\n' ? code : (159 - code + 256) % 256;
        if (mirrored != 0)
            out += static_cast<char>(mirrored);
    }
}

} // namespace reference
