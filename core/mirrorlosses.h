#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

// The codes Method 2 cannot give back: the right single quote and the bullet
// become CR and LF, that is line breaks, and Ÿ becomes code 0, which the text
// cannot hold.
inline constexpr std::uint8_t kQuoteCode = 146;
inline constexpr std::uint8_t kBulletCode = 149;
inline constexpr std::uint8_t kYCode = 159;

// How many of those codes a text holds, and what becomes of them.
struct MirrorLosses
{
    std::uint64_t quotes = 0;
    std::uint64_t bullets = 0;
    std::uint64_t ys = 0;

    // Counts one code; true when it is one of the three.
    bool count(std::uint8_t code)
    {
        quotes += code == kQuoteCode;
        bullets += code == kBulletCode;
        ys += code == kYCode;
        return code == kQuoteCode || code == kBulletCode || code == kYCode;
    }
    void count(std::string_view codes)
    {
        for (const char c : codes)
            count(static_cast<std::uint8_t>(c));
    }
    std::uint64_t total() const { return quotes + bullets + ys; }

    // One entry for each kind the text holds, quotes, bullets, then Ÿ, in
    // UTF-8, e.g. 2 "’" (right single quotation mark): each becomes a line
    // break
    std::vector<std::string> describe() const;
};

} // namespace halvex
