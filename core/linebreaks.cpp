/*
 * Checks whether editor text is already normal, turns each '\n' into CR LF for output, and maps a
 * UTF-16 index to a line and column. crLfSize() gives the exact room writeCrLf() fills, so callers
 * size the buffer first.
 */
#include "core/linebreaks.h"

#include "core/utf16.h"

#include <algorithm>

namespace halvex::linebreaks {

bool isNormal(std::u16string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char16_t c) { return c == u'\r' || c == 0; });
}

std::size_t crLfSize(std::u16string_view text)
{
    // Each LF gains one CR: "a\nb" has 3 units and one LF, so 4.
    return text.size() + std::size_t(std::count(text.begin(), text.end(), u'\n'));
}

char16_t *writeCrLf(std::u16string_view text, char16_t *out)
{
    // From break to break in one pass: texts of megabytes go through here.
    std::size_t from = 0;
    for (std::size_t lf = text.find(u'\n'); lf != std::u16string_view::npos; lf = text.find(u'\n', from)) {
        out = std::copy(text.begin() + from, text.begin() + lf, out);
        *out++ = u'\r';
        *out++ = u'\n';
        from = lf + 1;
    }
    return std::copy(text.begin() + from, text.end(), out);
}

} // namespace halvex::linebreaks

namespace halvex {

TextPosition textPosition(std::u16string_view text, std::ptrdiff_t index)
{
    PositionCounter counter;
    // A negative index counts as 0; one past the end clamps to the text's size.
    const std::size_t end = std::min<std::size_t>(std::size_t(std::max<std::ptrdiff_t>(index, 0)), text.size());
    for (std::size_t i = 0; i < end;) {
        std::size_t units = 1;
        counter.pass(utf16::characterAt(text, i, units));
        i += units;
    }
    return counter.position();
}

} // namespace halvex
