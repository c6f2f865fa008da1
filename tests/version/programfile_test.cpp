/*
 * Checks how the reader finds the version resource in program files: in this test program's own
 * ELF section, in PE DLLs made by windres or installed as a package, and in PE and ELF images
 * built in memory by the helpers of testfiles.h. Most tests hand the bytes to readVersionResource
 * through a MemorySource, often cut short, so the reader can be checked on every prefix of a file.
 * Two parameterized tables damage one header field at a time and check the start of the reason
 * given. Tests that need outside tools or packages skip themselves when these are absent.
 */
#include "core/version/programfile.h"
#include "core/version/versionblock.h"

#include "testfiles.h"

#include <gtest/gtest.h>


#include <cstdlib>
#include <functional>

using halvex::version::FileFormat;
using halvex::version::FileSource;
using halvex::version::MemorySource;
using halvex::version::readVersionResource;
using halvex::version::ReadResult;
using namespace testfiles;

namespace {

// Reads at most size bytes of the buffer; with the default SIZE_MAX the min gives the whole
// buffer, and a smaller size gives the reader a file truncated at that offset.
ReadResult readBytes(const Bytes &bytes, std::size_t size = SIZE_MAX)
{
    return readVersionResource(MemorySource(bytes.data(), std::min(size, bytes.size())));
}

ReadResult readPath(const std::string &path)
{
    const FileSource file(path.c_str());
    // EXPECT rather than ASSERT, so a file that fails to open is still handed to the reader, and
    // the test sees its error as well.
    EXPECT_TRUE(file.isOpen()) << path << ": " << file.error();
    return readVersionResource(file);
}

TEST(ProgramFile, OwnFileCarriesTheResourceInItsElfSection)
{
    const ReadResult read = readPath(ownExecutable());
    ASSERT_TRUE(read.resource) << read.error;
    EXPECT_EQ(read.resource->format, FileFormat::Elf64);
    EXPECT_EQ(read.resource->language, 1033);

    // The section the build wrote holds the header and then this very block.
    const Bytes section = readFile(HALVEX_TEST_SECTION_FILE);
    // The first 12 bytes of the section are its header; the ELF tables below show a signature at
    // its start, a 16-bit header size at offset 4 and a 32-bit block size at offset 8.
    ASSERT_GT(section.size(), 12u);
    EXPECT_EQ(Bytes(section.begin() + 12, section.end()), read.resource->block);
}

TEST(ProgramFile, StrippedCopyKeepsTheResource)
{
    // Packages strip their programs; the section is allocated, so it stays.
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string copy = dir.filePath("stripped");
    // The copy path is taken before the check, so the skip only depends on whether strip can be
    // found by the shell.
    if (std::system("command -v strip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strip (binutils) is not installed";
    // Paths are wrapped in single quotes so a temporary directory with spaces still reaches strip
    // as one argument.
    ASSERT_EQ(std::system(("strip --strip-all -o '" + copy + "' '" + ownExecutable() + "'").c_str()), 0);
    const ReadResult stripped = readPath(copy);
    ASSERT_TRUE(stripped.resource) << stripped.error;
    EXPECT_EQ(stripped.resource->block, readPath(ownExecutable()).resource->block);
}

TEST(ProgramFile, OwnBlockIsWhatWindresMakesOfTheSameScript)
{
    const auto dll = builtDll("program");
    if (!dll)
        GTEST_SKIP() << kNoMingwTools;
    const ReadResult windres = readPath(*dll);
    ASSERT_TRUE(windres.resource) << windres.error;
    EXPECT_EQ(windres.resource->format, FileFormat::Pe32Plus);
    EXPECT_EQ(windres.resource->language, 1033);
    const ReadResult own = readPath(ownExecutable());
    ASSERT_TRUE(own.resource) << own.error;
    // The build's own version block must equal byte for byte what windres compiled from the same
    // script into a PE32+ DLL.
    EXPECT_EQ(own.resource->block, windres.resource->block);
}

TEST(ProgramFile, ZlibFromDebianInBothPeFormats)
{
    const auto zlib = zlibCopies();
    if (!zlib)
        GTEST_SKIP() << "package libz-mingw-w64 is not installed";
    const ReadResult pe32 = readPath(zlib->pe32);
    const ReadResult pe32Plus = readPath(zlib->pe32Plus);
    ASSERT_TRUE(pe32.resource) << pe32.error;
    ASSERT_TRUE(pe32Plus.resource) << pe32Plus.error;
    EXPECT_EQ(pe32.resource->format, FileFormat::Pe32);
    EXPECT_EQ(pe32Plus.resource->format, FileFormat::Pe32Plus);
    for (const ReadResult *read : {&pe32, &pe32Plus}) {
        EXPECT_EQ(read->resource->language, 1033);
        const Bytes &block = read->resource->block;
        const halvex::version::VersionBlock tree(block.data(), block.size());
        // Paths into the block are separated by backslashes; 040904E4 is the string table for
        // language 0409 and code page 04E4.
        const auto version = tree.find(u"StringFileInfo\\040904E4\\FileVersion");
        ASSERT_TRUE(version);
        EXPECT_EQ(halvex::version::blockText(tree, *version), u"1.2.13");
    }
}

TEST(ProgramFile, PrefersEnglishUnitedStatesAmongLanguages)
{
    const auto dll = builtDll("languages");
    if (!dll)
        GTEST_SKIP() << kNoMingwTools;
    const ReadResult read = readPath(*dll);
    ASSERT_TRUE(read.resource) << read.error;
    // 1033 is 0x0409, so among the DLL's languages the US English one is the one taken.
    EXPECT_EQ(read.resource->language, 1033);
    const Bytes &block = read.resource->block;
    const halvex::version::VersionBlock tree(block.data(), block.size());
    EXPECT_TRUE(tree.find(u"StringFileInfo\\040904B0"));
}

TEST(ProgramFile, TakesTheOnlyLanguageWhenItIsNotEnglish)
{
    const auto dll = builtDll("tables");
    if (!dll)
        GTEST_SKIP() << kNoMingwTools;
    const ReadResult read = readPath(*dll);
    ASSERT_TRUE(read.resource) << read.error;
    // 1031 is 0x0407: with no US English entry present, the one language there is used.
    EXPECT_EQ(read.resource->language, 1031);

    const Tree sample = buildTree(sampleRoot());
    // The third argument gives the language of the built PE's single resource, here 0x0411.
    const ReadResult built = readBytes(buildPe(true, sample.bytes, 0x0411).bytes);
    ASSERT_TRUE(built.resource) << built.error;
    EXPECT_EQ(built.resource->language, 0x0411);
}

TEST(ProgramFile, PeWithoutVersionResource)
{
    const auto dll = builtDll("noversion");
    if (!dll)
        GTEST_SKIP() << kNoMingwTools;
    const ReadResult read = readPath(*dll);
    EXPECT_FALSE(read.resource);
    EXPECT_EQ(read.error, "PE file without a version resource");
}

TEST(ProgramFile, BuiltFilesOfEveryFormat)
{
    const Tree sample = buildTree(sampleRoot());
    struct Case
    {
        const char *name;
        Bytes bytes;
        FileFormat format;
    };
    const Case cases[] = {
        {"pe32", buildPe(false, sample.bytes).bytes, FileFormat::Pe32},
        {"pe32plus", buildPe(true, sample.bytes).bytes, FileFormat::Pe32Plus},
        {"elf32", buildElf(false, sample.bytes).bytes, FileFormat::Elf32},
        {"elf64", buildElf(true, sample.bytes).bytes, FileFormat::Elf64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = readBytes(c.bytes);
        ASSERT_TRUE(read.resource) << read.error;
        EXPECT_EQ(read.resource->format, c.format);
        EXPECT_EQ(read.resource->language, 1033);
        // The images carry the block unchanged, so the block read back must equal the tree's bytes
        // for all four formats.
        EXPECT_EQ(read.resource->block, sample.bytes);
    }
}

TEST(ProgramFile, BlockIsCutToTheRootLength)
{
    // A resource compiler may pad the resource data past the root's wLength.
    Bytes padded = buildTree(sampleRoot()).bytes;
    const std::size_t length = padded.size();
    // Twelve bytes of 0xCC follow the tree; the block's first 16 bits hold its wLength, which
    // still gives the unpadded length.
    padded.resize(length + 12, 0xCC);
    const ReadResult read = readBytes(buildPe(true, padded).bytes);
    ASSERT_TRUE(read.resource) << read.error;
    EXPECT_EQ(read.resource->block.size(), length);
}

TEST(ProgramFile, FilesThatAreNoProgramFiles)
{
    const std::string text = "just some text, long enough to hold any header one might look for ...";
    // An empty file, a lone 'M', a bare "MZ", plain text and an ELF magic with nothing after it
    // must each give no resource and a non-empty reason.
    for (const Bytes &bytes : {Bytes{}, Bytes{'M'}, Bytes{'M', 'Z'}, Bytes(text.begin(), text.end()),
                               Bytes{0x7F, 'E', 'L', 'F'}}) {
        const ReadResult read = readBytes(bytes);
        EXPECT_FALSE(read.resource);
        EXPECT_FALSE(read.error.empty());
    }
}

// ---- damaged PE files ----

struct PeDamage
{
    const char *name;
    std::function<void(PeImage &)> apply;
    // Matched as a prefix of the reader's error, so a reason may carry further detail after it.
    const char *error; // the start of the reason given
};

// Lets GoogleTest print a case by its name rather than as raw bytes.
void PrintTo(const PeDamage &c, std::ostream *os)
{
    *os << c.name;
}

class DamagedPe : public ::testing::TestWithParam<PeDamage> {};

TEST_P(DamagedPe, GivesNoVersionResourceWithTheReason)
{
    for (bool plus : {false, true}) {
        PeImage pe = buildPe(plus, buildTree(sampleRoot()).bytes);
        GetParam().apply(pe);
        const ReadResult read = readBytes(pe.bytes);
        EXPECT_FALSE(read.resource) << (plus ? "PE32+" : "PE32");
        // rfind from position 0 can only match at the start, so this holds exactly when the error
        // begins with the expected reason.
        EXPECT_EQ(read.error.rfind(GetParam().error, 0), 0u) << read.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedPe,
    ::testing::Values(
        PeDamage{"pe_header_outside_file", [](PeImage &p) { put32(p.bytes, 0x3C, 0xFFFFFFF0u); }, "no PE signature"},
        PeDamage{"no_pe_signature", [](PeImage &p) { p.bytes[0x40] = 'N'; }, "no PE signature"},
        PeDamage{"unknown_optional_magic", [](PeImage &p) { put16(p.bytes, p.optionalHeader, 0x107); },
                 "unknown PE optional header"},
        PeDamage{"two_data_directories",
                 [](PeImage &p) {
                     // The optional header's magic is read as two little-endian bytes; 0x0B then
                     // 0x02 is 0x20B, PE32+.
                     const bool plus = p.bytes[p.optionalHeader] == 0x0B && p.bytes[p.optionalHeader + 1] == 0x02;
                     // NumberOfRvaAndSizes lies at 92 in a PE32 optional header and at 108 in
                     // PE32+; with only two directories, index 2, the resource directory, is
                     // absent.
                     put32(p.bytes, p.optionalHeader + (plus ? 108 : 92), 2);
                 },
                 "PE file without a resource directory"},
        PeDamage{"optional_header_too_small_for_directory",
                 [](PeImage &p) { put16(p.bytes, 0x40 + 20, 100); }, "PE file without a resource directory"},
        PeDamage{"no_resources", [](PeImage &p) { put32(p.bytes, p.resourceDirectory, 0); }, "PE file without resources"},
        PeDamage{"resource_rva_outside_sections", [](PeImage &p) { put32(p.bytes, p.resourceDirectory, 0x7FFF0000); },
                 "resource directory RVA"},
        PeDamage{"section_table_past_end", [](PeImage &p) { put16(p.bytes, 0x40 + 6, 0xFFFF); },
                 "PE section table runs past the end of the file"},
        PeDamage{"section_raw_data_outside_file", [](PeImage &p) { put32(p.bytes, p.section + 20, 0xFFFFFF00u); },
                 "resource directory RVA"},
        PeDamage{"huge_entry_count",
                 [](PeImage &p) {
                     // The named and ID entry counts of the root resource directory; 0xFFFF each
                     // makes 131070 entries of 8 bytes, far past the section.
                     put16(p.bytes, p.rsrc + 12, 0xFFFF);
                     put16(p.bytes, p.rsrc + 14, 0xFFFF);
                 },
                 "resource directory runs past its section"},
        PeDamage{"no_version_type", [](PeImage &p) { put32(p.bytes, p.typeEntry, 6); }, "PE file without a version resource"},
        PeDamage{"type_entry_is_data", [](PeImage &p) { put32(p.bytes, p.typeEntry + 4, 0x48); },
                 "version resource type entry is not a directory"},
        PeDamage{"type_points_to_root", [](PeImage &p) { put32(p.bytes, p.typeEntry + 4, 0x80000000u); },
                 "resource directory loops"},
        PeDamage{"name_points_to_itself", [](PeImage &p) { put32(p.bytes, p.nameEntry + 4, 0x80000018u); },
                 "resource directory loops"},
        PeDamage{"name_points_to_root", [](PeImage &p) { put32(p.bytes, p.nameEntry + 4, 0x80000000u); },
                 "resource directory loops"},
        PeDamage{"language_points_to_itself", [](PeImage &p) { put32(p.bytes, p.languageEntry + 4, 0x80000030u); },
                 "resource directory loops"},
        PeDamage{"language_points_to_names", [](PeImage &p) { put32(p.bytes, p.languageEntry + 4, 0x80000018u); },
                 "resource directory loops"},
        PeDamage{"language_is_a_further_directory",
                 [](PeImage &p) { put32(p.bytes, p.languageEntry + 4, 0x80000048u); },
                 "resource tree deeper than type, name and language"},
        PeDamage{"subdirectory_outside_section", [](PeImage &p) { put32(p.bytes, p.typeEntry + 4, 0xFFFFFFF0u); },
                 "resource directory runs past its section"},
        PeDamage{"empty_name_directory", [](PeImage &p) { put16(p.bytes, p.nameDir + 14, 0); },
                 "empty version resource directory"},
        PeDamage{"data_entry_outside_section", [](PeImage &p) { put32(p.bytes, p.languageEntry + 4, 0x7FFFFFF0u); },
                 "resource data entry runs past its section"},
        PeDamage{"data_rva_outside_file", [](PeImage &p) { put32(p.bytes, p.dataEntry, 0x00500000u); },
                 "version resource RVA"},
        PeDamage{"data_rva_wraps_32_bits",
                 [](PeImage &p) {
                     // An RVA of 0xFFFFFFF0 plus a size of 0x40 wraps to 0x30 in 32 bits; the
                     // reader must still reject it, so the sum cannot be taken in 32-bit
                     // arithmetic.
                     put32(p.bytes, p.dataEntry, 0xFFFFFFF0u);
                     put32(p.bytes, p.dataEntry + 4, 0x40);
                 },
                 "version resource RVA"},
        PeDamage{"data_size_oversized", [](PeImage &p) { put32(p.bytes, p.dataEntry + 4, 0xFFFFFFFFu); },
                 "version resource runs past its section"},
        PeDamage{"data_size_too_small", [](PeImage &p) { put32(p.bytes, p.dataEntry + 4, 40); },
                 "damaged version resource: version block longer than its data"},
        PeDamage{"block_length_zero", [](PeImage &p) { put16(p.bytes, p.block, 0); },
                 "damaged version resource: block of length 0"},
        PeDamage{"block_child_longer_than_parent", [](PeImage &p) { put16(p.bytes, p.block + 92, 0xFFF0); },
                 "damaged version resource: block longer than its parent"}),
    [](const auto &info) { return std::string(info.param.name); });

// Every prefix shorter than the whole image, from zero bytes on, must fail with a reason; an image
// missing its last byte has lost part of the block.
TEST(DamagedPe, EveryTruncationGivesNoResource)
{
    for (bool plus : {false, true}) {
        const PeImage pe = buildPe(plus, buildTree(sampleRoot()).bytes);
        for (std::size_t size = 0; size < pe.bytes.size(); ++size) {
            const ReadResult read = readBytes(pe.bytes, size);
            EXPECT_FALSE(read.resource) << "cut at " << size;
            EXPECT_FALSE(read.error.empty());
        }
    }
}

TEST(DamagedPe, RealDllTruncatedAtManyOffsets)
{
    const auto zlib = zlibCopies();
    if (!zlib)
        GTEST_SKIP() << "package libz-mingw-w64 is not installed";
    const Bytes whole = readFile(zlib->pe32Plus);
    const ReadResult full = readBytes(whole);
    ASSERT_TRUE(full.resource) << full.error;
    // locateVersionResource gives the offset and size of the resource data in the file, without
    // reading the block.
    const auto where = halvex::version::locateVersionResource(MemorySource(whole.data(), whole.size())).location;
    ASSERT_TRUE(where);
    // Found exactly when the file still holds all of the resource data.
    const std::uint64_t needed = where->offset + where->size;
    // A step of 97 bytes samples cuts across the whole DLL rather than trying each size.
    for (std::size_t size = 0; size < whole.size(); size += 97) {
        const ReadResult read = readBytes(whole, size);
        // needed is offset plus size, so a cut that keeps the last byte of the resource data must
        // still find it, and any shorter cut must not.
        EXPECT_EQ(read.resource.has_value(), size >= needed) << "cut at " << size << ": " << read.error;
        if (read.resource) {
            // When found, the truncated file must give exactly the block the whole file gave.
            EXPECT_EQ(read.resource->block, full.resource->block) << "cut at " << size;
        }
    }
}

// ---- damaged ELF files ----

struct ElfDamage
{
    const char *name;
    // The flag tells the damage which class of image it gets, since field offsets differ between
    // ELF32 and ELF64.
    std::function<void(ElfImage &, bool elf64)> apply;
    const char *error;
};

void PrintTo(const ElfDamage &c, std::ostream *os)
{
    *os << c.name;
}

class DamagedElf : public ::testing::TestWithParam<ElfDamage> {};

TEST_P(DamagedElf, GivesNoVersionResourceWithTheReason)
{
    for (bool elf64 : {false, true}) {
        ElfImage elf = buildElf(elf64, buildTree(sampleRoot()).bytes);
        GetParam().apply(elf, elf64);
        const ReadResult read = readBytes(elf.bytes);
        EXPECT_FALSE(read.resource) << (elf64 ? "ELF64" : "ELF32");
        // Checked as a prefix of the error, as for the PE table.
        EXPECT_EQ(read.error.rfind(GetParam().error, 0), 0u) << read.error;
    }
}

// Picks a header field's offset by class, e.g. the section header table offset at 0x20 in ELF32
// and 0x28 in ELF64.
std::size_t field(bool elf64, std::size_t offset32, std::size_t offset64)
{
    return elf64 ? offset64 : offset32;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedElf,
    ::testing::Values(
        ElfDamage{"big_endian", [](ElfImage &e, bool) { e.bytes[5] = 2; }, "not a little-endian ELF file"},
        ElfDamage{"unknown_class", [](ElfImage &e, bool) { e.bytes[4] = 3; }, "unknown ELF class"},
        ElfDamage{"no_section_headers",
                  [](ElfImage &e, bool b) { put32(e.bytes, field(b, 0x20, 0x28), 0); },
                  "ELF file without section headers"},
        ElfDamage{"section_headers_outside_file",
                  [](ElfImage &e, bool b) { put32(e.bytes, field(b, 0x20, 0x28), 0xFFFFFF00u); },
                  "ELF section headers outside the file"},
        ElfDamage{"entry_size_too_small",
                  [](ElfImage &e, bool b) { put16(e.bytes, field(b, 0x2E, 0x3A), 16); },
                  "ELF section header size too small"},
        ElfDamage{"section_count_past_end",
                  [](ElfImage &e, bool b) { put16(e.bytes, field(b, 0x30, 0x3C), 0xFF00); },
                  "ELF section headers outside the file"},
        ElfDamage{"extended_count_huge",
                  [](ElfImage &e, bool b) {
                      // A section count of zero means the real count is read from section 0's
                      // sh_size, at 20 in ELF32 and 32 in ELF64, here set to 0x7FFFFFFF.
                      put16(e.bytes, field(b, 0x30, 0x3C), 0);
                      put32(e.bytes, e.sectionHeaders + (b ? 32 : 20), 0x7FFFFFFF);
                  },
                  "too many ELF sections"},
        ElfDamage{"name_table_index_out_of_range",
                  [](ElfImage &e, bool b) { put16(e.bytes, field(b, 0x32, 0x3E), 7); },
                  "ELF section name table index out of range"},
        ElfDamage{"name_table_outside_file",
                  [](ElfImage &e, bool b) {
                      // Section 2 is the name table; its sh_offset sits at 16 in ELF32 and 24 in
                      // ELF64.
                      put32(e.bytes, e.sectionHeaders + 2 * e.entrySize + (b ? 24 : 16), 0xFFFFFF00u);
                  },
                  "ELF section name table outside the file"},
        ElfDamage{"no_version_section", [](ElfImage &e, bool) { put32(e.bytes, e.versionHeader, 9); },
                  "ELF file without a version section"},
        ElfDamage{"version_section_nobits", [](ElfImage &e, bool) { put32(e.bytes, e.versionHeader + 4, 8); },
                  "version section outside the file"},
        ElfDamage{"version_section_outside_file",
                  [](ElfImage &e, bool b) { put32(e.bytes, e.versionHeader + (b ? 32 : 20), 0x00F00000); },
                  "version section outside the file"},
        ElfDamage{"version_section_too_short",
                  [](ElfImage &e, bool b) { put32(e.bytes, e.versionHeader + (b ? 32 : 20), 8); },
                  "version section too short"},
        ElfDamage{"wrong_signature", [](ElfImage &e, bool) { e.bytes[e.section] = 'X'; },
                  "version section without its signature"},
        ElfDamage{"header_size_too_small", [](ElfImage &e, bool) { put16(e.bytes, e.section + 4, 8); },
                  "version section header does not fit the section"},
        ElfDamage{"block_size_past_section", [](ElfImage &e, bool) { put32(e.bytes, e.section + 8, 0x10000); },
                  "version section header does not fit the section"},
        ElfDamage{"block_damaged", [](ElfImage &e, bool) { put16(e.bytes, e.section + 12, 0); },
                  "damaged version resource: block of length 0"}),
    [](const auto &info) { return std::string(info.param.name); });

// A table of a million sections, the version section next to last: found in
// one pass over the table, read from the file in a few large reads.
TEST(ProgramFile, MillionSectionsAreReadInOnePass)
{
    const Bytes block = buildTree(sampleRoot()).bytes;
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    for (bool elf64 : {false, true}) {
        SCOPED_TRACE(elf64 ? "ELF64" : "ELF32");
        // A million does not fit the 16-bit section count field of the ELF header.
        const ElfImage elf = buildElfWithSections(elf64, block, 1000000);
        const std::string path = dir.filePath("many");
        writeFile(path, elf.bytes);
        const ReadResult read = readPath(path);
        ASSERT_TRUE(read.resource) << read.error;
        EXPECT_EQ(read.resource->block, block);

        // Without the version section, the whole table is looked through.
        Bytes renamed = elf.bytes;
        // Name offset 9 no longer names the version section, so the reader finds none after
        // scanning every entry.
        put32(renamed, elf.versionHeader, 9);
        writeFile(path, renamed);
        EXPECT_EQ(readPath(path).error, "ELF file without a version section");
    }
}

// A name table larger than any linker writes is not read whole but a name
// at a time, with the same answer.
TEST(ProgramFile, HugeNameTableIsReadANameAtATime)
{
    const Bytes block = buildTree(sampleRoot()).bytes;
    for (bool elf64 : {false, true}) {
        SCOPED_TRACE(elf64 ? "ELF64" : "ELF32");
        ElfImage elf = buildElf(elf64, block);
        // Section 2 is .shstrtab; it now runs to the end of 17 MiB of file.
        const std::size_t nameHeader = elf.sectionHeaders + 2 * elf.entrySize;
        const std::size_t offsetField = nameHeader + (elf64 ? 24 : 16);
        // The name table's offset is read from its low three bytes only, so it must lie below 16
        // MiB for this value to be right.
        const std::uint32_t offset = elf.bytes[offsetField] | (elf.bytes[offsetField + 1] << 8)
                                     | (elf.bytes[offsetField + 2] << 16);
        // 17 << 20 is 17,825,792 bytes, zero-filled beyond the built image.
        elf.bytes.resize(17u << 20, 0);
        // sh_size is set to file size minus the table's offset, so the name table ends exactly at
        // the end of the file.
        put32(elf.bytes, nameHeader + (elf64 ? 32 : 20), static_cast<std::uint32_t>(elf.bytes.size() - offset));
        ReadResult read = readBytes(elf.bytes);
        ASSERT_TRUE(read.resource) << read.error;
        EXPECT_EQ(read.resource->block, block);

        // Renaming the version section must also be seen through the name-at-a-time reading.
        put32(elf.bytes, elf.versionHeader, 9);
        EXPECT_EQ(readBytes(elf.bytes).error, "ELF file without a version section");
    }
}

TEST(DamagedElf, EveryTruncationGivesNoResource)
{
    for (bool elf64 : {false, true}) {
        const ElfImage elf = buildElf(elf64, buildTree(sampleRoot()).bytes);
        for (std::size_t size = 0; size < elf.bytes.size(); ++size) {
            // Only the missing resource is checked here; the reason given is not.
            EXPECT_FALSE(readBytes(elf.bytes, size).resource) << "cut at " << size;
        }
    }
}

TEST(DamagedElf, OwnFileTruncatedAtManyOffsets)
{
    const Bytes whole = readFile(ownExecutable());
    ASSERT_TRUE(readBytes(whole).resource);
    // The section headers come last, so no shorter file can be read.
    const std::size_t step = whole.size() / 400 + 1;
    for (std::size_t size = 0; size < whole.size(); size += step) {
        const ReadResult read = readBytes(whole, size);
        EXPECT_FALSE(read.resource) << "cut at " << size;
        EXPECT_FALSE(read.error.empty());
    }
}

} // namespace
