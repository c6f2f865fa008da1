#pragma once

#include "components/GetVerInfo.h"
#include "platform/form.h"
#include "platform/linklabel.h"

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

    TLinkLabel *Label2;
    QPushButton *cmdOk;
    QLabel *Label3;
    TLinkLabel *lblWebSite;
    TProjInfo *VerInfo;
    QLabel *lblVersion;

    void cmdOkClick(TObject *Sender);
    void Label2Click(TObject *Sender);
    void lblWebSiteClick(TObject *Sender);
    void FormCreate(TObject *Sender);

private:
    std::unique_ptr<Ui::TfrmAbout> ui_;
};

// The About dialog, set by Application->CreateForm.
extern TfrmAbout *frmAbout;
