#pragma once

#include "platform/classes.h"

#include <QMainWindow>
#include <QSize>

class QDropEvent;
class QEventLoop;

// A window of the form library. Its controls and menu come from a Qt
// Designer form; the few properties such a form cannot hold are given there
// as dynamic properties and applied by Loaded():
//   "left", "top"                the designed place on the screen (a .ui
//                                keeps only the size of its top window);
//   "outerWidth", "outerHeight"  the designed outer size (see Width());
//   "fontPixelHeight"            on the form or a control: its font's height
//                                in pixels (a .ui font holds points only);
//   "position"                   "poOwnerFormCenter": the first ShowModal
//                                centres the form over the main window.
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

    // Shows the form application-modal and handles events until it is
    // hidden again (Close, the title bar's close box, a ModalResult set);
    // returns the ModalResult, mrCancel when there was none. The form is
    // hidden, not destroyed, so a later showing finds it where it was left.
    // A form already on the screen is not shown again: mrNone.
    int ShowModal();
    // Hides the form (a modal one with mrCancel unless it has a result);
    // closing the main window ends the program.
    void Close();
    int ModalResult() const { return modalResult_; }
    // A result other than mrNone set while the form is modal ends ShowModal.
    void SetModalResult(int result);

    // Lets the form take one file dropped on it from a file manager; a drag
    // of several files, of remote addresses or of text alone is refused.
    void SetAcceptFiles(bool accept);

signals:
    // The window's size changed (the form's OnResize).
    void Resized(TObject *sender);
    // A file was dropped on the form. Emitted after the drop has returned to
    // the program it came from, which a long load or a message box would
    // otherwise keep waiting.
    void FileDropped(TObject *sender, const QString &fileName);

protected:
    // Applies the dynamic properties above; a form calls it right after
    // setupUi.
    void Loaded();

    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int menuHeightFor(int width) const;
    // Accepts a drag or drop of one local file as a copy and returns the
    // file's name; ignores anything else and returns an empty name.
    QString acceptFileDrag(QDropEvent *event);
    // The place of the first showing, as the "position" property asks.
    void placeForFirstShowing();

    int modalResult_ = 0;
    QEventLoop *modalLoop_ = nullptr;
    bool shownModally_ = false;
};
