#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tree of a VS_VERSIONINFO block, read from bytes that may be damaged.
//
// Every block is: WORD wLength, WORD wValueLength, WORD wType, a UTF-16LE key
// ending in NUL, padding to 4 bytes, the value, padding to 4 bytes, then the
// children up to wLength. Alignment counts from the root's first byte.
//
// wValueLength counts bytes for binary values (the root's VS_FIXEDFILEINFO,
// the Translation value) and 16-bit units for text. Which values are text:
// those with wType 1, except that the root and the Var blocks under
// VarFileInfo are always binary (some writers mark them 1), and the Strings of
// a StringFileInfo table are always text (some writers mark them 0). A String
// whose value would run past its own block (a writer that counted bytes
// instead of units) is read up to the block's end; every other length that
// does not fit makes the tree unsound.
namespace halvex::version {

struct Block
{
    enum class Area { Root, StringFileInfo, VarFileInfo, Other };

    std::size_t offset = 0;        // of its wLength, from the root's first byte
    std::size_t end = 0;           // offset + wLength
    std::uint16_t valueLength = 0; // wValueLength as stored
    std::uint16_t type = 0;        // wType as stored
    std::u16string key;
    std::size_t valueOffset = 0;
    std::size_t valueSize = 0;     // in bytes, inside [offset, end)
    bool text = false;
    std::size_t childrenOffset = 0;
    int depth = 0;                 // the root is 0
    Area area = Area::Root;
};

struct BlockError
{
    std::size_t offset = 0;
    std::string reason;
    std::string message() const; // "<reason> at offset 0x..."
};

class VersionBlock
{
public:
    // The root and three levels below it are all a version resource uses.
    static constexpr int kMaxDepth = 6;

    // `size` is what is available; the root's wLength says how much is used.
    VersionBlock(const void *data, std::size_t size)
        : m_data(static_cast<const std::uint8_t *>(data)), m_size(size) {}

    // The root, whose key must be "VS_VERSION_INFO".
    bool root(Block &out, BlockError *error = nullptr) const;

    // The children of `parent` in order; false (with the reason) at the first
    // child that is not sound. Fewer than 6 bytes left at the end are padding.
    bool children(const Block &parent, std::vector<Block> &out, BlockError *error = nullptr) const;

    // Every block of the tree is sound.
    bool check(BlockError *error = nullptr) const;

    // The block at `path`: keys separated by backslashes, each matched whole
    // and without regard to case; empty parts (a leading backslash, "\\")
    // are skipped, so "" and "\\" name the root.
    std::optional<Block> find(std::u16string_view path) const;

    // Calls `visit` for every block, parents before children; stops early
    // (returning false) on an unsound block.
    template <typename Visit>
    bool forEach(Visit &&visit, BlockError *error = nullptr) const
    {
        Block top;
        if (!root(top, error))
            return false;
        return walk(top, visit, error);
    }

    const std::uint8_t *data() const { return m_data; }
    std::uint16_t u16(std::size_t offset) const; // caller has checked the bounds

private:
    bool parse(std::size_t offset, std::size_t limit, const Block *parent, Block &out,
               BlockError *error) const;

    template <typename Visit>
    bool walk(const Block &block, Visit &visit, BlockError *error) const
    {
        visit(block);
        std::vector<Block> kids;
        if (!children(block, kids, error))
            return false;
        for (const Block &kid : kids)
            if (!walk(kid, visit, error))
                return false;
        return true;
    }

    const std::uint8_t *m_data;
    std::size_t m_size;
};

// Whether two keys match: whole, without regard to case (Unicode's simple
// case folding, a code point at a time).
bool keysMatch(std::u16string_view a, std::u16string_view b);

// The text of a text block's value, up to its first NUL.
std::u16string blockText(const VersionBlock &tree, const Block &block);

} // namespace halvex::version
