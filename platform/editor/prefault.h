#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace halvex {

// Faults in the pages of a block that is about to be filled, on a thread of
// its own and ahead of the writer: here every first touch of a page costs
// microseconds, and a block of hundreds of megabytes filled by the GUI
// thread would spend most of a long command in page faults. The pages are
// only made present (MADV_POPULATE_WRITE), never written, so the writer may
// fill them meanwhile. Where the system cannot do it, nothing happens.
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

    // The same on the calling thread, at once.
    static void populate(const void *data, std::size_t size);

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace halvex
