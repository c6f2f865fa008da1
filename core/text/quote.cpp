#include "core/text/quote.h"

#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace halvex::text {
namespace {

// Characters that make a shell read a name otherwise; ':' because it ends
// the name in a message.
bool special(char c)
{
    return c != '\0' && std::strchr(" !\"$&'()*:;<=>?[\\^`|", c) != nullptr;
}

bool printableCodePoint(long cp)
{
    if (cp < 0xA0)
        return false; // C1 controls (the rest of ASCII is handled by the caller)
    if (cp == 0x2028 || cp == 0x2029)
        return false; // line and paragraph separators
    if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE)
        return false; // noncharacters
    return true;
}

// The length of the printable character at `at`, or 0 when the byte there
// does not show.
std::size_t printableAt(std::string_view name, std::size_t at)
{
    const auto c = static_cast<std::uint8_t>(name[at]);
    if (c < 0x80)
        return c >= 0x20 && c < 0x7F ? 1 : 0;
    const int length = utf8::sequenceLength(c);
    if (length == 0 || name.size() - at < static_cast<std::size_t>(length))
        return 0;
    const long cp = utf8::decode(reinterpret_cast<const std::uint8_t *>(name.data() + at), length);
    return cp >= 0 && printableCodePoint(cp) ? static_cast<std::size_t>(length) : 0;
}

void appendEscape(std::string &out, std::uint8_t c)
{
    static constexpr char kNamed[] = "abtnvfr"; // 7 to 13
    out.push_back('\\');
    if (c >= 7 && c <= 13) {
        out.push_back(kNamed[c - 7]);
        return;
    }
    out.push_back(static_cast<char>('0' + (c >> 6)));
    out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (c & 7)));
}

} // namespace

std::string quoteName(std::string_view name)
{
    bool quote = name.empty() || name == "{" || name == "}" || name[0] == '#' || name[0] == '~';
    bool hidden = false;
    bool singleQuote = false;
    bool doubleQuoteSpecial = false;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = printableAt(name, at);
        if (length == 0) {
            hidden = true;
            ++at;
            continue;
        }
        const char c = name[at];
        quote = quote || special(c);
        singleQuote = singleQuote || c == '\'';
        doubleQuoteSpecial = doubleQuoteSpecial || std::strchr("$`\\\"!", c) != nullptr;
        at += length;
    }
    if (!quote && !hidden)
        return std::string(name);
    if (singleQuote && !hidden && !doubleQuoteSpecial)
        return "\"" + std::string(name) + "\"";

    // Between single quotes; a run of bytes that do not show closes them and
    // opens $'...', a single quote is written '\'' (which also closes a run).
    // GNU programs open a name that holds a single quote and ends in such a
    // run with an extra '' (an empty quoted part), and so does this; where
    // theirs would then write a run as plain quoted text, which reads back
    // as other bytes, the run is opened as always.
    std::size_t last = 0;
    for (std::size_t at = 0; at < name.size();) {
        last = at;
        const std::size_t length = printableAt(name, at);
        at += length == 0 ? 1 : length;
    }
    bool inEscapes = singleQuote && printableAt(name, last) == 0;
    std::string out = "'";
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = printableAt(name, at);
        if (length == 0) {
            if (!inEscapes || at == 0)
                out += "'$'";
            inEscapes = true;
            appendEscape(out, static_cast<std::uint8_t>(name[at]));
            ++at;
            continue;
        }
        if (name[at] == '\'') {
            out += "'\\''";
            inEscapes = false;
        } else {
            if (inEscapes)
                out += "''";
            inEscapes = false;
            out.append(name, at, length);
        }
        at += length;
    }
    out.push_back('\'');
    return out;
}

} // namespace halvex::text
