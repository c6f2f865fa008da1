#pragma once

#include <array>
#include <cstdint>

// Hexadecimal digits as every part of the program reads and writes them:
// "0"-"9", "A"-"F" and "a"-"f" are digits, nothing else is (no blank, sign or
// prefix). Method 1 writes uppercase; RTF's \'hh escapes are written in
// lowercase.
namespace halvex::hex {

inline constexpr char kUpper[] = "0123456789ABCDEF";
inline constexpr char kLower[] = "0123456789abcdef";

// What value() gives for a code that is not a digit.
inline constexpr std::uint8_t kNotDigit = 0x10;

inline constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto &entry : table)
        entry = kNotDigit;
    for (int c = 0; c < 16; ++c) {
        table[static_cast<std::uint8_t>(kUpper[c])] = static_cast<std::uint8_t>(c);
        table[static_cast<std::uint8_t>(kLower[c])] = static_cast<std::uint8_t>(c);
    }
    return table;
}();

// The value 0..15 of a digit, kNotDigit for any other code.
constexpr std::uint8_t value(std::uint8_t c)
{
    return kValues[c];
}
constexpr bool isDigit(std::uint8_t c)
{
    return kValues[c] != kNotDigit;
}

// Each code as Method 1 writes it: two uppercase digits, the more
// significant first.
inline constexpr std::array<std::array<char, 2>, 256> kPairs = [] {
    std::array<std::array<char, 2>, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = {kUpper[c >> 4], kUpper[c & 15]};
    return table;
}();

} // namespace halvex::hex
