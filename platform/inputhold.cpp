#include "platform/inputhold.h"

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <exception>
#include <optional>
#include <thread>

namespace {

// While the user's input is held: a busy cursor, and drops refused. A drop
// changes what the work may be reading (the text, or the file being
// written); it is refused rather than held, as its source is waiting.
class InputHeld : public QObject
{
public:
    InputHeld()
    {
        QCoreApplication::instance()->installEventFilter(this);
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~InputHeld() override
    {
        QGuiApplication::restoreOverrideCursor();
        QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            static_cast<QDropEvent *>(event)->ignore();
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

} // namespace

namespace {

void runAside(const std::function<void()> &work, bool holdInput)
{
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
        if (dispatcher)
            dispatcher->wakeUp();
    });

    const QEventLoop::ProcessEventsFlags flags =
        holdInput ? QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents
                  : QEventLoop::ProcessEventsFlags(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    {
        std::optional<InputHeld> held;
        if (holdInput)
            held.emplace();
        // Not a QEventLoop: ending the program (QCoreApplication::exit)
        // stops every running loop, and this wait must last until the work
        // is done whatever happens meanwhile.
        while (!done.load(std::memory_order_acquire)) {
            if (dispatcher)
                QCoreApplication::processEvents(flags);
            else
                QThread::yieldCurrentThread();
        }
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

void RunStepsHoldingInput(const std::function<bool()> &step)
{
    if (step())
        return;
    const InputHeld held;
    do
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    while (!step());
}

void RunHoldingInput(const std::function<void()> &work)
{
    runAside(work, true);
}

void RunInBackground(const std::function<void()> &work)
{
    runAside(work, false);
}
