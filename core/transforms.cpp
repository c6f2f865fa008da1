#include "core/transforms.h"

#include <array>
#include <climits>
#include <cstring>

namespace halvex {
namespace {

constexpr std::uint8_t kNotHex = 0x10;

constexpr std::array<std::uint8_t, 256> makeNibbles()
{
    std::array<std::uint8_t, 256> table{};
    for (auto &entry : table)
        entry = kNotHex;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    return table;
}

constexpr std::array<std::uint8_t, 256> kNibbles = makeNibbles();

// Two uppercase digits per code, the more significant first, as they are
// stored.
constexpr std::array<std::array<char, 2>, 256> makeHexPairs()
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = {digits[c >> 4], digits[c & 15]};
    return table;
}

constexpr std::array<std::array<char, 2>, 256> kHexPairs = makeHexPairs();

constexpr std::uint8_t mirrorOf(int c)
{
    return (c == '\n' || c == '\r') ? static_cast<std::uint8_t>(c)
                                    : static_cast<std::uint8_t>((159 - c) & 0xFF);
}

constexpr std::array<std::uint8_t, 256> makeMirror()
{
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = mirrorOf(c);
    return table;
}

constexpr std::array<std::uint8_t, 256> kMirror = makeMirror();

// The only code whose mirror is 0, so the only one a mirrored text loses.
constexpr char kMirrorsToZero = static_cast<char>(159);

inline std::uint8_t byteAt(const char *p)
{
    return static_cast<std::uint8_t>(*p);
}

} // namespace

int hexToByte(std::string_view s)
{
    if (s.empty())
        return 0;
    unsigned value = 0;
    for (const char c : s) {
        const std::uint8_t digit = kNibbles[static_cast<std::uint8_t>(c)];
        if (digit == kNotHex || value > (static_cast<unsigned>(INT_MAX) >> 4))
            return 0;
        value = (value << 4) | digit;
    }
    return static_cast<int>(value);
}

std::uint8_t method2Mirror(std::uint8_t code)
{
    return kMirror[code];
}

void encodeMethod1(std::string_view in, std::string &out)
{
    out.resize(in.size() * 2);
    const char *src = in.data();
    char *dst = out.data();
    for (std::size_t i = 0, n = in.size(); i < n; ++i)
        std::memcpy(dst + 2 * i, kHexPairs[byteAt(src + i)].data(), 2);
}

void decodeMethod1(std::string_view in, std::string &out)
{
    out.resize((in.size() + 1) / 2);
    const char *src = in.data();
    char *dst = out.data();
    std::size_t kept = 0;
    const std::size_t pairs = in.size() / 2;
    // Every pair is written, and the write counts only when both halves are
    // digits and the value is not 0: no branch for the data to mispredict.
    for (std::size_t i = 0; i < pairs; ++i) {
        const unsigned high = kNibbles[byteAt(src + 2 * i)];
        const unsigned low = kNibbles[byteAt(src + 2 * i + 1)];
        const unsigned value = (high << 4) | low;
        dst[kept] = static_cast<char>(value);
        kept += static_cast<std::size_t>((((high | low) & kNotHex) == 0) & ((value & 0xFF) != 0));
    }
    if (in.size() % 2 != 0) {
        const unsigned last = kNibbles[byteAt(src + in.size() - 1)];
        if (last != kNotHex && last != 0)
            dst[kept++] = static_cast<char>(last);
    }
    out.resize(kept);
}

void mirrorMethod2(std::string_view in, std::string &out)
{
    out.resize(in.size());
    const char *src = in.data();
    const char *const end = src + in.size();
    char *dst = out.data();
    // Code 159 is rare; mirror the runs between its occurrences with a plain
    // table loop and skip each occurrence.
    while (src != end) {
        const void *hit = std::memchr(src, kMirrorsToZero, static_cast<std::size_t>(end - src));
        const char *runEnd = hit ? static_cast<const char *>(hit) : end;
        for (const char *p = src; p != runEnd; ++p)
            *dst++ = static_cast<char>(kMirror[byteAt(p)]);
        src = hit ? runEnd + 1 : end;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
}

} // namespace halvex
