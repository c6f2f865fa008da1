#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace halvex {

// Faults in the pages of a block that is about to be filled, on a thread of
// its own and ahead of the writer: here every first touch of a page costs
// microseconds, and a block of hundreds of megabytes filled by the GUI
// thread would spend most of a long command in page faults. The pages are
// only made present, their bytes never changed, so the writer may fill them
// meanwhile. Where the system cannot do it, nothing happens.
class Prefault
{
public:
    Prefault() = default;
    Prefault(const Prefault &) = delete;
    Prefault &operator=(const Prefault &) = delete;
    ~Prefault() { stop(); }

    // Stops any earlier one first.
    void start(void *data, std::size_t size);
    // Returns once the thread has let go of the block: call it before the
    // block is freed or moved.
    void stop();
    // Tells how far the writer has filled the block: a writer that has
    // caught up took the faults itself, and the thread goes on ahead of it
    // rather than fault the same pages at the same time.
    void reached(const void *at) { m_reached.store(reinterpret_cast<std::uintptr_t>(at), std::memory_order_relaxed); }

    // The same on the calling thread, at once (and the same for the
    // writer: no byte changes).
    static void populate(const void *data, std::size_t size);

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uintptr_t> m_reached{0};
};

} // namespace halvex
