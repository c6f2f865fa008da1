#pragma once

#include <cstddef>
#include <cstdint>

// How a Linux program file carries its version resource: an ELF section named
// ".hvxver" (allocated, so strip keeps it) holding a small header and then the
// VS_VERSIONINFO block, as a PE file's RT_VERSION resource would hold it.
//
//   offset 0   4 bytes  magic "HVXV"
//   offset 4   WORD     size of this header (12; a reader skips what it does not know)
//   offset 6   WORD     language of the resource (1033 = 0x0409, English (United States))
//   offset 8   DWORD    size of the block in bytes
//   offset 12  the block
//
// All fields are little-endian. The build writes this with the version
// resource compiler (program/tools) and the readers in this folder read it.
namespace halvex::version::embedded {

inline constexpr char kSectionName[] = ".hvxver";
inline constexpr char kMagic[4] = {'H', 'V', 'X', 'V'};
inline constexpr std::size_t kHeaderSize = 12;

} // namespace halvex::version::embedded
