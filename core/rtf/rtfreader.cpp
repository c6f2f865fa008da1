#include "core/rtf/rtfreader.h"

#include "core/codepage.h"
#include "core/hex.h"
#include "core/io/hugepages.h"
#include "core/qt/text.h"
#include "core/utf8.h"

#include <QChar>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvex::rtf {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
// How far the reader gets between calls of its release handler.
constexpr qsizetype kReleaseStep = qsizetype(4) << 20;

// ---------------------------------------------------------------------------
// Code pages

struct CodePage
{
    int number;
    const char *codec; // a name QStringDecoder (ICU) knows
};

// The code pages an RTF document can name that we decode; any other number
// falls back to Windows-1252, which also keeps the set of decoders (and the
// cost of opening them) bounded whatever the document says.
constexpr CodePage kCodePages[] = {
    {437, "IBM437"},         {737, "cp737"},          {775, "cp775"},
    {850, "IBM850"},         {852, "IBM852"},         {855, "IBM855"},
    {857, "IBM857"},         {862, "IBM862"},         {866, "IBM866"},
    {869, "IBM869"},         {874, "windows-874"},    {932, "Shift_JIS"},
    {936, "GBK"},            {949, "windows-949"},    {950, "Big5"},
    {1250, "windows-1250"},  {1251, "windows-1251"},  {1252, nullptr},
    {1253, "windows-1253"},  {1254, "windows-1254"},  {1255, "windows-1255"},
    {1256, "windows-1256"},  {1257, "windows-1257"},  {1258, "windows-1258"},
    {10000, "macintosh"},    {65001, "UTF-8"},
};
constexpr int kCodePageCount = int(std::size(kCodePages));

// Index into kCodePages, or -1.
int codePageIndex(std::int64_t number)
{
    for (int i = 0; i < kCodePageCount; ++i)
        if (kCodePages[i].number == number)
            return i;
    return -1;
}

const int kCp1252 = codePageIndex(1252);

// A font of \fcharset2: its bytes are the positions of a symbol font, not
// characters of a code page. Kept as a code page of its own.
constexpr int kSymbolCodePage = -2;

// The Symbol font's characters 0x20 to 0xFF in Unicode; 0 where the font has
// none, which are read as Windows-1252 (word processors put a bullet at
// 0x95 in symbol fonts as in that code page).
constexpr char16_t kSymbolFont[224] = {
    // 0x20
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B,
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    // 0x40
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    // 0x50
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    // 0x60
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    // 0x70
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    // 0x80 to 0x9F: none
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    // 0xF0
    0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
};

char16_t symbolCharacter(std::uint8_t code)
{
    const char16_t mapped = code >= 0x20 ? kSymbolFont[code - 0x20] : 0;
    return mapped != 0 ? mapped : cp1252::toUnicode(code);
}

// Lead bytes of the double-byte code pages.
bool isLeadByte(int codePage, std::uint8_t b)
{
    switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
    }
}

// \fcharsetN to a code page; 0 for the charsets that name none (DEFAULT,
// SYMBOL, ...), which use the document's \ansicpg.
int charsetCodePage(std::int64_t charset)
{
    switch (charset) {
    case 0: return 1252;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Control words

enum class Action : std::uint8_t {
    Par,       // paragraph mark
    Sect,      // section break: ends its last paragraph unless a \par just did
    Break,     // a line break that is not a paragraph mark
    Tab,
    Cell,
    Row,
    Char,      // a fixed character
    FootnoteMark, // \chftn: the note's number
    Unicode,   // \uN
    Uc,        // \ucN
    Font,      // \fN
    Plain,     // \plain: back to the default font
    Deff,
    Charset,   // \ansi, \mac, \pc, \pca: the value is the code page
    AnsiCpg,
    FontTable,
    FontCharset,
    FontCodePage,
    Upr,
    Ud,
    Skip,      // a destination whose text is not body text
};

struct Word
{
    std::string_view name;
    Action action;
    char16_t value = 0;
};

// Sorted by name (checked below) for a binary search.
constexpr Word kWords[] = {
    {"aftncn", Action::Skip},        {"aftnsep", Action::Skip},
    {"aftnsepc", Action::Skip},      {"annotation", Action::Skip},
    {"ansi", Action::Charset, 1252}, {"ansicpg", Action::AnsiCpg},
    {"atnauthor", Action::Skip},     {"atndate", Action::Skip},
    {"atnicn", Action::Skip},        {"atnid", Action::Skip},
    {"atnparent", Action::Skip},     {"atnref", Action::Skip},
    {"atntime", Action::Skip},       {"atrfend", Action::Skip},
    {"atrfstart", Action::Skip},     {"author", Action::Skip},
    {"background", Action::Skip},    {"bkmkend", Action::Skip},
    {"bkmkstart", Action::Skip},     {"blipuid", Action::Skip},
    {"bullet", Action::Char, 0x2022},
    {"buptim", Action::Skip},        {"cell", Action::Cell},          {"chftn", Action::FootnoteMark},
    {"colorschememapping", Action::Skip},
    {"colortbl", Action::Skip},      {"column", Action::Break},
    {"comment", Action::Skip},
    {"company", Action::Skip},       {"cpg", Action::FontCodePage},
    {"creatim", Action::Skip},       {"datafield", Action::Skip},
    {"datastore", Action::Skip},     {"deff", Action::Deff},
    {"do", Action::Skip},            {"doccomm", Action::Skip},
    {"docvar", Action::Skip},        {"emdash", Action::Char, 0x2014},
    {"emspace", Action::Char, 0x2003},
    {"endash", Action::Char, 0x2013},
    {"enspace", Action::Char, 0x2002},
    {"f", Action::Font},             {"falt", Action::Skip},
    {"fcharset", Action::FontCharset},
    {"filetbl", Action::Skip},       {"fldinst", Action::Skip},
    {"fonttbl", Action::FontTable},  {"footer", Action::Skip},
    {"footerf", Action::Skip},       {"footerl", Action::Skip},
    {"footerr", Action::Skip},       {"footnote", Action::Skip},
    {"formfield", Action::Skip},     {"ftncn", Action::Skip},
    {"ftnsep", Action::Skip},        {"ftnsepc", Action::Skip},
    {"generator", Action::Skip},     {"header", Action::Skip},
    {"headerf", Action::Skip},       {"headerl", Action::Skip},
    {"headerr", Action::Skip},       {"info", Action::Skip},
    {"keywords", Action::Skip},      {"latentstyles", Action::Skip},
    {"ldblquote", Action::Char, 0x201C},
    {"line", Action::Break},         {"listoverridetable", Action::Skip},
    {"listpicture", Action::Skip},   {"listtable", Action::Skip},
    {"lquote", Action::Char, 0x2018},
    {"ltrmark", Action::Char, 0x200E},
    {"mac", Action::Charset, 10000}, {"mmathPr", Action::Skip},
    {"nestcell", Action::Cell},      {"nestrow", Action::Row},
    {"nonshppict", Action::Skip},    {"object", Action::Skip},
    {"operator", Action::Skip},      {"page", Action::Break},
    {"panose", Action::Skip},        {"par", Action::Par},
    {"pc", Action::Charset, 437},    {"pca", Action::Charset, 850},
    {"pgdsctbl", Action::Skip},      {"pgptbl", Action::Skip},
    {"pict", Action::Skip},          {"plain", Action::Plain},
    {"pn", Action::Skip},            {"printim", Action::Skip},
    {"private", Action::Skip},       {"protusertbl", Action::Skip},
    {"qmspace", Action::Char, 0x2005},
    {"rdblquote", Action::Char, 0x201D},
    {"revtbl", Action::Skip},        {"revtim", Action::Skip},
    {"row", Action::Row},            {"rquote", Action::Char, 0x2019},
    {"rsidtbl", Action::Skip},       {"rtlmark", Action::Char, 0x200F},
    {"rxe", Action::Skip},           {"sect", Action::Sect},
    {"shp", Action::Skip},
    {"shppict", Action::Skip},       {"stylesheet", Action::Skip},
    {"subject", Action::Skip},       {"tab", Action::Tab},
    {"tc", Action::Skip},            {"tcn", Action::Skip},
    {"template", Action::Skip},      {"themedata", Action::Skip},
    {"title", Action::Skip},         {"txe", Action::Skip},
    {"u", Action::Unicode},          {"uc", Action::Uc},
    {"ud", Action::Ud},              {"upr", Action::Upr},
    {"userprops", Action::Skip},     {"wgrffmtfilter", Action::Skip},
    {"xe", Action::Skip},            {"xmlnstbl", Action::Skip},
    {"zwbo", Action::Char, 0x200B},  {"zwj", Action::Char, 0x200D},
    {"zwnj", Action::Char, 0x200C},
};

constexpr bool wordsSorted()
{
    for (std::size_t i = 1; i < std::size(kWords); ++i)
        if (!(kWords[i - 1].name < kWords[i].name))
            return false;
    return true;
}
static_assert(wordsSorted(), "kWords must stay sorted for the binary search");

const Word *findWord(std::string_view name)
{
    const auto it = std::lower_bound(std::begin(kWords), std::end(kWords), name,
                                     [](const Word &w, std::string_view n) { return w.name < n; });
    return it != std::end(kWords) && it->name == name ? it : nullptr;
}

inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A byte that stands for its own ASCII character in body text.
inline bool isPlainByte(char c) { return c >= 0x20 && c < 0x7F && c != '{' && c != '}' && c != '\\'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline int hexValue(char c)
{
    const std::uint8_t value = hex::value(static_cast<std::uint8_t>(c));
    return value == hex::kNotDigit ? -1 : value;
}

// ---------------------------------------------------------------------------
// The reader

enum class Destination : std::uint8_t {
    Body,
    FontTable,
    UprAnsi, // the 8-bit half of \upr, replaced by its \ud half
};

struct Group
{
    Destination destination = Destination::Body;
    int unicodeSkip = 1; // \ucN
    int font = -1;       // -1: the document's default font
};

class Reader
{
public:
    Reader(QByteArrayView in, const ReleaseHandler &released) : m_in(in), m_released(released)
    {
        // Text is never much longer than its markup: one reserve, written
        // in place and handed out as is.
        m_text.reserve(in.size());
        io::adviseHugePages(m_text.data(), std::size_t(m_text.capacity()) * sizeof(char16_t));
    }

    ReadResult run();

private:
    void openGroup(qsizetype offset);
    void closeGroup();
    void controlWord(std::string_view name, bool hasParam, std::int64_t param);
    void controlSymbol(char c);
    void hexByte(std::uint8_t byte);
    void textByte(char c);
    // Goes on through body text that goes in as it reads (plain bytes,
    // escaped bytes and symbols of Windows-1252 text, source line breaks),
    // as long as nothing can change how it is read.
    void bodyRun();
    void bodyWord(const Word &word, bool hasParam, std::int64_t param);

    // Starts skipping the current group, which is already on the stack.
    void beginSkip()
    {
        flushBytes();
        m_skipDepth = 1;
    }
    // A token that the current \uN's fallback count may swallow.
    bool swallowedAsFallback()
    {
        if (m_fallbackLeft <= 0)
            return false;
        --m_fallbackLeft;
        return true;
    }

    Group &top() { return m_stack.back(); }
    int currentCodePage();
    // Anything that can change which code page the next byte is in.
    void codePageMayChange() { m_codePage = 0; }
    void appendByte(std::uint8_t byte);
    void flushBytes();
    void emitText(QStringView s);
    void emitUnit(char16_t unit);
    void emitUnicode(std::int64_t value);
    void resolveHighSurrogate();
    QString decode(int codePageIndex, std::string_view bytes);

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    const ReleaseHandler &m_released;
    qsizetype m_nextRelease = kReleaseStep;
    std::vector<Group> m_stack;
    std::int64_t m_skipDepth = 0;  // > 0: inside a skipped destination, its open groups
    std::int64_t m_fallbackLeft = 0; // tokens after \uN still to skip
    bool m_starPending = false;    // \* seen: the next word names an optional destination

    int m_ansiCodePage = 1252;
    std::int64_t m_defaultFont = 0;
    QHash<int, int> m_fontCodePages; // font number -> code page, 0 for "the document's"
    int m_definingFont = -1;

    QString m_text;
    std::string m_bytes; // multi-byte code page text not yet decoded, in m_bytesCodePage
    int m_bytesCodePage = 0;
    int m_codePage = 0; // of the current group; 0 until worked out
    char16_t m_highSurrogate = 0;
    bool m_endsWithParagraph = false;
    bool m_sectionEnded = false; // the last paragraph mark was a \sect's
    bool m_endsWithCell = false;
    bool m_sawText = false;

    int m_footnotes = 0; // reference marks so far
    int m_decodersOpened = 0;

    std::array<std::unique_ptr<QStringDecoder>, kCodePageCount> m_decoders;
};

ReadResult Reader::run()
{
    m_pos = qsizetype(utf8::bomLength(qt::view(m_in)));
    const qsizetype n = m_in.size();
    const char *data = m_in.data();
    while (m_pos < n) {
        // Nothing before m_pos is looked at again.
        if (m_pos >= m_nextRelease && m_released) {
            m_released(m_pos);
            m_nextRelease = m_pos + kReleaseStep;
        }
        const char c = data[m_pos];
        if (c == '{') {
            const qsizetype offset = m_pos++;
            if (m_stack.size() >= std::size_t(kMaxGroupDepth) && m_skipDepth == 0)
                return {QString(), ReadError{ReadError::Kind::NestedTooDeep, offset}};
            openGroup(offset);
        } else if (c == '}') {
            ++m_pos;
            closeGroup();
            // What follows the document's own group is not part of it.
            if (m_stack.empty())
                break;
        } else if (c == '\\') {
            ++m_pos;
            if (m_pos >= n)
                break;
            const char next = data[m_pos];
            if (isLetter(next)) {
                const qsizetype start = m_pos;
                while (m_pos < n && isLetter(data[m_pos]))
                    ++m_pos;
                const std::string_view name(data + start, std::size_t(m_pos - start));
                bool hasParam = false;
                std::int64_t param = 0;
                const bool negative = m_pos + 1 < n && data[m_pos] == '-' && isDigit(data[m_pos + 1]);
                if (negative)
                    ++m_pos;
                if (m_pos < n && isDigit(data[m_pos])) {
                    // Any number of digits is consumed; the value saturates
                    // just past the 32-bit range, so it cannot overflow.
                    constexpr std::int64_t kSaturated = std::int64_t(1) << 31;
                    std::int64_t value = 0;
                    while (m_pos < n && isDigit(data[m_pos])) {
                        value = std::min(kSaturated, value * 10 + (data[m_pos] - '0'));
                        ++m_pos;
                    }
                    hasParam = true;
                    param = negative ? -value : std::min(value, kSaturated - 1);
                }
                if (m_pos < n && data[m_pos] == ' ')
                    ++m_pos;
                controlWord(name, hasParam, param);
            } else if (next == '\'') {
                ++m_pos;
                const int high = m_pos < n ? hexValue(data[m_pos]) : -1;
                const int low = m_pos + 1 < n ? hexValue(data[m_pos + 1]) : -1;
                if (high >= 0 && low >= 0) {
                    m_pos += 2;
                    hexByte(std::uint8_t(high * 16 + low));
                    bodyRun();
                } else {
                    // A broken \'h: the escape and its one digit are dropped.
                    if (high >= 0)
                        ++m_pos;
                    controlSymbol('\'');
                }
            } else {
                ++m_pos;
                controlSymbol(next);
            }
        } else {
            ++m_pos;
            textByte(c);
            if (isPlainByte(c))
                bodyRun();
        }
    }

    flushBytes();
    resolveHighSurrogate();
    if (!m_stack.empty() && !m_sawText)
        return {QString(), ReadError{ReadError::Kind::EndsInHeader, n}};
    // Every paragraph, the last included, ends with \par in the documents we
    // write and in most others (WordPad, Word, LibreOffice, pandoc): the
    // final mark closes the last line rather than opening an empty one, so
    // a \par with nothing after it adds no line break. A document whose last
    // line is empty therefore ends with two of them.
    if (m_endsWithParagraph)
        m_text.chop(1);
    // Gives back the reserve never written (keeping room for the editor).
    qt::squeezeKeepingRoom(m_text);
    return {std::move(m_text), std::nullopt, m_decodersOpened};
}

void Reader::openGroup(qsizetype)
{
    m_fallbackLeft = 0;
    m_starPending = false;
    if (m_skipDepth > 0) {
        // A skipped group carries no state: a counter is enough, so nesting
        // inside a skipped destination costs nothing and has no limit.
        ++m_skipDepth;
        return;
    }
    flushBytes();
    m_stack.push_back(m_stack.empty() ? Group{} : m_stack.back());
    codePageMayChange();
}

void Reader::closeGroup()
{
    m_fallbackLeft = 0;
    m_starPending = false;
    if (m_skipDepth > 0 && --m_skipDepth > 0)
        return;
    flushBytes();
    m_stack.pop_back();
    codePageMayChange();
}

void Reader::controlWord(std::string_view name, bool hasParam, std::int64_t param)
{
    if (name == "bin") {
        // Raw data, never tokenised; its length is only believed as far as
        // the document goes. With its data it counts as one fallback token.
        const qsizetype length = std::clamp<std::int64_t>(param, 0, m_in.size() - m_pos);
        m_pos += length;
        if (m_skipDepth == 0)
            swallowedAsFallback();
        return;
    }
    if (m_skipDepth > 0 || swallowedAsFallback())
        return;
    const Word *word = findWord(name);
    if (m_starPending) {
        m_starPending = false;
        if (!word || word->action != Action::Ud) {
            beginSkip();
            return;
        }
    }
    if (!word)
        return;
    switch (top().destination) {
    case Destination::Body:
        bodyWord(*word, hasParam, param);
        return;
    case Destination::FontTable:
        switch (word->action) {
        case Action::Font:
            m_definingFont = int(std::clamp<std::int64_t>(param, -1, INT32_MAX));
            if (m_fontCodePages.size() < kMaxFonts || m_fontCodePages.contains(m_definingFont))
                m_fontCodePages.insert(m_definingFont, 0);
            codePageMayChange();
            return;
        case Action::FontCharset:
        case Action::FontCodePage: {
            const auto it = m_fontCodePages.find(m_definingFont);
            if (it == m_fontCodePages.end())
                return;
            if (word->action == Action::FontCharset && param == 2) {
                *it = kSymbolCodePage;
                codePageMayChange();
                return;
            }
            const std::int64_t codePage =
                word->action == Action::FontCharset ? charsetCodePage(param) : param;
            // A symbol font stays one whatever code page it also names.
            if (codePageIndex(codePage) >= 0 && *it != kSymbolCodePage)
                *it = int(codePage);
            codePageMayChange();
            return;
        }
        case Action::Skip:
            beginSkip();
            return;
        default:
            return;
        }
    case Destination::UprAnsi:
        if (word->action == Action::Ud)
            top().destination = Destination::Body;
        return;
    }
}

void Reader::bodyWord(const Word &word, bool hasParam, std::int64_t param)
{
    switch (word.action) {
    case Action::Par:
        emitUnit(u'\n');
        m_endsWithParagraph = true;
        m_sectionEnded = false;
        return;
    case Action::Sect:
        if (!(m_endsWithParagraph && !m_sectionEnded && m_bytes.empty() && m_highSurrogate == 0))
            emitUnit(u'\n');
        m_endsWithParagraph = true;
        m_sectionEnded = true;
        return;
    case Action::Break:
        emitUnit(u'\n');
        return;
    case Action::Tab:
        emitUnit(u'\t');
        return;
    case Action::Cell:
        // A cell's own last paragraph mark gives way to the cell's tab.
        if (m_endsWithParagraph && m_bytes.empty() && m_highSurrogate == 0)
            m_text.chop(1);
        emitUnit(u'\t');
        m_endsWithCell = true;
        return;
    case Action::Row:
        // The tab after a row's last cell becomes the row's line break.
        if (m_endsWithCell && m_bytes.empty() && m_highSurrogate == 0)
            m_text.chop(1);
        emitUnit(u'\n');
        m_endsWithParagraph = true;
        m_sectionEnded = false;
        return;
    case Action::Char:
        emitUnit(word.value);
        return;
    case Action::FootnoteMark: {
        // The number the note gets, as a text export of the document shows
        // it; the mark inside the note's own text is in a skipped group.
        const QString number = QString::number(++m_footnotes);
        flushBytes();
        emitText(number);
        return;
    }
    case Action::Unicode:
        if (!hasParam)
            return;
        emitUnicode(param);
        m_fallbackLeft = top().unicodeSkip;
        return;
    case Action::Uc:
        top().unicodeSkip = int(std::clamp<std::int64_t>(hasParam ? param : 1, 0, INT32_MAX));
        return;
    case Action::Font:
        flushBytes();
        top().font = int(std::clamp<std::int64_t>(param, -1, INT32_MAX));
        codePageMayChange();
        return;
    case Action::Plain:
        flushBytes();
        top().font = -1;
        codePageMayChange();
        return;
    case Action::Deff:
        flushBytes();
        m_defaultFont = param;
        codePageMayChange();
        return;
    case Action::Charset:
        flushBytes();
        m_ansiCodePage = word.value;
        codePageMayChange();
        return;
    case Action::AnsiCpg:
        if (codePageIndex(param) >= 0) {
            flushBytes();
            m_ansiCodePage = int(param);
            codePageMayChange();
        }
        return;
    case Action::FontTable:
        flushBytes();
        top().destination = Destination::FontTable;
        return;
    case Action::Upr:
        flushBytes();
        top().destination = Destination::UprAnsi;
        return;
    case Action::Skip:
        beginSkip();
        return;
    case Action::Ud:
    case Action::FontCharset:
    case Action::FontCodePage:
        return;
    }
}

void Reader::controlSymbol(char c)
{
    if (m_skipDepth > 0 || swallowedAsFallback())
        return;
    if (c == '*') {
        m_starPending = true;
        return;
    }
    m_starPending = false;
    if (top().destination != Destination::Body)
        return;
    switch (c) {
    case '\\':
    case '{':
    case '}':
        appendByte(std::uint8_t(c));
        return;
    case '~':
        emitUnit(0x00A0);
        return;
    case '_':
        emitUnit(0x2011);
        return;
    case '-':
        emitUnit(0x00AD);
        return;
    case '\r':
    case '\n':
        emitUnit(u'\n');
        m_endsWithParagraph = true;
        m_sectionEnded = false;
        return;
    default:
        return;
    }
}

#if defined(__SSE2__)
namespace {
// A bit for each of the sixteen bytes at `p` that stand for themselves.
inline unsigned plainByteMask(__m128i v)
{
    // Signed compares: a byte from 0x80 up is below 0x20 here.
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(v, _mm_set1_epi8('{'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('}')));
    return unsigned(_mm_movemask_epi8(_mm_andnot_si128(special, printable)));
}
} // namespace
#endif

void Reader::bodyRun()
{
    if (!(m_skipDepth == 0 && m_fallbackLeft <= 0 && !m_stack.empty() && top().destination == Destination::Body &&
          m_bytes.empty() && m_highSurrogate == 0 && currentCodePage() == 1252))
        return;
    const char *data = m_in.data();
    // Up to the next release of the input read so far.
    const qsizetype end = m_released ? std::min(m_in.size(), m_nextRelease) : m_in.size();
    qsizetype pos = m_pos;
    if (pos >= end)
        return;
    // Every unit of the run comes from one byte of the input or more: room
    // for as many as there are bytes left (within the reserve, as a rule) is
    // made at once, written through a pointer, and the string cut back to
    // what was written.
    const qsizetype before = m_text.size();
    m_text.resize(before + (end - pos));
    char16_t *const first = reinterpret_cast<char16_t *>(m_text.data()) + before;
    char16_t *out = first;
    bool text = false;
    while (pos < end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time: all sixteen widened and stored, and as
        // many kept as stand for themselves from the first on. The store
        // stays in the room made: no more units are written than bytes read.
        if (end - pos >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos));
            const unsigned plain = plainByteMask(v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
            const int kept = plain == 0xFFFF ? 16 : __builtin_ctz(~plain);
            out += kept;
            pos += kept;
            if (kept > 0)
                text = true;
            if (kept == 16)
                continue;
        }
#endif
        const char c = data[pos];
        if (isPlainByte(c)) {
            *out++ = char16_t(std::uint8_t(c));
            ++pos;
            text = true;
            continue;
        }
        if (c == '\r' || c == '\n') {
            // They only break the source's lines.
            ++pos;
            continue;
        }
        if (c != '\\' || pos + 1 >= end)
            break;
        const char next = data[pos + 1];
        if (next == '\\' || next == '{' || next == '}') {
            *out++ = char16_t(next);
            pos += 2;
        } else if (next == '\'' && pos + 3 < end) {
            const int high = hexValue(data[pos + 2]);
            const int low = hexValue(data[pos + 3]);
            if (high < 0 || low < 0)
                break;
            // A byte of 0 gives nothing, but is text all the same.
            if (const char16_t unit = cp1252::toUnicode(std::uint8_t(high * 16 + low)))
                *out++ = unit;
            pos += 4;
        } else {
            break;
        }
        text = true;
    }
    m_text.resize(before + (out - first));
    m_pos = pos;
    if (text) {
        m_starPending = false;
        m_sawText = true;
        m_endsWithParagraph = false;
        m_endsWithCell = false;
    }
}

void Reader::hexByte(std::uint8_t byte)
{
    if (m_skipDepth > 0 || swallowedAsFallback())
        return;
    m_starPending = false;
    if (top().destination == Destination::Body)
        appendByte(byte);
}

void Reader::textByte(char c)
{
    // CR and LF in the source only break its lines; other control bytes are
    // not text either, except a literal tab.
    if (m_skipDepth > 0 || (std::uint8_t(c) < 0x20 && c != '\t') || swallowedAsFallback())
        return;
    m_starPending = false;
    if (top().destination != Destination::Body)
        return;
    if (c == '\t')
        emitUnit(u'\t');
    else
        appendByte(std::uint8_t(c));
}

int Reader::currentCodePage()
{
    if (m_codePage != 0)
        return m_codePage;
    m_codePage = m_ansiCodePage;
    const std::int64_t font = m_stack.back().font >= 0 ? m_stack.back().font : m_defaultFont;
    if (font >= INT32_MIN && font <= INT32_MAX) {
        const auto it = m_fontCodePages.constFind(int(font));
        if (it != m_fontCodePages.cend() && *it != 0)
            m_codePage = *it;
    }
    return m_codePage;
}

void Reader::appendByte(std::uint8_t byte)
{
    const int codePage = currentCodePage();
    // One byte a character (a byte of 0 gives nothing).
    if (codePage == kSymbolCodePage || codePage == 1252) {
        emitUnit(codePage == 1252 ? cp1252::toUnicode(byte) : symbolCharacter(byte));
        return;
    }
    // Other code pages may take several bytes a character: consecutive bytes
    // are decoded together, so that a lead and a trail byte meet however
    // they were escaped.
    if (!m_bytes.empty() && codePage != m_bytesCodePage)
        flushBytes();
    if (m_bytes.empty()) {
        resolveHighSurrogate();
        m_bytesCodePage = codePage;
    }
    m_bytes.push_back(char(byte));
    m_sawText = true;
}

void Reader::flushBytes()
{
    if (m_bytes.empty())
        return;
    const int index = codePageIndex(m_bytesCodePage);
    // A double-byte character cut by a font switch, a group boundary or the
    // end leaves a lone lead byte: it stands for nothing readable.
    bool loneLead = false;
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (isLeadByte(m_bytesCodePage, std::uint8_t(m_bytes[i]))) {
            loneLead = i + 1 == m_bytes.size();
            ++i;
        }
    }
    if (loneLead)
        m_bytes.pop_back();
    QString decoded = decode(index >= 0 ? index : kCp1252, m_bytes);
    // ICU gives SUB for a byte sequence the code page does not have.
    if (m_bytes.find('\x1A') == std::string::npos)
        decoded.replace(QChar(0x1A), QChar(kReplacement));
    if (loneLead)
        decoded += QChar(kReplacement);
    m_bytes.clear();
    emitText(decoded);
}

QString Reader::decode(int index, std::string_view bytes)
{
    if (index != kCp1252) {
        auto &decoder = m_decoders[std::size_t(index)];
        if (!decoder) {
            decoder = std::make_unique<QStringDecoder>(kCodePages[index].codec,
                                                       QStringDecoder::Flag::Stateless);
            ++m_decodersOpened;
        }
        if (decoder->isValid())
            return decoder->decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }
    return qt::fromCodes(bytes);
}

void Reader::emitText(QStringView s)
{
    resolveHighSurrogate();
    for (const QChar ch : s)
        if (!ch.isNull())
            m_text.append(ch);
    m_sawText = true;
    m_endsWithParagraph = false;
    m_endsWithCell = false;
}

void Reader::emitUnit(char16_t unit)
{
    flushBytes();
    emitText(QStringView(&unit, 1));
}

void Reader::emitUnicode(std::int64_t value)
{
    flushBytes();
    // A signed 16-bit value; some writers give the unsigned one instead.
    if (value >= -0x8000 && value < 0)
        value += 0x10000;
    if (value < 0 || value > 0xFFFF) {
        emitText(QStringView(&kReplacement, 1));
        return;
    }
    char16_t unit = char16_t(value);
    // A symbol font's characters, written at U+F020 to U+F0FF, the private
    // codes the font has on Windows.
    if (unit >= 0xF020 && unit <= 0xF0FF && currentCodePage() == kSymbolCodePage)
        unit = symbolCharacter(std::uint8_t(unit - 0xF000));
    if (unit == 0)
        return;
    if (QChar::isHighSurrogate(unit)) {
        resolveHighSurrogate();
        m_highSurrogate = unit;
        m_sawText = true;
        m_endsWithParagraph = false;
        m_endsWithCell = false;
        return;
    }
    if (QChar::isLowSurrogate(unit)) {
        if (m_highSurrogate == 0) {
            emitText(QStringView(&kReplacement, 1));
            return;
        }
        const char16_t pair[2] = {m_highSurrogate, unit};
        m_highSurrogate = 0;
        emitText(QStringView(pair, 2));
        return;
    }
    emitText(QStringView(&unit, 1));
}

void Reader::resolveHighSurrogate()
{
    // A high surrogate that no low one follows stands for nothing readable.
    if (m_highSurrogate == 0)
        return;
    m_highSurrogate = 0;
    m_text.append(QChar(kReplacement));
    m_endsWithParagraph = false;
    m_endsWithCell = false;
}

} // namespace

QString ReadError::message() const
{
    switch (kind) {
    case Kind::NotRtf:
        return QStringLiteral("not an RTF document");
    case Kind::EndsInHeader:
        return QStringLiteral("the document ends at byte %1, before any of its text").arg(offset);
    case Kind::NestedTooDeep:
        return QStringLiteral("more than %1 nested groups at byte %2").arg(kMaxGroupDepth).arg(offset);
    }
    return QString();
}

bool startsAsRtf(QByteArrayView bytes)
{
    bytes = bytes.sliced(qsizetype(utf8::bomLength(qt::view(bytes))));
    return bytes.startsWith(QByteArrayView("{\\rtf"));
}

ReadResult readRtf(QByteArrayView document, const ReleaseHandler &released)
{
    if (!startsAsRtf(document))
        return {QString(), ReadError{ReadError::Kind::NotRtf, 0}};
    return Reader(document, released).run();
}

} // namespace halvex::rtf
