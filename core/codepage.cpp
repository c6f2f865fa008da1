#include "core/codepage.h"

#include <QChar>

#include <unicode/uchar.h>

#include <array>

namespace halvex::cp1252 {
namespace {

// 0x80..0x9F, the only codes that are not their own Unicode value. The five
// codes the code page leaves unassigned keep their C1 value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

constexpr std::array<char16_t, 256> makeToUnicode()
{
    std::array<char16_t, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[code] = (code >= 0x80 && code < 0xA0) ? kHighControls[code - 0x80]
                                                    : static_cast<char16_t>(code);
    return table;
}

constexpr std::array<char16_t, 256> kToUnicode = makeToUnicode();

// The reverse as a two-level table: the high byte of a BMP character picks a
// page, the low byte an entry. Every character of the code page lies in one of
// five pages (U+00xx, U+01xx, U+02xx, U+20xx, U+21xx); all other high bytes
// pick page 0, which holds no code.
struct ReverseTable
{
    std::array<std::uint8_t, 256> pageOf{};
    std::array<std::array<std::int16_t, 256>, 6> pages{};
};

constexpr ReverseTable makeReverse()
{
    ReverseTable t;
    for (auto &page : t.pages)
        for (auto &entry : page)
            entry = -1;
    int used = 1;
    for (int code = 0; code < 256; ++code) {
        const char16_t ch = kToUnicode[code];
        const int high = ch >> 8;
        if (t.pageOf[high] == 0)
            t.pageOf[high] = static_cast<std::uint8_t>(used++);
        t.pages[t.pageOf[high]][ch & 0xFF] = static_cast<std::int16_t>(code);
    }
    return t;
}

constexpr ReverseTable kReverse = makeReverse();

inline int codeOf(char16_t unit)
{
    return kReverse.pages[kReverse.pageOf[unit >> 8]][unit & 0xFF];
}

// The whole character starting at `i`, and how many UTF-16 units it takes.
// An unpaired surrogate is a character of its own.
inline char32_t characterAt(QStringView text, qsizetype i, qsizetype &units)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size()
        && QChar::isLowSurrogate(text[i + 1].unicode())) {
        units = 2;
        return QChar::surrogateToUcs4(unit, text[i + 1].unicode());
    }
    units = 1;
    return unit;
}

} // namespace

char16_t toUnicode(std::uint8_t code)
{
    return kToUnicode[code];
}

int fromUnicode(char32_t ch)
{
    return ch > 0xFFFF ? -1 : codeOf(static_cast<char16_t>(ch));
}

EncodeResult encode(QStringView text)
{
    EncodeResult result;
    result.bytes.resize(static_cast<std::size_t>(text.size()));
    const QChar *units = text.data();
    char *out = result.bytes.data();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const int code = codeOf(units[i].unicode());
        if (code < 0) {
            // No surrogate has a code, so a pair lands here too.
            qsizetype width = 0;
            result.firstBad = i;
            result.badChar = characterAt(text, i, width);
            result.bytes.resize(static_cast<std::size_t>(i));
            return result;
        }
        out[i] = static_cast<char>(code);
    }
    return result;
}

std::string encodeLossy(QStringView text, char substitute)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0, n = text.size(); i < n;) {
        const int code = codeOf(text[i].unicode());
        if (code >= 0) {
            bytes.push_back(static_cast<char>(code));
            ++i;
            continue;
        }
        qsizetype width = 0;
        characterAt(text, i, width);
        bytes.push_back(substitute);
        i += width;
    }
    return bytes;
}

EncodeResult encodeWithCrLf(QStringView text, std::optional<char> substitute)
{
    EncodeResult result;
    const qsizetype n = text.size();
    result.bytes.resize(static_cast<std::size_t>(n + text.count(u'\n')));
    char *const start = result.bytes.data();
    char *out = start;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit == u'\n') {
            *out++ = '\r';
            *out++ = '\n';
            continue;
        }
        const int code = codeOf(unit);
        if (code >= 0) {
            *out++ = static_cast<char>(code);
            continue;
        }
        qsizetype width = 0;
        const char32_t ch = characterAt(text, i, width);
        if (!substitute) {
            result.firstBad = i;
            result.badChar = ch;
            result.bytes.clear();
            return result;
        }
        *out++ = *substitute;
        i += width - 1;
    }
    result.bytes.resize(static_cast<std::size_t>(out - start));
    return result;
}

QString decode(std::string_view codes)
{
    QString text(static_cast<qsizetype>(codes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (std::size_t i = 0; i < codes.size(); ++i)
        out[i] = QChar(kToUnicode[static_cast<std::uint8_t>(codes[i])]);
    return text;
}

} // namespace halvex::cp1252

namespace halvex {

TextPosition textPosition(QStringView text, qsizetype index)
{
    TextPosition pos;
    const qsizetype end = std::min(std::max<qsizetype>(index, 0), text.size());
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit == u'\n' || (unit == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))) {
            ++pos.line;
            pos.column = 1;
        } else if (QChar::isLowSurrogate(unit) && i > 0
                   && QChar::isHighSurrogate(text[i - 1].unicode())) {
            // The second half of a pair shares its first half's column.
        } else {
            ++pos.column;
        }
    }
    return pos;
}

namespace {

// Whether a message can show the character itself between quotes: letters,
// digits, punctuation and symbols that take room of their own. Spaces, line
// and paragraph separators, controls, format characters (U+200D, bidi
// marks), combining marks (which would sit on the quote), fillers and
// variation selectors would show as nothing, break the message or change
// the characters around them.
bool shownAsItself(UChar32 ch)
{
    switch (u_charType(ch)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return !u_hasBinaryProperty(ch, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    default:
        return false;
    }
}

// The character's Unicode name, or what kind of code it is for the codes
// that have none.
QString characterName(UChar32 ch)
{
    char name[128] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_charName(ch, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
    if (U_SUCCESS(status) && length > 0 && length < int32_t(sizeof name))
        return QString::fromLatin1(name, length);
    if (u_hasBinaryProperty(ch, UCHAR_NONCHARACTER_CODE_POINT))
        return QStringLiteral("(noncharacter)");
    switch (u_charType(ch)) {
    case U_CONTROL_CHAR: return QStringLiteral("(control character)");
    case U_PRIVATE_USE_CHAR: return QStringLiteral("(private-use character)");
    case U_SURROGATE: return QStringLiteral("(unpaired surrogate)");
    default: return QStringLiteral("(unassigned)");
    }
}

} // namespace

QString describeCharacter(char32_t ch)
{
    QString text = QStringLiteral("U+%1").arg(static_cast<uint>(ch), 4, 16, QLatin1Char('0')).toUpper();
    if (ch > 0x10FFFF)
        return text;
    const auto code = static_cast<UChar32>(ch);
    if (shownAsItself(code)) {
        const char32_t one[1] = {ch};
        return text + QStringLiteral(" '") + QString::fromUcs4(one, 1) + QLatin1Char('\'');
    }
    return text + QLatin1Char(' ') + characterName(code);
}

} // namespace halvex
