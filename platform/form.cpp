#include "platform/form.h"

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/windowframe.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QHideEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace {

// The platform's frame around the client area below the menu.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 46;

// The one local file a drag carries; empty when it carries anything else.
QString droppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return QString();
    return urls.front().toLocalFile();
}

// A form shown as a dialog is one to assistive technology too, not the
// plain window that a QMainWindow is.
QAccessibleInterface *dialogAccessible(const QString &className, QObject *object)
{
    if (className != QLatin1String("TForm"))
        return nullptr;
    auto *form = static_cast<TForm *>(object);
    if (form->windowType() != Qt::Dialog)
        return nullptr;
    return new QAccessibleWidget(form, QAccessible::Dialog);
}

} // namespace

TForm::TForm(QWidget *parent) : QMainWindow(parent)
{
    static const bool installed = (QAccessible::installFactory(dialogAccessible), true);
    Q_UNUSED(installed);
}

TForm::~TForm()
{
    if (modalLoop_)
        modalLoop_->exit();
}

int TForm::menuHeightFor(int width) const
{
    const QWidget *menu = menuWidget();
    if (!menu || menu->isHidden())
        return 0;
    // The same height QMainWindow's layout gives the menu bar at this width.
    const int height = menu->hasHeightForWidth() ? menu->heightForWidth(width) : -1;
    return height >= 0 ? height : menu->sizeHint().height();
}

int TForm::Width() const
{
    return width() + kFrameWidth;
}

int TForm::Height() const
{
    return height() - menuHeightFor(width()) + kFrameHeight;
}

void TForm::SetOuterSize(int width, int height)
{
    const int clientWidth = std::max(0, width - kFrameWidth);
    const int clientHeight = std::max(0, height - kFrameHeight);
    resize(clientWidth, clientHeight + menuHeightFor(clientWidth));
}

void TForm::Loaded()
{
    QList<QWidget *> widgets{this};
    widgets += findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        const QVariant pixels = widget->property("fontPixelHeight");
        if (!pixels.isValid())
            continue;
        QFont font = widget->font();
        font.setPixelSize(pixels.toInt());
        widget->setFont(font);
    }
    const QVariant left = property("left");
    const QVariant top = property("top");
    if (left.isValid() && top.isValid())
        move(left.toInt(), top.toInt());
    const QVariant outerWidth = property("outerWidth");
    const QVariant outerHeight = property("outerHeight");
    if (outerWidth.isValid() && outerHeight.isValid())
        SetOuterSize(outerWidth.toInt(), outerHeight.toInt());
}

void TForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    emit Resized(this);
}

void TForm::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // A spontaneous hide (the window iconified) leaves the form visible.
    if (modalLoop_ && !isVisible())
        modalLoop_->exit();
}

void TForm::placeForFirstShowing()
{
    if (property("position").toString() != QLatin1String("poOwnerFormCenter"))
        return;
    const TForm *owner = Application ? Application->MainForm() : nullptr;
    if (!owner || owner == this)
        return;
    // Outer sizes as the window system has them: the frame a window manager
    // puts around a window, or none on a plain X server, where the menu bar
    // is the top of the outer size. The form is not mapped yet: its frame
    // is the one the window manager says it will draw, or, where it cannot
    // say, as large as the main window's. The division truncates toward
    // zero, as the designed platform's does.
    create();
    const QRect main = owner->frameGeometry();
    const QRect mainClient = owner->geometry();
    const QMargins mainFrame(mainClient.left() - main.left(), mainClient.top() - main.top(),
                             main.right() - mainClient.right(), main.bottom() - mainClient.bottom());
    const QMargins frame = FrameBeforeMapping(this).value_or(mainFrame);
    const QSize outer = size().grownBy(frame);
    const int left = std::max(0, (main.width() - outer.width()) / 2 + main.x());
    const int top = std::max(0, (main.height() - outer.height()) / 2 + main.y());
    // The window exists and its frame is not known to Qt yet: a move places
    // the client area, and the frame goes around it.
    move(left + frame.left(), top + frame.top());
}

int TForm::ShowModal()
{
    if (isVisible() || modalLoop_)
        return mrNone;
    // Once the program ends every event loop returns at once.
    if (Application && Application->Terminated())
        return mrCancel;
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    // Kept above the main window by a window manager.
    const TForm *owner = Application ? Application->MainForm() : nullptr;
    if (owner && owner != this && owner->windowHandle()) {
        create();
        windowHandle()->setTransientParent(owner->windowHandle());
    }
    if (!shownModally_) {
        placeForFirstShowing();
        shownModally_ = true;
    }

    QEventLoop loop;
    modalLoop_ = &loop;
    const QPointer<TForm> alive(this);
    const QPointer<QWidget> previouslyActive(QApplication::activeWindow());
    show();
    raise();
    activateWindow();
    if (isVisible() && modalResult_ == mrNone)
        loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return mrCancel;
    modalLoop_ = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    // The keyboard goes back where it was, as the platform's ShowModal does
    // and where no window manager would give it back.
    if (previouslyActive && previouslyActive->isVisible())
        previouslyActive->activateWindow();
    return modalResult_ != mrNone ? modalResult_ : mrCancel;
}

void TForm::Close()
{
    if (modalLoop_ && modalResult_ == mrNone)
        modalResult_ = mrCancel;
    close();
}

void TForm::SetModalResult(int result)
{
    modalResult_ = result;
    if (modalLoop_ && result != mrNone)
        modalLoop_->exit();
}

void TForm::SetAcceptFiles(bool accept)
{
    setAcceptDrops(accept);
}

void TForm::dragEnterEvent(QDragEnterEvent *event)
{
    acceptFileDrag(event);
}

void TForm::dragMoveEvent(QDragMoveEvent *event)
{
    // The whole window takes the file, wherever it is over.
    acceptFileDrag(event);
}

void TForm::dropEvent(QDropEvent *event)
{
    const QString fileName = acceptFileDrag(event);
    if (fileName.isEmpty())
        return;
    QTimer::singleShot(0, this, [this, fileName] { emit FileDropped(this, fileName); });
}

QString TForm::acceptFileDrag(QDropEvent *event)
{
    const QString fileName = droppedFile(event->mimeData());
    // The file stays where it is: a copy is all the form makes of it.
    if (fileName.isEmpty() || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return QString();
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return fileName;
}
