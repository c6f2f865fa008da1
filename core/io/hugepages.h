#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace halvex::io {

// Asks for the memory of a large buffer about to be written whole to be
// backed by huge pages: on virtual machines every first touch of a page
// costs microseconds, and a buffer of hundreds of megabytes has tens of
// thousands of them. The pages [data, data + size) touches are advised, so
// that a block the allocator mapped by itself is advised whole: advising part
// of a mapping splits it, and a split block can no longer grow by remapping
// (the allocator then copies it whole, hundreds of milliseconds for a large
// text). Only 2 MiB blocks become huge pages; a failure changes nothing.
inline void adviseHugePages(void *data, std::size_t size)
{
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::size_t kWorthIt = std::size_t(2) << 20;
    if (size < kWorthIt)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size + kPage - 1) & ~(kPage - 1);
    ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace halvex::io
