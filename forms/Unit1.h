#pragma once

#include "core/mirrorlosses.h"
#include "core/transformrun.h"
#include "platform/filedialogs.h"
#include "platform/form.h"
#include "platform/menu.h"
#include "platform/progressbar.h"
#include "platform/richedit.h"

#include <QString>

#include <memory>

namespace Ui {
class TForm1;
}

// The main window: the editor, the progress bar under it, the menu, and the
// transforms and commands the menu runs.
class TForm1 : public TForm
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    TRichEdit *RichEdit1;
    TProgressBar *ProgressBar1;
    TMainMenu *MainMenu1;
    TMenuItem *File1;
    TMenuItem *Encode1;
    TMenuItem *Decide1;
    TMenuItem *N1;
    TMenuItem *Exit1;
    TMenuItem *Edit1;
    TMenuItem *Cut1;
    TMenuItem *Copy1;
    TMenuItem *Paste1;
    TMenuItem *N2;
    TMenuItem *SelectAll1;
    TMenuItem *Help1;
    TMenuItem *About1;
    TMenuItem *N3;
    TMenuItem *Clear1;
    TMenuItem *Encode21;
    TMenuItem *Save1;
    TMenuItem *N4;
    TMenuItem *Open1;
    TOpenDialog *OpenDialog1;
    TSaveDialog *SaveDialog1;

    // Method 1 encoding, Method 1 decoding and Method 2, in place.
    void Encode();
    void Decode();
    void Encode2();
    // A string of one or two characters read as a hexadecimal number; 0
    // when it is not one.
    int HexToByte(const QString &s);

    void FormResize(TObject *Sender);
    void Encode1Click(TObject *Sender);
    void Decide1Click(TObject *Sender);
    void Exit1Click(TObject *Sender);
    void Cut1Click(TObject *Sender);
    void Copy1Click(TObject *Sender);
    void Paste1Click(TObject *Sender);
    void SelectAll1Click(TObject *Sender);
    void Clear1Click(TObject *Sender);
    void About1Click(TObject *Sender);
    void Encode21Click(TObject *Sender);
    void Save1Click(TObject *Sender);
    void Open1Click(TObject *Sender);
    void FormFileDropped(TObject *Sender, const QString &FileName);

    // Loads `fileName` into the editor as Open does once its dialog has
    // chosen it: a failure shows "Error opening file!". For a file named on
    // the command line or dropped on the window.
    void OpenFile(const QString &fileName);

private:
    void createDialogs();
    void connectHandlers();
    // Runs a transform as one undo step of the editor.
    void runInPlace(const halvex::TransformMethod &method);
    // Whether every character of the editor's text has a Windows-1252 code;
    // when one has not, the user is told. Counts Method 2's losses on the
    // way when asked to.
    bool textEncodable(halvex::MirrorLosses *losses = nullptr);
    // Asks before Method 2 destroys characters it cannot give back; true
    // when there are none or the user goes on.
    bool confirmMirrorLosses(const halvex::MirrorLosses &losses);

    std::unique_ptr<Ui::TForm1> ui_;
};

// The main window, set by Application->CreateForm.
extern TForm1 *Form1;
