#pragma once

#include <QString>

#include <initializer_list>

// Message dialogs of the form library.

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// A modal box with the type's caption ("Warning", "Error", "Information",
// "Confirm", or the application's title) and icon, and the buttons in the
// order given. Returns the result of the button pressed (mrCancel, or mrOk
// for a lone OK, when it is closed otherwise).
int MessageDlg(const QString &message, TMsgDlgType type, std::initializer_list<TMsgDlgBtn> buttons,
               int helpContext = 0);
