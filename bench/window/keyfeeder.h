#pragma once

#include <atomic>
#include <thread>

// Presses and releases Shift through XTest, from a thread of its own with its
// own X connection, every `intervalMicroseconds`: input that reaches the
// application however busy its thread is, like a person typing during a run.
// Or moves the pointer to and fro over a window at the same pace, like a hand
// resting on the mouse.
class KeyFeeder
{
public:
    explicit KeyFeeder(int intervalMicroseconds);
    ~KeyFeeder();
    KeyFeeder(const KeyFeeder &) = delete;
    KeyFeeder &operator=(const KeyFeeder &) = delete;

    bool connected() const;
    // Gives a top-level window the keyboard focus, as a window manager would.
    void focus(unsigned long window);
    void start();
    // Pointer motion over the middle of `window` instead of keys.
    void startMotion(unsigned long window);
    void stop();

    // Call before any other X or Qt use in the process.
    static void prepareThreads();

private:
    void *display_;
    int interval_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};
