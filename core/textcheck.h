#pragma once

#include "core/codepage.h"
#include "core/linebreaks.h"
#include "core/mirrorlosses.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace halvex {

// What the check before Method 1 encoding and Method 2 finds in a text ('\n'
// or CR LF between lines): the first character without a Windows-1252 code,
// if any, and the codes Method 2 cannot give back among those before it.
struct TextCheck
{
    struct Unencodable
    {
        char32_t character = 0;
        TextPosition at;
    };
    std::optional<Unencodable> unencodable;
    MirrorLosses losses;

    bool encodable() const { return !unencodable.has_value(); }
};

// Reads `text` `slice` units at a time into a small buffer, never converting
// it whole; any slice gives the same answer. It touches nothing else, so it
// may run on any thread.
TextCheck checkText(std::u16string_view text, std::size_t slice = 64 * 1024);

} // namespace halvex
