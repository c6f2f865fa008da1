#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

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

// An allocator for vectors of plain values that may grow to megabytes and
// are written before they are read: new elements are left uninitialised
// (a resize touches no page) and a large block is advised huge pages.
template <typename T>
struct GrowingBufferAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = GrowingBufferAllocator<U>;
    };
    GrowingBufferAllocator() = default;
    template <typename U>
    GrowingBufferAllocator(const GrowingBufferAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n)
    {
        T *p = std::allocator<T>::allocate(n);
        constexpr std::size_t kLarge = std::size_t(4) << 20;
        if (n * sizeof(T) >= kLarge)
            adviseHugePages(p, n * sizeof(T));
        return p;
    }
    template <typename U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

} // namespace halvex::io
