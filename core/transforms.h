#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvex {

// A string of one or two characters read as a hexadecimal number; 0 when it
// holds anything but hexadecimal digits (or nothing). Digits are "0"-"9",
// "A"-"F" and "a"-"f" only: no blank, sign or prefix. A longer string is read
// the same way while its value fits in an int, and gives 0 beyond that.
int hexToByte(std::string_view s);

// Method 2's mirror of one code about 159; CR and LF map to themselves.
std::uint8_t method2Mirror(std::uint8_t code);

// Whole-buffer forms of the three transforms, for the command line. Each
// gives exactly what the run would leave in the editor (codes of 0 vanish),
// reusing `out`'s storage. That is the run's pieces joined, each read up to
// its first code 0, as bytes: a lone CR or LF stays one byte here, where the
// editor would hand it back as CR LF. `in` must not view `out`'s storage.
void encodeMethod1(std::string_view in, std::string &out);
void decodeMethod1(std::string_view in, std::string &out);
void mirrorMethod2(std::string_view in, std::string &out);

} // namespace halvex
