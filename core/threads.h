#pragma once

#include <algorithm>
#include <thread>

namespace halvex {

// How many threads the machine runs at once (1 when it cannot tell). Asked
// once per process: the answer is read from the system's files each time.
inline int machineThreads()
{
    static const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    return threads;
}

} // namespace halvex
