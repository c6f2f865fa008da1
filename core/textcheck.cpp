/*
 * Reads the text's codes slice by slice, counting Method 2's losses, and stops at the first
 * character without a Windows-1252 code.
 */
#include "core/textcheck.h"

#include <algorithm>
#include <string>

namespace halvex {

TextCheck checkText(std::u16string_view text, std::size_t slice)
{
    TextCheck check;
    cp1252::CrLfReader reader(text, std::nullopt);
    std::string codes;
    while (!reader.atEnd()) {
        codes.clear();
        // A slice of 0 is read as 1.
        const bool ok = reader.read(std::max<std::size_t>(slice, 1), codes);
        // Counted before the failure test, so the codes read before the bad character still count.
        check.losses.count(codes);
        if (!ok) {
            check.unencodable = TextCheck::Unencodable{reader.badChar(), textPosition(text, std::ptrdiff_t(reader.position()))};
            break;
        }
    }
    return check;
}

} // namespace halvex
