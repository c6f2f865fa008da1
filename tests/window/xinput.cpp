/*
 * Drives an X server through the XTest extension to fake key presses, pointer clicks and
 * window-manager requests for tests, and reads or sets keyboard auto-repeat. The constructor opens
 * the default display and the destructor closes it; public actions return quietly when that open
 * failed. Key names pass through keyEvent, which maps a keysym name to a keycode, and actions end
 * with XSync so the server has handled their events before the test goes on.
 */
#include "tests/window/xinput.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <iterator>

XInput::XInput() : display_(XOpenDisplay(nullptr))
{
    // On failure display_ stays null; the object remains usable and later calls do nothing.
    if (!display_)
        std::fprintf(stderr, "XInput: cannot open the X display\n");
}

XInput::~XInput()
{
    if (display_)
        XCloseDisplay(display_);
}

void XInput::keyEvent(const char *key, bool press)
{
    const KeySym sym = XStringToKeysym(key);
    // An unknown name and a keysym missing from the current keymap both give keycode 0, which is
    // reported and skipped.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (code == 0) {
        std::fprintf(stderr, "XInput: no key for \"%s\"\n", key);
        return;
    }
    XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
}

unsigned XInput::keyCode(const char *key) const
{
    const KeySym sym = XStringToKeysym(key);
    // Returns 0 when there is no display or the name is unknown, matching what XKeysymToKeycode
    // gives for an unmapped keysym.
    return display_ && sym != NoSymbol ? XKeysymToKeycode(display_, sym) : 0;
}

KeyRepeat XInput::keyRepeat() const
{
    KeyRepeat repeat;
    if (!display_)
        return repeat;
    XKeyboardState state{};
    XGetKeyboardControl(display_, &state);
    repeat.on = state.global_auto_repeat == AutoRepeatModeOn;
    XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &repeat.delayMs, &repeat.intervalMs);
    return repeat;
}

void XInput::setKeyRepeat(const KeyRepeat &repeat)
{
    if (!display_)
        return;
    // Takes the same fields keyRepeat fills, so a value read earlier can be passed back to restore
    // the switch, delay and interval.
    if (repeat.on)
        XAutoRepeatOn(display_);
    else
        XAutoRepeatOff(display_);
    XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, repeat.delayMs, repeat.intervalMs);
    XSync(display_, False);
}

void XInput::keyDown(const char *key)
{
    if (!display_)
        return;
    keyEvent(key, true);
    XSync(display_, False);
}

void XInput::keyUp(const char *key)
{
    if (!display_)
        return;
    keyEvent(key, false);
    XSync(display_, False);
}

void XInput::key(const char *key, std::initializer_list<const char *> modifiers)
{
    if (!display_)
        return;
    for (const char *modifier : modifiers)
        keyEvent(modifier, true);
    keyEvent(key, true);
    keyEvent(key, false);
    // Modifiers are released in reverse press order: for {"Control_L", "Shift_L"} the sequence is
    // Control down, Shift down, key down, key up, Shift up, Control up.
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
        keyEvent(*it, false);
    XSync(display_, False);
}

void XInput::click(QPoint global)
{
    if (!display_)
        return;
    // Screen -1 moves the pointer on the current screen; button 1 is then pressed and released
    // there.
    XTestFakeMotionEvent(display_, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
}

void XInput::clickAt(const QWidget *widget, QPoint local)
{
    click(widget->mapToGlobal(local));
}

void XInput::clickAtF(const QWidget *widget, QPointF local)
{
    // The screen at the origin, as on the test's X server: its pixels are
    // the logical coordinates times the ratio.
    const QPointF global = widget->mapToGlobal(local);
    const qreal ratio = widget->devicePixelRatioF();
    // For example, global (10.5, 20.75) with ratio 2 becomes pixel (21, 41), since the int
    // conversion truncates 41.5.
    click(QPoint(int(global.x() * ratio), int(global.y() * ratio)));
}

void XInput::clickCentre(const QWidget *widget)
{
    clickAt(widget, widget->rect().center());
}

void XInput::focusWindow(const QWidget *window)
{
    if (!display_)
        return;
    XSetInputFocus(display_, static_cast<Window>(window->winId()), RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

void XInput::closeWindow(const QWidget *window)
{
    if (!display_)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window->winId());
    // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW asks the window to close; format 32 makes
    // data.l hold the atom and timestamp.
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, event.xclient.window, False, NoEventMask, &event);
    XSync(display_, False);
}

void XInput::resizeWindow(const QWidget *window, int width, int height)
{
    if (!display_)
        return;
    XResizeWindow(display_, static_cast<Window>(window->winId()), static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XSync(display_, False);
}
