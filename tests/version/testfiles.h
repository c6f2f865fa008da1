#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Version trees, PE and ELF files built byte by byte for the reader tests, so
// that a test can damage exactly one field; and the files made by real tools.
namespace testfiles {

using Bytes = std::vector<std::uint8_t>;

struct TreeNode
{
    std::u16string key;
    std::uint16_t type = 1;
    std::uint16_t valueLength = 0;
    Bytes value;
    std::vector<TreeNode> children;

    // A String: type 1, length in UTF-16 units with the NUL.
    static TreeNode text(std::u16string key, const std::u16string &value);
    // A binary value such as Translation: type 0, length in bytes.
    static TreeNode binary(std::u16string key, Bytes value);
    static TreeNode block(std::u16string key, std::vector<TreeNode> children);
};

struct Tree
{
    Bytes bytes;
    // Offset of each block by its keys joined with '/' ("" for the root).
    std::map<std::string, std::size_t> at;
};

// Laid out as resource compilers do: padding before each child, a block's
// length excluding its trailing padding.
Tree buildTree(const TreeNode &root);

// VS_FIXEDFILEINFO for a file and product version a.b.c.d.
Bytes fixedInfo(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);

// VS_VERSION_INFO with a table 040904E4 (FileVersion "1.0", ProductName
// "Sample", Comments "") and the translation 0x0409 / 0x04E4.
TreeNode sampleRoot();

void put16(Bytes &b, std::size_t at, std::uint32_t v);
void put32(Bytes &b, std::size_t at, std::uint32_t v);

struct PeImage
{
    Bytes bytes;
    std::size_t optionalHeader = 0;
    std::size_t resourceDirectory = 0; // the data directory entry 2 (RVA, size)
    std::size_t section = 0;           // the .rsrc section header
    std::size_t rsrc = 0;              // file offset of the resource directory
    std::size_t typeEntry = 0, nameDir = 0, nameEntry = 0, languageDir = 0, languageEntry = 0;
    std::size_t dataEntry = 0, block = 0; // file offsets
    std::uint32_t rsrcRva = 0x1000;
};

// A DLL with one section, .rsrc, holding a version resource `block` of the
// given language; the file ends where the block ends.
PeImage buildPe(bool pe32Plus, const Bytes &block, std::uint16_t language = 1033);

struct ElfImage
{
    Bytes bytes;
    std::size_t sectionHeaders = 0;
    std::size_t versionHeader = 0;  // the section header of .hvxver
    std::size_t section = 0;        // its contents
    std::size_t entrySize = 0;
};

// A relocatable ELF file with the sections "", .hvxver and .shstrtab.
ElfImage buildElf(bool elf64, const Bytes &block, std::uint16_t language = 1033);

// The same with `count` sections (at least 3, numbered the extended way, as
// for more than 0xFEFF): empty ones, then .hvxver and .shstrtab last.
ElfImage buildElfWithSections(bool elf64, const Bytes &block, std::uint32_t count);

Bytes readFile(const std::string &path);
void writeFile(const std::string &path, const Bytes &bytes);

// The running test program, which carries the program's version resource.
std::string ownExecutable();

// A DLL the build made with windres and ld, or nothing when those tools were
// missing.
std::optional<std::string> builtDll(const std::string &name);
extern const char *const kNoMingwTools;

// zlib1.dll from the package libz-mingw-w64: the PE32 and PE32+ copies.
struct ZlibCopies
{
    std::string pe32;
    std::string pe32Plus;
};
std::optional<ZlibCopies> zlibCopies();

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool isValid() const { return !m_path.empty(); }
    const std::string &path() const { return m_path; }
    std::string filePath(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets LC_ALL (and clears LC_MESSAGES and LANG) for its lifetime.
class LocaleGuard
{
public:
    explicit LocaleGuard(const char *lcAll);
    ~LocaleGuard();
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;

private:
    std::optional<std::string> m_saved[3];
};

} // namespace testfiles
