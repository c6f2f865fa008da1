/*
 * Measures how often a window answers _NET_WM_PING. A worker thread on the probe's own X
 * connection sends pings at a fixed pace, picks up the replies that come back to the root window,
 * and stamps each reply with steady-clock time. start launches the thread; stop clears running_
 * and joins it. The destructor stops the thread before closing the display the thread uses.
 * answers and clear take the mutex because the thread appends while callers read.
 */
#include "bench/window/pingprobe.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>

#include <sys/select.h>

namespace {

// Nanoseconds on the steady clock, the one scale used both for the send schedule and for the
// stored answer times.
std::int64_t now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// display_ is null when no X server could be opened; connected reports that, and start then does
// nothing.
PingProbe::PingProbe(int intervalMicroseconds) : display_(XOpenDisplay(nullptr)), interval_(intervalMicroseconds) {}

PingProbe::~PingProbe()
{
    // The thread must be joined before the connection it uses is closed.
    stop();
    if (display_)
        XCloseDisplay(static_cast<Display *>(display_));
}

bool PingProbe::connected() const
{
    return display_ != nullptr;
}

std::vector<std::int64_t> PingProbe::answers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
}

void PingProbe::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
}

void PingProbe::start(unsigned long window)
{
    // A probe with no display, or a second start while the thread runs, is ignored.
    if (!display_ || running_)
        return;
    running_ = true;
    thread_ = std::thread([this, window] {
        auto *display = static_cast<Display *>(display_);
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
        const Window root = DefaultRootWindow(display);
        // Replies are sent to the root window, so its substructure events are selected on this
        // connection to receive them.
        XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
        // The sync makes the selection take effect before the first ping goes out, so no early
        // reply is missed.
        XSync(display, False);
        const int fd = ConnectionNumber(display);
        // sent counts pings sent; answered is one past the highest ping number seen back; their
        // difference is the number outstanding.
        unsigned long sent = 0;
        unsigned long answered = 0;
        std::int64_t nextSend = now();
        while (running_) {
            std::int64_t t = now();
            if (t >= nextSend) {
                // No more than a window manager would leave unanswered.
                if (sent - answered < 64) {
                    XEvent event;
                    std::memset(&event, 0, sizeof event);
                    event.xclient.type = ClientMessage;
                    event.xclient.window = window;
                    event.xclient.message_type = protocols;
                    event.xclient.format = 32;
                    event.xclient.data.l[0] = long(ping);
                    // The ping's number, kept to 32 bits; the reply echoes it in the same field.
                    event.xclient.data.l[1] = long(sent & 0xffffffff);
                    event.xclient.data.l[2] = long(window);
                    ++sent;
                    XSendEvent(display, window, False, NoEventMask, &event);
                    XFlush(display);
                }
                // Advance by one interval, but if the loop fell further behind, restart from now
                // rather than send a burst. Example: interval 1000 µs, nextSend 5 ms, t 9 ms: 6 ms
                // is still below 9 ms, so nextSend becomes 10 ms.
                nextSend += std::int64_t(interval_) * 1000;
                if (nextSend < t)
                    nextSend = t + std::int64_t(interval_) * 1000;
            }
            // Drains every queued event without blocking; only ping replies naming this window
            // count.
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == ping &&
                    Window(event.xclient.data.l[2]) == window) {
                    const std::int64_t at = now();
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        answers_.push_back(at);
                    }
                    // Replies may arrive out of order, so answered only ever grows.
                    const unsigned long number = (unsigned long)(event.xclient.data.l[1]) & 0xffffffff;
                    if (number + 1 > answered)
                        answered = number + 1;
                }
            }
            t = now();
            // Sleeps on the connection's socket until the next send is due, waking early when
            // events arrive; the wait is at most about one interval, so a stop is seen soon.
            if (nextSend > t) {
                fd_set read;
                FD_ZERO(&read);
                FD_SET(fd, &read);
                const std::int64_t wait = nextSend - t;
                // Nanoseconds to a timeval: 2,500,000 ns gives 0 s and 2500 µs.
                timeval tv{long(wait / 1000000000), long(wait % 1000000000 / 1000)};
                select(fd + 1, &read, nullptr, nullptr, &tv);
            }
        }
    });
}

void PingProbe::stop()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}
