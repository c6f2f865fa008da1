#include "prefault.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace halvex {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// A locked "or 0" is a write to the byte for the memory system, so a page
// not yet present is faulted in as it would be by the writer, and it
// changes no value even while the writer fills the same bytes: the two
// stores are ordered, each whole. A fault like this takes only the lock of
// the one mapping it hits. MADV_POPULATE_WRITE instead holds the process's
// whole memory map for reading while it zeroes each page, which here takes
// milliseconds per huge page, and every mmap, brk or mprotect of the GUI
// thread's allocator waits for it meanwhile.
constexpr bool kTouches = true;
inline void touchForWriting(char *p)
{
    asm volatile("lock orb $0, %0" : "+m"(*p) : : "memory");
}
#else
constexpr bool kTouches = false;
inline void touchForWriting(char *) {}
#endif

// Makes [begin, end) present, until `stop` (when given) is set; pages below
// `reached` (when given), where the writer is, are left to it.
void makePresent(char *begin, char *end, const std::atomic<bool> *stop, const std::atomic<std::uintptr_t> *reached)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    if (kTouches) {
        // Every page, huge or not: a page already present costs a few
        // nanoseconds. The first touched byte is the block's own.
        char *p = begin;
        while (p < end && !stopped()) {
            // A writer that caught up faults the page it is in: on from the
            // next one.
            const std::uintptr_t writer = reached ? reached->load(std::memory_order_relaxed) : 0;
            if (writer >= reinterpret_cast<std::uintptr_t>(p))
                p = reinterpret_cast<char *>((writer | (page - 1)) + 1);
            if (p >= end)
                break;
            touchForWriting(p);
            p = reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(p) | (page - 1)) + 1);
        }
        return;
    }
    // A huge page at a time: each step holds the process's memory map for
    // reading, and the writer's own mapping calls (malloc, free) wait for
    // it; so does stop().
    constexpr std::size_t kStep = 2u << 20;
    char *const first = reinterpret_cast<char *>(reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1));
    for (char *p = first; p < end && !stopped(); p += kStep) {
        if (::madvise(p, std::min<std::size_t>(kStep, std::size_t(end - p)), MADV_POPULATE_WRITE) != 0)
            return;
    }
}

} // namespace

void Prefault::start(void *data, std::size_t size)
{
    stop();
    if (!data || size == 0)
        return;
    m_stop.store(false, std::memory_order_relaxed);
    m_reached.store(0, std::memory_order_relaxed);
    m_thread = std::thread([this, begin = static_cast<char *>(data), size] {
        makePresent(begin, begin + size, &m_stop, &m_reached);
    });
}

void Prefault::populate(const void *data, std::size_t size)
{
    if (!data || size == 0)
        return;
    // Touched, never changed.
    char *const begin = const_cast<char *>(static_cast<const char *>(data));
    makePresent(begin, begin + size, nullptr, nullptr);
}

void Prefault::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.store(true, std::memory_order_relaxed);
    m_thread.join();
}

} // namespace halvex
