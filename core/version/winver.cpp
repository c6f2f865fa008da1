/*
 * Implements the Windows version calls over the block layout that winver.h describes.
 * fillVersionInfo copies a tree already checked sound and writes the marker header after it. It
 * then stores the Windows-1252 copy of each text value at that value's own offset within the
 * copies area. VerQueryValueA finds the copies again from the root's wLength. VerQueryValueW and
 * firstChildKey read only the tree, and each query parses its path afresh through
 * VersionBlock::find.
 */
#include "core/version/winver.h"

#include "core/codepage.h"
#include "core/version/bytesource.h"
#include "core/version/languagename.h"
#include "core/version/programfile.h"
#include "core/version/versionblock.h"

#include <algorithm>
#include <cstring>

namespace halvex::winver {
namespace {

using version::Block;
using version::VersionBlock;

constexpr char kCopiesMagic[4] = {'H', 'V', 'X', 'A'};
// The 4 magic bytes, then the tree length as a little-endian DWORD.
constexpr std::size_t kCopiesHeader = 8;

constexpr std::size_t align4(std::size_t n)
{
    return (n + 3) & ~static_cast<std::size_t>(3);
}

// The root's wLength, little-endian, is taken as the tree's length by every query.
std::size_t storedLength(const void *block)
{
    const auto *bytes = static_cast<const std::uint8_t *>(block);
    return static_cast<std::size_t>(bytes[0] | (bytes[1] << 8));
}

// The 8-bit copies behind a tree of `length` bytes, or null when the block
// was not filled by GetFileVersionInfoA.
const std::uint8_t *copiesOf(const void *block, std::size_t length)
{
    const auto *bytes = static_cast<const std::uint8_t *>(block);
    // The header sits at the tree length rounded up to 4: a 250-byte tree puts it at 252.
    const std::uint8_t *header = bytes + align4(length);
    if (std::memcmp(header, kCopiesMagic, 4) != 0)
        return nullptr;
    const std::size_t recorded = header[4] | (header[5] << 8) | (header[6] << 16)
                                 | (static_cast<std::size_t>(header[7]) << 24);
    // The recorded length must also equal wLength; otherwise the block is not taken as filled.
    return recorded == length ? header + kCopiesHeader : nullptr;
}

// The root's VS_FIXEDFILEINFO, when it has a whole one.
bool fixedInfo(const VersionBlock &tree, const Block &root, void **buffer, UINT *length)
{
    // The value must hold all 52 bytes and start with the signature; otherwise the "\" query
    // fails.
    if (root.valueSize < sizeof(FixedFileInfo))
        return false;
    const std::uint8_t *value = tree.data() + root.valueOffset;
    const DWORD signature = value[0] | (value[1] << 8) | (value[2] << 16) | (static_cast<DWORD>(value[3]) << 24);
    if (signature != kFixedFileInfoSignature)
        return false;
    *buffer = const_cast<std::uint8_t *>(value);
    *length = sizeof(FixedFileInfo);
    return true;
}

} // namespace

DWORD versionInfoSize(std::size_t treeLength)
{
    // Tree, padding to 4, 8 header bytes, then one copy byte per tree byte: 250 bytes need 252 + 8
    // + 250 = 510.
    return static_cast<DWORD>(align4(treeLength) + kCopiesHeader + treeLength);
}

bool fillVersionInfo(const std::uint8_t *tree, std::size_t treeLength, void *block, DWORD size)
{
    // wLength is a WORD, so a tree beyond 0xFFFF bytes cannot be described.
    if (!tree || !block || treeLength > 0xFFFF || size < versionInfoSize(treeLength))
        return false;
    const VersionBlock source(tree, treeLength);
    Block root;
    // check walks the whole tree first, so the forEach below meets no unsound block. The root must
    // use exactly the given bytes, because queries take the length from wLength.
    if (!source.check() || !source.root(root) || root.end != treeLength)
        return false;

    auto *out = static_cast<std::uint8_t *>(block);
    const std::size_t copiesAt = align4(treeLength);
    std::memcpy(out, tree, treeLength);
    // The padding and the whole copies area are zeroed, so a binary value's slot among the copies
    // holds zeros.
    std::memset(out + treeLength, 0, copiesAt - treeLength);
    std::memcpy(out + copiesAt, kCopiesMagic, 4);
    // treeLength as a little-endian DWORD, lowest byte first.
    for (int i = 0; i < 4; ++i)
        out[copiesAt + 4 + i] = static_cast<std::uint8_t>(treeLength >> (8 * i));
    std::uint8_t *copies = out + copiesAt + kCopiesHeader;
    std::memset(copies, 0, treeLength);

    source.forEach([&](const Block &b) {
        if (!b.text || b.valueSize == 0)
            return;
        // At most one byte per UTF-16 unit plus the NUL: fits in the 2 bytes
        // per unit the value takes in the tree.
        const std::u16string text = version::blockText(source, b);
        const std::string bytes = cp1252::encodeLossy(text, '?');
        // One byte is kept for the NUL: a 10-byte value takes at most 9 text bytes.
        const std::size_t n = std::min(bytes.size(), b.valueSize - 1);
        // The copy uses the same offset as in the tree, so VerQueryValueA finds it from
        // valueOffset alone.
        std::memcpy(copies + b.valueOffset, bytes.data(), n);
        copies[b.valueOffset + n] = 0;
    });
    return true;
}

DWORD GetFileVersionInfoSizeA(const char *fileName, DWORD *handle)
{
    if (handle)
        *handle = 0;
    const version::FileSource file(fileName);
    if (!file.isOpen())
        return 0;
    const version::ReadResult read = version::readVersionResource(file);
    // A missing resource and a damaged one both give 0.
    return read.resource ? versionInfoSize(read.resource->block.size()) : 0;
}

BOOL GetFileVersionInfoA(const char *fileName, DWORD /*handle*/, DWORD size, void *block)
{
    if (!block)
        return 0;
    const version::FileSource file(fileName);
    if (!file.isOpen())
        return 0;
    const version::ReadResult read = version::readVersionResource(file);
    if (!read.resource)
        return 0;
    const std::vector<std::uint8_t> &tree = read.resource->block;
    return fillVersionInfo(tree.data(), tree.size(), block, size) ? 1 : 0;
}

BOOL VerQueryValueA(const void *block, const char *subBlock, void **buffer, UINT *length)
{
    if (!block || !subBlock || !buffer || !length)
        return 0;
    const std::size_t treeLength = storedLength(block);
    // Without the copies that fillVersionInfo writes, the 8-bit call fails even on a sound tree.
    const std::uint8_t *copies = copiesOf(block, treeLength);
    if (!copies)
        return 0;
    std::u16string path;
    // Each path byte becomes one code point through Windows-1252, so it can match the UTF-16 keys.
    for (const char *p = subBlock; *p; ++p)
        path.push_back(cp1252::toUnicode(static_cast<std::uint8_t>(*p)));

    const VersionBlock tree(block, treeLength);
    const std::optional<Block> found = tree.find(path);
    if (!found)
        return 0;
    // Only the root path gives the VS_FIXEDFILEINFO.
    if (found->depth == 0)
        return fixedInfo(tree, *found, buffer, length) ? 1 : 0;
    if (found->text) {
        // An empty text value gives a static empty string, not a pointer into the block.
        if (found->valueSize == 0) {
            *buffer = const_cast<char *>("");
            *length = 0;
        } else {
            const std::uint8_t *text = copies + found->valueOffset;
            *buffer = const_cast<std::uint8_t *>(text);
            *length = static_cast<UINT>(std::strlen(reinterpret_cast<const char *>(text)) + 1);
        }
        return 1;
    }
    *buffer = const_cast<std::uint8_t *>(tree.data() + found->valueOffset);
    *length = static_cast<UINT>(found->valueSize);
    return 1;
}

BOOL VerQueryValueW(const void *block, const char16_t *subBlock, void **buffer, UINT *length)
{
    if (!block || !subBlock || !buffer || !length)
        return 0;
    const VersionBlock tree(block, storedLength(block));
    const std::optional<Block> found = tree.find(subBlock);
    if (!found)
        return 0;
    if (found->depth == 0)
        return fixedInfo(tree, *found, buffer, length) ? 1 : 0;
    if (found->text && found->valueSize == 0) {
        *buffer = const_cast<char16_t *>(u"");
        *length = 0;
        return 1;
    }
    *buffer = const_cast<std::uint8_t *>(tree.data() + found->valueOffset);
    *length = static_cast<UINT>(found->text ? found->valueSize / 2 : found->valueSize);
    return 1;
}

DWORD VerLanguageNameW(DWORD language, char16_t *buffer, DWORD size)
{
    const std::u16string name = version::languageName(language, version::userDisplayLocale().c_str());
    if (!buffer)
        return static_cast<DWORD>(name.size());
    if (size == 0)
        return 0;
    // One place is kept for the NUL: size 5 writes 4 characters and the NUL and returns 4.
    const std::size_t n = std::min<std::size_t>(name.size(), size - 1);
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

DWORD VerLanguageNameA(DWORD language, char *buffer, DWORD size)
{
    const std::u16string name = version::languageName(language, version::userDisplayLocale().c_str());
    // Converted before any check, so a null buffer gets the 8-bit length.
    const std::string bytes = cp1252::encodeLossy(name, '?');
    if (!buffer)
        return static_cast<DWORD>(bytes.size());
    if (size == 0)
        return 0;
    const std::size_t n = std::min<std::size_t>(bytes.size(), size - 1);
    std::memcpy(buffer, bytes.data(), n);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

std::optional<std::u16string> firstChildKey(const void *block, std::u16string_view path)
{
    if (!block)
        return std::nullopt;
    const VersionBlock tree(block, storedLength(block));
    const std::optional<Block> parent = tree.find(path);
    std::vector<Block> kids;
    // Fails when the path is absent, a child is unsound, or the block has no children.
    if (!parent || !tree.children(*parent, kids) || kids.empty())
        return std::nullopt;
    return kids.front().key;
}

} // namespace halvex::winver
