/*
 * Builds byte images for the version-reader tests and supplies file, path and environment helpers.
 * buildTree lays out a TreeNode hierarchy as version blocks, and Tree records each block's offset
 * so tests can patch single fields with put16 and put32. buildPe wraps a block in a minimal PE
 * file whose .rsrc section holds a three-level resource directory. buildElf wraps it in a
 * relocatable ELF file with a .hvxver section, and buildElfWithSections switches that file to
 * extended section numbering. Every multi-byte field is written little-endian. TempDir and
 * LocaleGuard are scope guards that undo their setup in their destructors.
 */
#include "testfiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testfiles {
namespace {

// Writes the low byte first, and only the low 16 bits of v.
void append16(Bytes &b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Splits v into two 16-bit halves, low half first, giving four little-endian bytes.
void append32(Bytes &b, std::uint32_t v)
{
    append16(b, v & 0xFFFF);
    append16(b, v >> 16);
}

// Alignment is measured from the start of the vector, so a tree is aligned relative to its own
// first byte.
void pad4(Bytes &b)
{
    while (b.size() % 4)
        b.push_back(0);
}

// Casts each UTF-16 unit to char; this only gives readable results for ASCII keys, and it is used
// just for the Tree::at path strings.
std::string narrow(const std::u16string &s)
{
    return std::string(s.begin(), s.end());
}

// Writes one block and then recurses into its children. The length word is written as 0 first and
// back-patched at the end, once the size of the key, value and children is known.
void emit(const TreeNode &node, Tree &tree, const std::string &path)
{
    Bytes &out = tree.bytes;
    const std::size_t start = out.size();
    tree.at[path] = start;
    append16(out, 0);
    // valueLength is written as stored in the node, not derived from value, so a test can make the
    // two disagree.
    append16(out, node.valueLength);
    append16(out, node.type);
    for (char16_t ch : node.key)
        append16(out, ch);
    append16(out, 0);
    // After the six header bytes and the NUL-terminated key, the value starts on a 4-byte
    // boundary. For VS_VERSION_INFO this is 6 + 32 = 38 bytes, padded to 40.
    pad4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const TreeNode &child : node.children) {
        // Padding is added only before each child, never after the last one.
        pad4(out);
        emit(child, tree, path.empty() ? narrow(child.key) : path + "/" + narrow(child.key));
    }
    // The length runs from start to the current end and so excludes any trailing padding. Only its
    // low 16 bits are stored.
    put16(out, start, static_cast<std::uint32_t>(out.size() - start));
}

} // namespace

const char *const kNoMingwTools =
    "x86_64-w64-mingw32-windres or x86_64-w64-mingw32-ld was not found when the build was configured "
    "(package binutils-mingw-w64-x86-64); the DLLs made from .rc files were not built";

void put16(Bytes &b, std::size_t at, std::uint32_t v)
{
    // at() throws std::out_of_range for an offset past the end instead of growing the buffer.
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// valueLength counts UTF-16 units including the NUL: "1.0" gives 4 units and 8 value bytes.
TreeNode TreeNode::text(std::u16string key, const std::u16string &value)
{
    TreeNode n;
    n.key = std::move(key);
    n.type = 1;
    n.valueLength = static_cast<std::uint16_t>(value.size() + 1);
    for (char16_t ch : value)
        append16(n.value, ch);
    append16(n.value, 0);
    return n;
}

// Unlike text, the length here is in bytes.
TreeNode TreeNode::binary(std::u16string key, Bytes value)
{
    TreeNode n;
    n.key = std::move(key);
    n.type = 0;
    n.valueLength = static_cast<std::uint16_t>(value.size());
    n.value = std::move(value);
    return n;
}

// A container with no value; valueLength stays 0.
TreeNode TreeNode::block(std::u16string key, std::vector<TreeNode> children)
{
    TreeNode n;
    n.key = std::move(key);
    n.type = 1;
    n.children = std::move(children);
    return n;
}

Tree buildTree(const TreeNode &root)
{
    Tree tree;
    emit(root, tree, "");
    return tree;
}

// Thirteen 32-bit words (52 bytes). a.b.c.d is packed as (a << 16 | b) and (c << 16 | d) and
// written twice, for the file and the product version; fixedInfo(2, 5, 0, 17) gives 0x00020005 and
// 0x00000011.
Bytes fixedInfo(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    Bytes v;
    for (std::uint32_t word : {0xFEEF04BDu, 0x00010000u, (std::uint32_t{a} << 16) | b, (std::uint32_t{c} << 16) | d,
                               (std::uint32_t{a} << 16) | b, (std::uint32_t{c} << 16) | d, 0x3Fu, 0u, 4u, 1u, 0u, 0u,
                               0u})
        append32(v, word);
    return v;
}

TreeNode sampleRoot()
{
    // The root is binary because its value is the fixed-info structure.
    TreeNode root = TreeNode::binary(u"VS_VERSION_INFO", fixedInfo(1, 0, 0, 0));
    root.children = {
        TreeNode::block(u"StringFileInfo",
                        {TreeNode::block(u"040904E4", {TreeNode::text(u"FileVersion", u"1.0"),
                                                       TreeNode::text(u"ProductName", u"Sample"),
                                                       TreeNode::text(u"Comments", u"")})}),
        TreeNode::block(u"VarFileInfo", {TreeNode::binary(u"Translation", {0x09, 0x04, 0xE4, 0x04})}),
    };
    return root;
}

PeImage buildPe(bool pe32Plus, const Bytes &block, std::uint16_t language)
{
    PeImage pe;
    Bytes &b = pe.bytes;
    // The optional header is 16 bytes larger in PE32+ because several of its fields are 64-bit.
    const std::size_t optionalSize = pe32Plus ? 240 : 224;
    const std::size_t peAt = 0x40;
    // The PE signature (4 bytes) and the COFF header (20 bytes) come before the optional header,
    // and the section table follows the optional header directly.
    pe.optionalHeader = peAt + 24;
    pe.section = pe.optionalHeader + optionalSize;
    pe.rsrc = 0x200;
    // Headers are zero-filled up to 0x200, where the resource section's raw data starts.
    b.assign(pe.rsrc, 0);
    b[0] = 'M';
    b[1] = 'Z';
    // Offset 0x3C holds the position of the PE signature.
    put32(b, 0x3C, peAt);
    b[peAt] = 'P';
    b[peAt + 1] = 'E';
    put16(b, peAt + 4, pe32Plus ? 0x8664 : 0x14C);
    put16(b, peAt + 6, 1);
    put16(b, peAt + 20, static_cast<std::uint32_t>(optionalSize));
    put16(b, peAt + 22, 0x2102);
    put16(b, pe.optionalHeader, pe32Plus ? 0x20B : 0x10B);
    // The data-directory count sits at offset 92 in PE32 and 108 in PE32+. The directory entries
    // follow it, 8 bytes each, and resources are entry 2.
    const std::size_t countField = pe.optionalHeader + (pe32Plus ? 108 : 92);
    put32(b, countField, 16);
    pe.resourceDirectory = countField + 4 + 2 * 8;

    // Resource directory: type 16 -> name 1 -> language -> data entry -> block.
    const std::size_t nameDir = 0x18, languageDir = 0x30, dataEntry = 0x48, blockAt = 0x58;
    // Each resource directory has a 16-byte header with its ID-entry count at +14, followed by one
    // 8-byte entry (ID, then offset). A set high bit marks an offset to a subdirectory; the
    // language entry points straight to the data entry.
    Bytes r(blockAt, 0);
    put16(r, 14, 1);
    put32(r, 16, 16);
    put32(r, 20, 0x80000000u | nameDir);
    put16(r, nameDir + 14, 1);
    put32(r, nameDir + 16, 1);
    put32(r, nameDir + 20, 0x80000000u | languageDir);
    put16(r, languageDir + 14, 1);
    put32(r, languageDir + 16, language);
    put32(r, languageDir + 20, dataEntry);
    // Offsets inside the directory are relative to the section, but the data entry holds an RVA,
    // so the block's RVA is rsrcRva + blockAt.
    put32(r, dataEntry, pe.rsrcRva + blockAt);
    put32(r, dataEntry + 4, static_cast<std::uint32_t>(block.size()));
    r.insert(r.end(), block.begin(), block.end());

    put32(b, pe.resourceDirectory, pe.rsrcRva);
    put32(b, pe.resourceDirectory + 4, static_cast<std::uint32_t>(r.size()));
    // The three missing characters are zero-filled, giving the 8-byte padded section name.
    const char name[8] = {'.', 'r', 's', 'r', 'c'};
    std::copy(name, name + 8, b.begin() + static_cast<std::ptrdiff_t>(pe.section));
    // Virtual size, RVA, raw size and raw file offset. The raw size equals the directory plus the
    // block, so the file ends right after the block.
    put32(b, pe.section + 8, static_cast<std::uint32_t>(r.size()));
    put32(b, pe.section + 12, pe.rsrcRva);
    put32(b, pe.section + 16, static_cast<std::uint32_t>(r.size()));
    put32(b, pe.section + 20, static_cast<std::uint32_t>(pe.rsrc));
    b.insert(b.end(), r.begin(), r.end());

    // File offsets of every directory piece, so tests can damage one field at a time.
    pe.typeEntry = pe.rsrc + 16;
    pe.nameDir = pe.rsrc + nameDir;
    pe.nameEntry = pe.nameDir + 16;
    pe.languageDir = pe.rsrc + languageDir;
    pe.languageEntry = pe.languageDir + 16;
    pe.dataEntry = pe.rsrc + dataEntry;
    pe.block = pe.rsrc + blockAt;
    return pe;
}

ElfImage buildElf(bool elf64, const Bytes &block, std::uint16_t language)
{
    ElfImage elf;
    Bytes &b = elf.bytes;
    const std::size_t headerSize = elf64 ? 64 : 52;
    elf.entrySize = elf64 ? 64 : 40;
    b.assign(headerSize, 0);
    const char ident[] = {0x7F, 'E', 'L', 'F'};
    std::copy(ident, ident + 4, b.begin());
    // Class (2 for 64-bit, 1 for 32-bit), little-endian data, and version 1.
    b[4] = elf64 ? 2 : 1;
    b[5] = 1;
    b[6] = 1;
    put16(b, 16, 1); // ET_REL
    put16(b, 18, elf64 ? 62 : 3);
    put32(b, 20, 1);

    pad4(b);
    elf.section = b.size();
    // Section payload: a "HVXV" tag, then a 16-bit header size of 12 (4 + 2 + 2 + 4 bytes), the
    // language, the block size, and the block itself.
    b.insert(b.end(), {'H', 'V', 'X', 'V'});
    append16(b, 12);
    append16(b, language);
    append32(b, static_cast<std::uint32_t>(block.size()));
    b.insert(b.end(), block.begin(), block.end());
    const std::size_t sectionSize = b.size() - elf.section;

    const std::size_t names = b.size();
    // The string literal supplies the final NUL, so ".hvxver" starts at name offset 1 and
    // ".shstrtab" at 9; sizeof gives 19 bytes.
    const char table[] = "\0.hvxver\0.shstrtab";
    b.insert(b.end(), table, table + sizeof table);
    const std::size_t namesSize = sizeof table;
    while (b.size() % 8)
        b.push_back(0);

    elf.sectionHeaders = b.size();
    // Header 0 stays all zeros as the null section.
    b.resize(b.size() + 3 * elf.entrySize, 0);
    // Offset and size are 64-bit fields in ELF64, but only their low 32 bits are written; the
    // upper halves stay zero from the resize.
    auto header = [&](std::size_t index, std::uint32_t name, std::uint32_t type, std::size_t offset, std::size_t size) {
        const std::size_t at = elf.sectionHeaders + index * elf.entrySize;
        put32(b, at, name);
        put32(b, at + 4, type);
        if (elf64) {
            put32(b, at + 24, static_cast<std::uint32_t>(offset));
            put32(b, at + 32, static_cast<std::uint32_t>(size));
        } else {
            put32(b, at + 16, static_cast<std::uint32_t>(offset));
            put32(b, at + 20, static_cast<std::uint32_t>(size));
        }
    };
    // The payload section is type 1; the name table is type 3, the string-table type.
    header(1, 1, 1, elf.section, sectionSize);
    header(2, 9, 3, names, namesSize);
    elf.versionHeader = elf.sectionHeaders + elf.entrySize;

    if (elf64) {
        // Sets the section-header offset, the header size, the entry size, the section count of 3,
        // and name-table index 2.
        put32(b, 0x28, static_cast<std::uint32_t>(elf.sectionHeaders));
        put16(b, 0x34, 64);
        put16(b, 0x3A, 64);
        put16(b, 0x3C, 3);
        put16(b, 0x3E, 2);
    } else {
        put32(b, 0x20, static_cast<std::uint32_t>(elf.sectionHeaders));
        put16(b, 0x28, 52);
        put16(b, 0x2E, 40);
        put16(b, 0x30, 3);
        put16(b, 0x32, 2);
    }
    return elf;
}

// count must be at least 3, otherwise count - 2 wraps around. With count 70000, .hvxver moves to
// index 69998 and .shstrtab to 69999.
ElfImage buildElfWithSections(bool elf64, const Bytes &block, std::uint32_t count)
{
    ElfImage elf = buildElf(elf64, block);
    Bytes &b = elf.bytes;
    const std::size_t e = elf.entrySize;
    const auto header = [&](std::size_t index) {
        const auto at = b.begin() + static_cast<std::ptrdiff_t>(elf.sectionHeaders + index * e);
        return Bytes(at, at + static_cast<std::ptrdiff_t>(e));
    };
    // The two headers are copied out first because the resize below truncates them away.
    const Bytes version = header(1);
    const Bytes names = header(2);
    // The header table is last in the file, so truncating to sectionHeaders removes only the
    // headers, and the second resize zero-fills the new entries.
    b.resize(elf.sectionHeaders);
    b.resize(elf.sectionHeaders + std::size_t{count} * e, 0);
    std::copy(version.begin(), version.end(), b.begin() + static_cast<std::ptrdiff_t>(elf.sectionHeaders + (count - 2) * e));
    std::copy(names.begin(), names.end(), b.begin() + static_cast<std::ptrdiff_t>(elf.sectionHeaders + (count - 1) * e));
    // Section 0 holds the count and the index of the name table.
    put32(b, elf.sectionHeaders + (elf64 ? 32 : 20), count);
    put32(b, elf.sectionHeaders + (elf64 ? 40 : 24), count - 1);
    // A count of 0 and a name index of 0xFFFF tell a reader to take the real values from section
    // 0.
    put16(b, elf64 ? 0x3C : 0x30, 0);
    put16(b, elf64 ? 0x3E : 0x32, 0xFFFF);
    elf.versionHeader = elf.sectionHeaders + (count - 2) * e;
    return elf;
}

Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Throws when the file cannot be opened, so a test fails loudly rather than reading an empty
    // buffer.
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const Bytes &bytes)
{
    // Truncates an existing file; a failed open also surfaces through the stream check after
    // write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ownExecutable()
{
    // Resolves the Linux /proc link to the running test binary's path.
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::optional<std::string> builtDll(const std::string &name)
{
#ifdef HALVEX_TEST_DLL_DIR
    // Builds the path only; whether the file exists is not checked.
    return std::string(HALVEX_TEST_DLL_DIR) + "/" + name + ".dll";
#else
    (void)name;
    return std::nullopt;
#endif
}

std::optional<ZlibCopies> zlibCopies()
{
    // Lists the package's files; if the package is absent the list is empty and both copies stay
    // unset.
    FILE *list = popen("dpkg -L libz-mingw-w64 2>/dev/null", "r");
    if (!list)
        return std::nullopt;
    ZlibCopies copies;
    char line[4096];
    while (std::fgets(line, sizeof line, list)) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
            path.pop_back();
        // The size guard comes first because compare with a start position past the string's end
        // would throw.
        if (path.size() < 10 || path.compare(path.size() - 10, 10, "/zlib1.dll") != 0)
            continue;
        // The directory name decides the architecture; a later matching line replaces an earlier
        // one.
        if (path.find("i686") != std::string::npos)
            copies.pe32 = path;
        else if (path.find("x86_64") != std::string::npos)
            copies.pe32Plus = path;
    }
    pclose(list);
    // Both copies are required, so one missing architecture makes the whole result empty.
    if (copies.pe32.empty() || copies.pe32Plus.empty())
        return std::nullopt;
    return copies;
}

namespace {
// The same order indexes LocaleGuard::m_saved.
const char *const kLocaleVariables[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
}

TempDir::TempDir()
{
    char name[] = "/tmp/halvex-version-XXXXXX";
    // mkdtemp fills in the XXXXXX in place; on failure m_path stays empty and isValid returns
    // false.
    if (::mkdtemp(name))
        m_path = name;
}

TempDir::~TempDir()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(m_path, ignored);
}

LocaleGuard::LocaleGuard(const char *lcAll)
{
    // All three variables are saved and unset before LC_ALL is set, so LC_MESSAGES and LANG cannot
    // override it; a null lcAll leaves all three unset.
    for (int i = 0; i < 3; ++i) {
        if (const char *v = std::getenv(kLocaleVariables[i]))
            m_saved[i] = v;
        unsetenv(kLocaleVariables[i]);
    }
    if (lcAll)
        setenv("LC_ALL", lcAll, 1);
}

LocaleGuard::~LocaleGuard()
{
    for (int i = 0; i < 3; ++i) {
        // Variables that were unset at construction are unset again rather than left with the
        // tests' values.
        if (m_saved[i])
            setenv(kLocaleVariables[i], m_saved[i]->c_str(), 1);
        else
            unsetenv(kLocaleVariables[i]);
    }
}

} // namespace testfiles
