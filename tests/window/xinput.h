#pragma once

#include <QPoint>
#include <QPointF>
#include <QWidget>

#include <initializer_list>

struct _XDisplay;

// The X server's key repeat: whether a held key repeats, after how long and
// how often.
struct KeyRepeat
{
    bool on = false;
    unsigned delayMs = 0;
    unsigned intervalMs = 0;
};

// Real input on the X server the application runs on, through XTest, as a
// person at the keyboard and mouse would give it; and the two requests a
// window manager would make (close, resize). The events reach the
// application only when it next reads the X connection.
class XInput
{
public:
    XInput();
    ~XInput();
    XInput(const XInput &) = delete;
    XInput &operator=(const XInput &) = delete;

    bool connected() const { return display_ != nullptr; }

    // Presses and releases the key of the X keysym named `key` ("F5", "z",
    // "Return") while holding the modifier keys named ("Control_L", ...).
    void key(const char *key, std::initializer_list<const char *> modifiers = {});
    // Holds a key down until released; the X server repeats it meanwhile,
    // as it does for a key held on a real keyboard.
    void keyDown(const char *key);
    void keyUp(const char *key);
    // The X key code of the keysym named `key`, 0 when it has none.
    unsigned keyCode(const char *key) const;
    // The server's key repeat, for every client (XKB's repeat rate and the
    // core keyboard's global auto-repeat).
    KeyRepeat keyRepeat() const;
    void setKeyRepeat(const KeyRepeat &repeat);
    // Moves the pointer to a point of the screen and clicks the left button.
    void click(QPoint global);
    void clickAt(const QWidget *widget, QPoint local);
    void clickCentre(const QWidget *widget);
    // Clicks a point of a widget given in its logical coordinates, at the
    // screen's pixel under it when Qt scales the screen (QT_SCALE_FACTOR).
    void clickAtF(const QWidget *widget, QPointF local);

    // Gives a top-level window the keyboard focus, as a window manager
    // would when it is clicked.
    void focusWindow(const QWidget *window);
    // Sends the WM_DELETE_WINDOW message a window manager sends when the
    // user closes a window.
    void closeWindow(const QWidget *window);
    // Resizes a top-level window as a window manager would.
    void resizeWindow(const QWidget *window, int width, int height);

private:
    void keyEvent(const char *key, bool press);
    _XDisplay *display_;
};
