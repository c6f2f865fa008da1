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
        auto next = std::chrono::steady_clock::now();
        bool down = false;
        while (running_) {
            down = !down;
            XTestFakeKeyEvent(display, shift, down ? True : False, CurrentTime);
            XFlush(display);
            next += std::chrono::microseconds(interval_);
            std::this_thread::sleep_until(next);
        }
        if (down) {
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
            XFlush(display);
        }
    });
}

void KeyFeeder::stop()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}
