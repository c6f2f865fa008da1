#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include <sys/mman.h>

namespace halvex {

// An array of plain values that may grow to many megabytes (the line index
// of a text of millions of lines). A large array is a mapping of its own,
// backed by huge pages, and grows by remapping: its pages move instead of
// being copied into fresh memory, which here costs tens of milliseconds per
// ten megabytes (a freeze of the window each time the array grows). Room
// made by growing is left as it is, not zeroed: its pages are touched only
// as values are written there. A mapping starts and ends on a huge page
// boundary, so that none of it falls back to small pages: the first touch
// of those costs about 13 us per 4 KiB here, of a huge page about 0.15 us
// per 4 KiB, and an array of a few megabytes made at once (the rows of
// half a paragraph split by Enter) would otherwise take milliseconds.
// Room an array grows into a little at a time (a run's lines, an entry
// after another) is not backed by huge pages: the value that first
// reaches one would wait for all of it to be zeroed, milliseconds here in
// the middle of an edit, where small pages spread the same cost over the
// values that fill them.
template <typename T>
class LargeArray
{
public:
    LargeArray() = default;
    LargeArray(const LargeArray &) = delete;
    LargeArray &operator=(const LargeArray &) = delete;
    LargeArray(LargeArray &&other) noexcept { steal(other); }
    LargeArray &operator=(LargeArray &&other) noexcept
    {
        if (this != &other) {
            release();
            steal(other);
        }
        return *this;
    }
    ~LargeArray() { release(); }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }
    T *begin() { return m_data; }
    T *end() { return m_data + m_size; }
    const T *begin() const { return m_data; }
    const T *end() const { return m_data + m_size; }

    void reserve(std::size_t n)
    {
        if (n > m_capacity)
            reallocate(n, true);
    }
    // Values added by growing are not initialised.
    void resize(std::size_t n)
    {
        if (n > m_capacity)
            reallocate(n, false);
        m_size = n;
    }
    void push_back(const T &value)
    {
        if (m_size == m_capacity)
            reallocate(m_capacity < 16 ? 16 : 2 * m_capacity, false);
        m_data[m_size++] = value;
    }
    void shrink_to_fit()
    {
        if (m_size < m_capacity)
            reallocate(m_size, false);
    }

private:
    static constexpr std::size_t kHuge = std::size_t(2) << 20;
    static constexpr std::size_t kLarge = kHuge;

    static bool large(std::size_t count) { return count * sizeof(T) >= kLarge; }
    static std::size_t mapped(std::size_t count) { return (count * sizeof(T) + kHuge - 1) / kHuge * kHuge; }

    // A fresh mapping of `bytes` (a multiple of kHuge) at a huge page
    // boundary: mapped larger, then trimmed at both ends.
    static void *mapAligned(std::size_t bytes)
    {
        void *p = ::mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        char *const raw = static_cast<char *>(p);
        const std::size_t head = (kHuge - reinterpret_cast<std::uintptr_t>(raw) % kHuge) % kHuge;
        if (head > 0)
            ::munmap(raw, head);
        if (kHuge - head > 0)
            ::munmap(raw + head + bytes, kHuge - head);
        return raw + head;
    }

    // `reserved`: room for a size known ahead, rather than room grown into.
    // A fresh mapping is written whole at once (the copy, or the values of
    // a reserve) and is backed by huge pages either way.
    void reallocate(std::size_t count, bool reserved)
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        T *data = nullptr;
        if (count == 0) {
            release();
            return;
        }
        if (large(count) && m_data && large(m_capacity)) {
            void *p = ::mremap(m_data, mapped(m_capacity), mapped(count), MREMAP_MAYMOVE);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            data = static_cast<T *>(p);
            if (reserved)
                adviseHugePages(p, mapped(count));
            else
                ::madvise(p, mapped(count), MADV_NOHUGEPAGE);
        } else if (large(count)) {
            void *p = mapAligned(mapped(count));
            if (!p)
                throw std::bad_alloc();
            adviseHugePages(p, mapped(count));
            data = static_cast<T *>(p);
            if (m_size > 0)
                std::memcpy(static_cast<void *>(data), m_data, std::min(m_size, count) * sizeof(T));
            freeBlock();
        } else if (m_data && !large(m_capacity)) {
            data = static_cast<T *>(std::realloc(static_cast<void *>(m_data), count * sizeof(T)));
            if (!data)
                throw std::bad_alloc();
        } else {
            data = static_cast<T *>(std::malloc(count * sizeof(T)));
            if (!data)
                throw std::bad_alloc();
            if (m_size > 0)
                std::memcpy(static_cast<void *>(data), m_data, std::min(m_size, count) * sizeof(T));
            freeBlock();
        }
        m_data = data;
        m_capacity = count;
        if (m_size > count)
            m_size = count;
    }

    // The whole mapping: advising part of it would split it in two or three,
    // and a mapping in pieces cannot be remapped.
    static void adviseHugePages(void *p, std::size_t bytes) { ::madvise(p, bytes, MADV_HUGEPAGE); }

    void freeBlock()
    {
        if (!m_data)
            return;
        if (large(m_capacity))
            ::munmap(m_data, mapped(m_capacity));
        else
            std::free(static_cast<void *>(m_data));
        m_data = nullptr;
    }

    void release()
    {
        freeBlock();
        m_size = 0;
        m_capacity = 0;
    }

    void steal(LargeArray &other)
    {
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_capacity = 0;
    }

    T *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace halvex
