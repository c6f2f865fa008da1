/*
 * Helpers for tests that drive a real X display. waitUntil pumps the Qt event loop until a
 * condition holds or a timeout passes. showAndFocus and message-box answers run inside the loop it
 * pumps. MessageBoxWatcher polls on a timer for the active modal message box, records what it
 * shows and hands it once to a callback. BarRecorder logs each progress value, and
 * XKeyPressCounter sees raw X key presses through a native event filter.
 */
#include "tests/window/guitest.h"

#include "platform/progressbar.h"
#include "tests/window/xinput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>

namespace guitest {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so one that already holds returns true at once,
    // even with a timeout of 0.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Handles up to 20 ms of events per turn; the 1 ms sleep keeps the loop from spinning when
        // nothing is pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

bool showAndFocus(QWidget *window, XInput &x)
{
    window->show();
    window->raise();
    // Activation is asked for only once the window is exposed; false after the default 10 s if it
    // never is.
    if (!waitUntil([window] { return window->windowHandle() && window->windowHandle()->isExposed(); }))
        return false;
    // Qt's own activation request can lose against an earlier focus change
    // (X ignores a request older than the last one); a window manager's
    // does not.
    x.focusWindow(window);
    window->activateWindow();
    return waitUntil([window] { return QGuiApplication::focusWindow() == window->windowHandle(); });
}

MessageBoxWatcher::MessageBoxWatcher(std::function<void(QMessageBox *)> answer) : answer_(std::move(answer))
{
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &MessageBoxWatcher::poll);
    timer_.start();
}

void MessageBoxWatcher::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // A box already answered, no modal widget, a modal widget that is no message box, or a box not
    // yet visible are all skipped until a later tick.
    if (seen_ || !box || !box->isVisible())
        return;
    // Set, and the timer stopped, before answer_ runs: answer_ pumps events through showAndFocus,
    // which can fire poll again re-entrantly, and seen_ keeps that nested call from answering
    // twice.
    seen_ = true;
    timer_.stop();
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    for (QAbstractButton *button : box->buttons())
        buttons << button->text();
    answer_(box);
}

BarRecorder::BarRecorder(TProgressBar *bar)
{
    connect(bar, &QProgressBar::valueChanged, this, [this](int value) {
        // A run ends when the value drops to 0 from something else: 0, 40, 100, 0 counts one run,
        // while a first value of 0 counts none.
        if (value == 0 && !values.empty() && values.back() != 0)
            ++runsEnded;
        values.push_back(value);
    });
}

XKeyPressCounter::XKeyPressCounter(unsigned keyCode) : keyCode_(keyCode)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XKeyPressCounter::~XKeyPressCounter()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool XKeyPressCounter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr * /*result*/)
{
    // Only XCB events are looked at; returning false lets Qt go on handling every event, so
    // counting changes nothing the application sees.
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event another client sent.
    if ((event->response_type & 0x7F) == XCB_KEY_PRESS &&
        static_cast<const xcb_key_press_event_t *>(message)->detail == keyCode_)
        ++presses_;
    return false;
}

} // namespace guitest
