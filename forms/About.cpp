#include "forms/About.h"

#include "ui_About.h"

#include "platform/application.h"
#include "platform/dialogs.h"

#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>

TfrmAbout *frmAbout = nullptr;

namespace {

// How long a click waits for the desktop's opener. xdg-open hands the
// address to a running browser or mail program and returns within a moment;
// when it has to start one itself it may wait for that program's whole
// session, so after this long the hand-over counts as done.
constexpr int kOpenerWaitMs = 5000;

// Hands an address to the desktop's handler for it, xdg-open on PATH, as
// its only argument. False when there is no opener, it cannot be started or
// it reports failure (exit code other than 0, or a crash).
bool openWithDesktop(const QString &address)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({address});
    process->setStandardInputFile(QProcess::nullDevice());
    // Not read by anyone: a browser it turns into must not block on a full pipe.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    if (process->waitForFinished(kOpenerWaitMs)) {
        const bool handedOver = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        delete process;
        return handedOver;
    }
    // Still running: it may have become the browser itself, and destroying a
    // QProcess kills its process. It goes when it ends, and is never killed.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
}

void openLink(const QString &address)
{
    if (!openWithDesktop(address))
        MessageDlg(QStringLiteral("Failed to execute!"), mtError, {mbOK}, 0);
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

    // The OK kind of button gives the modal result before its own handler.
    connect(cmdOk, &QPushButton::clicked, this, [this] {
        SetModalResult(mrOk);
        cmdOkClick(cmdOk);
    });
    lblWebSite->installEventFilter(this);
    Label2->installEventFilter(this);

    FormCreate(this);
}

TfrmAbout::~TfrmAbout() = default;

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if ((watched != lblWebSite && watched != Label2) || !(press || release))
        return TForm::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return TForm::eventFilter(watched, event);
    if (press) {
        pressedLink_ = watched;
    } else {
        const bool click = pressedLink_ == watched &&
                           static_cast<QWidget *>(watched)->rect().contains(mouse->position().toPoint());
        pressedLink_ = nullptr;
        if (click) {
            if (watched == lblWebSite)
                lblWebSiteClick(lblWebSite);
            else
                Label2Click(Label2);
        }
    }
    return TForm::eventFilter(watched, event);
}

void TfrmAbout::FormCreate(TObject * /*Sender*/)
{
    VerInfo->setEXEName(Application->ExeName());
    VerInfo->ReadInfo();
    lblVersion->setText(QStringLiteral("Version ") + VerInfo->FileVersion());
}

void TfrmAbout::cmdOkClick(TObject * /*Sender*/)
{
    Close();
}

void TfrmAbout::Label2Click(TObject * /*Sender*/)
{
    openLink(QStringLiteral("mailto:") + QString::fromUtf8(HALVEX_EMAIL) + QStringLiteral("?subject=Halvex"));
}

void TfrmAbout::lblWebSiteClick(TObject * /*Sender*/)
{
    openLink(lblWebSite->text());
}
