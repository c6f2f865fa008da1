/*
 * Parses hexadecimal text into an int, using core/hex.h's digit values.
 */
#include "core/transforms.h"

#include "core/hex.h"

#include <climits>

namespace halvex {

int hexToByte(std::string_view s)
{
    if (s.empty())
        return 0;
    unsigned value = 0;
    for (const char c : s) {
        const std::uint8_t digit = hex::value(static_cast<std::uint8_t>(c));
        // Refusing values above INT_MAX >> 4 keeps the next shift within INT_MAX, so the final
        // cast is exact.
        if (digit == hex::kNotDigit || value > (static_cast<unsigned>(INT_MAX) >> 4))
            return 0;
        value = (value << 4) | digit;
    }
    return static_cast<int>(value);
}

} // namespace halvex
