#pragma once

#include "components/GetVerInfo.h"
#include "platform/form.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

namespace Ui {
class TfrmAbout;
}

// The About box: the product's name, its version as the program file's own
// version resource gives it, the credit line and the maker's web site and
// e-mail address as links. Created hidden once at start-up, it reads the
// version then; Help, About shows it modally.
class TfrmAbout : public TForm
{
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);
    ~TfrmAbout() override;

    QLabel *Label2;
    QPushButton *cmdOk;
    QLabel *Label3;
    QLabel *lblWebSite;
    TProjInfo *VerInfo;
    QLabel *lblVersion;

    void cmdOkClick(TObject *Sender);
    void Label2Click(TObject *Sender);
    void lblWebSiteClick(TObject *Sender);
    void FormCreate(TObject *Sender);

protected:
    // A label has no click of its own: a left button pressed and released
    // over a link label is its click. The second press of a double click
    // comes as a double click, so a double click opens a link once.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmAbout> ui_;
    QObject *pressedLink_ = nullptr;
};

// The About dialog, set by Application->CreateForm.
extern TfrmAbout *frmAbout;
