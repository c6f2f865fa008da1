#include "forms/About.h"

#include "ui_About.h"

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/handler.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStyle>

TfrmAbout *frmAbout = nullptr;

namespace {

void reportFailedLink()
{
    MessageDlg(TfrmAbout::tr("Failed to execute!"), mtError, {mbOK}, 0);
}

// Hands an address to the desktop's handler for it, xdg-open on PATH, as its
// only argument, and returns at once: without a desktop session xdg-open runs
// the browser or mail program itself and waits for it, for seconds or for
// that program's whole session. Its failure is reported when it comes, while
// the program runs on: no opener, one that cannot be started, or one that
// ends with an exit code other than 0 or by a signal.
void openLink(const QString &address)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        reportFailedLink();
        return;
    }
    // Without a parent: destroying a QProcess kills its process, and the
    // opener may have become the browser, which must outlive the dialog and
    // even the program. It deletes itself when it ends.
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({address});
    process->setStandardInputFile(QProcess::nullDevice());
    // Not read by anyone: a browser it turns into must not block on a full pipe.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        // A process that started and then failed reports through finished.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        CallHandler(reportFailedLink);
    });
    QObject::connect(process, &QProcess::finished, process, [process](int exitCode, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit || exitCode != 0)
            CallHandler(reportFailedLink);
    });
    process->start();
}

} // namespace

TfrmAbout::TfrmAbout(QWidget *parent) : TForm(parent), ui_(std::make_unique<Ui::TfrmAbout>())
{
    // Only the system menu and the close box; a .ui holds no window flags.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui_->setupUi(this);
    Label2 = ui_->Label2;
    cmdOk = ui_->cmdOk;
    Label3 = ui_->Label3;
    lblWebSite = ui_->lblWebSite;
    lblVersion = ui_->lblVersion;
    VerInfo = new TProjInfo(this);
    Loaded();

    // The maker's texts are settings of the build.
    Label3->setText(QString::fromUtf8(HALVEX_CREDIT_LINE));
    lblWebSite->setText(QString::fromUtf8(HALVEX_WEB_SITE));
    Label2->setText(QString::fromUtf8(HALVEX_EMAIL));
    cmdOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton, nullptr, cmdOk));
    cmdOk->setFocus();

    // What each link opens, also told to assistive technology.
    lblWebSite->SetAddress(lblWebSite->text());
    Label2->SetAddress(QStringLiteral("mailto:") + QString::fromUtf8(HALVEX_EMAIL) + QStringLiteral("?subject=Halvex"));

    // The OK kind of button gives the modal result before its own handler.
    connect(cmdOk, &QPushButton::clicked, this, [this] {
        SetModalResult(mrOk);
        CallHandler([this] { cmdOkClick(cmdOk); });
    });
    ConnectHandler(lblWebSite, &TLinkLabel::Click, this, &TfrmAbout::lblWebSiteClick);
    ConnectHandler(Label2, &TLinkLabel::Click, this, &TfrmAbout::Label2Click);

    FormCreate(this);
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::FormCreate(TObject * /*Sender*/)
{
    VerInfo->setEXEName(Application->ExeName());
    VerInfo->ReadInfo();
    // With no version information the line is "Version " alone.
    lblVersion->setText(tr("Version %1").arg(VerInfo->FileVersion()));
}

void TfrmAbout::cmdOkClick(TObject * /*Sender*/)
{
    Close();
}

void TfrmAbout::Label2Click(TObject * /*Sender*/)
{
    openLink(Label2->Address());
}

void TfrmAbout::lblWebSiteClick(TObject * /*Sender*/)
{
    openLink(lblWebSite->Address());
}
