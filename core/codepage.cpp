#include "core/codepage.h"

#include <QChar>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Appends the codes of text[from, to) to `out`, a LF as CR LF; `to` never
// falls inside a surrogate pair. Without a substitute it stops at the first
// character without a code: returns its index, or -1 when all were read.
qsizetype appendWithCrLf(QStringView text, qsizetype from, qsizetype to, std::optional<char> substitute,
                         std::string &out, char32_t &bad)
{
    const std::size_t before = out.size();
    // One code a unit and one more for each LF; a substituted pair takes
    // less, and the buffer is cut back to what was written.
    const qsizetype breaks = text.sliced(from, to - from).count(u'\n');
    out.resize(before + static_cast<std::size_t>(to - from + breaks));
    char *const start = out.data() + before;
    char *o = start;
    const char16_t *units = reinterpret_cast<const char16_t *>(text.data());
    for (qsizetype i = from; i < to; ++i) {
#if defined(__SSE2__)
        // Latin-1 characters first, eight units at a time: they are most of
        // any text, and outside 0x80..0x9F each is its own code.
        if (to - i >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            const __m128i wide = _mm_and_si128(v, _mm_set1_epi16(short(0xFF00)));
            const __m128i c1 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFFE0))), _mm_set1_epi16(0x80));
            const __m128i lf = _mm_cmpeq_epi16(v, _mm_set1_epi16('\n'));
            const __m128i other = _mm_or_si128(_mm_or_si128(c1, lf), _mm_xor_si128(_mm_cmpeq_epi16(wide, _mm_setzero_si128()),
                                                                                   _mm_set1_epi16(-1)));
            if (_mm_movemask_epi8(other) == 0) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(v, v));
                o += 8;
                i += 7;
                continue;
            }
        }
#endif
        const char16_t unit = units[i];
        if (unit < 0x80 && unit != u'\n') {
            *o++ = static_cast<char>(unit);
            continue;
        }
        if (unit == u'\n') {
            *o++ = '\r';
            *o++ = '\n';
            continue;
        }
        const int code = codeOf(unit);
        if (code >= 0) {
            *o++ = static_cast<char>(code);
            continue;
        }
        qsizetype width = 0;
        const char32_t ch = characterAt(text, i, width);
        if (!substitute) {
            out.resize(before + static_cast<std::size_t>(o - start));
            bad = ch;
            return i;
        }
        *o++ = *substitute;
        i += width - 1;
    }
    out.resize(before + static_cast<std::size_t>(o - start));
    return -1;
}

} // namespace

EncodeResult encodeWithCrLf(QStringView text, std::optional<char> substitute)
{
    EncodeResult result;
    result.firstBad = appendWithCrLf(text, 0, text.size(), substitute, result.bytes, result.badChar);
    if (!result.ok()) {
        result.bytes.clear();
        result.bytes.shrink_to_fit();
    }
    return result;
}

std::size_t countWithCrLf(QStringView text, bool substitute)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype n = text.size();
    std::size_t count = static_cast<std::size_t>(n);
    for (qsizetype i = 0; i < n; ++i) {
#if defined(__SSE2__)
        // Eight units at a time where none is a surrogate.
        if (n - i >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            const __m128i surrogate =
                _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xF800))), _mm_set1_epi16(short(0xD800)));
            if (_mm_movemask_epi8(surrogate) == 0) {
                const int breaks = _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16('\n')));
                count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(breaks)) / 2);
                i += 7;
                continue;
            }
        }
#endif
        count += units[i] == u'\n';
        // A pair is one character, given as one substitute.
        if (substitute && i + 1 < n)
            count -= QChar::isHighSurrogate(units[i]) && QChar::isLowSurrogate(units[i + 1]);
    }
    return count;
}

CrLfReader::CrLfReader(QStringView text, std::optional<char> substitute) : m_text(text), m_substitute(substitute) {}

bool CrLfReader::read(qsizetype units, std::string &out)
{
    if (atEnd())
        return true;
    qsizetype to = std::min(m_text.size(), m_at + std::max<qsizetype>(units, 1));
    // The second half of a pair goes with its first.
    if (to < m_text.size() && QChar::isHighSurrogate(m_text[to - 1].unicode())
        && QChar::isLowSurrogate(m_text[to].unicode()))
        ++to;
    const qsizetype bad = appendWithCrLf(m_text, m_at, to, m_substitute, out, m_bad);
    if (bad >= 0) {
        m_at = bad;
        return false;
    }
    m_at = to;
    return true;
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
