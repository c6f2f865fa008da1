#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace halvex::io {

// Asks for the memory of a large buffer about to be written whole to be
// backed by huge pages: on virtual machines every first touch of a page
// costs microseconds, and a buffer of hundreds of megabytes has tens of
// thousands of them. Only the whole 2 MiB blocks inside [data, data + size)
// are advised; a failure changes nothing.
inline void adviseHugePages(void *data, std::size_t size)
{
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace halvex::io
