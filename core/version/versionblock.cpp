/*
 * Parses the VS_VERSIONINFO tree one block at a time, on demand. parse checks a block's header,
 * key and value against the bounds its parent gives, then fills a Block. root starts at offset 0,
 * and children walks the blocks after a parent's value, each on a 4-byte boundary. find, check and
 * forEach are built from these, so every read goes through parse's checks. A Block holds only
 * offsets into the caller's bytes, which must outlive the VersionBlock, and nothing is kept
 * between calls.
 */
#include "core/version/versionblock.h"

#include "core/utf16.h"
#include "core/version/icutables.h"

#include <algorithm>
#include <cstdio>

namespace halvex::version {
namespace {

// wLength, wValueLength and wType, 2 bytes each.
constexpr std::size_t kHeaderSize = 6;

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
constexpr std::size_t align4(std::size_t n)
{
    return (n + 3) & ~static_cast<std::size_t>(3);
}

// The code point at `at` (a surrogate without its partner stands for itself),
// moving `at` past it.
char32_t nextCodePoint(std::u16string_view text, std::size_t &at)
{
    std::size_t units = 0;
    const char32_t ch = utf16::characterAt(text, at, units);
    at += units;
    return ch;
}

char32_t foldCase(char32_t ch)
{
    // ASCII skips the table: only A to Z change, by adding 0x20.
    if (ch < 0x80)
        return ch >= 'A' && ch <= 'Z' ? ch + 0x20 : ch;
    const icu::CaseFold *begin = icu::kCaseFolds;
    const icu::CaseFold *end = begin + icu::kCaseFoldCount;
    // The table must be sorted by `from` for lower_bound; a code point it lacks folds to itself.
    const auto *found =
        std::lower_bound(begin, end, ch, [](const icu::CaseFold &f, char32_t c) { return f.from < c; });
    return found != end && found->from == ch ? found->to : ch;
}

} // namespace

bool keysMatch(std::u16string_view a, std::u16string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    // Both keys advance a code point at a time, so a surrogate pair compares as one character and
    // the two indices may move by different counts.
    while (i < a.size() && j < b.size())
        if (foldCase(nextCodePoint(a, i)) != foldCase(nextCodePoint(b, j)))
            return false;
    // A key that runs out first is only a prefix: "Str" against "String" fails here.
    return i == a.size() && j == b.size();
}

namespace {

// Records the place and reason only when the caller asked for them; returns false so a check can
// return it directly.
bool fail(BlockError *error, std::size_t offset, const char *reason)
{
    if (error) {
        error->offset = offset;
        error->reason = reason;
    }
    return false;
}

} // namespace

std::string BlockError::message() const
{
    char where[32];
    std::snprintf(where, sizeof where, " at offset 0x%zx", offset);
    return reason + where;
}

std::uint16_t VersionBlock::u16(std::size_t offset) const
{
    // Little-endian. It reads offset and offset + 1, so callers keep offset + 2 within m_size.
    return static_cast<std::uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
}

bool VersionBlock::parse(std::size_t offset, std::size_t limit, const Block *parent, Block &out,
                         BlockError *error) const
{
    // The root is depth 0. A tree deeper than kMaxDepth fails here, which also bounds walk's
    // recursion.
    const int depth = parent ? parent->depth + 1 : 0;
    if (depth > kMaxDepth)
        return fail(error, offset, "version blocks nested too deeply");
    if (limit > m_size)
        limit = m_size;
    // All 6 header bytes must lie inside the limit before any is read.
    if (offset > limit || limit - offset < kHeaderSize)
        return fail(error, offset, parent ? "block header runs past its parent" : "version block too short");
    const std::size_t length = u16(offset);
    if (length == 0)
        return fail(error, offset, "block of length 0");
    // The header plus a key of just its NUL unit: 8 bytes.
    if (length < kHeaderSize + 2)
        return fail(error, offset, "block shorter than its header");
    // Written as a subtraction, so offset + length cannot overflow.
    if (length > limit - offset)
        return fail(error, offset, parent ? "block longer than its parent" : "version block longer than its data");

    out = Block{};
    out.offset = offset;
    out.end = offset + length;
    out.valueLength = u16(offset + 2);
    out.type = u16(offset + 4);
    out.depth = depth;

    std::size_t at = offset + kHeaderSize;
    bool terminated = false;
    // The key may use only the block's own bytes; a key with no NUL inside them fails.
    while (out.end - at >= 2) {
        const char16_t ch = u16(at);
        at += 2;
        if (ch == 0) {
            terminated = true;
            break;
        }
        out.key.push_back(ch);
    }
    if (!terminated)
        return fail(error, offset, "block key not terminated");

    // The area comes from the depth-1 ancestor's key and is inherited below it. So
    // \StringFileInfo\040904E4\FileVersion is known as a String at depth 3 whatever its wType
    // says.
    if (!parent) {
        out.area = Block::Area::Root;
        if (!keysMatch(out.key, u"VS_VERSION_INFO"))
            return fail(error, offset, "root block is not VS_VERSION_INFO");
    } else if (depth == 1) {
        out.area = keysMatch(out.key, u"StringFileInfo") ? Block::Area::StringFileInfo
                   : keysMatch(out.key, u"VarFileInfo") ? Block::Area::VarFileInfo
                                                       : Block::Area::Other;
    } else {
        out.area = parent->area;
    }

    const bool isString = out.area == Block::Area::StringFileInfo && depth == 3;
    if (depth == 0 || (out.area == Block::Area::VarFileInfo && depth >= 2))
        out.text = false;
    else
        out.text = isString || out.type == 1;

    out.valueOffset = align4(at);
    out.valueSize = out.text ? std::size_t{out.valueLength} * 2 : out.valueLength;
    // An overrunning String is cut to the block's end in whole units: a value at 40 with an end of
    // 45 keeps 4 bytes. Any other overrun fails.
    if (out.valueSize > 0
        && (out.valueOffset > out.end || out.valueSize > out.end - out.valueOffset)) {
        if (!isString)
            return fail(error, offset, "block value runs past the block");
        out.valueSize = out.valueOffset < out.end ? (out.end - out.valueOffset) & ~std::size_t{1} : 0;
    }
    // Children start after the value, aligned again. For an empty value this is the aligned end of
    // the key.
    out.childrenOffset = align4(out.valueOffset + out.valueSize);
    return true;
}

bool VersionBlock::root(Block &out, BlockError *error) const
{
    return parse(0, m_size, nullptr, out, error);
}

bool VersionBlock::children(const Block &parent, std::vector<Block> &out, BlockError *error) const
{
    out.clear();
    std::size_t at = parent.childrenOffset;
    while (at < parent.end && parent.end - at >= kHeaderSize) {
        Block child;
        if (!parse(at, parent.end, &parent, child, error))
            return false;
        // Each sibling starts on a 4-byte boundary after the previous one ends.
        at = align4(child.end);
        out.push_back(std::move(child));
    }
    return true;
}

bool VersionBlock::check(BlockError *error) const
{
    // A walk that visits nothing still parses every block, so it stops at the first unsound one.
    return forEach([](const Block &) {}, error);
}

std::optional<Block> VersionBlock::find(std::u16string_view path) const
{
    Block current;
    if (!root(current))
        return std::nullopt;
    std::vector<Block> kids;
    std::size_t start = 0;
    // The <= lets the part after the last backslash be read. An empty path leaves current as the
    // root.
    while (start <= path.size()) {
        std::size_t stop = path.find(u'\\', start);
        if (stop == std::u16string_view::npos)
            stop = path.size();
        const std::u16string_view part = path.substr(start, stop - start);
        start = stop + 1;
        if (part.empty())
            continue;
        // Each step parses only the current block's children, not the whole tree.
        if (!children(current, kids))
            return std::nullopt;
        bool found = false;
        // When siblings share a key, the first one wins.
        for (Block &kid : kids) {
            if (keysMatch(kid.key, part)) {
                current = std::move(kid);
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return current;
}

std::u16string blockText(const VersionBlock &tree, const Block &block)
{
    std::u16string text;
    // Stops at the first NUL or at the value's end; only whole units are read.
    for (std::size_t at = block.valueOffset; at + 2 <= block.valueOffset + block.valueSize; at += 2) {
        const char16_t ch = tree.u16(at);
        if (ch == 0)
            break;
        text.push_back(ch);
    }
    return text;
}

} // namespace halvex::version
