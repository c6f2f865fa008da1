/*
 * Finds a test process's top-level windows on the X server and reads or changes their class and
 * keyboard focus, all over the one display connection opened by the constructor. find walks the
 * root window's children and keeps the first viewable one that is not `other`, whose _NET_WM_PID
 * cardinal equals the pid and whose WM_NAME equals the name. Every method uses display_, which is
 * null when no display could be opened; connected() reports this.
 */
#include "tests/desktop/xwindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace {

// Reads a single 32-bit CARDINAL property, or -1 when it is absent, of another type or holds a
// different count; Xlib hands 32-bit items back as longs.
long cardinal(Display *display, Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
            == Success
        && data && items == 1 && format == 32)
        value = long(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return value;
}

} // namespace

XWindows::XWindows() : display_(XOpenDisplay(nullptr)) {}

XWindows::~XWindows()
{
    if (display_)
        XCloseDisplay(display_);
}

XWindows::Window XWindows::find(qint64 pid, const char *name, Window other)
{
    // Qt marks its top-level windows with the process id; with no window
    // manager they are the root window's children.
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    ::Window root = 0, parent = 0;
    ::Window *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // A missing _NET_WM_PID gives -1, which matches no real pid, so such windows are skipped.
        if (children[i] == other || cardinal(display_, children[i], pidAtom) != pid)
            continue;
        char *title = nullptr;
        if (XFetchName(display_, children[i], &title) && title) {
            if (std::strcmp(title, name) == 0)
                found = children[i];
            XFree(title);
        }
    }
    if (children)
        XFree(children);
    return found;
}

QByteArray XWindows::windowClass(Window window)
{
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(display_, window, &hint))
        return QByteArray();
    const QByteArray windowClass(hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return windowClass;
}

void XWindows::focus(Window window)
{
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    // Waits until the server has handled the request, so a later focused() sees the new focus.
    XSync(display_, False);
}

bool XWindows::focused(Window window)
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window;
}
