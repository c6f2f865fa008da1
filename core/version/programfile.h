#pragma once

#include "core/version/bytesource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Finds the version resource of a program file.
//
// ELF (32- and 64-bit, little-endian): the section of embedded.h, found by
// name through the section headers (extended section numbering included),
// in one pass over a table read in large pieces.
//
// PE (PE32 and PE32+): data directory 2 gives the resource tree, which is
// walked for exactly three levels, type -> name -> language. The type is
// RT_VERSION (16); of the names, 1 (VS_VERSION_INFO) is taken when present,
// otherwise the first; of the languages, 1033 when present, otherwise the
// first, so the result does not depend on the reader's locale. The first two
// levels must lead to directories and the third to a data entry, which bounds
// the walk however the tree loops; an entry that leads back to a directory
// already walked is reported as a loop. Directory offsets count from the start of
// the resource directory, and every read stays inside the file bytes of the
// section that holds it; the data entry's RVA is mapped through the section
// table.
//
// The bytes found must form a sound VS_VERSIONINFO tree (versionblock.h);
// anything else is "no version resource", with the reason.
namespace halvex::version {

enum class FileFormat { Elf32, Elf64, Pe32, Pe32Plus };

struct ResourceLocation
{
    FileFormat format = FileFormat::Elf64;
    std::uint64_t offset = 0;  // of the block in the file
    std::uint32_t size = 0;    // bytes available there (at least the root's wLength)
    std::uint16_t language = 0;
};

struct LocateResult
{
    std::optional<ResourceLocation> location;
    std::string error; // why there is none, naming the offset where it applies
};

// Where the version resource lies; does not look inside the block.
LocateResult locateVersionResource(const ByteSource &file);

struct VersionResource
{
    FileFormat format = FileFormat::Elf64;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> block; // exactly the root's wLength bytes, checked
};

struct ReadResult
{
    std::optional<VersionResource> resource;
    std::string error;
};

// Locates the resource, reads its block and checks the whole tree.
ReadResult readVersionResource(const ByteSource &file);

} // namespace halvex::version
