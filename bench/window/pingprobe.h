#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Sends _NET_WM_PING to a window every `intervalMicroseconds`, from a thread
// of its own with its own X connection, as a window manager does, and notes
// when each answer comes back to the root window. Qt answers from the GUI
// thread, so the longest time between two answers is the longest time that
// thread handled no event, seen from outside.
class PingProbe
{
public:
    explicit PingProbe(int intervalMicroseconds);
    ~PingProbe();
    PingProbe(const PingProbe &) = delete;
    PingProbe &operator=(const PingProbe &) = delete;

    bool connected() const;
    void start(unsigned long window);
    void stop();
    // When the answers came, in steady-clock nanoseconds.
    std::vector<std::int64_t> answers() const;
    void clear();

private:
    void *display_;
    int interval_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::int64_t> answers_;
};
