// The installed program as a user starts it: `halvex FILE` on a real X
// server, looked at from outside through the X server and the clipboard;
// --help, --version and bad arguments without a display.

#include "tests/desktop/xwindows.h"
#include "tests/window/guitest.h"
#include "tests/window/xinput.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

using guitest::waitUntil;

namespace {

const QString kProgram = QStringLiteral(HALVEX_PROGRAM);

QString lf(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class StartedWithAFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(windows.connected());
        ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    // Starts the program with `arguments` in the test's folder.
    void start(const QStringList &arguments)
    {
        program.setWorkingDirectory(folder.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(kProgram, arguments);
        ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    }

    // Waits for the program's window called `name` and gives it the keyboard.
    XWindows::Window focusWindow(const char *name)
    {
        XWindows::Window window = 0;
        const bool shown = waitUntil([&] {
            window = windows.find(program.processId(), name);
            return window != 0 || program.state() == QProcess::NotRunning;
        });
        EXPECT_TRUE(shown && window != 0) << "no window \"" << name << "\"";
        if (window == 0)
            return 0;
        windows.focus(window);
        EXPECT_TRUE(waitUntil([&] { return windows.focused(window); }));
        return window;
    }

    // The editor's whole text as Select All and Copy put it on the
    // clipboard; tries until it is `expected` (the file loads once the
    // message loop runs, which may be after the window shows).
    QString copiedText(const QString &expected)
    {
        QString copied;
        waitUntil(
            [&] {
                QGuiApplication::clipboard()->setText(QStringLiteral("<nothing copied>"));
                x.key("a", {"Control_L"});
                x.key("c", {"Control_L"});
                waitUntil([] { return false; }, 100);
                copied = lf(QGuiApplication::clipboard()->text());
                return copied == expected;
            },
            15000);
        return copied;
    }

    // F10 ends the program, which exits normally.
    void exitWithF10(XWindows::Window window)
    {
        windows.focus(window);
        x.key("F10");
        ASSERT_TRUE(program.waitForFinished(15000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    XInput x;
    XWindows windows;
    QTemporaryDir folder;
    QProcess program;
};

struct Document
{
    const char *name;
    QString fileName; // as given on the command line, in the test's folder
    QByteArray bytes;
    QString text; // the editor's text, '\n' between lines
};

void PrintTo(const Document &row, std::ostream *out)
{
    *out << row.name;
}

class OpensTheFile : public StartedWithAFile, public ::testing::WithParamInterface<Document>
{
};

TEST_P(OpensTheFile, AsOpenDoes)
{
    const Document &row = GetParam();
    ASSERT_TRUE(writeFile(folder.filePath(row.fileName), row.bytes));
    QStringList arguments{row.fileName};
    if (row.fileName.startsWith(u'-'))
        arguments.prepend(QStringLiteral("--"));
    start(arguments);
    const XWindows::Window window = focusWindow("Halvex");
    ASSERT_NE(window, 0u);
    EXPECT_EQ(copiedText(row.text), row.text);
    exitWithF10(window);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpensTheFile,
    ::testing::Values(
        Document{"rtf_document", QStringLiteral("letter.hvx"),
                 QByteArray(R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Courier New;}}\f0 Gr\'fc\'dfe\par zweite Zeile})"),
                 QStringLiteral("Gr\u00FC\u00DFe\nzweite Zeile")},
        Document{"plain_text_with_lines", QStringLiteral("notes.txt"), QByteArray("one\r\ntwo\nthree\rfour"),
                 QStringLiteral("one\ntwo\nthree\nfour")},
        Document{"name_with_a_dash_and_spaces", QStringLiteral("-my notes.txt"), QByteArray("dash"),
                 QStringLiteral("dash")}),
    [](const ::testing::TestParamInfo<Document> &info) { return std::string(info.param.name); });

TEST_F(StartedWithAFile, MissingFileShowsTheErrorAndAnEmptyEditor)
{
    start({folder.filePath(QStringLiteral("not-there.hvx"))});
    const XWindows::Window box = focusWindow("Error!");
    ASSERT_NE(box, 0u);
    x.key("Return");
    ASSERT_TRUE(waitUntil([&] { return windows.find(program.processId(), "Error!") == 0; }));

    const XWindows::Window window = focusWindow("Halvex");
    ASSERT_NE(window, 0u);
    // A letter typed into an empty editor is all it holds.
    x.key("z");
    EXPECT_EQ(copiedText(QStringLiteral("z")), QStringLiteral("z"));
    exitWithF10(window);
}

// A desktop ties the running window to its menu entry by the window's class.
TEST_F(StartedWithAFile, WindowClassIsTheDesktopEntrysStartupWMClass)
{
    QFile entry(QStringLiteral(HALVEX_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << HALVEX_DESKTOP_ENTRY;
    QByteArray wanted;
    for (const QByteArray &line : entry.readAll().split('\n')) {
        if (line.startsWith("StartupWMClass="))
            wanted = line.mid(int(sizeof("StartupWMClass=")) - 1);
    }
    ASSERT_FALSE(wanted.isEmpty()) << "no StartupWMClass in the desktop entry";

    start({});
    const XWindows::Window window = focusWindow("Halvex");
    ASSERT_NE(window, 0u);
    EXPECT_EQ(windows.windowClass(window).toStdString(), wanted.toStdString());
    exitWithF10(window);
}

// --- Without a display ---------------------------------------------------------

struct Invocation
{
    const char *name;
    QStringList arguments;
    int exitCode;
    QString out; // the whole output, or a beginning of it when it ends in "..."
    QString err;
};

void PrintTo(const Invocation &row, std::ostream *out)
{
    *out << row.name;
}

bool matches(const QString &actual, const QString &expected)
{
    if (expected.endsWith(QStringLiteral("...")))
        return actual.startsWith(expected.chopped(3));
    return actual == expected;
}

class WithoutADisplay : public ::testing::TestWithParam<Invocation>
{
};

TEST_P(WithoutADisplay, PrintsAndExits)
{
    const Invocation &row = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(kProgram, row.arguments);
    ASSERT_TRUE(program.waitForFinished(15000));
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), row.exitCode);
    EXPECT_TRUE(matches(out, row.out)) << out.toStdString();
    EXPECT_TRUE(matches(err, row.err)) << err.toStdString();
}

const QString kUsage = QStringLiteral("Usage: halvex [--help] [--version] [FILE]\n");

INSTANTIATE_TEST_SUITE_P(
    Arguments, WithoutADisplay,
    ::testing::Values(
        Invocation{"help", {QStringLiteral("--help")}, 0, kUsage + QStringLiteral("..."), QString()},
        Invocation{"short_help", {QStringLiteral("-h")}, 0, kUsage + QStringLiteral("..."), QString()},
        Invocation{"version", {QStringLiteral("--version")}, 0, QStringLiteral("halvex " HALVEX_TEST_VERSION "\n"),
            QString()},
        Invocation{"version_after_qt_options", {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--version")},
            0, QStringLiteral("halvex " HALVEX_TEST_VERSION "\n"), QString()},
        Invocation{"unknown_option", {QStringLiteral("--frobnicate")}, 2, QString(),
            QStringLiteral("halvex: unknown option '--frobnicate'\n") + kUsage},
        Invocation{"two_files", {QStringLiteral("a.hvx"), QStringLiteral("b.hvx")}, 2, QString(),
            QStringLiteral("halvex: only one file can be opened, but 'b.hvx' is a second one\n") + kUsage},
        Invocation{"file_but_no_display", {QStringLiteral("a.hvx")}, 2, QString(),
            QStringLiteral("halvex: no display to open a window on...")}),
    [](const ::testing::TestParamInfo<Invocation> &info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("startup_test needs an X display (DISPLAY)\n", stderr);
        return 1;
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
