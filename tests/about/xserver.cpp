#include "tests/about/xserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

XServer::XServer() : display_(XOpenDisplay(nullptr)) {}

XServer::~XServer()
{
    if (display_)
        XCloseDisplay(display_);
}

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

void XServer::move(const QWidget *window, QPoint to)
{
    if (!display_)
        return;
    XMoveWindow(display_, static_cast<Window>(window->winId()), to.x(), to.y());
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
