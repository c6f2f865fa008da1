#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The 8-bit text of the version operations' A forms: Windows-1252, with the
// five unassigned codes standing for the C1 controls of the same value, as
// the editor's code page has it (core/codepage.h), kept here so that the
// version reader needs nothing but the standard library.
namespace halvex::version::ansi {

char16_t toUnicode(std::uint8_t code);

// Codes of a text where each character without a code (a surrogate pair
// counts as one character) becomes `substitute`.
std::string encodeLossy(std::u16string_view text, char substitute);

} // namespace halvex::version::ansi
