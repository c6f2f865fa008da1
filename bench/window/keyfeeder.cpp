/*
 * Sends fake X input from a thread of its own over a separate X connection, at a fixed interval:
 * either Shift pressed and released in turn, or the pointer moved round a small circle centred on
 * a window. Only one stream runs at a time, since start and startMotion do nothing while one is
 * running or when no display opened. stop ends the stream and joins the thread; the destructor
 * calls it before closing the connection.
 */
#include "bench/window/keyfeeder.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>

KeyFeeder::KeyFeeder(int intervalMicroseconds) : display_(XOpenDisplay(nullptr)), interval_(intervalMicroseconds) {}

KeyFeeder::~KeyFeeder()
{
    stop();
    if (display_)
        XCloseDisplay(static_cast<Display *>(display_));
}

void KeyFeeder::prepareThreads()
{
    // XInitThreads must come before any other Xlib call in the process, so the feeder thread can
    // share its connection with focus calls.
    XInitThreads();
}

bool KeyFeeder::connected() const
{
    return display_ != nullptr;
}

void KeyFeeder::focus(unsigned long window)
{
    if (!display_)
        return;
    XSetInputFocus(static_cast<Display *>(display_), window, RevertToPointerRoot, CurrentTime);
    // Waits until the server has applied the focus, so the next key events go to that window.
    XSync(static_cast<Display *>(display_), False);
}

void KeyFeeder::start()
{
    if (!display_ || running_)
        return;
    running_ = true;
    thread_ = std::thread([this] {
        auto *display = static_cast<Display *>(display_);
        const KeyCode shift = XKeysymToKeycode(display, XStringToKeysym("Shift_L"));
        // Sleeping until a deadline advanced by the interval keeps the period steady: with 2000
        // µs, events go out near 2, 4 and 6 ms, however long each send took.
        auto next = std::chrono::steady_clock::now();
        bool down = false;
        while (running_) {
            down = !down;
            XTestFakeKeyEvent(display, shift, down ? True : False, CurrentTime);
            XFlush(display);
            next += std::chrono::microseconds(interval_);
            std::this_thread::sleep_until(next);
        }
        // A stop right after a press would leave Shift held down.
        if (down) {
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
            XFlush(display);
        }
    });
}

void KeyFeeder::startMotion(unsigned long window)
{
    if (!display_ || running_)
        return;
    auto *display = static_cast<Display *>(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return;
    int x = 0, y = 0;
    Window child = 0;
    // The motion events take root coordinates, so the window's centre is converted once here.
    XTranslateCoordinates(display, window, attributes.root, attributes.width / 2, attributes.height / 2, &x, &y,
                          &child);
    running_ = true;
    thread_ = std::thread([this, display, x, y] {
        auto next = std::chrono::steady_clock::now();
        for (int step = 0; running_; ++step) {
            // A small circle of 24 points, so that every event moves.
            static const int dx[] = {0, 5, 10, 14, 17, 19, 20, 19, 17, 14, 10, 5, 0, -5, -10, -14, -17, -19, -20, -19,
                                     -17, -14, -10, -5};
            const int i = step % 24;
            // The same table shifted a quarter turn gives y: step 0 moves to (x, y+20) and step 6
            // to (x+20, y).
            XTestFakeMotionEvent(display, -1, x + dx[i], y + dx[(i + 6) % 24], CurrentTime);
            XFlush(display);
            next += std::chrono::microseconds(interval_);
            std::this_thread::sleep_until(next);
        }
    });
}

void KeyFeeder::stop()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}
