#include "core/mirrorlosses.h"

#include "core/codepage.h"
#include "core/utf8.h"

namespace halvex {

std::vector<std::string> MirrorLosses::describe() const
{
    const auto entry = [](std::uint64_t count, std::uint8_t code, const char *what) {
        char glyph[4];
        const int n = utf8::encode(cp1252::toUnicode(code), glyph);
        return std::to_string(count) + " \"" + std::string(glyph, std::size_t(n)) + "\" " + what;
    };
    std::vector<std::string> losses;
    if (quotes > 0)
        losses.push_back(entry(quotes, kQuoteCode, "(right single quotation mark): each becomes a line break"));
    if (bullets > 0)
        losses.push_back(entry(bullets, kBulletCode, "(bullet): each becomes a line break"));
    if (ys > 0)
        losses.push_back(entry(ys, kYCode, "(Y with diaeresis): each is removed"));
    return losses;
}

} // namespace halvex
