/*
 * Finds the version block of a PE or little-endian ELF program through a ByteSource and reads it
 * out. locateVersionResource picks the format by the leading bytes. The ELF path scans the section
 * headers for the section named embedded::kSectionName and parses that section's small header. The
 * PE path maps the resource directory's RVA through the section table and walks the type, name and
 * language levels to a data entry. Both paths return a LocateResult holding either an offset, size
 * and language, or an error that names an offset. readVersionResource then reads at most 64 KiB
 * there, has VersionBlock check the tree, and trims the bytes to the root's end.
 */
#include "core/version/programfile.h"

#include "core/version/embedded.h"
#include "core/version/versionblock.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace halvex::version {
namespace {

// More sections than any linker writes; bounds the scan of a crafted table.
constexpr std::uint64_t kMaxElfSections = 1u << 20;

// The resource type searched for among the top-level entries of the PE resource tree.
constexpr std::uint16_t kRtVersion = 16;
// The name id taken at the second level when present; otherwise preferred() falls back to the
// first entry.
constexpr std::uint32_t kVersionInfoName = 1;
// The language id taken at the third level when present, with the same fallback to the first
// entry.
constexpr std::uint32_t kPreferredLanguage = 1033;
// In a directory entry's name word this bit marks a string name; in its target word it marks a
// subdirectory.
constexpr std::uint32_t kHighBit = 0x80000000u;

// Lower-case hexadecimal with a 0x prefix, e.g. 4096 gives "0x1000". The longest output is 18
// characters plus the NUL, which fits in 24 bytes.
std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// An error result whose location stays empty; callers tell failure from success by that empty
// location.
LocateResult failure(std::string reason)
{
    LocateResult result;
    result.error = std::move(reason);
    return result;
}

// Appends the offset in hex, e.g. ("no PE signature", 0x80) gives "no PE signature at offset
// 0x80".
LocateResult failure(const char *reason, std::uint64_t offset)
{
    return failure(std::string(reason) + " at offset " + hex(offset));
}

// ---- ELF ----

struct SectionHeader
{
    // Offset of the section's name inside the name-table section.
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    // For the header at index 0 under extended numbering, this holds the real name-table index.
    std::uint32_t link = 0;
};

// A section of this type occupies no file bytes, so its offset and size name nothing that can be
// read.
constexpr std::uint32_t kShtNobits = 8;

// The section header table is read in pieces of at most this many bytes,
// each holding whole entries: one read for the table of any ordinary program
// (16,384 headers of 64 bytes), a few for a huge one, and little memory to
// touch for a crafted one.
constexpr std::size_t kTableWindow = 1u << 20;
// A name table up to this size is read whole; a larger one (no linker writes
// one) is read a name at a time.
constexpr std::uint64_t kNameTableWhole = 16u << 20;

// Little-endian whatever the host's byte order; p must have 4 readable bytes.
std::uint32_t get32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
           | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The low word comes first, e.g. bytes 01 00 00 00 02 00 00 00 give 0x200000001.
std::uint64_t get64(const std::uint8_t *p)
{
    return get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

// Field positions differ by class because ELF64 widens addresses and sizes to 8 bytes, so the file
// offset sits at 24 instead of 16. p must hold 64 bytes for ELF64 or 40 for ELF32.
SectionHeader decodeHeader(const std::uint8_t *p, bool is64)
{
    SectionHeader out;
    out.name = get32(p);
    out.type = get32(p + 4);
    if (is64) {
        out.offset = get64(p + 24);
        out.size = get64(p + 32);
        out.link = get32(p + 40);
    } else {
        out.offset = get32(p + 16);
        out.size = get32(p + 20);
        out.link = get32(p + 24);
    }
    return out;
}

// Reads the entry size that the class defines, not the file's declared entry size, which may be
// larger. Returns false when those bytes are not in the file.
bool readHeader(const ByteSource &file, bool is64, std::uint64_t at, SectionHeader &out)
{
    std::uint8_t entry[64];
    if (!file.read(at, entry, is64 ? 64 : 40))
        return false;
    out = decodeHeader(entry, is64);
    return true;
}

// Checks the embedded header at the start of the section: first its signature, then that the
// header size and block size fit the section. It returns the bytes after the header as the block.
LocateResult versionSection(const ByteSource &file, bool is64, const SectionHeader &section)
{
    if (section.type == kShtNobits || !file.contains(section.offset, section.size))
        return failure("version section outside the file", section.offset);
    std::uint8_t header[embedded::kHeaderSize];
    // The size check runs before the read, so a section shorter than the header is reported as too
    // short instead of being read past its end.
    if (section.size < embedded::kHeaderSize || !file.read(section.offset, header, sizeof header))
        return failure("version section too short", section.offset);
    if (std::memcmp(header, embedded::kMagic, 4) != 0)
        return failure("version section without its signature", section.offset);
    const std::uint16_t headerSize = static_cast<std::uint16_t>(header[4] | (header[5] << 8));
    const std::uint16_t language = static_cast<std::uint16_t>(header[6] | (header[7] << 8));
    const std::uint32_t blockSize = get32(header + 8);
    // headerSize is compared with section.size before the subtraction, so section.size -
    // headerSize cannot wrap. For example, a size of 100 with a headerSize of 16 allows a
    // blockSize of at most 84.
    if (headerSize < embedded::kHeaderSize || headerSize > section.size || blockSize > section.size - headerSize)
        return failure("version section header does not fit the section", section.offset);

    ResourceLocation where;
    where.format = is64 ? FileFormat::Elf64 : FileFormat::Elf32;
    where.offset = section.offset + headerSize;
    where.size = blockSize;
    where.language = language;
    LocateResult result;
    result.location = where;
    return result;
}

LocateResult locateElf(const ByteSource &file)
{
    // The identification and the rest of the file header, whose last field
    // ends at 0x34 (ELF32) or 0x40 (ELF64).
    std::uint8_t head[0x40] = {};
    // Only the 16 identification bytes are read first, so the class and byte order are known
    // before the class-sized rest of the header is read.
    if (!file.read(0, head, 16))
        return failure("file too short for an ELF header");
    // Byte 5 is the data encoding; get32 and get64 read only little-endian values.
    if (head[5] != 1)
        return failure("not a little-endian ELF file");
    const bool is64 = head[4] == 2;
    if (head[4] != 1 && !is64)
        return failure("unknown ELF class");
    if (!file.read(16, head + 16, (is64 ? 0x40 : 0x34) - 16))
        return failure("file too short for an ELF header");

    const std::uint64_t tableOffset = is64 ? get64(head + 0x28) : get32(head + 0x20);
    const auto field16 = [&](std::size_t at) { return static_cast<std::uint16_t>(head[at] | (head[at + 1] << 8)); };
    const std::uint16_t entrySize = field16(is64 ? 0x3A : 0x2E);
    std::uint64_t count = field16(is64 ? 0x3C : 0x30);
    std::uint64_t names = field16(is64 ? 0x3E : 0x32);
    // A zero table offset means the file declares no section headers.
    if (tableOffset == 0)
        return failure("ELF file without section headers");
    // Smaller entries would let decodeHeader read past the end of the last entry in a window,
    // since it reads up to 44 bytes into an ELF64 entry.
    if (entrySize < (is64 ? 64 : 40))
        return failure("ELF section header size too small", is64 ? 0x3A : 0x2E);

    if (count == 0 || names == 0xFFFF) {
        // Extended numbering: section 0 holds the real count and name index.
        SectionHeader first;
        if (!readHeader(file, is64, tableOffset, first))
            return failure("ELF section headers outside the file", tableOffset);
        // For example, a file with 70,000 sections stores 0 in the header's count field and 70000
        // in the size field of section 0.
        if (count == 0)
            count = first.size;
        if (names == 0xFFFF)
            names = first.link;
    }
    // The count may come from a 64-bit field, so this cap keeps count * entrySize well inside 64
    // bits: at most 65535 * 2^20.
    if (count > kMaxElfSections)
        return failure("too many ELF sections");
    if (!file.contains(tableOffset, count * entrySize))
        return failure("ELF section headers outside the file", tableOffset);
    // Requiring names < count puts the name-table header inside the range that the contains check
    // above accepted.
    if (names >= count)
        return failure("ELF section name table index out of range");

    SectionHeader nameTable;
    // This entry lies inside the range accepted above because names < count.
    readHeader(file, is64, tableOffset + names * entrySize, nameTable);
    if (nameTable.type == kShtNobits || !file.contains(nameTable.offset, nameTable.size))
        return failure("ELF section name table outside the file", nameTable.offset);
    std::vector<std::uint8_t> nameBytes;
    // A name table larger than kNameTableWhole leaves nameBytes empty; isVersionSection then reads
    // each name from the file.
    if (nameTable.size <= kNameTableWhole) {
        nameBytes.resize(nameTable.size);
        if (!file.read(nameTable.offset, nameBytes.data(), nameBytes.size()))
            return failure("ELF section name table outside the file", nameTable.offset);
    }

    constexpr std::size_t kNameBytes = sizeof embedded::kSectionName; // with its NUL
    // Compares the whole name including its NUL, so a longer name that merely starts with the same
    // characters does not match. A name offset with fewer than kNameBytes bytes left in the table
    // fails before any read.
    const auto isVersionSection = [&](const SectionHeader &section) {
        if (section.name >= nameTable.size || nameTable.size - section.name < kNameBytes)
            return false;
        if (nameTable.size <= kNameTableWhole)
            return std::memcmp(nameBytes.data() + section.name, embedded::kSectionName, kNameBytes) == 0;
        char name[kNameBytes];
        return file.read(nameTable.offset + section.name, name, kNameBytes)
               && std::memcmp(name, embedded::kSectionName, kNameBytes) == 0;
    };

    // One pass over the table, read a window of whole entries at a time.
    const std::uint64_t perWindow = std::max<std::uint64_t>(1, kTableWindow / entrySize);
    // The window is reused across pieces; only the last piece can be shorter.
    std::vector<std::uint8_t> window;
    // With 64-byte entries perWindow is 16,384, so a table of 40,000 headers takes three reads:
    // 16,384, then 16,384, then 7,232 entries.
    for (std::uint64_t first = 0; first < count; first += perWindow) {
        const std::uint64_t entries = std::min(perWindow, count - first);
        window.resize(static_cast<std::size_t>(entries * entrySize));
        if (!file.read(tableOffset + first * entrySize, window.data(), window.size()))
            return failure("ELF section headers outside the file", tableOffset);
        for (std::uint64_t i = 0; i < entries; ++i) {
            const SectionHeader section = decodeHeader(window.data() + i * entrySize, is64);
            // The first section with the matching name wins; any later section with the same name
            // is never examined.
            if (isVersionSection(section))
                return versionSection(file, is64, section);
        }
    }
    return failure("ELF file without a version section");
}

// ---- PE ----

struct PeSection
{
    // These fields are read from offsets 12, 8, 16 and 20 of each 40-byte section header.
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

// The file bytes behind an RVA: where they start and how many follow inside
// the same section.
struct Mapped
{
    std::uint64_t offset = 0;
    std::uint64_t available = 0;
};

struct PeReader
{
    const ByteSource &file;
    std::vector<PeSection> sections;

    // Takes the first section in table order whose file-backed range holds the RVA. That range
    // ends at min(virtualSize, rawSize), or at rawSize when virtualSize is 0. For example,
    // virtualAddress 0x2000, virtualSize 0x300, rawSize 0x400, rawOffset 0x600 and rva 0x2100 give
    // offset 0x700 with 0x200 bytes available.
    std::optional<Mapped> map(std::uint32_t rva) const
    {
        for (const PeSection &s : sections) {
            if (rva < s.virtualAddress)
                continue;
            const std::uint64_t into = rva - s.virtualAddress;
            // Bytes past the virtual size are alignment padding, not section data.
            const std::uint64_t backed = s.virtualSize != 0 ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
            if (into >= backed)
                continue;
            Mapped m;
            m.offset = std::uint64_t{s.rawOffset} + into;
            // A section whose raw offset points past the end of the file maps nothing.
            if (m.offset >= file.size())
                return std::nullopt;
            // The available count is also clipped to the end of the file.
            m.available = std::min(backed - into, file.size() - m.offset);
            return m;
        }
        return std::nullopt;
    }
};

struct DirectoryEntry
{
    std::uint32_t name = 0;
    std::uint32_t target = 0;
    // A clear high bit in the name word means a numeric id rather than an offset to a string.
    bool isId() const { return (name & kHighBit) == 0; }
    bool isDirectory() const { return (target & kHighBit) != 0; }
    // The offset of a subdirectory or a data entry, counted from the start of the resource
    // directory.
    std::uint32_t targetOffset() const { return target & ~kHighBit; }
};

// The resource directory: every read is relative to its start and bounded by
// the section bytes that follow it.
struct ResourceTree
{
    const ByteSource &file;
    Mapped base;

    // Requires 4 bytes within base.available. The check subtracts instead of adding, so an at
    // close to 2^64 cannot wrap.
    bool read32(std::uint64_t at, std::uint32_t &value) const
    {
        return at <= base.available && base.available - at >= 4 && file.u32(base.offset + at, value);
    }
    bool read16(std::uint64_t at, std::uint16_t &value) const
    {
        return at <= base.available && base.available - at >= 2 && file.u16(base.offset + at, value);
    }

    // Reads the named and id counts at +12 and +14, then count 8-byte entries starting at +16.
    // Named entries come before id entries and both are returned in file order. Returns false if
    // any of it lies past base.available.
    bool entries(std::uint32_t at, std::vector<DirectoryEntry> &out) const
    {
        std::uint16_t named = 0;
        std::uint16_t ids = 0;
        if (!read16(std::uint64_t{at} + 12, named) || !read16(std::uint64_t{at} + 14, ids))
            return false;
        const std::uint64_t count = std::uint64_t{named} + ids;
        const std::uint64_t first = std::uint64_t{at} + 16;
        // Dividing the remaining bytes avoids multiplying count; e.g. 100 bytes left after first
        // allow at most 12 entries.
        if (first > base.available || (base.available - first) / 8 < count)
            return false;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count * 8));
        if (!file.read(base.offset + first, bytes.data(), bytes.size()))
            return false;
        // Any previous contents of out are replaced, so pointers into it from an earlier call stop
        // being valid.
        out.resize(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            out[i].name = get32(bytes.data() + 8 * i);
            out[i].target = get32(bytes.data() + 8 * i + 4);
        }
        return true;
    }
};

// Returns the first entry with the numeric id, otherwise the first entry whether named or not; it
// returns null only for an empty directory. The pointer refers into entries.
const DirectoryEntry *preferred(const std::vector<DirectoryEntry> &entries, std::uint32_t id)
{
    for (const DirectoryEntry &e : entries)
        if (e.isId() && e.name == id)
            return &e;
    return entries.empty() ? nullptr : &entries.front();
}

LocateResult locatePe(const ByteSource &file)
{
    std::uint32_t peOffset = 0;
    // The 32-bit field at 0x3C of the DOS header gives the offset of the PE signature.
    if (!file.u32(0x3C, peOffset))
        return failure("file too short for a DOS header");
    std::uint8_t signature[4];
    if (!file.read(peOffset, signature, 4) || std::memcmp(signature, "PE\0\0", 4) != 0)
        return failure("no PE signature", peOffset);

    // The COFF header follows the 4-byte signature: the section count is at +2, the optional
    // header's size at +16, and the optional header itself starts at +20.
    const std::uint64_t coff = std::uint64_t{peOffset} + 4;
    std::uint16_t sectionCount = 0;
    std::uint16_t optionalSize = 0;
    std::uint16_t magic = 0;
    const std::uint64_t optional = coff + 20;
    if (!file.u16(coff + 2, sectionCount) || !file.u16(coff + 16, optionalSize) || !file.u16(optional, magic))
        return failure("PE header runs past the end of the file", coff);

    std::uint64_t countField;
    std::uint64_t directories;
    FileFormat format;
    // PE32+ widens several fields, so NumberOfRvaAndSizes moves from 92 to 108 and the data
    // directories from 96 to 112.
    if (magic == 0x10B) {
        format = FileFormat::Pe32;
        countField = optional + 92;
        directories = optional + 96;
    } else if (magic == 0x20B) {
        format = FileFormat::Pe32Plus;
        countField = optional + 108;
        directories = optional + 112;
    } else {
        return failure("unknown PE optional header", optional);
    }
    std::uint32_t directoryCount = 0;
    if (!file.u32(countField, directoryCount))
        return failure("PE optional header runs past the end of the file", optional);
    // Data directory entries are 8 bytes each, an RVA then a size; the resource directory is index
    // 2.
    const std::uint64_t resourceEntry = directories + 2 * 8;
    // Both the declared directory count and the optional header's declared size must cover entry
    // 2.
    if (directoryCount < 3 || resourceEntry + 8 > optional + optionalSize)
        return failure("PE file without a resource directory");
    std::uint32_t resourceRva = 0;
    if (!file.u32(resourceEntry, resourceRva))
        return failure("PE optional header runs past the end of the file", optional);
    if (resourceRva == 0)
        return failure("PE file without resources");

    PeReader pe{file, {}};
    // The section table follows the optional header, in 40-byte entries.
    const std::uint64_t table = optional + optionalSize;
    if (!file.contains(table, std::uint64_t{sectionCount} * 40))
        return failure("PE section table runs past the end of the file", table);
    std::vector<std::uint8_t> headers(std::size_t{sectionCount} * 40);
    if (!file.read(table, headers.data(), headers.size()))
        return failure("PE section table runs past the end of the file", table);
    pe.sections.resize(sectionCount);
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t *at = headers.data() + std::size_t{i} * 40;
        PeSection &s = pe.sections[i];
        s.virtualSize = get32(at + 8);
        s.virtualAddress = get32(at + 12);
        s.rawSize = get32(at + 16);
        s.rawOffset = get32(at + 20);
    }

    const std::optional<Mapped> base = pe.map(resourceRva);
    if (!base)
        return failure("resource directory RVA " + hex(resourceRva) + " outside the file");
    const ResourceTree tree{file, *base};

    std::vector<DirectoryEntry> entries;
    if (!tree.entries(0, entries))
        return failure("resource directory runs past its section", base->offset);
    // Without a break, the last matching entry wins here, unlike preferred(), which takes the
    // first.
    const DirectoryEntry *type = nullptr;
    for (const DirectoryEntry &e : entries)
        if (e.isId() && e.name == kRtVersion)
            type = &e;
    if (!type)
        return failure("PE file without a version resource");
    if (!type->isDirectory())
        return failure("version resource type entry is not a directory", base->offset);

    // Each level must lead to a directory not met before: the tree is walked
    // for exactly three levels, so one that leads back is a loop.
    const std::uint32_t namesAt = type->targetOffset();
    // An offset of 0 leads back to the root directory just read.
    if (namesAt == 0)
        return failure("resource directory loops", base->offset);
    if (!tree.entries(namesAt, entries))
        return failure("resource directory runs past its section", base->offset + namesAt);
    const DirectoryEntry *name = preferred(entries, kVersionInfoName);
    if (!name)
        return failure("empty version resource directory", base->offset + namesAt);
    if (!name->isDirectory())
        return failure("version resource name entry is not a directory", base->offset + namesAt);

    // Copied out before the refill below invalidates name.
    const std::uint32_t languagesAt = name->targetOffset();
    if (languagesAt == 0 || languagesAt == namesAt)
        return failure("resource directory loops", base->offset + namesAt);
    if (!tree.entries(languagesAt, entries))
        return failure("resource directory runs past its section", base->offset + languagesAt);
    const DirectoryEntry *language = preferred(entries, kPreferredLanguage);
    if (!language)
        return failure("empty version resource directory", base->offset + languagesAt);
    // Only a directory target could lead back; those offsets are checked first so a loop is
    // reported as such rather than as extra depth.
    if (language->isDirectory() && (language->targetOffset() == 0 || language->targetOffset() == namesAt
                                    || language->targetOffset() == languagesAt))
        return failure("resource directory loops", base->offset + languagesAt);
    if (language->isDirectory())
        return failure("resource tree deeper than type, name and language", base->offset + languagesAt);

    const std::uint32_t dataAt = language->targetOffset();
    std::uint32_t dataRva = 0;
    std::uint32_t dataSize = 0;
    // A data entry starts with the data's RVA and then its size.
    if (!tree.read32(dataAt, dataRva) || !tree.read32(std::uint64_t{dataAt} + 4, dataSize))
        return failure("resource data entry runs past its section", base->offset + dataAt);
    // The data's RVA is mapped through the section table, not counted from the resource directory.
    const std::optional<Mapped> data = pe.map(dataRva);
    if (!data)
        return failure("version resource RVA " + hex(dataRva) + " outside the file");
    if (dataSize > data->available)
        return failure("version resource runs past its section", data->offset);

    ResourceLocation where;
    where.format = format;
    where.offset = data->offset;
    where.size = dataSize;
    where.language = language->isId() ? static_cast<std::uint16_t>(language->name) : 0;
    LocateResult result;
    result.location = where;
    return result;
}

} // namespace

LocateResult locateVersionResource(const ByteSource &file)
{
    std::uint8_t magic[4] = {};
    // Two bytes are enough to recognise MZ; a file that is not MZ must also have four bytes for
    // the ELF magic read below.
    if (!file.read(0, magic, 2))
        return failure("not a program file");
    if (magic[0] == 'M' && magic[1] == 'Z')
        return locatePe(file);
    if (file.read(0, magic, 4) && std::memcmp(magic, "\x7f" "ELF", 4) == 0)
        return locateElf(file);
    return failure("not a program file");
}

ReadResult readVersionResource(const ByteSource &file)
{
    ReadResult result;
    const LocateResult located = locateVersionResource(file);
    if (!located.location) {
        result.error = located.error;
        return result;
    }
    const ResourceLocation &where = *located.location;
    // A root's wLength is 16 bits, so nothing past 64 KiB can belong to it.
    std::vector<std::uint8_t> bytes(std::min<std::uint32_t>(where.size, 0xFFFF));
    if (!file.read(where.offset, bytes.data(), bytes.size())) {
        result.error = "version resource outside the file at offset " + hex(where.offset);
        return result;
    }
    const VersionBlock tree(bytes.data(), bytes.size());
    BlockError problem;
    Block root;
    // problem.offset counts from the start of the block, so adding where.offset turns it into a
    // file offset.
    if (!tree.check(&problem) || !tree.root(root, &problem)) {
        result.error = "damaged version resource: " + problem.reason + " at offset "
                       + hex(where.offset + problem.offset);
        return result;
    }
    // Trims to the root's end, dropping whatever follows the root inside the bytes read.
    bytes.resize(root.end);
    VersionResource resource;
    resource.format = where.format;
    resource.language = where.language;
    resource.block = std::move(bytes);
    result.resource = std::move(resource);
    return result;
}

} // namespace halvex::version
