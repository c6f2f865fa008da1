/*
 * Reads a widget's title properties straight from the X server, over a connection opened and
 * closed on each call, and decodes each property by its type.
 */
#include "tests/window/titlebar.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace guitest {

namespace {

struct DisplayCloser
{
    // Lets unique_ptr close the display on every return path.
    void operator()(Display *display) const { XCloseDisplay(display); }
};

// A text property as its type says it is encoded: UTF8_STRING, or STRING
// (Latin-1).
QString textProperty(Display *display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    // Asks for up to 4096 32-bit units (16 KiB) of any type, without deleting the property; the
    // type is checked below.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) != Success)
        return {};
    QString text;
    // Only 8-bit UTF8_STRING or STRING data becomes text; any other type or format gives an empty
    // string.
    if (data && format == 8) {
        const auto *bytes = reinterpret_cast<const char *>(data);
        if (type == XInternAtom(display, "UTF8_STRING", False))
            text = QString::fromUtf8(bytes, static_cast<qsizetype>(count));
        else if (type == XA_STRING)
            text = QString::fromLatin1(bytes, static_cast<qsizetype>(count));
    }
    if (data)
        XFree(data);
    return text;
}

} // namespace

TitleBar titleBar(const QWidget *window)
{
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    // Without a display or a widget, both names are empty.
    if (!display || !window)
        return {};
    const auto id = static_cast<Window>(window->winId());
    return {textProperty(display.get(), id, XInternAtom(display.get(), "_NET_WM_NAME", False)),
            textProperty(display.get(), id, XA_WM_NAME)};
}

} // namespace guitest
