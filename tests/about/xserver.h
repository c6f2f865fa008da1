#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <utility>

struct _XDisplay;

// What the X server knows of a top-level window, asked on a connection of
// our own: where it stands on the screen and the size limits a window
// manager is given; and moving it as a window manager does when the user
// drags it.
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool connected() const { return display_ != nullptr; }

    QPoint position(const QWidget *window) const;
    // The window's outer rectangle on the screen: its frame as the window
    // manager reports it (_NET_FRAME_EXTENTS), the window itself without one.
    QRect frame(const QWidget *window) const;
    // Whether a window manager that follows the desktop conventions runs.
    bool windowManagerRunning() const;
    void move(const QWidget *window, QPoint to);
    // The minimum and maximum size of the window's WM_NORMAL_HINTS; an
    // invalid size for a limit that is not set.
    std::pair<QSize, QSize> sizeLimits(const QWidget *window) const;

private:
    _XDisplay *display_;
};
