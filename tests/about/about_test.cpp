// The About dialog on a real X server, created as the program creates it at
// start-up and driven by real key presses and clicks.

#include "forms/About.h"
#include "forms/Unit1.h"

#include "platform/application.h"
#include "platform/dialogs.h"
#include "tests/window/guitest.h"
#include "tests/about/xserver.h"
#include "tests/window/xinput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPointer>
#include <QStyle>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

using guitest::MessageBoxWatcher;
using guitest::showAndFocus;
using guitest::waitUntil;

namespace {

const QString kVersionLine = QStringLiteral("Version " HALVEX_VERSION);
const QString kCreditLine = QString::fromUtf8(HALVEX_CREDIT_LINE);
const QString kWebSite = QString::fromUtf8(HALVEX_WEB_SITE);
const QString kEmail = QString::fromUtf8(HALVEX_EMAIL);

// Sets PATH for as long as it lives.
class ScopedPath
{
public:
    explicit ScopedPath(const QString &path) : saved_(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(path)); }
    ~ScopedPath() { qputenv("PATH", saved_); }
    ScopedPath(const ScopedPath &) = delete;
    ScopedPath &operator=(const ScopedPath &) = delete;

private:
    QByteArray saved_;
};

// A file named xdg-open in a directory of its own that records how it was
// called (the argument count, then each argument, one a line) and its
// process id, and then runs `then` with the system's PATH. `interpreter` is
// its #! line's program.
struct FakeOpener
{
    explicit FakeOpener(const QString &then, bool executable = true,
                        const QString &interpreter = QStringLiteral("/bin/sh"))
    {
        record = dir.filePath(QStringLiteral("called"));
        pidFile = dir.filePath(QStringLiteral("pid"));
        const QString script = QStringLiteral("#!%1\nPATH=/usr/bin:/bin\necho $$ > '%2'\n"
                                              "printf '%s\\n' \"$#\" \"$@\" > '%3'\n%4\n")
                                   .arg(interpreter, pidFile, record, then);
        QFile file(dir.filePath(QStringLiteral("xdg-open")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        file.setPermissions(permissions);
    }

    bool called() const { return QFile::exists(record); }
    QStringList calledWith() const
    {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }
    // True once it was called and its process is gone, reaped by its parent
    // (a process that ended but was not yet waited for is still in /proc).
    bool ended() const
    {
        QFile file(pidFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray pid = file.readAll().trimmed();
        return !pid.isEmpty() && !QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid));
    }

    QTemporaryDir dir;
    QString record;
    QString pidFile;
};

class AboutDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(server.connected());
        // As at start-up: the main window first, then the dialog, hidden.
        Application->CreateForm(Form1);
        Application->CreateForm(frmAbout);
        ASSERT_TRUE(showAndFocus(Form1, x));
    }

    void TearDown() override
    {
        delete frmAbout;
        frmAbout = nullptr;
        delete Form1;
        Form1 = nullptr;
    }

    // Runs `whileShown` inside the dialog's modal loop once the dialog is on
    // the screen with the focus. A dialog still open afterwards is closed, so
    // that a failing test cannot hang.
    void whenShown(std::function<void()> whileShown)
    {
        shownWatch_ = std::make_unique<QTimer>();
        shownWatch_->setInterval(10);
        QObject::connect(shownWatch_.get(), &QTimer::timeout, frmAbout, [this, whileShown] {
            if (!frmAbout->isVisible())
                return;
            shownWatch_->stop();
            ++showings;
            EXPECT_TRUE(showAndFocus(frmAbout, x));
            whileShown();
            if (frmAbout->isVisible()) {
                leftOpen = true;
                frmAbout->Close();
            }
        });
        shownWatch_->start();
    }

    // Shows the dialog as Help, About does and returns ShowModal's result.
    int showModal(std::function<void()> whileShown)
    {
        whenShown(std::move(whileShown));
        return frmAbout->ShowModal();
    }

    // Clicks a link label. Two tests' clicks in a row at one place would be
    // a double click, which opens a link once: a click waits until the last
    // one is too long ago for that.
    void clickLink(const QLabel *label)
    {
        static QElapsedTimer sinceLastClick;
        const qint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100;
        if (sinceLastClick.isValid())
            waitUntil([&] { return sinceLastClick.elapsed() > interval; }, int(interval) + 1000);
        x.clickCentre(label);
        sinceLastClick.start();
    }

    // Presses Return on the dialog and waits until it is hidden.
    void pressOk()
    {
        x.key("Return");
        EXPECT_TRUE(waitUntil([] { return !frmAbout->isVisible(); }));
    }

    XInput x;
    XServer server;
    int showings = 0;
    bool leftOpen = false;

private:
    std::unique_ptr<QTimer> shownWatch_;
};

// --- Created at start-up, shown modally -------------------------------------------

TEST_F(AboutDialog, ReadsTheVersionOnceWhileCreatedHidden)
{
    EXPECT_FALSE(frmAbout->isVisible());
    EXPECT_EQ(frmAbout->lblVersion->text(), kVersionLine);
    EXPECT_EQ(frmAbout->VerInfo->EXEName(), Application->ExeName());
    EXPECT_EQ(frmAbout->VerInfo->ProductName(), QStringLiteral("Halvex"));

    // Each showing shows the same line.
    QStringList shown;
    for (int i = 0; i < 2; ++i) {
        showModal([&] {
            shown << frmAbout->lblVersion->text();
            pressOk();
        });
    }
    EXPECT_EQ(showings, 2);
    EXPECT_EQ(shown, (QStringList{kVersionLine, kVersionLine}));
}

TEST_F(AboutDialog, HelpAboutShowsItModally)
{
    bool modal = false;
    bool focusOnOk = false;
    QString version;
    whenShown([&] {
        modal = QApplication::activeModalWidget() == frmAbout && frmAbout->isModal();
        focusOnOk = QApplication::focusWidget() == frmAbout->cmdOk;
        version = frmAbout->lblVersion->text();
        pressOk();
    });
    x.key("h", {"Alt_L"});
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    x.key("a");
    ASSERT_TRUE(waitUntil([&] { return showings == 1 && !frmAbout->isVisible(); }));
    EXPECT_TRUE(modal);
    EXPECT_TRUE(focusOnOk);
    EXPECT_EQ(version, kVersionLine);
    EXPECT_FALSE(leftOpen);
    EXPECT_FALSE(frmAbout->isModal());
    EXPECT_TRUE(Form1->isVisible());
}

// Chosen during a run, the command shows the dialog at once, inside the run's
// pump; the run goes on once it has gone.
TEST_F(AboutDialog, HelpAboutDuringARunShowsItAndTheRunGoesOn)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("line %1\r\n").arg(i);
    Form1->RichEdit1->SetText(text);
    const QString whole = QString::fromLatin1(QByteArray(text.toLatin1()).toHex().toUpper());

    bool menuAsked = false;
    bool itemChosen = false;
    bool ended = false;
    int positionWhileShown = -1;
    QObject watching; // ends the watch with the test
    QObject::connect(Form1->ProgressBar1, &QProgressBar::valueChanged, &watching, [&](int value) {
        if (!menuAsked && value >= 20) {
            menuAsked = true;
            x.key("h", {"Alt_L"});
        }
        if (menuAsked && value == 0)
            ended = true;
    });
    QTimer menuWatch;
    menuWatch.setInterval(5);
    QObject::connect(&menuWatch, &QTimer::timeout, [&] {
        if (!itemChosen && QApplication::activePopupWidget()) {
            itemChosen = true;
            x.key("a");
        }
    });
    menuWatch.start();
    whenShown([&] {
        positionWhileShown = Form1->ProgressBar1->Position();
        pressOk();
    });
    x.key("F5");
    ASSERT_TRUE(waitUntil([&] { return ended && showings == 1 && !frmAbout->isVisible(); }, 30000));
    EXPECT_GE(positionWhileShown, 20);
    EXPECT_LT(positionWhileShown, 100);
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(Form1->RichEdit1->Text(), whole);
    EXPECT_EQ(Form1->ProgressBar1->Position(), 0);
}

// The keyboard is the main window's again once the dialog has gone.
bool mainWindowHasTheKeyboard()
{
    return waitUntil([] { return QGuiApplication::focusWindow() == Form1->windowHandle(); });
}

TEST_F(AboutDialog, EnterPressesOk)
{
    const int result = showModal([&] { pressOk(); });
    EXPECT_EQ(result, mrOk);
    EXPECT_FALSE(leftOpen);
    EXPECT_FALSE(frmAbout->isVisible());
    EXPECT_TRUE(mainWindowHasTheKeyboard());
}

TEST_F(AboutDialog, EscapeDoesNothing)
{
    // Escape first and then Return, in that order on the X connection: had
    // Escape closed the dialog, ShowModal would return before Return came.
    const int result = showModal([&] {
        x.key("Escape");
        x.key("Return");
        EXPECT_TRUE(waitUntil([] { return !frmAbout->isVisible(); }));
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_FALSE(leftOpen);
}

TEST_F(AboutDialog, CloseBoxEndsTheModalLoopAndKeepsTheDialog)
{
    const QPointer<TfrmAbout> dialog(frmAbout);
    const int result = showModal([&] {
        x.closeWindow(frmAbout);
        EXPECT_TRUE(waitUntil([] { return !frmAbout->isVisible(); }));
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_FALSE(leftOpen);
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(mainWindowHasTheKeyboard());
    // The program goes on, and the dialog shows again.
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(showModal([&] { pressOk(); }), mrOk);
    EXPECT_EQ(showings, 2);
}

// --- Where it stands ---------------------------------------------------------------

struct Centring
{
    const char *name;
    QRect main; // where the main window stands and its size on the screen
    QPoint expected;
};

void PrintTo(const Centring &row, std::ostream *out)
{
    *out << row.name;
}

class FirstShowing : public AboutDialog, public ::testing::WithParamInterface<Centring>
{
};

// On a plain X server a window's outer size is its own: the main window's
// includes its menu bar, the dialog's is its client area of 202 x 161.
TEST_P(FirstShowing, CentresItOverTheMainWindow)
{
    const Centring &row = GetParam();
    if (server.windowManagerRunning())
        GTEST_SKIP() << "a window manager frames the windows here";
    Form1->move(row.main.topLeft());
    Form1->resize(row.main.size());
    ASSERT_TRUE(waitUntil([&] { return server.frame(Form1) == row.main; })) << Form1->width() << "x" << Form1->height();
    ASSERT_EQ(frmAbout->size(), QSize(202, 161));

    QPoint placed;
    QRect onScreen;
    showModal([&] {
        placed = frmAbout->pos();
        onScreen = server.frame(frmAbout);
        pressOk();
    });
    EXPECT_EQ(placed, row.expected);
    EXPECT_EQ(onScreen, QRect(row.expected, QSize(202, 161)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstShowing,
    // (656 - 202) / 2 + 224 = 451 and (383 - 161) / 2 + 107 = 218.
    ::testing::Values(Centring{"designed_main_window", {224, 107, 656, 383}, {451, 218}},
                      // (150 - 202) / 2 + 10 = -16 and (120 - 161) / 2 + 10 = -10.
                      Centring{"negative_place_taken_as_0", {10, 10, 150, 120}, {0, 0}},
                      // (301 - 202) / 2 = 49 and (150 - 161) / 2 is -5, not -6.
                      Centring{"halves_truncated_toward_zero", {600, 500, 301, 150}, {649, 495}}),
    [](const auto &info) { return std::string(info.param.name); });

// Under a window manager the outer sizes are those of the frames it draws,
// as it reports them; the dialog's differs from the main window's (openbox
// gives a dialog of fixed size no resize handle). Run by the suite under a
// window manager of its own.
TEST_F(AboutDialog, CentresItsFrameOverTheMainWindowsFrame)
{
    if (!server.windowManagerRunning()) {
        if (qEnvironmentVariableIsSet("HALVEX_TEST_WINDOW_MANAGER"))
            FAIL() << "no window manager runs on this display";
        GTEST_SKIP() << "no window manager runs here";
    }
    Form1->move(224, 107);
    Form1->resize(656, 383);
    QRect main;
    ASSERT_TRUE(waitUntil([&] {
        main = server.frame(Form1);
        return main.topLeft() == QPoint(224, 107) && Form1->size() == QSize(656, 383);
    })) << main.x() << "," << main.y();
    const QSize mainFrame = main.size() - QSize(656, 383);
    ASSERT_GT(mainFrame.height(), 0) << "the window manager drew no frame";

    QRect about;
    showModal([&] {
        waitUntil([&] {
            about = server.frame(frmAbout);
            return about.width() > 202;
        });
        pressOk();
    });
    ASSERT_GT(about.width(), 202) << "the window manager drew no frame around the dialog";
    EXPECT_EQ(about.topLeft(), QPoint((main.width() - about.width()) / 2 + main.x(),
                                      (main.height() - about.height()) / 2 + main.y()))
        << "main window's frame " << main.width() << "x" << main.height() << ", the dialog's " << about.width() << "x"
        << about.height();
}

TEST_F(AboutDialog, LaterShowingsKeepThePlaceWhereItWasLeft)
{
    const QPoint movedTo(700, 600);
    showModal([&] {
        server.move(frmAbout, movedTo);
        EXPECT_TRUE(waitUntil([&] { return frmAbout->pos() == movedTo; })) << frmAbout->pos().x();
        pressOk();
    });
    // Centring again would put it elsewhere now.
    Form1->move(30, 40);
    ASSERT_TRUE(waitUntil([&] { return server.position(Form1) == QPoint(30, 40); }));

    QPoint placed;
    QPoint onScreen;
    showModal([&] {
        placed = frmAbout->pos();
        onScreen = server.position(frmAbout);
        pressOk();
    });
    EXPECT_EQ(showings, 2);
    EXPECT_EQ(placed, movedTo);
    EXPECT_EQ(onScreen, movedTo);
}

// --- As designed --------------------------------------------------------------------

struct LabelRow
{
    const char *name;
    QRect geometry;
    QString text;
    int pixelSize;
    bool bold;
    bool link; // blue, with the pointing hand
    bool wordWrap;
};

TEST_F(AboutDialog, CaptionsSizesAndFontsAsDesigned)
{
    EXPECT_EQ(frmAbout->windowTitle(), QStringLiteral("About..."));
    EXPECT_EQ(frmAbout->windowType(), Qt::Dialog);
    const Qt::WindowFlags flags = frmAbout->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(frmAbout->minimumSize(), QSize(202, 161));
    EXPECT_EQ(frmAbout->maximumSize(), QSize(202, 161));
    EXPECT_EQ(frmAbout->backgroundRole(), QPalette::Window);
    EXPECT_EQ(frmAbout->font().families().value(0), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(frmAbout->font().pixelSize(), 10);
    EXPECT_EQ(QFontInfo(frmAbout->font()).family(), QStringLiteral("Liberation Sans"));

    auto *title = frmAbout->findChild<QLabel *>(QStringLiteral("titleLabel"));
    ASSERT_NE(title, nullptr);
    const struct
    {
        QLabel *label;
        LabelRow row;
    } labels[] = {
        {title, {"title", {0, 8, 201, 25}, QStringLiteral("ASCII Halvex"), 15, true, false, false}},
        {frmAbout->lblVersion, {"lblVersion", {0, 40, 201, 17}, kVersionLine, 10, false, false, false}},
        {frmAbout->Label3, {"Label3", {0, 60, 201, 21}, kCreditLine, 10, false, false, true}},
        {frmAbout->lblWebSite, {"lblWebSite", {0, 80, 201, 17}, kWebSite, 11, false, true, false}},
        {frmAbout->Label2, {"Label2", {0, 101, 201, 13}, kEmail, 12, false, true, false}},
    };
    for (const auto &[label, row] : labels) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(label->geometry(), row.geometry);
        EXPECT_EQ(label->text(), row.text);
        // Shown as it is, whatever the build settings hold.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->alignment(), Qt::AlignHCenter | Qt::AlignTop);
        EXPECT_EQ(label->font().families().value(0), QStringLiteral("MS Sans Serif"));
        EXPECT_EQ(label->font().pixelSize(), row.pixelSize);
        EXPECT_EQ(label->font().bold(), row.bold);
        EXPECT_EQ(label->wordWrap(), row.wordWrap);
        // A link in the palette's link colour, not a fixed blue that a dark
        // palette would hide; only links take the focus, by Tab.
        EXPECT_EQ(label->foregroundRole(), row.link ? QPalette::Link : QPalette::WindowText);
        // Qt's default palette gives the designed blue.
        if (row.link) {
            EXPECT_EQ(label->palette().color(QPalette::Link), QColor(Qt::blue));
        }
        EXPECT_EQ(label->cursor().shape(), row.link ? Qt::PointingHandCursor : Qt::ArrowCursor);
        EXPECT_EQ(label->focusPolicy(), row.link ? Qt::TabFocus : Qt::NoFocus);
    }

    QPushButton *ok = frmAbout->cmdOk;
    EXPECT_EQ(ok->geometry(), QRect(55, 128, 85, 27));
    EXPECT_EQ(ok->text(), QStringLiteral("&Ok"));
    EXPECT_TRUE(ok->isDefault());
    const QImage okGlyph = frmAbout->style()->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage();
    EXPECT_FALSE(okGlyph.isNull());
    EXPECT_EQ(ok->icon().pixmap(16).toImage(), okGlyph);

    // Fixed size as a window manager is told, and still so while shown.
    showModal([&] {
        EXPECT_EQ(frmAbout->size(), QSize(202, 161));
        EXPECT_EQ(frmAbout->ClientArea()->geometry(), QRect(0, 0, 202, 161));
        const auto [minimum, maximum] = server.sizeLimits(frmAbout);
        EXPECT_EQ(minimum, QSize(202, 161));
        EXPECT_EQ(maximum, QSize(202, 161));
        pressOk();
    });
}

// --- The links ----------------------------------------------------------------------

enum class Link { WebSite, Email };
enum class Opener { Succeeds, ExitsWith1, Crashes, MissingInterpreter, NotExecutable, None };

struct LinkRow
{
    const char *name;
    Link link;
    Opener opener;
};

void PrintTo(const LinkRow &row, std::ostream *out)
{
    *out << row.name;
}

class Links : public AboutDialog, public ::testing::WithParamInterface<LinkRow>
{
};

QString addressOf(Link link)
{
    return link == Link::WebSite ? kWebSite : QStringLiteral("mailto:") + kEmail + QStringLiteral("?subject=Halvex");
}

TEST_P(Links, HandTheAddressToTheDesktopOrSayTheyFailed)
{
    const LinkRow &row = GetParam();
    const char *then = row.opener == Opener::ExitsWith1 ? "exit 1" : row.opener == Opener::Crashes ? "kill -9 $$" : "exit 0";
    FakeOpener opener(QString::fromLatin1(then), row.opener != Opener::NotExecutable,
                      row.opener == Opener::MissingInterpreter ? QStringLiteral("/nonexistent/sh")
                                                               : QStringLiteral("/bin/sh"));
    // Only the fake on PATH, or nothing at all.
    QTemporaryDir empty;
    const ScopedPath path(row.opener == Opener::None ? empty.path() : opener.dir.path());
    const bool fails = row.opener != Opener::Succeeds;
    const bool runs = row.opener == Opener::Succeeds || row.opener == Opener::ExitsWith1 || row.opener == Opener::Crashes;

    MessageBoxWatcher box([this](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Return");
    });
    bool openAfterwards = false;
    const int result = showModal([&] {
        clickLink(row.link == Link::WebSite ? frmAbout->lblWebSite : frmAbout->Label2);
        if (fails) {
            ASSERT_TRUE(waitUntil([&] { return box.seen() && QApplication::activeModalWidget() == frmAbout; }));
        } else {
            // Gone, and so already waited for: its exit status is known.
            ASSERT_TRUE(waitUntil([&] { return opener.ended(); }));
        }
        openAfterwards = frmAbout->isVisible();
        ASSERT_TRUE(showAndFocus(frmAbout, x));
        pressOk();
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_TRUE(openAfterwards);
    EXPECT_FALSE(leftOpen);

    if (runs) {
        EXPECT_EQ(opener.calledWith(), (QStringList{QStringLiteral("1"), addressOf(row.link)}));
    } else {
        EXPECT_FALSE(opener.called());
    }
    EXPECT_EQ(box.seen(), fails);
    if (fails) {
        EXPECT_EQ(box.text, QStringLiteral("Failed to execute!"));
        EXPECT_EQ(box.title, QStringLiteral("Error"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Links,
    ::testing::Values(LinkRow{"web_site_opened", Link::WebSite, Opener::Succeeds},
                      LinkRow{"mail_opened_with_subject", Link::Email, Opener::Succeeds},
                      LinkRow{"web_site_opener_exits_with_1", Link::WebSite, Opener::ExitsWith1},
                      LinkRow{"mail_opener_exits_with_1", Link::Email, Opener::ExitsWith1},
                      LinkRow{"mail_opener_killed", Link::Email, Opener::Crashes},
                      LinkRow{"web_site_opener_cannot_be_started", Link::WebSite, Opener::MissingInterpreter},
                      LinkRow{"mail_opener_not_executable", Link::Email, Opener::NotExecutable},
                      LinkRow{"no_opener_on_path", Link::Email, Opener::None},
                      LinkRow{"no_opener_for_the_web_site", Link::WebSite, Opener::None}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The links by keyboard ----------------------------------------------------------

// Tab moves from OK to the web site, the e-mail address and back to OK; the
// link with the focus shows it, and Enter or Space follows it, to the same
// address a click hands over. The dialog stays open.
struct KeyRow
{
    const char *name;
    Link link;
    const char *key;
};

void PrintTo(const KeyRow &row, std::ostream *out)
{
    *out << row.name;
}

class LinksByKeyboard : public AboutDialog, public ::testing::WithParamInterface<KeyRow>
{
};

TEST_P(LinksByKeyboard, TabReachesThemAndTheKeyFollowsThem)
{
    const KeyRow &row = GetParam();
    FakeOpener opener(QStringLiteral("exit 0"));
    const ScopedPath path(opener.dir.path());
    TLinkLabel *link = row.link == Link::WebSite ? frmAbout->lblWebSite : frmAbout->Label2;

    QList<QWidget *> order;
    QImage before;
    QImage focused;
    bool visited = false;
    showModal([&] {
        before = link->grab().toImage();
        order << QApplication::focusWidget();
        for (int i = 0; i < 3; ++i) {
            QWidget *was = QApplication::focusWidget();
            x.key("Tab");
            waitUntil([&] { return QApplication::focusWidget() != was; }, 2000);
            order << QApplication::focusWidget();
            if (QApplication::focusWidget() == link) {
                waitUntil([] { return false; }, 100);
                focused = link->grab().toImage();
                x.key(row.key);
                ASSERT_TRUE(waitUntil([&] { return opener.ended(); }));
                visited = link->Visited();
            }
        }
        EXPECT_TRUE(frmAbout->isVisible());
        ASSERT_EQ(QApplication::focusWidget(), frmAbout->cmdOk);
        pressOk();
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(order, (QList<QWidget *>{frmAbout->cmdOk, frmAbout->lblWebSite, frmAbout->Label2, frmAbout->cmdOk}));
    EXPECT_EQ(opener.calledWith(), (QStringList{QStringLiteral("1"), addressOf(row.link)}));
    EXPECT_TRUE(visited);
    ASSERT_FALSE(focused.isNull());
    EXPECT_NE(focused, before) << "the focus is not shown";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinksByKeyboard,
    ::testing::Values(KeyRow{"web_site_by_return", Link::WebSite, "Return"},
                      KeyRow{"web_site_by_keypad_enter", Link::WebSite, "KP_Enter"},
                      KeyRow{"mail_by_return", Link::Email, "Return"},
                      KeyRow{"mail_by_space", Link::Email, "space"}),
    [](const auto &info) { return std::string(info.param.name); });

// Whether a drawn label shows `colour` in some pixel of its text.
bool shows(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
        }
    }
    return false;
}

// A dark palette's link colours, readable on its window colour; the visited
// colour once the link was followed.
TEST_F(AboutDialog, LinkColoursComeFromThePalette)
{
    FakeOpener opener(QStringLiteral("exit 0"));
    const ScopedPath path(opener.dir.path());
    QPalette dark = frmAbout->palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Link, QColor(0x80, 0xc0, 0xff));
    dark.setColor(QPalette::LinkVisited, QColor(0xff, 0x90, 0xff));
    frmAbout->setPalette(dark);

    QImage fresh;
    QImage followed;
    showModal([&] {
        fresh = frmAbout->lblWebSite->grab().toImage();
        clickLink(frmAbout->lblWebSite);
        ASSERT_TRUE(waitUntil([&] { return opener.ended(); }));
        waitUntil([] { return false; }, 100);
        followed = frmAbout->lblWebSite->grab().toImage();
        pressOk();
    });
    EXPECT_TRUE(shows(fresh, dark.color(QPalette::Link)));
    EXPECT_FALSE(shows(fresh, QColor(Qt::blue)));
    EXPECT_FALSE(shows(fresh, dark.color(QPalette::LinkVisited)));
    EXPECT_TRUE(shows(followed, dark.color(QPalette::LinkVisited)));
    EXPECT_FALSE(shows(followed, dark.color(QPalette::Link)));
    // The other link was not followed.
    EXPECT_TRUE(shows(frmAbout->Label2->grab().toImage(), dark.color(QPalette::Link)));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct SlowOpenerRow
{
    const char *name;
    int exitCode;
};

void PrintTo(const SlowOpenerRow &row, std::ostream *out)
{
    *out << row.name;
}

class SlowOpener : public AboutDialog, public ::testing::WithParamInterface<SlowOpenerRow>
{
};

// An opener that runs the browser itself waits for it, here until the user
// has worked on in the program (the dialog repainted and closed, the main
// window took typing; it gives up after 4 seconds, fewer than a click may
// hold the program up), and then some more. Meanwhile the dialog may even
// be destroyed, and the opener is not killed; a failure it reports in the
// end shows then.
TEST_P(SlowOpener, LeavesTheProgramRunningAndReportsAFailureWhenItComes)
{
    const SlowOpenerRow &row = GetParam();
    FakeOpener opener(QStringLiteral("here=$(dirname \"$0\")\n"
                                     "i=0\n"
                                     "while [ ! -e \"$here/go\" ] && [ $i -lt 40 ]; do sleep 0.1; i=$((i+1)); done\n"
                                     "if [ -e \"$here/go\" ]; then echo went on >> \"$here/called\"; fi\n"
                                     "sleep 2\n"
                                     "exit %1")
                          .arg(row.exitCode));
    const ScopedPath path(opener.dir.path());
    MessageBoxWatcher box([this](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Return");
    });

    bool dialogRepainted = false;
    showModal([&] {
        clickLink(frmAbout->lblWebSite);
        ASSERT_TRUE(waitUntil([&] { return opener.called(); }));
        const PaintCounter counter(frmAbout);
        frmAbout->update();
        dialogRepainted = waitUntil([&] { return counter.paints > 0; });
        ASSERT_TRUE(showAndFocus(frmAbout, x));
        pressOk();
    });
    EXPECT_TRUE(dialogRepainted);
    delete frmAbout;
    frmAbout = nullptr;

    Form1->RichEdit1->setFocus();
    ASSERT_TRUE(mainWindowHasTheKeyboard());
    x.key("q");
    ASSERT_TRUE(waitUntil([] { return Form1->RichEdit1->Text() == QStringLiteral("q"); }));
    EXPECT_FALSE(box.seen());
    QFile go(opener.dir.filePath(QStringLiteral("go")));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();

    ASSERT_TRUE(waitUntil([&] { return opener.ended(); }, 20000));
    // It saw the user go on while it ran, and was not killed with the dialog.
    EXPECT_EQ(opener.calledWith(), (QStringList{QStringLiteral("1"), kWebSite, QStringLiteral("went on")}));
    if (row.exitCode != 0) {
        ASSERT_TRUE(waitUntil([&] { return box.seen(); }));
        EXPECT_EQ(box.text, QStringLiteral("Failed to execute!"));
        EXPECT_EQ(box.title, QStringLiteral("Error"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
    } else {
        EXPECT_FALSE(box.seen());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SlowOpener,
                         ::testing::Values(SlowOpenerRow{"succeeds_after_a_wait", 0},
                                           SlowOpenerRow{"fails_after_a_wait", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("about_test needs an X display (DISPLAY)\n", stderr);
        return 1;
    }
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Halvex"));
    return RUN_ALL_TESTS();
}
