#pragma once

#include <QStringView>

namespace halvex {

// The editor draws text on a grid of equal cells: most characters take one
// cell, East Asian wide and fullwidth characters two, combining marks and
// other zero-width characters none; a tab reaches the next multiple of
// kTabColumns.
namespace cells {

constexpr int kTabColumns = 8;

int wideOrZeroWidth(char32_t ucs4);

// Cells taken by `ucs4` (not a tab): 0, 1 or 2.
inline int width(char32_t ucs4)
{
    if (ucs4 < 0x300)
        return ucs4 == 0xad ? 0 : 1;
    return wideOrZeroWidth(ucs4);
}

// Whether a break may follow the character (a space or a tab).
inline bool isBreakSpace(char32_t ucs4) { return ucs4 == u' ' || ucs4 == u'\t'; }

bool isSimpleBeyondLatin(char16_t c);

// A UTF-16 unit that takes exactly one cell on its own, is no break space,
// no line break and no part of a surrogate pair: a line made only of these
// wraps by arithmetic. Control characters count (each is drawn as one framed
// cell), so that Method 2's output, which turns spaces into DEL, wraps by
// arithmetic as hexadecimal does; so do Greek, Cyrillic and the like.
inline bool isSimple(char16_t c)
{
    if (c < 0x300)
        return c > 0x20 ? c != 0xad : c != u' ' && c != u'\t' && c != u'\n' && c != 0;
    return isSimpleBeyondLatin(c);
}

// Cells a text takes as the editor draws it on one row: a character with
// the zero-width marks after it takes its width but at least one cell, a
// tab reaches the next tab stop.
int columnsOf(QStringView text);

} // namespace cells
} // namespace halvex
