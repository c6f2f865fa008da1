// Files dropped on the main window from a file manager: synthesised drag and
// drop events with real MIME data, delivered where a real drop arrives, on a
// real X server.

#include "forms/Unit1.h"

#include "platform/application.h"
#include "tests/window/guitest.h"
#include "tests/window/xinput.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

using guitest::MessageBoxWatcher;
using guitest::showAndFocus;
using guitest::waitUntil;

namespace {

// Put in the editor before each drop, so any change a drop makes, or should not make, shows
// against it.
const QString kBefore = QStringLiteral("the text before\nthe drop");

// Turns each "\r\n" into "\n", so texts compare the same whatever line breaks the editor returns.
QString lf(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Fails when the file cannot be opened or when not every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Where the drop is delivered.
enum class Target {
    WindowSystem, // the main window's QWindow at the editor's centre, as the xcb platform delivers it
    Viewport,     // the editor's viewport, the widget under the pointer
    MainWindow,   // the main window itself
};

// What became of a drag: whether the enter and the drop were accepted, and
// as what.
struct Delivery
{
    bool enterAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

class DropOnWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test needs the X server and the temporary folder; without them it stops here,
        // before any form is made.
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(folder.isValid());
        Application->CreateForm(Form1);
        ASSERT_TRUE(showAndFocus(Form1, x));
        // A known text replaces whatever the new form starts with, so each test can compare
        // against kBefore.
        Form1->RichEdit1->SetText(kBefore);
    }

    void TearDown() override
    {
        // Deleting the form and clearing Form1 leaves the next test's SetUp to create a new form,
        // with no pointer left to a destroyed window.
        delete Form1;
        Form1 = nullptr;
    }

    QString editorText() const { return lf(Form1->RichEdit1->Text()); }

    // A drag entering, moving over and dropped at the editor's centre.
    Delivery drop(Target target, const QMimeData &data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction
                                                                                  | Qt::LinkAction)
    {
        QWidget *editor = Form1->RichEdit1->EditorWidget();
        // When the editor is a scroll area, the drop belongs on its viewport, the widget a real
        // pointer would be over. The viewport's centre is the point used for every target.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(editor))
            editor = area->viewport();
        QObject *receiver = nullptr;
        QPoint at;
        switch (target) {
        case Target::WindowSystem:
            receiver = Form1->windowHandle();
            // The viewport's centre in the main window's coordinates, because the event goes to
            // the window and not to the viewport.
            at = editor->mapTo(Form1, editor->rect().center());
            break;
        case Target::Viewport:
            receiver = editor;
            at = editor->rect().center();
            break;
        case Target::MainWindow:
            receiver = Form1;
            at = editor->mapTo(Form1, editor->rect().center());
            break;
        }
        Delivery delivery;
        // sendEvent delivers each event synchronously, so acceptance can be read right after the
        // call. The move is sent as a real drag would send it, but its outcome is not recorded.
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &enter);
        delivery.enterAccepted = enter.isAccepted();
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &move);
        // No button is held at the drop, since a real drag's button is released there.
        QDropEvent dropped(at, actions, &data, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &dropped);
        delivery.dropAccepted = dropped.isAccepted();
        delivery.dropAction = dropped.dropAction();
        return delivery;
    }

    static QMimeData *files(const QStringList &paths)
    {
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        return data;
    }

    XInput x;
    QTemporaryDir folder;
};

struct DroppedFile
{
    const char *name;
    Target target;
    QByteArray bytes; // the file's content; none: the file is missing
    QString text;     // the editor's text afterwards, '\n' between lines
    // The drag carries the file's path as text too, as some file managers'
    // do; the editor leaves it to the window all the same.
    bool pathAsText = false;
};

void PrintTo(const DroppedFile &row, std::ostream *out)
{
    *out << row.name;
}

class DroppedFileOpens : public DropOnWindow, public ::testing::WithParamInterface<DroppedFile>
{
};

// The escaped code-page 1252 bytes become the two accented letters kRtfText expects, and \par
// becomes its line break.
const QByteArray kRtf(R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Courier New;}}\f0 Gr\'fc\'dfe\par zweite Zeile})");
const QString kRtfText = QStringLiteral("Gr\u00FC\u00DFe\nzweite Zeile");
// Mixes CRLF, LF and a lone trailing CR, and holds a non-ASCII letter as written in the source.
// kPlainText expects each break as "\n".
const QByteArray kPlain("eins\r\nzwei\nÜberschrift\r");
const QString kPlainText = QStringLiteral("eins\nzwei\n\u00DCberschrift\n");

TEST_P(DroppedFileOpens, AsOpenDoes)
{
    const DroppedFile &row = GetParam();
    // A space in the name checks that the path survives its round trip through a file URL.
    const QString path = folder.filePath(QStringLiteral("dropped file.hvx"));
    // A null byte array leaves the file unwritten, so the drop names a path that does not exist.
    if (!row.bytes.isNull()) {
        ASSERT_TRUE(writeFile(path, row.bytes));
    }
    const std::unique_ptr<QMimeData> data(files({path}));
    if (row.pathAsText)
        data->setText(path);

    // Any message box is focused and answered with Return, so the box for a missing file cannot
    // block the test.
    MessageBoxWatcher box([this](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Return");
    });
    const Delivery delivery = drop(row.target, *data);
    EXPECT_TRUE(delivery.enterAccepted);
    EXPECT_TRUE(delivery.dropAccepted);
    // Copy is the action the window must take, even though Move and Link are offered too.
    EXPECT_EQ(delivery.dropAction, Qt::CopyAction);
    // The file loads once the drop has returned to the file manager.
    EXPECT_EQ(editorText(), kBefore);

    if (row.bytes.isNull()) {
        // Waits until the box has been seen and closed, so its text, title and icon are compared
        // only once it is gone.
        ASSERT_TRUE(waitUntil([&] { return box.seen() && QApplication::activeModalWidget() == nullptr; }));
        EXPECT_EQ(box.text, QStringLiteral("Error opening file!"));
        EXPECT_EQ(box.title, QStringLiteral("Error!"));
        EXPECT_EQ(box.icon, QMessageBox::Warning);
    } else {
        // The file loads later, so the text is polled until it matches; on a timeout, the current
        // text is printed.
        EXPECT_TRUE(waitUntil([&] { return editorText() == row.text; })) << editorText().toStdString();
        EXPECT_FALSE(box.seen()) << box.text.toStdString();
    }
    EXPECT_EQ(editorText(), row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DroppedFileOpens,
    ::testing::Values(DroppedFile{"rtf_on_the_editor", Target::WindowSystem, kRtf, kRtfText},
                      DroppedFile{"plain_text_on_the_editor", Target::WindowSystem, kPlain, kPlainText},
                      DroppedFile{"missing_file_on_the_editor", Target::WindowSystem, QByteArray(), kBefore},
                      DroppedFile{"rtf_on_the_viewport", Target::Viewport, kRtf, kRtfText},
                      DroppedFile{"path_as_text_too_on_the_editor", Target::WindowSystem, kPlain, kPlainText, true},
                      DroppedFile{"path_as_text_too_on_the_viewport", Target::Viewport, kRtf, kRtfText, true},
                      DroppedFile{"missing_file_on_the_viewport", Target::Viewport, QByteArray(), kBefore},
                      DroppedFile{"plain_text_on_the_window", Target::MainWindow, kPlain, kPlainText}),
    [](const ::testing::TestParamInfo<DroppedFile> &info) { return std::string(info.param.name); });

struct Refused
{
    const char *name;
    // Builds the drag's data for the test's folder; the caller owns what it returns.
    QMimeData *(*data)(const QString &folder);
    Qt::DropActions actions;
};

void PrintTo(const Refused &row, std::ostream *out)
{
    *out << row.name;
}

class DropRefused : public DropOnWindow, public ::testing::WithParamInterface<Refused>
{
};

// A drag the window does not take leaves the editor as it was and shows
// nothing. Delivered to the window itself: text is the editor's to take.
TEST_P(DropRefused, LeavesTheEditorAlone)
{
    const Refused &row = GetParam();
    const QString existing = folder.filePath(QStringLiteral("a.txt"));
    // Both files exist, so a refusal comes from the kind of drag and not from a missing file.
    ASSERT_TRUE(writeFile(existing, "a file's text"));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("b.txt")), "another"));
    const std::unique_ptr<QMimeData> data(row.data(folder.path()));

    MessageBoxWatcher box([this](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Return");
    });
    // Sent to the main window rather than the editor, since text dropped on the editor is the
    // editor's to insert.
    const Delivery delivery = drop(Target::MainWindow, *data, row.actions);
    EXPECT_FALSE(delivery.enterAccepted);
    EXPECT_FALSE(delivery.dropAccepted);
    // The predicate never holds, so this waits out the whole timeout, giving a late load or
    // message box time to show before the checks.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(editorText(), kBefore);
    EXPECT_FALSE(box.seen()) << box.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Drags, DropRefused,
    ::testing::Values(
        Refused{"two_files",
                [](const QString &dir) {
                    // Two existing local files in one drag; the window takes neither of them.
                    auto *data = new QMimeData;
                    data->setUrls({QUrl::fromLocalFile(dir + QStringLiteral("/a.txt")),
                                   QUrl::fromLocalFile(dir + QStringLiteral("/b.txt"))});
                    return data;
                },
                Qt::CopyAction | Qt::MoveAction},
        Refused{"remote_address",
                [](const QString &) {
                    auto *data = new QMimeData;
                    // An address that is not a local file, so there is nothing on disk to open.
                    data->setUrls({QUrl(QStringLiteral("https://halvex.example.org/a.txt"))});
                    return data;
                },
                Qt::CopyAction},
        Refused{"text_only",
                [](const QString &dir) {
                    auto *data = new QMimeData;
                    // A path given only as text, with no URL, is not taken as a file to open.
                    data->setText(dir + QStringLiteral("/a.txt"));
                    return data;
                },
                Qt::CopyAction | Qt::MoveAction},
        // The window never takes a file away from where it is.
        Refused{"move_only",
                [](const QString &dir) {
                    auto *data = new QMimeData;
                    data->setUrls({QUrl::fromLocalFile(dir + QStringLiteral("/a.txt"))});
                    return data;
                },
                Qt::MoveAction}),
    [](const ::testing::TestParamInfo<Refused> &info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken gtest's own flags out of argc and argv, so the display
    // check and the application see only the rest.
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("drop_test needs an X display (DISPLAY)\n", stderr);
        return 1;
    }
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Halvex"));
    return RUN_ALL_TESTS();
}
