/*
 * Asks the X11 window manager how wide a frame it will put around a window before that window is
 * first shown. It sends a _NET_REQUEST_FRAME_EXTENTS message to the root window, then polls the
 * window's _NET_FRAME_EXTENTS property until four values appear or kAnswerMilliseconds pass. Atoms
 * are looked up without being created, and _NET_SUPPORTED is checked first, so a manager that
 * lacks the request ends the call at once instead of after the timeout.
 */
#include "platform/windowframe.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A window manager answers within a few milliseconds.
constexpr qint64 kAnswerMilliseconds = 250;

// xcb gives back replies allocated with malloc, so Reply owns them and releases them with free.
struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // only_if_exists is 1, so a name the server has never interned gives XCB_ATOM_NONE rather than
    // a new atom, and so does a failed request.
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Whether the running window manager lists `wanted` in _NET_SUPPORTED.
bool supported(xcb_connection_t *c, xcb_window_t root, xcb_atom_t wanted)
{
    const xcb_atom_t list = atom(c, "_NET_SUPPORTED");
    if (list == XCB_ATOM_NONE || wanted == XCB_ATOM_NONE)
        return false;
    // Reads at most 4096 32-bit items; the value length xcb reports is in bytes, hence the
    // division by 4.
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == wanted)
            return true;
    }
    return false;
}

} // namespace

std::optional<QMargins> FrameBeforeMapping(QWidget *window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE || !supported(c, root, request))
        return std::nullopt;

    // The data words stay zero; EWMH has such requests sent to the root with the substructure
    // masks, where the window manager listens for them.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);

    // The answer is the property on the window; its change notice goes to
    // Qt's own event reader, so the property is read until it is there.
    QElapsedTimer clock;
    clock.start();
    do {
        const Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16) {
            const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
            // _NET_FRAME_EXTENTS lists left, right, top, bottom, but QMargins takes left, top,
            // right, bottom, hence the order 0, 2, 1, 3.
            return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
        }
        QThread::msleep(2);
    } while (clock.elapsed() < kAnswerMilliseconds);
    return std::nullopt;
}
