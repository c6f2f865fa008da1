#include "platform/inputhold.h"

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <exception>
#include <thread>

namespace {

int g_depth = 0;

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

bool HoldingInput()
{
    return g_depth > 0;
}

void RunHoldingInput(const std::function<void()> &work)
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

    ++g_depth;
    {
        DropRefuser refuser;
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        // Not a QEventLoop: ending the program (QCoreApplication::exit)
        // stops every running loop, and this wait must last until the work
        // is done whatever happens meanwhile.
        while (!done.load(std::memory_order_acquire)) {
            if (dispatcher)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
            else
                QThread::yieldCurrentThread();
        }
        QGuiApplication::restoreOverrideCursor();
    }
    --g_depth;
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
