#include "prefault.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace halvex {

void Prefault::start(void *data, std::size_t size)
{
    stop();
    if (!data || size == 0)
        return;
    m_stop.store(false, std::memory_order_relaxed);
    m_thread = std::thread([this, begin = static_cast<char *>(data), size] {
        // A huge page at a time: each step holds the process's memory map
        // for reading, and the writer's own mapping calls (malloc, free)
        // wait for it; so does stop().
        constexpr std::size_t kStep = 2u << 20;
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        char *const first = reinterpret_cast<char *>(reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1));
        char *const end = begin + size;
        for (char *p = first; p < end && !m_stop.load(std::memory_order_relaxed); p += kStep) {
            if (::madvise(p, std::min<std::size_t>(kStep, std::size_t(end - p)), MADV_POPULATE_WRITE) != 0)
                return;
        }
    });
}

void Prefault::populate(const void *data, std::size_t size)
{
    if (size == 0)
        return;
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
    ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
}

void Prefault::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.store(true, std::memory_order_relaxed);
    m_thread.join();
}

} // namespace halvex
