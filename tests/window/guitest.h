#pragma once

#include <QAbstractNativeEventFilter>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class TProgressBar;
class XInput;

namespace guitest {

// Handles events until `done` holds or `timeoutMs` passes; true when it
// holds.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000);

// Shows, raises and focuses a top-level window and waits until it is exposed
// and has the input focus: with no window manager nobody else does it.
bool showAndFocus(QWidget *window, XInput &x);

// Watches for a modal message box and calls `answer` once with the first
// that is shown; `answer` runs inside the box's own event loop, where it
// should press a button with real input.
class MessageBoxWatcher : public QObject
{
public:
    explicit MessageBoxWatcher(std::function<void(QMessageBox *)> answer);

    bool seen() const { return seen_; }
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;

private:
    void poll();
    std::function<void(QMessageBox *)> answer_;
    QTimer timer_;
    bool seen_ = false;
};

// Counts the presses of one X key code that reach the application from the
// X server while it lives, a held key's repeats included (each comes as a
// press of its own), before Qt makes key events of them.
class XKeyPressCounter : public QAbstractNativeEventFilter
{
public:
    explicit XKeyPressCounter(unsigned keyCode);
    ~XKeyPressCounter() override;
    XKeyPressCounter(const XKeyPressCounter &) = delete;
    XKeyPressCounter &operator=(const XKeyPressCounter &) = delete;

    int presses() const { return presses_; }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    unsigned keyCode_;
    int presses_ = 0;
};

// What the progress bar showed: every value it changed to, and how many runs
// ended (the bar back at 0 after it showed something).
class BarRecorder : public QObject
{
public:
    explicit BarRecorder(TProgressBar *bar);
    std::vector<int> values;
    int runsEnded = 0;
};

} // namespace guitest
