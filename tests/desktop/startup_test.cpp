// The installed program as a user starts it: `halvex FILE` on a real X
// server, looked at from outside through the X server and the clipboard;
// --help, --version and bad arguments without a display.

#include "tests/desktop/xwindows.h"
#include "tests/window/guitest.h"
#include "tests/window/xinput.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>

#include <unistd.h>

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

    // Starts the program with `arguments` in the test's folder, in a session
    // whose messages are in the language of the locale `lang`.
    void start(const QStringList &arguments, const char *lang = "C.UTF-8")
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
        program.setProcessEnvironment(environment);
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

// In a German session the program speaks German from its first message on,
// with the translations it carries.
TEST_F(StartedWithAFile, GermanSessionGetsGermanMessages)
{
    start({folder.filePath(QStringLiteral("not-there.hvx"))}, "de_DE.UTF-8");
    const XWindows::Window box = focusWindow("Fehler!");
    ASSERT_NE(box, 0u);
    x.key("Return");
    ASSERT_TRUE(waitUntil([&] { return windows.find(program.processId(), "Fehler!") == 0; }));
    exitWithF10(focusWindow("Halvex"));
}

// --- A save in place killed ---------------------------------------------------

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Save (F2) over the file the program was started with, which has a second
// hard link and so is rewritten in place, killed with SIGKILL at moments
// spread over the save: every time the old content or the new one is whole,
// in the file or in its backup under the documented name.
TEST_F(StartedWithAFile, KilledDuringASaveInPlaceKeepsAWholeContent)
{
    const QString file = folder.filePath(QStringLiteral("doc.hvx"));
    const QString other = folder.filePath(QStringLiteral("other.hvx"));
    const QString backup = file + QStringLiteral(".halvex-backup");
    QByteArray old;
    for (int line = 0; old.size() < (6 << 20); ++line)
        old += "line " + QByteArray::number(line) + " of a long plain text, not RTF\n";
    ASSERT_TRUE(writeFile(file, old));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);

    // Starts the program on the file and answers Save's dialog and question;
    // returns when the save begins.
    const auto startSave = [&]() -> bool {
        start({QStringLiteral("doc.hvx")});
        const XWindows::Window window = focusWindow("Halvex");
        if (window == 0)
            return false;
        // Wait for the text: Select All, Copy shows it is loaded.
        const bool loaded = waitUntil(
            [&] {
                QGuiApplication::clipboard()->setText(QStringLiteral("<nothing>"));
                x.key("a", {"Control_L"});
                x.key("c", {"Control_L"});
                waitUntil([] { return false; }, 100);
                return QGuiApplication::clipboard()->text().size() > 1000;
            },
            20000);
        if (!loaded)
            return false;
        x.key("F2");
        const XWindows::Window dialog = focusWindow("Save...");
        if (dialog == 0)
            return false;
        for (const char *key : {"d", "o", "c", "period", "h", "v", "x", "Return"})
            x.key(key);
        XWindows::Window question = 0;
        if (!waitUntil([&] { return (question = windows.find(program.processId(), "Save...", dialog)) != 0; }))
            return false;
        windows.focus(question);
        if (!waitUntil([&] { return windows.focused(question); }))
            return false;
        x.key("y");
        return true;
    };

    // One whole save gives the new content and how long a save takes.
    ASSERT_TRUE(startSave());
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return readFile(other).startsWith("{\\rtf") && !QFile::exists(backup); }, 30000));
    const qint64 whole = timer.elapsed();
    program.kill();
    program.waitForFinished();
    const QByteArray fresh = readFile(file);
    ASSERT_TRUE(fresh.startsWith("{\\rtf"));

    // Moments over the whole save, and moments (in tenths of a millisecond)
    // from when the file's first bytes change, over the rewrite itself.
    const auto rewriting = [&] {
        QFile head(file);
        return head.open(QIODevice::ReadOnly) && head.read(5) == "{\\rtf";
    };
    std::map<std::string, int> seen;
    constexpr int kMoments = 16;
    constexpr int kRewriteMoments = 16;
    for (int moment = 0; moment < kMoments + kRewriteMoments; ++moment) {
        const bool fromRewrite = moment >= kMoments;
        const qint64 delayUs = fromRewrite ? (moment - kMoments) * 500 : whole * 1000 * (moment + 1) * 5 / 4 / kMoments;
        SCOPED_TRACE("killed " + std::to_string(delayUs) + " us after the "
                     + (fromRewrite ? "rewrite" : "save") + " began");
        ASSERT_TRUE(writeFile(other, old));
        QFile::remove(backup);
        ASSERT_TRUE(startSave());
        if (fromRewrite) {
            waitUntil([&] { return rewriting() || program.state() == QProcess::NotRunning; }, 30000);
        }
        QThread::usleep(static_cast<unsigned long>(delayUs));
        program.kill();
        program.waitForFinished();

        const QByteArray now = readFile(file);
        const bool backedUp = QFile::exists(backup);
        const char *state = now == old ? "old in the file" : now == fresh ? "new in the file"
                          : backedUp && readFile(backup) == old ? "old in the backup only" : "lost";
        ++seen[state];
        EXPECT_STRNE(state, "lost") << now.size() << " bytes";
        if (backedUp) {
            EXPECT_TRUE(readFile(backup) == old) << "a backup that is not whole";
        }
        const QString left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(u' ');
        EXPECT_EQ(left.toStdString(), backedUp ? "doc.hvx doc.hvx.halvex-backup other.hvx" : "doc.hvx other.hvx");
    }
    std::printf("a whole save: %lld ms\n", static_cast<long long>(whole));
    for (const auto &[state, count] : seen)
        std::printf("killed with the %s: %d times\n", state.c_str(), count);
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
        Invocation{"version", {QStringLiteral("--version")}, 0, QStringLiteral("halvex (Halvex) " HALVEX_TEST_VERSION "\nCopyright (C) ..."),
            QString()},
        Invocation{"version_after_qt_options", {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--version")},
            0, QStringLiteral("halvex (Halvex) " HALVEX_TEST_VERSION "\nCopyright (C) ..."), QString()},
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
