#include "platform/form.h"

#include "platform/application.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QResizeEvent>

#include <algorithm>

namespace {

// The platform's frame around the client area below the menu.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 46;

} // namespace

TForm::TForm(QWidget *parent) : QMainWindow(parent) {}

TForm::~TForm() = default;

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
