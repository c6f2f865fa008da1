/*
 * Converts the editor's UTF-16 to UTF-8 one character at a time. characterAt returns a lone
 * surrogate as itself, and it becomes '?' because utf8::encode excludes surrogates.
 */
#include "core/utf16.h"

#include "core/utf8.h"

namespace halvex::utf16 {

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    char bytes[4];
    for (std::size_t i = 0, units = 0; i < text.size(); i += units) {
        const char32_t ch = characterAt(text, i, units);
        if (isSurrogate(ch))
            out.push_back('?');
        else
            out.append(bytes, std::size_t(utf8::encode(ch, bytes)));
    }
    return out;
}

} // namespace halvex::utf16
