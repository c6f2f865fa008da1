#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Windows-1252, the 8-bit code page of the editor's text, as an exact
// bijection between the 256 codes and 256 Unicode characters. The five codes
// the code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// C1 controls of the same value, so that every byte survives a round trip.
namespace halvex::cp1252 {

// The character of a code.
char16_t toUnicode(std::uint8_t code);

// The code of a character, or -1 when the code page has none for it.
int fromUnicode(char32_t ch);

struct EncodeResult
{
    std::string bytes;        // one code per character, complete only when ok()
    qsizetype firstBad = -1;  // UTF-16 index of the first character without a code
    char32_t badChar = 0;     // that character (a whole code point)
    bool ok() const { return firstBad < 0; }
};

// Codes of a whole text; stops at the first character without a code.
EncodeResult encode(QStringView text);

// Codes of a whole text where each character without a code (a surrogate pair
// counts as one character) becomes `substitute`.
std::string encodeLossy(QStringView text, char substitute);

// Codes of a text whose line breaks are single LFs, each break given as
// CR LF, in one pass and one buffer (the text may be megabytes). With a
// substitute, a character without a code becomes it, as in encodeLossy;
// without, the scan stops at the first such character, as in encode.
// firstBad indexes `text`.
EncodeResult encodeWithCrLf(QStringView text, std::optional<char> substitute);

// The number of codes encodeWithCrLf gives for a text in which every
// character has a code, or, with a substitute, for any text: each LF counts
// two, a surrogate pair one.
std::size_t countWithCrLf(QStringView text, bool substitute);

// The codes of a text as encodeWithCrLf gives them, made a slice at a time
// for a text too large to convert in one step; a surrogate pair is never
// split between two slices. The text must outlive the reader.
class CrLfReader
{
public:
    CrLfReader(QStringView text, std::optional<char> substitute);

    bool atEnd() const { return m_at >= m_text.size(); }
    // UTF-16 units read so far; after a failed read, the index of the
    // character without a code.
    qsizetype position() const { return m_at; }
    // That character, once read() has failed.
    char32_t badChar() const { return m_bad; }

    // Appends the codes of about `units` more units to `out`. Without a
    // substitute it stops at a character without a code and returns false;
    // the codes before it are appended.
    bool read(qsizetype units, std::string &out);

private:
    QStringView m_text;
    std::optional<char> m_substitute;
    qsizetype m_at = 0;
    char32_t m_bad = 0;
};

// Characters of a string of codes.
QString decode(std::string_view codes);

} // namespace halvex::cp1252

namespace halvex {

// What Method 1 decoding reads a character without a Windows-1252 code as:
// like any character that is not a hexadecimal digit, it makes its pair
// vanish.
inline constexpr char kNotHexDigit = '?';

// Where a character stands in a text, both counted from 1, for messages that
// point the user at it. A line ends at CR LF, a lone CR or a lone LF; a column
// counts characters, so a surrogate pair is one column.
struct TextPosition
{
    qsizetype line = 1;
    qsizetype column = 1;
};

// The position of the character at UTF-16 index `index` of `text` (an index
// past the end gives the position just after the last character).
TextPosition textPosition(QStringView text, qsizetype index);

// A character as a message names it: "U+4E2D '中'", or by code and name
// alone for one that would not show as itself between quotes: "U+2028 LINE
// SEPARATOR", "U+0301 COMBINING ACUTE ACCENT", "U+0085 (control character)".
QString describeCharacter(char32_t ch);

} // namespace halvex
