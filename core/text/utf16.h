#pragma once

#include <string>
#include <string_view>

namespace halvex::text {

// UTF-8 of UTF-16 text; a surrogate without its partner becomes '?', as Qt
// writes it.
std::string utf8FromUtf16(std::u16string_view text);

} // namespace halvex::text
