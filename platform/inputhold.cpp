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

// A drop changes what the work may be reading (the text, or the file being
// written); it is refused rather than held, as its source is waiting.
class DropRefuser : public QObject
{
public:
    DropRefuser() { QCoreApplication::instance()->installEventFilter(this); }
    ~DropRefuser() override { QCoreApplication::instance()->removeEventFilter(this); }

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
        std::optional<DropRefuser> refuser;
        if (holdInput) {
            refuser.emplace();
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        }
        // Not a QEventLoop: ending the program (QCoreApplication::exit)
        // stops every running loop, and this wait must last until the work
        // is done whatever happens meanwhile.
        while (!done.load(std::memory_order_acquire)) {
            if (dispatcher)
                QCoreApplication::processEvents(flags);
            else
                QThread::yieldCurrentThread();
        }
        if (holdInput)
            QGuiApplication::restoreOverrideCursor();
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
    DropRefuser refuser;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    try {
        do
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        while (!step());
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    QGuiApplication::restoreOverrideCursor();
}

void RunHoldingInput(const std::function<void()> &work)
{
    runAside(work, true);
}

void RunInBackground(const std::function<void()> &work)
{
    runAside(work, false);
}
