#pragma once

#include "platform/classes.h"

#include <QMainWindow>
#include <QSize>

// A window of the form library. Its controls and menu come from a Qt
// Designer form; the few properties such a form cannot hold are given there
// as dynamic properties and applied by Loaded():
//   "left", "top"                the designed place on the screen (a .ui
//                                keeps only the size of its top window);
//   "outerWidth", "outerHeight"  the designed outer size (see Width());
//   "fontPixelHeight"            on the form or a control: its font's height
//                                in pixels (a .ui font holds points only).
class TForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    // The outer size is that of the platform's frame around the window: the
    // client area below the menu plus 8 pixels in width and 46 in height.
    int Width() const;
    int Height() const;
    void SetOuterSize(int width, int height);

    // The area below the menu where the controls stand.
    QWidget *ClientArea() const { return centralWidget(); }

signals:
    // The window's size changed (the form's OnResize).
    void Resized(TObject *sender);

protected:
    // Applies the dynamic properties above; a form calls it right after
    // setupUi.
    void Loaded();

    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int menuHeightFor(int width) const;
};
