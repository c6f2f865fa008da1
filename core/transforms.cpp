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

// Method 1's piece of each code: two uppercase digits, the more significant
// first.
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
    const std::size_t n = in.size();
    std::size_t i = 0;
    // Four codes at once, one 8-byte store instead of four 2-byte ones.
    for (; i + 4 <= n; i += 4) {
        char eight[8];
        for (int k = 0; k < 4; ++k)
            std::memcpy(eight + 2 * k, kHexPairs[byteAt(src + i + k)].data(), 2);
        std::memcpy(dst + 2 * i, eight, 8);
    }
    for (; i < n; ++i)
        std::memcpy(dst + 2 * i, kHexPairs[byteAt(src + i)].data(), 2);
}

void decodeMethod1(std::string_view in, std::string &out)
{
    out.resize((in.size() + 1) / 2);
    const char *src = in.data();
    char *dst = out.data();
    std::size_t kept = 0;
    // One pair: always written, and the write counts only when both halves
    // are digits and the value is not 0, so the data has no branch to
    // mispredict.
    auto onePair = [&](const char *p) {
        const unsigned high = kNibbles[byteAt(p)];
        const unsigned low = kNibbles[byteAt(p + 1)];
        const unsigned value = (high << 4) | low;
        dst[kept] = static_cast<char>(value);
        kept += static_cast<std::size_t>((((high | low) & kNotHex) == 0) & ((value & 0xFF) != 0));
    };
    const std::size_t pairs = in.size() / 2;
    std::size_t i = 0;
    // Four pairs at once when all eight codes are digits and no pair is "00",
    // as nearly always in a hexadecimal text.
    for (; i + 4 <= pairs; i += 4) {
        const char *p = src + 2 * i;
        const unsigned h0 = kNibbles[byteAt(p)], l0 = kNibbles[byteAt(p + 1)];
        const unsigned h1 = kNibbles[byteAt(p + 2)], l1 = kNibbles[byteAt(p + 3)];
        const unsigned h2 = kNibbles[byteAt(p + 4)], l2 = kNibbles[byteAt(p + 5)];
        const unsigned h3 = kNibbles[byteAt(p + 6)], l3 = kNibbles[byteAt(p + 7)];
        const unsigned v0 = (h0 << 4) | l0, v1 = (h1 << 4) | l1;
        const unsigned v2 = (h2 << 4) | l2, v3 = (h3 << 4) | l3;
        if ((((h0 | l0 | h1 | l1 | h2 | l2 | h3 | l3) & kNotHex) == 0) & (v0 != 0) & (v1 != 0) & (v2 != 0)
            & (v3 != 0)) {
            const char four[4] = {char(v0), char(v1), char(v2), char(v3)};
            std::memcpy(dst + kept, four, 4);
            kept += 4;
        } else {
            for (int k = 0; k < 4; ++k)
                onePair(p + 2 * k);
        }
    }
    for (; i < pairs; ++i)
        onePair(src + 2 * i);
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
    const std::size_t n = in.size();
    char *dst = out.data();
    std::size_t kept = 0;
    std::size_t i = 0;
    // Eight codes at once while none of them is 159 (the one code whose
    // mirror is 0 and so vanishes); a block holding one goes code by code.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t block;
        std::memcpy(&block, src + i, 8);
        const std::uint64_t x = block ^ (ones * 159);
        const bool has159 = ((x - ones) & ~x & (ones * 0x80)) != 0;
        if (!has159) {
            char eight[8];
            for (int k = 0; k < 8; ++k)
                eight[k] = static_cast<char>(kMirror[byteAt(src + i + k)]);
            std::memcpy(dst + kept, eight, 8);
            kept += 8;
        } else {
            for (int k = 0; k < 8; ++k) {
                const std::uint8_t m = kMirror[byteAt(src + i + k)];
                dst[kept] = static_cast<char>(m);
                kept += m != 0;
            }
        }
    }
    for (; i < n; ++i) {
        const std::uint8_t m = kMirror[byteAt(src + i)];
        dst[kept] = static_cast<char>(m);
        kept += m != 0;
    }
    out.resize(kept);
}

} // namespace halvex
