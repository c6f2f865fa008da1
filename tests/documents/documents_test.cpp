// Save and Open in the main window through the real file dialogs, answered
// with real key presses on a real X server; the clipboard commands through
// the real clipboard.

#include "forms/Unit1.h"

#include "core/codepage.h"
#include "core/qt/text.h"
#include "tests/core/referencetransforms.h"
#include "core/rtf/document.h"
#include "core/rtf/rtfwriter.h"
#include "core/transforms.h"
#include "platform/application.h"
#include "platform/editor/editorwidget.h"
#include "platform/filedialogs.h"
#include "tests/window/guitest.h"
#include "tests/window/xinput.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using guitest::MessageBoxWatcher;
using guitest::showAndFocus;
using guitest::waitUntil;

namespace {

// What a file dialog showed when it came up.
struct DialogSeen
{
    QString title;
    QStringList nameFilters;
    QString selectedNameFilter;
    QString defaultSuffix;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    bool confirmsOverwrite = false;
    bool native = true;
    QString folder;
    QString offeredName;
};

QLineEdit *fileNameEdit(QFileDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// Watches for the next modal file dialog, notes what it shows and calls
// `answer` once, inside the dialog's own event loop, where it should answer
// with real input.
class FileDialogWatcher : public QObject
{
public:
    explicit FileDialogWatcher(std::function<void(QFileDialog *)> answer) : answer_(std::move(answer))
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, &FileDialogWatcher::poll);
        timer_.start();
    }

    bool seen() const { return seen_; }
    DialogSeen shown;

private:
    void poll()
    {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (seen_ || !dialog || !dialog->isVisible())
            return;
        seen_ = true;
        timer_.stop();
        shown.title = dialog->windowTitle();
        shown.nameFilters = dialog->nameFilters();
        shown.selectedNameFilter = dialog->selectedNameFilter();
        shown.defaultSuffix = dialog->defaultSuffix();
        shown.acceptMode = dialog->acceptMode();
        shown.fileMode = dialog->fileMode();
        shown.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        shown.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        shown.folder = dialog->directory().absolutePath();
        if (QLineEdit *edit = fileNameEdit(dialog))
            shown.offeredName = edit->text();
        answer_(dialog);
        // A dialog left open would hang the test.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the file dialog was not answered";
            dialog->reject();
        }
    }

    std::function<void(QFileDialog *)> answer_;
    QTimer timer_;
    bool seen_ = false;
};

// The X keysym of a character of a file name.
std::string keysymOf(QChar c)
{
    switch (c.unicode()) {
    case u'.': return "period";
    case u'-': return "minus";
    case u'/': return "slash";
    default: return std::string(1, char(c.toLatin1()));
    }
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The editor's text as the document core sees it: '\n' between lines.
QString lf(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString fromCodes(const std::string &codes)
{
    return halvex::qt::fromCodes(codes);
}

std::string codesOf(const QString &text)
{
    halvex::cp1252::EncodeResult result = halvex::cp1252::encode(halvex::qt::view(text));
    EXPECT_TRUE(result.ok());
    return result.bytes;
}

// Every code but 0 and the line-break codes (tabs and control codes
// included), in lines of 50.
QString everyCode()
{
    std::string codes;
    for (int code = 1; code < 256; ++code) {
        if (code == 10 || code == 13)
            continue;
        codes += static_cast<char>(code);
        if (code % 50 == 0)
            codes += "\r\n";
    }
    return fromCodes(codes);
}

const QString kSample = QStringLiteral("Gr\u00FC\u00DFe, \u20AC 5\r\n\tzweite Zeile\r\n\r\nletzte");

QString method1(const QString &text)
{
    std::string out;
    reference::encodeMethod1(codesOf(text), out);
    return QString::fromLatin1(out);
}

QString method2(const QString &text)
{
    std::string out;
    reference::mirrorMethod2(codesOf(text), out);
    return fromCodes(out);
}

const QString kErrorSaving = QStringLiteral("Error saving file!");
const QString kErrorOpening = QStringLiteral("Error opening file!");

class DocumentWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(folder.isValid());
        Application->CreateForm(Form1);
        ASSERT_TRUE(showAndFocus(Form1, x));
        edit()->setFocus();
        ASSERT_TRUE(waitUntil([this] { return QApplication::focusWidget() == edit()->EditorWidget(); }));
        // The dialogs start in the test's own folder instead of the current
        // one; everything else is as the window set it.
        Form1->SaveDialog1->SetInitialDir(folder.path());
        Form1->OpenDialog1->SetInitialDir(folder.path());
    }

    void TearDown() override
    {
        delete Form1;
        Form1 = nullptr;
    }

    TRichEdit *edit() const { return Form1->RichEdit1; }
    QString path(const QString &name) const { return folder.filePath(name); }

    // Gives the dialog the keyboard and types `name` over what it offers.
    void typeName(QFileDialog *dialog, const QString &name)
    {
        ASSERT_TRUE(showAndFocus(dialog, x));
        QLineEdit *line = fileNameEdit(dialog);
        ASSERT_NE(line, nullptr);
        if (!line->hasFocus())
            x.clickCentre(line);
        ASSERT_TRUE(waitUntil([line] { return line->hasFocus(); }));
        x.key("a", {"Control_L"});
        x.key("BackSpace");
        for (const QChar c : name)
            x.key(keysymOf(c).c_str());
        ASSERT_TRUE(waitUntil([&] { return line->text() == name; })) << line->text().toStdString();
    }

    // Types `name` and confirms it with Enter (which confirms the name also
    // while the file name completer shows its list); the dialog is to close.
    void choose(QFileDialog *dialog, const QString &name)
    {
        typeName(dialog, name);
        x.key("Return");
        ASSERT_TRUE(waitUntil([dialog] { return !dialog->isVisible(); }));
    }

    void cancel(QFileDialog *dialog)
    {
        ASSERT_TRUE(showAndFocus(dialog, x));
        x.key("Escape");
        ASSERT_TRUE(waitUntil([dialog] { return !dialog->isVisible(); }));
    }

    // Gives the main window the keyboard (a closed dialog leaves it
    // nowhere without a window manager), presses `key` and waits until
    // `answered` holds and no modal window is left.
    bool command(const char *key, const std::function<bool()> &answered)
    {
        if (!showAndFocus(Form1, x))
            return false;
        x.key(key);
        return waitUntil([&] { return answered() && QApplication::activeModalWidget() == nullptr; }, 20000);
    }

    // Runs `key`'s dialog and chooses `name` in it; with `box`, also waits
    // until that watcher has answered the message box that follows.
    void runDialog(const char *key, const QString &name, MessageBoxWatcher *box = nullptr)
    {
        FileDialogWatcher dialog([&](QFileDialog *shown) { choose(shown, name); });
        ASSERT_TRUE(command(key, [&] { return dialog.seen() && (!box || box->seen()); }));
    }

    // Presses `key` once a run of F5 has shown 20 %, chooses `name` in the
    // file dialog it opens and waits until the run is over; true when the
    // dialog came up.
    bool commandDuringARun(const char *key, const QString &name)
    {
        bool pressed = false;
        bool ended = false;
        const QMetaObject::Connection watch =
            QObject::connect(Form1->ProgressBar1, &QProgressBar::valueChanged, Form1, [&](int value) {
                if (!pressed && value >= 20) {
                    pressed = true;
                    x.key(key);
                }
                if (pressed && value == 0)
                    ended = true;
            });
        FileDialogWatcher dialog([&](QFileDialog *shown) { choose(shown, name); });
        x.key("F5");
        const bool over = waitUntil([&] { return ended && QApplication::activeModalWidget() == nullptr; }, 30000);
        QObject::disconnect(watch);
        return over && dialog.seen();
    }

    MessageBoxWatcher answerWithEnter()
    {
        return MessageBoxWatcher([this](QMessageBox *shown) {
            ASSERT_TRUE(showAndFocus(shown, x));
            x.key("Return");
        });
    }

    XInput x;
    QTemporaryDir folder;
};

void expectErrorBox(const MessageBoxWatcher &box, const QString &text)
{
    ASSERT_TRUE(box.seen());
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.title, QStringLiteral("Error!"));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
}

// --- Large documents: the window goes on while they are read and written ---

// Lines of text, Latin-1 letters among them, about `characters` long.
QString largeText(qsizetype characters)
{
    QString text;
    text.reserve(characters + 64);
    for (int i = 0; text.size() < characters; ++i)
        text += QStringLiteral("line %1 of a large document, \u00e4\u00f6\u00fc \u00e9t\u00e9\r\n").arg(i);
    return text;
}

// Counts the ticks of a 1 ms timer, and runs `once` at the first tick that
// comes while `armed` is set.
class Ticker : public QObject
{
public:
    Ticker()
    {
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, this, [this] {
            ++ticks;
            if (armed && once) {
                std::function<void()> run = std::move(once);
                once = nullptr;
                run();
            }
        });
        timer.start();
    }
    QTimer timer;
    int ticks = 0;
    bool armed = false;
    std::function<void()> once;
};

// The handlers complete before they return, and meanwhile the window goes
// on: a timer fires, so the window repaints and answers too. Keys typed
// meanwhile are held and reach the editor afterwards, in the order typed.
TEST_F(DocumentWindow, SaveAndOpenOfALargeTextKeepTheWindowGoingAndHoldTheKeys)
{
    const QString text = largeText(16 * 1024 * 1024);
    const QString file = path(QStringLiteral("large.hvx"));
    edit()->SetText(text);

    Ticker ticker;
    // The window is done with the new text, and the timer runs.
    ASSERT_TRUE(waitUntil([&] { return ticker.ticks > 20; }));
    ticker.once = [this] {
        x.key("x");
        x.key("y");
        x.key("z");
    };
    ticker.armed = true;
    int before = ticker.ticks;
    edit()->Lines->SaveToFile(file);
    ticker.armed = false;
    EXPECT_GT(ticker.ticks, before) << "no timer fired during the save";
    EXPECT_EQ(edit()->TextLength(), text.size() - text.count(QStringLiteral("\r\n"))) << "keys got in during the save";
    EXPECT_TRUE(readAll(file) == halvex::rtf::write(lf(text)));
    ASSERT_TRUE(waitUntil([&] { return edit()->TextLength() == text.size() - text.count(QStringLiteral("\r\n")) + 3; }));
    EXPECT_EQ(edit()->Text().left(5), QStringLiteral("xyzli"));

    edit()->SetText(QStringLiteral("replaced by the open"));
    ticker.once = [this] {
        x.key("a");
        x.key("b");
        x.key("c");
    };
    ticker.armed = true;
    before = ticker.ticks;
    Form1->OpenFile(file);
    ticker.armed = false;
    EXPECT_GT(ticker.ticks, before) << "no timer fired during the open";
    EXPECT_TRUE(edit()->Text() == text) << "keys got in during the open";
    ASSERT_TRUE(waitUntil([&] { return edit()->TextLength() == text.size() - text.count(QStringLiteral("\r\n")) + 3; }));
    EXPECT_TRUE(edit()->Text() == QStringLiteral("abc") + text);
}

// A paste of a large text and the undo of a run over one complete before
// they return, and meanwhile the window goes on; keys typed meanwhile are
// held and reach the editor afterwards, in the order typed.
TEST_F(DocumentWindow, PasteAndUndoOfALargeTextKeepTheWindowGoingAndHoldTheKeys)
{
    const QString text = lf(largeText(16 * 1024 * 1024));
    edit()->SetText(text);
    auto *editor = static_cast<halvex::EditorWidget *>(edit()->EditorWidget());
    Ticker ticker;
    ASSERT_TRUE(waitUntil([&] { return ticker.ticks > 20; }));

    edit()->SelectAll();
    edit()->CutToClipboard();
    ASSERT_EQ(edit()->TextLength(), 0);
    ticker.once = [this] {
        x.key("a");
        x.key("b");
        x.key("c");
    };
    ticker.armed = true;
    int before = ticker.ticks;
    Form1->Paste1->trigger();
    ticker.armed = false;
    EXPECT_GT(ticker.ticks, before) << "no timer fired during the paste";
    EXPECT_TRUE(edit()->TextLf() == text) << "not the clipboard's text, or keys got in during the paste";
    ASSERT_TRUE(waitUntil([&] { return edit()->TextLength() == text.size() + 3; }));
    const QString pasted = text + QStringLiteral("abc");
    EXPECT_TRUE(edit()->TextLf() == pasted);

    // A budget far below the text: the history keeps it in one byte per
    // character, and the undo has to expand it again.
    editor->setUndoBudget(1024 * 1024);
    Form1->Encode21->trigger();
    ASSERT_EQ(edit()->TextLength(), pasted.size());
    ASSERT_TRUE(waitUntil([&] { return ticker.ticks > before + 50; }));
    ticker.once = [this] {
        x.key("x");
        x.key("y");
        x.key("z");
    };
    ticker.armed = true;
    before = ticker.ticks;
    editor->undo();
    ticker.armed = false;
    EXPECT_GT(ticker.ticks, before) << "no timer fired during the undo";
    EXPECT_TRUE(edit()->TextLf() == pasted) << "not the text before the run, or keys got in during the undo";
    const qsizetype caret = edit()->SelStart();
    ASSERT_TRUE(waitUntil([&] { return edit()->TextLength() == pasted.size() + 3; }));
    EXPECT_TRUE(edit()->TextLf() == pasted.left(caret) + QStringLiteral("xyz") + pasted.mid(caret));
    // The keys typed afterwards are a step of their own.
    editor->undo();
    EXPECT_TRUE(edit()->TextLf() == pasted);
}

// What a save writes is the text as it stood when the command was given,
// whatever changes it while the file is written.
TEST_F(DocumentWindow, SaveWritesTheTextOfTheMomentOfTheCommand)
{
    const QString text = largeText(16 * 1024 * 1024);
    const QString file = path(QStringLiteral("moment.hvx"));
    edit()->SetText(text);
    Ticker ticker;
    ASSERT_TRUE(waitUntil([&] { return ticker.ticks > 20; }));
    bool changed = false;
    ticker.once = [&] {
        edit()->SetSelStart(5);
        edit()->SetSelText(QStringLiteral("changed during the save"));
        changed = true;
    };
    ticker.armed = true;
    edit()->Lines->SaveToFile(file);
    ticker.armed = false;
    ASSERT_TRUE(changed) << "no timer fired during the save";
    EXPECT_TRUE(readAll(file) == halvex::rtf::write(lf(text)));
    EXPECT_EQ(edit()->Text().left(28), QStringLiteral("line changed during the save"));
}

// --- Saving and opening again ------------------------------------------------

struct RoundTrip
{
    const char *name;
    QString text;
    QString typedOnSave; // without an extension: the default one is added
    QString file;
};

void PrintTo(const RoundTrip &row, std::ostream *out)
{
    *out << row.name;
}

class SaveAndOpen : public DocumentWindow, public ::testing::WithParamInterface<RoundTrip>
{
};

TEST_P(SaveAndOpen, GivesBackTheSameText)
{
    const RoundTrip &row = GetParam();
    edit()->SetText(row.text);
    const QString before = edit()->Text();
    ASSERT_NO_FATAL_FAILURE(runDialog("F2", row.typedOnSave));
    ASSERT_TRUE(QFile::exists(path(row.file)));
    EXPECT_TRUE(readAll(path(row.file)).startsWith("{\\rtf1"));
    EXPECT_EQ(edit()->Text(), before);

    edit()->SetText(QStringLiteral("something else"));
    edit()->SetMaxLength(0);
    ASSERT_NO_FATAL_FAILURE(runDialog("F3", row.file));
    EXPECT_EQ(edit()->Text(), before);
    EXPECT_EQ(edit()->SelStart(), 0);
    EXPECT_EQ(edit()->SelLength(), 0);
    EXPECT_FALSE(edit()->Modified());
    EXPECT_EQ(edit()->MaxLength(), 0x7FFFFFF0);
}

const RoundTrip kRoundTrips[] = {
    {"method1_encoded_text", method1(kSample), QStringLiteral("hex"), QStringLiteral("hex.hvx")},
    {"method2_mirrored_text", method2(kSample), QStringLiteral("mirror"), QStringLiteral("mirror.hvx")},
    {"every_code_with_tabs_and_lines", everyCode(), QStringLiteral("codes"), QStringLiteral("codes.hvx")},
    {"unicode_beyond_the_code_page",
     QStringLiteral("\u03C0 \u2260 \u65E5\u672C\u8A9E \U0001F642\r\n\tindented\r\n\r\n{braces} \\ back"),
     QStringLiteral("unicode"), QStringLiteral("unicode.hvx")},
    {"empty_text", QString(), QStringLiteral("empty"), QStringLiteral("empty.hvx")},
    {"name_with_its_own_extension_kept", kSample, QStringLiteral("plain.txt"), QStringLiteral("plain.txt")},
};

INSTANTIATE_TEST_SUITE_P(Table, SaveAndOpen, ::testing::ValuesIn(kRoundTrips),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Opening a file that is not RTF ------------------------------------------

struct PlainFile
{
    const char *name;
    QByteArray bytes;
    QString shown; // the editor's text, line breaks as CR LF
};

void PrintTo(const PlainFile &row, std::ostream *out)
{
    *out << row.name;
}

class OpenPlainText : public DocumentWindow, public ::testing::WithParamInterface<PlainFile>
{
};

TEST_P(OpenPlainText, ShowsItsTextWithItsLines)
{
    const PlainFile &row = GetParam();
    ASSERT_TRUE(writeAll(path(QStringLiteral("notes.txt")), row.bytes));
    edit()->SetText(QStringLiteral("before"));
    ASSERT_NO_FATAL_FAILURE(runDialog("F3", QStringLiteral("notes.txt")));
    EXPECT_EQ(edit()->Text(), row.shown);
    EXPECT_FALSE(edit()->Modified());
}

const PlainFile kPlainFiles[] = {
    {"utf8_lf", QByteArray("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\nzweite\tZeile\n"),
     QStringLiteral("Gr\u00FC\u00DFe \u20AC\r\nzweite\tZeile\r\n")},
    {"utf8_with_byte_order_mark", QByteArray("\xEF\xBB\xBF\xCF\x80\r\nb"), QStringLiteral("\u03C0\r\nb")},
    {"windows_1252_crlf", QByteArray("Gr\xFC\xDF" "e \x80\r\nzweite\r\n"),
     QStringLiteral("Gr\u00FC\u00DFe \u20AC\r\nzweite\r\n")},
    {"lone_cr_and_lone_lf", QByteArray("one\rtwo\nthree"), QStringLiteral("one\r\ntwo\r\nthree")},
    {"rtf_cut_off_in_its_header", QByteArray("{\\rtf1\\ansi{\\fonttbl"), QStringLiteral("{\\rtf1\\ansi{\\fonttbl")},
};

INSTANTIATE_TEST_SUITE_P(Table, OpenPlainText, ::testing::ValuesIn(kPlainFiles),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Names typed into the open dialog ------------------------------------------

struct TypedName
{
    const char *name;
    QStringList files; // made in the folder, each holding its own name
    QString typed;     // lower case: the key typer has no Shift
    QString opened;    // the file whose text the editor shows
};

void PrintTo(const TypedName &row, std::ostream *out)
{
    *out << row.name;
}

class OpenTypedName : public DocumentWindow, public ::testing::WithParamInterface<TypedName>
{
};

TEST_P(OpenTypedName, OpensTheNameAsTypedWhenItExists)
{
    const TypedName &row = GetParam();
    for (const QString &file : row.files)
        ASSERT_TRUE(writeAll(path(file), ("the file " + file).toUtf8()));
    ASSERT_NO_FATAL_FAILURE(runDialog("F3", row.typed));
    EXPECT_EQ(edit()->Text(), QStringLiteral("the file ") + row.opened);
    EXPECT_EQ(Form1->OpenDialog1->FileName(), path(row.opened));
}

const TypedName kTypedNames[] = {
    {"no_extension_exists_beside_one_with_it", {QStringLiteral("readme"), QStringLiteral("readme.hvx")},
     QStringLiteral("readme"), QStringLiteral("readme")},
    {"no_extension_exists_alone", {QStringLiteral("makefile")}, QStringLiteral("makefile"), QStringLiteral("makefile")},
    {"missing_gets_the_default_extension", {QStringLiteral("notes.hvx")}, QStringLiteral("notes"),
     QStringLiteral("notes.hvx")},
    {"typed_with_the_extension", {QStringLiteral("readme"), QStringLiteral("readme.hvx")},
     QStringLiteral("readme.hvx"), QStringLiteral("readme.hvx")},
    {"other_extension_not_changed", {QStringLiteral("notes.txt"), QStringLiteral("notes.txt.hvx")},
     QStringLiteral("notes.txt"), QStringLiteral("notes.txt")},
};

INSTANTIATE_TEST_SUITE_P(Table, OpenTypedName, ::testing::ValuesIn(kTypedNames),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The overwrite question ----------------------------------------------------

TEST_F(DocumentWindow, SaveAsksBeforeReplacingAndOpenDoesNot)
{
    const QString old = path(QStringLiteral("old.hvx"));
    const QByteArray oldBytes("the old file, not RTF\n");
    ASSERT_TRUE(writeAll(old, oldBytes));
    edit()->SetText(kSample);

    // No: back in the dialog, which is then cancelled.
    bool stayedOpen = false;
    MessageBoxWatcher no([this](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("n");
    });
    FileDialogWatcher first([&](QFileDialog *dialog) {
        typeName(dialog, QStringLiteral("old"));
        x.key("Return");
        if (!waitUntil([&] { return no.seen() && QApplication::activeModalWidget() == dialog; })) {
            ADD_FAILURE() << "no question before replacing the file";
            return;
        }
        stayedOpen = dialog->isVisible();
        cancel(dialog);
    });
    ASSERT_TRUE(command("F2", [&] { return first.seen() && no.seen(); }));
    EXPECT_EQ(no.text, QStringLiteral("old.hvx already exists.\nDo you want to replace it?"));
    EXPECT_EQ(no.title, QStringLiteral("Save..."));
    EXPECT_EQ(no.buttons, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(readAll(old), oldBytes);

    // Yes: replaced.
    MessageBoxWatcher yes([this](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("y");
    });
    ASSERT_NO_FATAL_FAILURE(runDialog("F2", QStringLiteral("old"), &yes));
    const halvex::rtf::LoadResult saved = halvex::rtf::loadDocument(old);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.format, halvex::rtf::DocumentFormat::Rtf);
    EXPECT_EQ(saved.text, lf(kSample));

    // Opening the existing file asks nothing.
    edit()->SetText(QStringLiteral("x"));
    MessageBoxWatcher none([](QMessageBox *shown) { shown->reject(); });
    ASSERT_NO_FATAL_FAILURE(runDialog("F3", QStringLiteral("old.hvx")));
    EXPECT_FALSE(none.seen());
    EXPECT_EQ(edit()->Text(), kSample);
}

// --- During a run ----------------------------------------------------------------

// Lines whose Method 1 encoding is long enough for a run of many pumps.
QString longText()
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("line %1 of the long text\r\n").arg(i);
    return text;
}

TEST_F(DocumentWindow, SaveDuringARunWritesTheTextSoFarAndTheRunGoesOn)
{
    const QString text = longText();
    const QString whole = method1(text);
    edit()->SetText(text);
    ASSERT_TRUE(commandDuringARun("F2", QStringLiteral("during")));
    EXPECT_EQ(edit()->Text(), whole);
    const halvex::rtf::LoadResult saved = halvex::rtf::loadDocument(path(QStringLiteral("during.hvx")));
    ASSERT_TRUE(saved.ok());
    EXPECT_GT(saved.text.size(), 0);
    EXPECT_LT(saved.text.size(), whole.size());
    EXPECT_TRUE(whole.startsWith(saved.text));
}

TEST_F(DocumentWindow, OpenDuringARunReplacesTheTextAndTheRunGoesOnAtTheCaret)
{
    ASSERT_TRUE(writeAll(path(QStringLiteral("opened.txt")), QByteArray("opened text\n")));
    const QString text = longText();
    const QString whole = method1(text);
    edit()->SetText(text);
    ASSERT_TRUE(commandDuringARun("F3", QStringLiteral("opened.txt")));
    // The open leaves the caret at the start, where the later pieces go.
    const QString result = edit()->Text();
    const QString opened = QStringLiteral("opened text\r\n");
    ASSERT_TRUE(result.endsWith(opened)) << result.right(40).toStdString();
    const QString later = result.left(result.size() - opened.size());
    EXPECT_GT(later.size(), 0);
    EXPECT_LT(later.size(), whole.size());
    EXPECT_TRUE(whole.endsWith(later));
}

// --- Failures ------------------------------------------------------------------

TEST_F(DocumentWindow, OpeningAMissingFileShowsTheErrorAndKeepsTheEditor)
{
    edit()->SetText(QStringLiteral("keep me\r\n"));
    edit()->SetModified(true);
    MessageBoxWatcher box = answerWithEnter();
    ASSERT_NO_FATAL_FAILURE(runDialog("F3", QStringLiteral("missing"), &box));
    expectErrorBox(box, kErrorOpening);
    EXPECT_EQ(edit()->Text(), QStringLiteral("keep me\r\n"));
    EXPECT_TRUE(edit()->Modified());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("missing.hvx"))));
}

// Lowers the process's file size limit for as long as it lives. The program
// ignores SIGXFSZ (TApplication::Initialize), so a write past the limit
// fails with EFBIG instead of ending the test.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        if (active_)
            setrlimit(RLIMIT_FSIZE, &saved_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

struct SaveFailure
{
    const char *name;
    QString typed;
    QString untouched; // a file that must stay exactly as it was
    bool replaces;     // the save replaces `untouched`
    rlim_t sizeLimit;  // 0: none
    QString link = {}; // a second name of `untouched`, which is then rewritten in place
};

void PrintTo(const SaveFailure &row, std::ostream *out)
{
    *out << row.name;
}

class FailedSave : public DocumentWindow, public ::testing::WithParamInterface<SaveFailure>
{
};

TEST_P(FailedSave, ShowsTheErrorAndLeavesTheOldFile)
{
    const SaveFailure &row = GetParam();
    const QByteArray oldBytes("{\\rtf1\\ansi the old document}");
    ASSERT_TRUE(writeAll(path(row.untouched), oldBytes));
    if (!row.link.isEmpty()) {
        const QByteArray from = QFile::encodeName(path(row.untouched));
        ASSERT_EQ(::link(from.constData(), QFile::encodeName(path(row.link)).constData()), 0);
    }
    // Far more than the size limit once written.
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("line %1 of a text that does not fit\r\n").arg(i);
    edit()->SetText(text);

    // Replacing a file first asks; Yes, and then the error follows.
    std::optional<MessageBoxWatcher> error;
    const auto watchForTheError = [&] {
        error.emplace([this](QMessageBox *shown) {
            ASSERT_TRUE(showAndFocus(shown, x));
            x.key("Return");
        });
    };
    std::optional<MessageBoxWatcher> question;
    if (row.replaces) {
        question.emplace([&](QMessageBox *shown) {
            ASSERT_TRUE(showAndFocus(shown, x));
            x.key("y");
            if (!waitUntil([shown] { return !shown->isVisible(); })) {
                ADD_FAILURE() << "not the question: " << shown->text().toStdString();
                shown->done(0);
                return;
            }
            watchForTheError();
        });
    } else {
        watchForTheError();
    }
    FileDialogWatcher dialog([&](QFileDialog *shown) { choose(shown, row.typed); });
    {
        std::optional<FileSizeLimit> limit;
        if (row.sizeLimit > 0) {
            limit.emplace(row.sizeLimit);
            ASSERT_TRUE(limit->active());
        }
        ASSERT_TRUE(command("F2", [&] { return dialog.seen() && error && error->seen(); }));
    }
    const MessageBoxWatcher &box = *error;
    expectErrorBox(box, kErrorSaving);
    EXPECT_EQ(readAll(path(row.untouched)), oldBytes);
    EXPECT_EQ(edit()->Text(), text);
    // No temporary file or backup is left behind either.
    QStringList names{row.untouched};
    if (!row.link.isEmpty())
        names << row.link;
    names.sort();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
}

const SaveFailure kSaveFailures[] = {
    {"file_size_limit_while_replacing", QStringLiteral("doc"), QStringLiteral("doc.hvx"), true, 4096},
    {"folder_that_is_a_file", QStringLiteral("notadir/doc"), QStringLiteral("notadir"), false, 0},
    {"file_size_limit_in_place", QStringLiteral("doc"), QStringLiteral("doc.hvx"), true, 4096,
     QStringLiteral("second name.hvx")},
};

INSTANTIATE_TEST_SUITE_P(Table, FailedSave, ::testing::ValuesIn(kSaveFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The dialogs -----------------------------------------------------------------

struct DialogRow
{
    const char *name;
    const char *key;
    QString title;
    QStringList nameFilters;
    QFileDialog::AcceptMode acceptMode;
};

void PrintTo(const DialogRow &row, std::ostream *out)
{
    *out << row.name;
}

class FileDialogs : public DocumentWindow, public ::testing::WithParamInterface<DialogRow>
{
};

// The first showing offers no name; the second offers the one chosen, in
// its folder; cancelling it changes neither the editor nor the file.
TEST_P(FileDialogs, ShowTheirSettingsAndOfferTheLastName)
{
    const DialogRow &row = GetParam();
    const QString chosen = path(QStringLiteral("remembered.hvx"));
    edit()->SetText(kSample);
    if (row.acceptMode == QFileDialog::AcceptOpen) {
        ASSERT_TRUE(halvex::rtf::saveDocument(chosen, lf(kSample)).ok());
    }

    FileDialogWatcher first([&](QFileDialog *dialog) { choose(dialog, QStringLiteral("remembered")); });
    ASSERT_TRUE(command(row.key, [&] { return first.seen(); }));
    const DialogSeen &shown = first.shown;
    EXPECT_EQ(shown.title, row.title);
    EXPECT_EQ(shown.nameFilters, row.nameFilters);
    EXPECT_EQ(shown.selectedNameFilter, row.nameFilters.value(0));
    // The open dialog adds the extension itself, only to a name that does
    // not exist as typed ("remembered" here).
    EXPECT_EQ(shown.defaultSuffix, row.acceptMode == QFileDialog::AcceptSave ? QStringLiteral("hvx") : QString());
    EXPECT_EQ(shown.acceptMode, row.acceptMode);
    // A name that does not exist comes back to the command, also on Open.
    EXPECT_EQ(shown.fileMode, QFileDialog::AnyFile);
    if (row.acceptMode == QFileDialog::AcceptSave) {
        EXPECT_TRUE(shown.confirmsOverwrite);
    }
    EXPECT_FALSE(shown.native);
    EXPECT_EQ(shown.offeredName, QString());
    EXPECT_EQ(shown.folder, QDir(folder.path()).absolutePath());
    ASSERT_TRUE(QFile::exists(chosen));
    EXPECT_EQ(edit()->Text(), kSample);

    const QByteArray fileBefore = readAll(chosen);
    edit()->SetText(QStringLiteral("changed since"));
    FileDialogWatcher second([&](QFileDialog *dialog) { cancel(dialog); });
    ASSERT_TRUE(command(row.key, [&] { return second.seen(); }));
    EXPECT_EQ(second.shown.offeredName, QStringLiteral("remembered.hvx"));
    EXPECT_EQ(second.shown.folder, QDir(folder.path()).absolutePath());
    EXPECT_EQ(edit()->Text(), QStringLiteral("changed since"));
    EXPECT_EQ(readAll(chosen), fileBefore);
}

const DialogRow kDialogs[] = {
    {"save", "F2", QStringLiteral("Save..."), {QStringLiteral("Halvex files (*.hvx)"), QStringLiteral("All Files (*)")},
     QFileDialog::AcceptSave},
    {"open", "F3", QStringLiteral("Open..."), {QStringLiteral("Halvex Files (*.hvx)"), QStringLiteral("All Files (*)")},
     QFileDialog::AcceptOpen},
};

INSTANTIATE_TEST_SUITE_P(Table, FileDialogs, ::testing::ValuesIn(kDialogs),
                         [](const auto &info) { return std::string(info.param.name); });

struct FilterRow
{
    const char *name;
    QString filter;
    QStringList qt;
};

void PrintTo(const FilterRow &row, std::ostream *out)
{
    *out << row.name;
}

class FilterConversion : public ::testing::TestWithParam<FilterRow>
{
};

TEST_P(FilterConversion, GivesQtNameFilters)
{
    EXPECT_EQ(qtNameFilters(GetParam().filter), GetParam().qt);
}

const FilterRow kFilters[] = {
    {"patterns_in_the_description_not_repeated", QStringLiteral("Halvex Files (*.hvx)|*.hvx"),
     {QStringLiteral("Halvex Files (*.hvx)")}},
    {"star_dot_star_is_every_file", QStringLiteral("All Files|*.*"), {QStringLiteral("All Files (*)")}},
    {"star_dot_star_shown_in_the_description", QStringLiteral("All (*.*)|*.*"), {QStringLiteral("All (*)")}},
    {"several_patterns", QStringLiteral("Text|*.txt; *.text"), {QStringLiteral("Text (*.txt *.text)")}},
    {"description_with_other_parentheses", QStringLiteral("Notes (old)|*.old"),
     {QStringLiteral("Notes (old) (*.old)")}},
    {"description_without_patterns", QStringLiteral("Text|*.txt|Anything"),
     {QStringLiteral("Text (*.txt)"), QStringLiteral("Anything (*)")}},
    {"empty", QString(), {}},
};

INSTANTIATE_TEST_SUITE_P(Table, FilterConversion, ::testing::ValuesIn(kFilters),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The clipboard and Clear -----------------------------------------------------

TEST_F(DocumentWindow, ClipboardCommandsAndClearAfterAnOpen)
{
    const QString file = path(QStringLiteral("clip.hvx"));
    ASSERT_TRUE(halvex::rtf::saveDocument(file, lf(kSample)).ok());
    ASSERT_NO_FATAL_FAILURE(runDialog("F3", QStringLiteral("clip.hvx")));
    ASSERT_EQ(edit()->Text(), kSample);
    ASSERT_FALSE(edit()->Modified());
    ASSERT_TRUE(showAndFocus(Form1, x));
    ASSERT_TRUE(waitUntil([this] { return QApplication::focusWidget() == edit()->EditorWidget(); }));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();

    // Copy leaves the text; the clipboard holds all of it.
    x.key("a", {"Control_L"});
    ASSERT_TRUE(waitUntil([&] { return edit()->SelLength() == edit()->TextLength(); }));
    x.key("c", {"Control_L"});
    ASSERT_TRUE(waitUntil([&] { return !clipboard->text().isEmpty(); }));
    EXPECT_EQ(lf(clipboard->text()), lf(kSample));
    EXPECT_EQ(edit()->Text(), kSample);

    // Cut of everything empties the editor.
    clipboard->clear();
    x.key("x", {"Control_L"});
    ASSERT_TRUE(waitUntil([&] { return edit()->Text().isEmpty(); }));
    EXPECT_EQ(lf(clipboard->text()), lf(kSample));
    EXPECT_TRUE(edit()->Modified());

    x.key("v", {"Control_L"});
    ASSERT_TRUE(waitUntil([&] { return edit()->Text() == kSample; })) << edit()->Text().toStdString();

    // Clear empties and resets the modified flag.
    x.key("F9");
    ASSERT_TRUE(waitUntil([&] { return edit()->Text().isEmpty(); }));
    EXPECT_FALSE(edit()->Modified());
}

// Ends the program when a test runs for more than two minutes: a window
// left open by a failure would otherwise hold the suite until CTest's
// timeout.
class Watchdog : public ::testing::EmptyTestEventListener
{
public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void OnTestStart(const ::testing::TestInfo &) override { arm(std::chrono::steady_clock::now() + kLimit); }
    void OnTestEnd(const ::testing::TestInfo &) override { arm(std::nullopt); }

private:
    static constexpr std::chrono::seconds kLimit{120};

    void arm(std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            deadline_ = deadline;
        }
        changed_.notify_all();
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (!deadline_) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, *deadline_) == std::cv_status::timeout && deadline_ &&
                       std::chrono::steady_clock::now() >= *deadline_) {
                std::fputs("documents_test: a test ran for more than two minutes; stopped\n", stderr);
                std::_Exit(3);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("documents_test needs an X display (DISPLAY)\n", stderr);
        return 1;
    }
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Halvex"));
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    return RUN_ALL_TESTS();
}
