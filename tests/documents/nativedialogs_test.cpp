// Save and Open through the desktop's own file chooser: GTK's, as a GNOME
// desktop gives it to Qt through the gtk3 platform theme, answered with
// real key presses on a real X server. What Qt hands the chooser is read
// from the dialog; the default extension and the question before replacing
// a file are checked in the files written.

#include "forms/Unit1.h"

#include "core/rtf/document.h"
#include "platform/application.h"
#include "tests/desktop/xwindows.h"
#include "tests/window/guitest.h"
#include "tests/window/xinput.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

using guitest::MessageBoxWatcher;
using guitest::showAndFocus;
using guitest::waitUntil;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// The file dialog Qt keeps off the screen while the desktop's chooser
// shows in its place.
QFileDialog *shownFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// What Qt asked of the chooser.
struct Asked
{
    QString title;
    QStringList nameFilters;
    QString selectedNameFilter;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    bool confirmsOverwrite = false;
    bool offScreen = false;
};

class NativeDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(windows.connected());
        ASSERT_TRUE(folder.isValid());
        Application->CreateForm(Form1);
        ASSERT_TRUE(showAndFocus(Form1, x));
        Form1->SaveDialog1->SetInitialDir(folder.path());
        Form1->OpenDialog1->SetInitialDir(folder.path());
    }

    void TearDown() override
    {
        delete Form1;
        Form1 = nullptr;
    }

    QString path(const QString &name) const { return folder.filePath(name); }

    // The chooser's own window, titled `title`, given the keyboard.
    bool focusChooser(const char *title)
    {
        XWindows::Window window = 0;
        if (!waitUntil([&] { return (window = windows.find(getpid(), title)) != 0; }))
            return false;
        // GTK takes keys once its window is drawn and its entry focused.
        waitUntil([] { return false; }, 300);
        windows.focus(window);
        return waitUntil([&] { return windows.focused(window); });
    }

    void type(const QString &text)
    {
        for (const QChar c : text)
            x.key(c == u'.' ? "period" : std::string(1, char(c.toLatin1())).c_str());
    }

    // Presses `key` in the main window and answers each showing of the file
    // dialog in turn, inside its loop, with the next of `answers`; notes
    // what Qt asked of the chooser the first time. True once the command
    // is over and every answer was given.
    bool command(const char *key, const std::vector<std::function<void()>> &answers, Asked *asked = nullptr)
    {
        size_t given = 0;
        bool answering = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QFileDialog *dialog = shownFileDialog();
            if (!dialog) {
                answering = false;
                return;
            }
            if (answering || given == answers.size())
                return;
            answering = true;
            if (asked && given == 0) {
                asked->title = dialog->windowTitle();
                asked->nameFilters = dialog->nameFilters();
                asked->selectedNameFilter = dialog->selectedNameFilter();
                asked->acceptMode = dialog->acceptMode();
                asked->confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
                asked->offScreen = dialog->testAttribute(Qt::WA_DontShowOnScreen);
            }
            answers[given++]();
        });
        poll.start();
        if (!showAndFocus(Form1, x))
            return false;
        x.key(key);
        return waitUntil(
            [&] { return given == answers.size() && !shownFileDialog() && !QApplication::activeModalWidget(); },
            20000);
    }

    // In the save chooser: the name typed over the one offered, and Enter.
    void saveAs(const QString &name)
    {
        ASSERT_TRUE(focusChooser("Save..."));
        x.key("a", {"Control_L"});
        type(name);
        // GTK completes a name typed to that of a file it shows ("doc" to
        // "doc.hvx"), the completion selected, and takes Enter once it has
        // looked the name up: Delete keeps the name as typed.
        waitUntil([] { return false; }, 500);
        x.key("Delete");
        x.key("Return");
    }

    XInput x;
    XWindows windows;
    QTemporaryDir folder;
};

TEST_F(NativeDialogs, SaveAddsTheExtensionAndAsksBeforeReplacing)
{
    const QString written = path(QStringLiteral("doc.hvx"));
    Form1->RichEdit1->SetText(QStringLiteral("first"));
    Asked asked;
    ASSERT_TRUE(command("F2", {[&] { saveAs(QStringLiteral("doc")); }}, &asked));
    EXPECT_TRUE(asked.offScreen) << "Qt's own dialog, not the desktop's";
    EXPECT_EQ(asked.title, QStringLiteral("Save..."));
    EXPECT_EQ(asked.nameFilters,
              (QStringList{QStringLiteral("Halvex files (*.hvx)"), QStringLiteral("All Files (*)")}));
    EXPECT_EQ(asked.selectedNameFilter, QStringLiteral("Halvex files (*.hvx)"));
    EXPECT_EQ(asked.acceptMode, QFileDialog::AcceptSave);
    EXPECT_TRUE(asked.confirmsOverwrite);
    ASSERT_TRUE(QFile::exists(written));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("doc"))));
    EXPECT_EQ(halvex::rtf::loadDocument(written).text, QStringLiteral("first"));
    const QByteArray first = readAll(written);

    // "doc" again: the chooser saw no file of that name, the question is
    // about doc.hvx. No goes back to the chooser, which Escape cancels.
    Form1->RichEdit1->SetText(QStringLiteral("second"));
    MessageBoxWatcher no([&](QMessageBox *box) {
        ASSERT_TRUE(showAndFocus(box, x));
        x.key("n");
    });
    bool chooserAgain = false;
    ASSERT_TRUE(command("F2", {[&] { saveAs(QStringLiteral("doc")); },
                               [&] {
                                   chooserAgain = focusChooser("Save...");
                                   x.key("Escape");
                               }}));
    EXPECT_TRUE(no.seen());
    EXPECT_EQ(no.text, QStringLiteral("doc.hvx already exists.\nDo you want to replace it?"));
    EXPECT_EQ(no.title, QStringLiteral("Save..."));
    EXPECT_EQ(no.icon, QMessageBox::Warning);
    EXPECT_TRUE(chooserAgain);
    EXPECT_EQ(readAll(written), first);

    // Yes replaces it.
    MessageBoxWatcher yes([&](QMessageBox *box) {
        ASSERT_TRUE(showAndFocus(box, x));
        x.key("y");
    });
    ASSERT_TRUE(command("F2", {[&] { saveAs(QStringLiteral("doc")); }}));
    EXPECT_TRUE(yes.seen());
    EXPECT_EQ(halvex::rtf::loadDocument(written).text, QStringLiteral("second"));
}

TEST_F(NativeDialogs, CancelLeavesEverythingAsItWas)
{
    Form1->RichEdit1->SetText(QStringLiteral("kept"));
    ASSERT_TRUE(command("F2", {[&] {
        ASSERT_TRUE(focusChooser("Save..."));
        x.key("Escape");
    }}));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
    ASSERT_TRUE(command("F3", {[&] {
        ASSERT_TRUE(focusChooser("Open..."));
        x.key("Escape");
    }}));
    EXPECT_EQ(Form1->RichEdit1->Text(), QStringLiteral("kept"));
}

TEST_F(NativeDialogs, OpenReadsTheFileChosen)
{
    ASSERT_TRUE(halvex::rtf::saveDocument(path(QStringLiteral("notes.hvx")), QStringLiteral("opened\nhere")).ok());
    Asked asked;
    ASSERT_TRUE(command("F3", {[&] {
        ASSERT_TRUE(focusChooser("Open..."));
        x.key("l", {"Control_L"});
        type(QStringLiteral("notes.hvx"));
        x.key("Return");
    }}, &asked));
    EXPECT_TRUE(asked.offScreen);
    EXPECT_EQ(asked.title, QStringLiteral("Open..."));
    EXPECT_EQ(asked.nameFilters,
              (QStringList{QStringLiteral("Halvex Files (*.hvx)"), QStringLiteral("All Files (*)")}));
    EXPECT_EQ(asked.acceptMode, QFileDialog::AcceptOpen);
    EXPECT_EQ(Form1->RichEdit1->Text(), QStringLiteral("opened\r\nhere"));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("nativedialogs_test needs an X display (DISPLAY)\n", stderr);
        return 1;
    }
    const QString theme = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes/libqgtk3.so");
    if (!QFile::exists(theme)) {
        std::fputs("nativedialogs_test needs Qt's GTK platform theme (package qt6-gtk-platformtheme)\n", stderr);
        return 1;
    }
    qunsetenv("HALVEX_FILE_DIALOG");
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Halvex"));
    return RUN_ALL_TESTS();
}
