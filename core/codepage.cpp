#include "core/codepage.h"

#include "core/utf16.h"
#include "core/utf8.h"

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include <dlfcn.h>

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

} // namespace

char16_t toUnicode(std::uint8_t code)
{
    return kToUnicode[code];
}

int fromUnicode(char32_t ch)
{
    return ch > 0xFFFF ? -1 : codeOf(static_cast<char16_t>(ch));
}

EncodeResult encode(std::u16string_view text)
{
    EncodeResult result;
    result.bytes.resize(text.size());
    char *out = result.bytes.data();
    for (std::size_t i = 0, n = text.size(); i < n; ++i) {
        const int code = codeOf(text[i]);
        if (code < 0) {
            // No surrogate has a code, so a pair lands here too.
            std::size_t width = 0;
            result.firstBad = static_cast<std::ptrdiff_t>(i);
            result.badChar = utf16::characterAt(text, i, width);
            result.bytes.resize(i);
            return result;
        }
        out[i] = static_cast<char>(code);
    }
    return result;
}

std::string encodeLossy(std::u16string_view text, char substitute)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0, n = text.size(); i < n;) {
        const int code = codeOf(text[i]);
        if (code >= 0) {
            bytes.push_back(static_cast<char>(code));
            ++i;
            continue;
        }
        std::size_t width = 0;
        utf16::characterAt(text, i, width);
        bytes.push_back(substitute);
        i += width;
    }
    return bytes;
}

namespace {

// Appends the codes of text[from, to) to `out`, a LF as CR LF; `to` never
// falls inside a surrogate pair. Without a substitute it stops at the first
// character without a code: returns its index, or -1 when all were read.
std::ptrdiff_t appendWithCrLf(std::u16string_view text, std::size_t from, std::size_t to,
                              std::optional<char> substitute, std::string &out, char32_t &bad)
{
    const std::size_t before = out.size();
    // One code a unit and one more for each LF; a substituted pair takes
    // less, and the buffer is cut back to what was written.
    const auto breaks = static_cast<std::size_t>(std::count(text.begin() + from, text.begin() + to, u'\n'));
    out.resize(before + (to - from) + breaks);
    char *const start = out.data() + before;
    char *o = start;
    const char16_t *units = text.data();
    for (std::size_t i = from; i < to; ++i) {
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
        std::size_t width = 0;
        const char32_t ch = utf16::characterAt(text, i, width);
        if (!substitute) {
            out.resize(before + static_cast<std::size_t>(o - start));
            bad = ch;
            return static_cast<std::ptrdiff_t>(i);
        }
        *o++ = *substitute;
        i += width - 1;
    }
    out.resize(before + static_cast<std::size_t>(o - start));
    return -1;
}

} // namespace

std::size_t countWithCrLf(std::u16string_view text, bool substitute)
{
    const char16_t *units = text.data();
    const std::size_t n = text.size();
    std::size_t count = n;
    for (std::size_t i = 0; i < n; ++i) {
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
        if (substitute)
            count -= utf16::pairAt(text, i);
    }
    return count;
}

CrLfReader::CrLfReader(std::u16string_view text, std::optional<char> substitute)
    : m_text(text), m_substitute(substitute)
{
}

bool CrLfReader::read(std::size_t units, std::string &out)
{
    if (atEnd())
        return true;
    std::size_t to = std::min(m_text.size(), m_at + std::max<std::size_t>(units, 1));
    // The second half of a pair goes with its first.
    if (to < m_text.size() && utf16::pairAt(m_text, to - 1))
        ++to;
    const std::ptrdiff_t bad = appendWithCrLf(m_text, m_at, to, m_substitute, out, m_bad);
    if (bad >= 0) {
        m_at = static_cast<std::size_t>(bad);
        return false;
    }
    m_at = to;
    return true;
}

void decode(std::string_view codes, char16_t *out)
{
    for (std::size_t i = 0; i < codes.size(); ++i)
        out[i] = kToUnicode[static_cast<std::uint8_t>(codes[i])];
}

} // namespace halvex::cp1252

namespace halvex {
namespace {

// ICU, opened on the first message that names a character: a transform
// never needs it, and loading it costs more than a small run. The headers
// give the library's name and its functions' versioned names at build time.
#define HALVEX_STRINGIFY2(x) #x
#define HALVEX_STRINGIFY(x) HALVEX_STRINGIFY2(x)

struct Icu
{
    decltype(&u_charType) charType = nullptr;
    decltype(&u_hasBinaryProperty) hasBinaryProperty = nullptr;
    decltype(&u_charName) charName = nullptr;
};

const Icu *icu()
{
    static const Icu *loaded = [] {
        static Icu functions;
        void *library = ::dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_LAZY | RTLD_LOCAL);
        if (!library)
            return static_cast<const Icu *>(nullptr);
        functions.charType = reinterpret_cast<decltype(&u_charType)>(::dlsym(library, HALVEX_STRINGIFY(u_charType)));
        functions.hasBinaryProperty = reinterpret_cast<decltype(&u_hasBinaryProperty)>(
            ::dlsym(library, HALVEX_STRINGIFY(u_hasBinaryProperty)));
        functions.charName = reinterpret_cast<decltype(&u_charName)>(::dlsym(library, HALVEX_STRINGIFY(u_charName)));
        if (!functions.charType || !functions.hasBinaryProperty || !functions.charName)
            return static_cast<const Icu *>(nullptr);
        return static_cast<const Icu *>(&functions);
    }();
    return loaded;
}

// Whether a message can show the character itself between quotes: letters,
// digits, punctuation and symbols that take room of their own. Spaces, line
// and paragraph separators, controls, format characters (U+200D, bidi
// marks), combining marks (which would sit on the quote), fillers and
// variation selectors would show as nothing, break the message or change
// the characters around them.
bool shownAsItself(const Icu &icu, UChar32 ch)
{
    switch (icu.charType(ch)) {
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
        return !icu.hasBinaryProperty(ch, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    default:
        return false;
    }
}

// The character's Unicode name, or what kind of code it is for the codes
// that have none.
std::string characterName(const Icu &icu, UChar32 ch)
{
    char name[128] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = icu.charName(ch, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
    if (U_SUCCESS(status) && length > 0 && length < int32_t(sizeof name))
        return std::string(name, std::size_t(length));
    if (icu.hasBinaryProperty(ch, UCHAR_NONCHARACTER_CODE_POINT))
        return "(noncharacter)";
    switch (icu.charType(ch)) {
    case U_CONTROL_CHAR: return "(control character)";
    case U_PRIVATE_USE_CHAR: return "(private-use character)";
    case U_SURROGATE: return "(unpaired surrogate)";
    default: return "(unassigned)";
    }
}

} // namespace

std::string describeCharacter(char32_t ch)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
    std::string text = code;
    const Icu *functions = icu();
    if (ch > 0x10FFFF || !functions)
        return text;
    const auto c = static_cast<UChar32>(ch);
    if (shownAsItself(*functions, c)) {
        char bytes[4];
        const int n = utf8::encode(ch, bytes);
        return text + " '" + std::string(bytes, std::size_t(n)) + "'";
    }
    return text + ' ' + characterName(*functions, c);
}

} // namespace halvex
