/*
 * Asks the X server, over an Xlib connection of its own opened from the DISPLAY environment, where
 * a top-level window stands, how big its frame is and which size hints it carries, and moves it.
 * Every method first checks that connection and answers with an empty point, rectangle or pair,
 * false, or nothing when it could not be opened. frame builds on position, and move syncs so that
 * later queries see the new place.
 */
#include "tests/about/xserver.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

XServer::XServer() : display_(XOpenDisplay(nullptr)) {}

XServer::~XServer()
{
    if (display_)
        XCloseDisplay(display_);
}

// Translating the window's own origin into root coordinates gives the top-left corner of its
// client area, without any frame.
QPoint XServer::position(const QWidget *window) const
{
    if (!display_)
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, static_cast<Window>(window->winId()), DefaultRootWindow(display_), 0, 0, &x, &y,
                          &child);
    return {x, y};
}

QRect XServer::frame(const QWidget *window) const
{
    if (!display_)
        return {};
    const auto id = static_cast<Window>(window->winId());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, id, &attributes))
        return {};
    QRect rect(position(window), QSize(attributes.width, attributes.height));
    const Atom extents = XInternAtom(display_, "_NET_FRAME_EXTENTS", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    // With only_if_exists set, the atom is None when no client ever created it, and the bare
    // window rectangle is kept.
    if (extents != None
        && XGetWindowProperty(display_, id, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data)
               == Success
        && data && format == 32 && count == 4) {
        const auto *values = reinterpret_cast<const long *>(data);
        // The extents come as left, right, top, bottom: with 4, 4, 24, 4, a 300x150 window at
        // (100, 200) becomes 308x178 at (96, 176).
        rect.adjust(-int(values[0]), -int(values[2]), int(values[1]), int(values[3]));
    }
    if (data)
        XFree(data);
    return rect;
}

bool XServer::windowManagerRunning() const
{
    if (!display_)
        return false;
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data)
                           == Success
                       && data && count == 1;
    if (data)
        XFree(data);
    return found;
}

void XServer::move(const QWidget *window, QPoint to)
{
    if (!display_)
        return;
    XMoveWindow(display_, static_cast<Window>(window->winId()), to.x(), to.y());
    // XSync waits until the server has handled the move, so a following position or frame query
    // does not read the old place.
    XSync(display_, False);
}

std::pair<QSize, QSize> XServer::sizeLimits(const QWidget *window) const
{
    XSizeHints hints{};
    long supplied = 0;
    if (!display_ || !XGetWMNormalHints(display_, static_cast<Window>(window->winId()), &hints, &supplied))
        return {};
    const QSize minimum = (hints.flags & PMinSize) ? QSize(hints.min_width, hints.min_height) : QSize();
    const QSize maximum = (hints.flags & PMaxSize) ? QSize(hints.max_width, hints.max_height) : QSize();
    return {minimum, maximum};
}
