/*
 * Builds a modal Qt message box from a dialog type and a list of buttons, then maps the button the
 * user pressed back to a modal result. The box is parented to the active window, or to the main
 * form when no window is active. Its caption and icon follow the type. The buttons are Qt's
 * standard ones, added in the order given.
 */
#include "platform/dialogs.h"

#include "platform/application.h"
#include "platform/form.h"

#include <QMessageBox>
#include <QPushButton>

#include <vector>

int MessageDlg(const QString &message, TMsgDlgType type, std::initializer_list<TMsgDlgBtn> buttons,
               int /*helpContext*/)
{
    // Without an active window, for example before any window has focus, the main form stands in
    // as parent. With neither, the box has no parent.
    QWidget *parent = QApplication::activeWindow();
    if (!parent && Application)
        parent = Application->MainForm();
    QMessageBox box(parent);
    box.setText(message);
    switch (type) {
    case mtWarning:
        box.setWindowTitle(QCoreApplication::translate("MessageDlg", "Warning"));
        box.setIcon(QMessageBox::Warning);
        break;
    case mtError:
        box.setWindowTitle(QCoreApplication::translate("MessageDlg", "Error"));
        box.setIcon(QMessageBox::Critical);
        break;
    case mtInformation:
        box.setWindowTitle(QCoreApplication::translate("MessageDlg", "Information"));
        box.setIcon(QMessageBox::Information);
        break;
    case mtConfirmation:
        box.setWindowTitle(QCoreApplication::translate("MessageDlg", "Confirm"));
        box.setIcon(QMessageBox::Question);
        break;
    case mtCustom:
        // A custom box gets no icon. Its caption is the application's title, or empty when there
        // is no application object.
        box.setWindowTitle(Application ? Application->Title() : QString());
        break;
    }

    // Qt's own buttons, which speak the user's language with Qt's
    // translations.
    struct Choice { QPushButton *button; int result; };
    std::vector<Choice> choices;
    for (TMsgDlgBtn button : buttons) {
        switch (button) {
        case mbYes: choices.push_back({box.addButton(QMessageBox::Yes), mrYes}); break;
        case mbNo: choices.push_back({box.addButton(QMessageBox::No), mrNo}); break;
        case mbOK: choices.push_back({box.addButton(QMessageBox::Ok), mrOk}); break;
        case mbCancel:
            choices.push_back({box.addButton(QMessageBox::Cancel), mrCancel});
            break;
        }
    }
    // An empty button list still gives one OK button. This means the box can always be closed, and
    // front() below always has a button.
    if (choices.empty())
        choices.push_back({box.addButton(QMessageBox::Ok), mrOk});
    // The first button given is the default. A lone button also answers Escape, so closing the box
    // that way reports that button's result.
    box.setDefaultButton(choices.front().button);
    if (choices.size() == 1)
        box.setEscapeButton(choices.front().button);

    box.exec();
    for (const Choice &choice : choices) {
        if (box.clickedButton() == choice.button)
            return choice.result;
    }
    // When no added button was clicked, the loop above finds none. A lone button's result is
    // returned then, and mrCancel otherwise.
    return choices.size() == 1 ? choices.front().result : mrCancel;
}
