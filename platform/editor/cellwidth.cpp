/*
 * Works out how many grid cells a code point takes and how many cells a run of text fills. A code
 * point's width comes from slowWidth. It tests a few fixed zero-width ranges and Unicode
 * categories, then searches a sorted table of wide ranges. For the Basic Multilingual Plane, every
 * result is computed once into a table of 65536 bytes, which the header's width and isSimple read
 * above 0x2FF. columnsOf walks a string, joining surrogate pairs, expanding tabs and folding
 * zero-width marks into the character before them.
 */
#include "cellwidth.h"

#include <QChar>

#include <algorithm>
#include <iterator>
#include <vector>

namespace halvex::cells {

namespace {

// An inclusive range of code points.
struct Range
{
    char32_t first;
    char32_t last;
};

// East Asian Wide (W) and Fullwidth (F) blocks, coarse but covering what
// terminals and editors draw double width.
constexpr Range kWide[] = {
    {0x1100, 0x115f},   {0x231a, 0x231b},   {0x2329, 0x232a},   {0x23e9, 0x23ec},
    {0x23f0, 0x23f0},   {0x23f3, 0x23f3},   {0x25fd, 0x25fe},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267f, 0x267f},   {0x2693, 0x2693},   {0x26a1, 0x26a1},
    {0x26aa, 0x26ab},   {0x26bd, 0x26be},   {0x26c4, 0x26c5},   {0x26ce, 0x26ce},
    {0x26d4, 0x26d4},   {0x26ea, 0x26ea},   {0x26f2, 0x26f3},   {0x26f5, 0x26f5},
    {0x26fa, 0x26fa},   {0x26fd, 0x26fd},   {0x2705, 0x2705},   {0x270a, 0x270b},
    {0x2728, 0x2728},   {0x274c, 0x274c},   {0x274e, 0x274e},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27b0, 0x27b0},   {0x27bf, 0x27bf},
    {0x2b1b, 0x2b1c},   {0x2b50, 0x2b50},   {0x2b55, 0x2b55},   {0x2e80, 0x303e},
    {0x3041, 0x33ff},   {0x3400, 0x4dbf},   {0x4e00, 0x9fff},   {0xa000, 0xa4cf},
    {0xa960, 0xa97f},   {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe10, 0xfe19},
    {0xfe30, 0xfe6f},   {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x16fe0, 0x16fe4},
    {0x17000, 0x18cff}, {0x1b000, 0x1b2ff}, {0x1f004, 0x1f004}, {0x1f0cf, 0x1f0cf},
    {0x1f18e, 0x1f18e}, {0x1f191, 0x1f19a}, {0x1f200, 0x1f251}, {0x1f300, 0x1f320},
    {0x1f32d, 0x1f335}, {0x1f337, 0x1f37c}, {0x1f37e, 0x1f393}, {0x1f3a0, 0x1f3ca},
    {0x1f3cf, 0x1f3d3}, {0x1f3e0, 0x1f3f0}, {0x1f3f4, 0x1f3f4}, {0x1f3f8, 0x1f43e},
    {0x1f440, 0x1f440}, {0x1f442, 0x1f4fc}, {0x1f4ff, 0x1f53d}, {0x1f54b, 0x1f54e},
    {0x1f550, 0x1f567}, {0x1f57a, 0x1f57a}, {0x1f595, 0x1f596}, {0x1f5a4, 0x1f5a4},
    {0x1f5fb, 0x1f64f}, {0x1f680, 0x1f6c5}, {0x1f6cc, 0x1f6cc}, {0x1f6d0, 0x1f6d2},
    {0x1f6d5, 0x1f6d7}, {0x1f6eb, 0x1f6ec}, {0x1f6f4, 0x1f6fc}, {0x1f7e0, 0x1f7eb},
    {0x1f90c, 0x1f93a}, {0x1f93c, 0x1f945}, {0x1f947, 0x1f9ff}, {0x1fa70, 0x1faff},
    {0x20000, 0x2fffd}, {0x30000, 0x3fffd},
};

// kWide is ascending by first, and its ranges do not overlap. upper_bound therefore finds the
// first range starting above c, and only the range before it can hold c.
bool isWide(char32_t c)
{
    const auto it = std::upper_bound(std::begin(kWide), std::end(kWide), c,
                                     [](char32_t v, const Range &r) { return v < r.first; });
    return it != std::begin(kWide) && c <= std::prev(it)->last;
}

int slowWidth(char32_t c)
{
    // These ranges count as zero width before the category test. Other marks and format characters
    // are zero width by their category.
    if ((c >= 0x1160 && c <= 0x11ff) || c == 0x200b || (c >= 0xfe00 && c <= 0xfe0f)
        || (c >= 0xe0100 && c <= 0xe01ef))
        return 0;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    // No range in kWide starts below 0x1100, so the table search is skipped there.
    return c >= 0x1100 && isWide(c) ? 2 : 1;
}

// Per unit of the Basic Multilingual Plane, worked out once from the rule
// above: its width in the low two bits, and kSimpleBit when it is simple.
// Wrapping a long line of East Asian text looks up every character.
constexpr quint8 kSimpleBit = 4;

const quint8 *bmpTable()
{
    // Built on the first call, in a function-local static, which C++ initialises once. That costs
    // 65536 calls to slowWidth once; after that, each lookup is one byte load.
    static const std::vector<quint8> table = [] {
        std::vector<quint8> t(0x10000);
        for (char32_t u = 0; u < 0x10000; ++u) {
            const int w = slowWidth(u);
            // The simple bit marks a unit from 0x300 upward that is no surrogate and exactly one
            // cell wide. Below 0x300, isSimple decides inline. Example: a unit of width 2 stores
            // 2; a unit of width 1 stores 1 | 4 = 5.
            t[u] = quint8(w | (u >= 0x300 && !QChar::isSurrogate(u) && w == 1 ? kSimpleBit : 0));
        }
        return t;
    }();
    return table.data();
}

} // namespace

int wideOrZeroWidth(char32_t c)
{
    // Supplementary code points lie outside the table and go through slowWidth on every call.
    return c < 0x10000 ? bmpTable()[c] & 3 : slowWidth(c);
}

bool isSimpleBeyondLatin(char16_t c)
{
    // The argument is a single UTF-16 unit, so the table covers every possible input.
    return bmpTable()[c] & kSimpleBit;
}

int columnsOf(QStringView text)
{
    int col = 0;
    bool afterBase = false;
    for (auto it = text.begin(); it != text.end(); ++it) {
        char32_t c = it->unicode();
        // A high surrogate followed by a low one is decoded into one code point, and both units
        // are consumed. A lone surrogate stays as it is and is counted as one cell below.
        if (QChar::isHighSurrogate(c) && it + 1 != text.end() && (it + 1)->isLowSurrogate()) {
            c = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        if (c == u'\t') {
            // Example: at column 3, a tab adds 8 - 3 = 5 and lands on 8; at column 8, it adds a
            // full 8. A mark right after a tab has no base, so it takes a cell.
            col += kTabColumns - col % kTabColumns;
            afterBase = false;
            continue;
        }
        const int w = QChar::isSurrogate(c) ? 1 : width(c);
        // A zero-width code point after a base adds nothing. At the start of the text or after a
        // tab, it takes one cell, since max(1, w) gives every counted character at least one.
        // Example: "e" plus a combining mark makes 1 column; a wide character makes 2.
        if (w == 0 && afterBase)
            continue;
        col += std::max(1, w);
        afterBase = true;
    }
    return col;
}

} // namespace halvex::cells
