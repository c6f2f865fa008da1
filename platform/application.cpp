#include "platform/application.h"

#include "platform/form.h"
#include "platform/handler.h"

#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <csignal>
#include <cstring>
#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

TApplication *Application = nullptr;

namespace {

// Between two real pumps about one frame of work, so that a long command
// runs at nearly full speed and the window still repaints and answers at
// 60-80 frames a second.
constexpr qint64 kFrameNanoseconds = 12'000'000;

// Reading the clock costs more than the rest of a call; look only every so
// many calls (a call is well under a microsecond).
constexpr unsigned kCallsPerClockCheck = 32;

bool environmentSet(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

// The locale the C library takes messages from: the first of LC_ALL,
// LC_MESSAGES and LANG that is set.
QString messagesLocale()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// The locales under which the C library ignores LANGUAGE and speaks its
// own English.
bool untranslatedLocale(const QString &name)
{
    return name.isEmpty() || name == u"C" || name == u"POSIX" || name.startsWith(u"C.");
}

// Where the program's translations are: built into it, so that it speaks
// its language run from the build tree as well as installed.
constexpr auto kTranslations = ":/translations";

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    Application = this;
#if defined(__GLIBC__)
    // The editor's text grows in one block of many megabytes. glibc raises
    // its mmap threshold after a large block is freed (up to 32 MiB), and a
    // block below it grows by copying into fresh memory: tens of
    // milliseconds of page faults in the middle of a run. A fixed threshold
    // keeps large blocks mapped, so they grow by remapping.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
    // Closing the main window ends the program through Terminate
    // (TForm::closeEvent); a hidden dialog must not keep it alive, and a
    // closed secondary window must not end it.
    setQuitOnLastWindowClosed(false);
    sincePump_.start();
}

TApplication::~TApplication()
{
    // The application owns its windows: the last created goes first.
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        delete it->data();
    forms_.clear();
    Application = nullptr;
}

bool TApplication::DisplayAvailable(int argc, char **argv)
{
    if (environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY") || environmentSet("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

void TApplication::Initialize()
{
    // Past a file size limit a write should fail with EFBIG, which a save
    // reports, instead of the signal ending the program with the text.
    std::signal(SIGXFSZ, SIG_IGN);
    // "Courier New" is served by fontconfig as the metric-compatible
    // Liberation Mono; "MS Sans Serif" has no such alias and would fall to
    // whatever fontconfig likes best.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    const QString icon = QStringLiteral(":/MAINICON");
    if (QFile::exists(icon))
        setWindowIcon(QIcon(icon));
}

void TApplication::LoadTranslations()
{
    if (!untranslatedLocale(messagesLocale()))
        loadTranslations(QLocale());
}

void TApplication::loadTranslations(const QLocale &locale)
{
    auto *own = new QTranslator(this);
    QLocale qtLocale = locale;
    if (own->load(locale, QStringLiteral("halvex"), QStringLiteral("_"), QString::fromLatin1(kTranslations))) {
        installTranslator(own);
        // Qt's buttons and dialogs in the language the program's texts
        // took, the first of the user's languages it speaks.
        qtLocale = QLocale(own->language());
    } else {
        delete own;
    }
    auto *qt = new QTranslator(this);
    if (qt->load(qtLocale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qt);
    else
        delete qt;
}

QString TApplication::ExeName() const
{
    return applicationFilePath();
}

void TApplication::adoptForm(TForm *form)
{
    forms_.removeAll(nullptr);
    forms_.append(form);
    if (!mainForm_)
        mainForm_ = form;
}

void TApplication::Run()
{
    if (terminated_)
        return;
    if (mainForm_) {
        mainForm_->show();
        // Where no window manager gives the new window the keyboard, the
        // program takes it, as the platform's Run does.
        mainForm_->activateWindow();
    }
    exec();
}

void TApplication::ProcessMessages()
{
    if (++callsSinceClockCheck_ < kCallsPerClockCheck)
        return;
    callsSinceClockCheck_ = 0;
    if (sincePump_.nsecsElapsed() < kFrameNanoseconds)
        return;
    emit aboutToProcessMessages();
    processEvents(QEventLoop::AllEvents);
    sincePump_.restart();
}

void TApplication::Terminate()
{
    terminated_ = true;
    // Marks every running event loop to end. The loop that called the
    // current command ends when the command returns; pumps inside the
    // command still work, so a run completes first.
    exit(0);
}

int TApplication::MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    QWidget *parent = activeWindow() ? activeWindow() : mainForm_.data();
    QMessageBox box(parent);
    box.setWindowTitle(caption.isNull() ? tr("Error") : caption);
    box.setText(text);
    switch (flags & 0xF0) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: break;
    }

    // Qt's own buttons, so that they speak the user's language with Qt's
    // translations.
    struct Choice { QMessageBox::StandardButton button; int id; };
    QList<Choice> choices;
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    default:
        choices = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QList<QPushButton *> buttons;
    for (const Choice &choice : choices)
        buttons.append(box.addButton(choice.button));
    const qsizetype defaultIndex = (flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[defaultIndex]);
    // Escape answers only where there is a way out: Cancel, or OK alone.
    if (buttons.size() == 1)
        box.setEscapeButton(buttons[0]);
    else if (choices.back().id == IDCANCEL)
        box.setEscapeButton(buttons.back());

    box.exec();
    const qsizetype pressed = buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    if (pressed >= 0)
        return choices[pressed].id;
    // Closed without a button (or not shown at all once the program ends).
    return buttons.size() == 1 ? IDOK : IDCANCEL;
}

void TApplication::ShowException(const QString &message)
{
    MessageBox(message, Title(), MB_OK | MB_ICONHAND);
}

void HandleException(std::exception_ptr error) noexcept
{
    // A message that cannot be made or shown (no memory left) leaves
    // nothing to do but go on.
    try {
        QString message;
        try {
            std::rethrow_exception(std::move(error));
        } catch (const std::exception &caught) {
            message = QString::fromLocal8Bit(caught.what());
        } catch (...) {
            message = QCoreApplication::translate("TApplication", "An unknown error occurred.");
        }
        if (Application)
            Application->ShowException(message);
    } catch (...) {
    }
}
