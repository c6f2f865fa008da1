#pragma once

#include <QByteArray>
#include <QtGlobal>

struct _XDisplay;

// The top-level windows of another process, as the X server has them (a
// header without Xlib's macros, which clash with GoogleTest's names).
class XWindows
{
public:
    using Window = unsigned long;

    XWindows();
    ~XWindows();
    XWindows(const XWindows &) = delete;
    XWindows &operator=(const XWindows &) = delete;

    bool connected() const { return display_ != nullptr; }

    // The mapped top-level window of process `pid` whose WM_NAME is
    // `name`, other than `other`; 0 when there is none (yet).
    Window find(qint64 pid, const char *name, Window other = 0);

    // The class half of a window's WM_CLASS, which a desktop matches with
    // its entry's StartupWMClass; empty when it has none.
    QByteArray windowClass(Window window);

    // Gives a window the keyboard, as a window manager would on a click.
    void focus(Window window);
    bool focused(Window window);

private:
    _XDisplay *display_;
};
