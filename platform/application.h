#pragma once


#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <new>

#include "platform/form.h"

// Flags and results of TApplication::MessageBox, with the values of the
// platform the windows were designed for.
enum : unsigned {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_YESNOCANCEL = 0x03,
    MB_YESNO = 0x04,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The application object: owns the windows, runs the message loop and lets a
// long command keep the windows alive through ProcessMessages.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    // True when Qt has a display to open: DISPLAY or WAYLAND_DISPLAY is set,
    // or the platform is chosen by QT_QPA_PLATFORM or "-platform". Qt aborts
    // when it has none, so the program asks first.
    static bool DisplayAvailable(int argc, char **argv);

    // Fonts the windows ask for and the program's icon (the resource
    // ":/MAINICON" when the program carries one).
    void Initialize();

    // Installs the translations of the program's texts and Qt's own for the
    // user's languages (LANGUAGE, then LC_ALL, LC_MESSAGES or LANG, as the
    // C library reads them): the first of them the program speaks, and Qt's
    // in the same one. Under C and POSIX every text stays the program's
    // English.
    void LoadTranslations();

    // The application's title: the caption of its message boxes. It is not
    // Qt's application display name, which Qt's xcb plugin appends to the
    // title bar of every other window ("About... — Halvex").
    QString Title() const { return title_; }
    void SetTitle(const QString &title) { title_ = title; }

    // The full path of the running program file.
    QString ExeName() const;

    // Creates a form of class F and stores it in `reference` before its
    // constructor runs, so that handlers run during its construction reach it
    // through the global. The first form created while there is no main
    // window becomes the main window.
    template <class F>
    void CreateForm(F *&reference);

    TForm *MainForm() const { return mainForm_; }

    // Shows the main window and runs the message loop until Terminate or
    // until the main window is closed.
    void Run();

    // Handles what is pending. A command that calls this after every small
    // step would spend its time in the event loop, so the real pump runs at
    // most once per frame; the calls between return at once.
    void ProcessMessages();

    // Ends the message loop. Called inside a command (even during a long
    // run), the command completes and the loop ends when control returns
    // to it.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // A modal message box; `flags` combine one MB_ button set, one MB_ICON
    // and MB_DEFBUTTON2. Returns the ID of the button pressed.
    int MessageBox(const QString &text, const QString &caption, unsigned flags);

    // The default handler of an exception that escapes a form's handler
    // (see CallHandler): its message in a box, and the program goes on.
    void ShowException(const QString &message);

signals:
    // Emitted just before a real pump, so that work gathered between two
    // pumps is in place before any event is handled.
    void aboutToProcessMessages();

private:
    void adoptForm(TForm *form);
    void loadTranslations(const QLocale &locale);

    QElapsedTimer sincePump_;
    unsigned callsSinceClockCheck_ = 0;
    bool terminated_ = false;
    QString title_;
    QPointer<TForm> mainForm_;
    QList<QPointer<TForm>> forms_;
};

// The one application object, set while it exists.
extern TApplication *Application;

template <class F>
void TApplication::CreateForm(F *&reference)
{
    void *storage = ::operator new(sizeof(F));
    reference = static_cast<F *>(storage);
    try {
        new (storage) F();
    } catch (...) {
        reference = nullptr;
        ::operator delete(storage);
        throw;
    }
    adoptForm(reference);
}
