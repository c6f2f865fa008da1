#pragma once

#include <cstdint>
#include <string_view>

// The transforms' rules for one unit; the run (transformrun.h) and the
// streaming kernels (stream/kernels.h) apply them.
namespace halvex {

// A string of one or two characters read as a hexadecimal number; 0 when it
// holds anything but hexadecimal digits (or nothing). Digits are those of
// core/hex.h. A longer string is read the same way while its value fits in an
// int, and gives 0 beyond that.
int hexToByte(std::string_view s);

// Method 2's mirror of one code about 159; CR and LF map to themselves.
constexpr std::uint8_t method2Mirror(std::uint8_t code)
{
    return (code == '\n' || code == '\r') ? code : static_cast<std::uint8_t>((159 - code) & 0xFF);
}

} // namespace halvex
