// The application object, message boxes and shortcut values of the form
// layer.

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/handler.h"
#include "platform/menu.h"
#include "tests/window/guitest.h"
#include "tests/window/xinput.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

using guitest::MessageBoxWatcher;
using guitest::showAndFocus;
using guitest::waitUntil;

namespace {

// One message-box case: the MB_ flags given to Application->MessageBox, the X key name pressed in
// the shown box, and the icon, button captions and ID result it must give.
struct BoxRow
{
    const char *name;
    unsigned flags;
    const char *key; // pressed in the box
    QMessageBox::Icon icon;
    QStringList buttons;
    int result;
};

// Lets gtest name a parameter by its row name rather than dumping its bytes.
void PrintTo(const BoxRow &row, std::ostream *out)
{
    *out << row.name;
}

class MessageBoxFlags : public ::testing::TestWithParam<BoxRow>
{
protected:
    // Each test gets its own XInput, and checks that it connected before using it.
    XInput x;
};

TEST_P(MessageBoxFlags, GiveTheIconButtonsAndAnswer)
{
    const BoxRow &row = GetParam();
    ASSERT_TRUE(x.connected());
    // Runs inside MessageBox's modal loop: it focuses the box for real and presses the row's key,
    // which closes the box and lets MessageBox return.
    MessageBoxWatcher box([&](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key(row.key);
    });
    const int result = Application->MessageBox(QStringLiteral("The text"), QStringLiteral("The caption"), row.flags);
    // False means no box was ever found, and the recorded fields below would be empty.
    ASSERT_TRUE(box.seen());
    EXPECT_EQ(box.text, QStringLiteral("The text"));
    EXPECT_EQ(box.title, QStringLiteral("The caption"));
    EXPECT_EQ(box.icon, row.icon);
    // Captions keep their & mnemonic markers, so {"&Yes", "&No"} is compared as stored.
    EXPECT_EQ(box.buttons, row.buttons);
    EXPECT_EQ(result, row.result);
}

// Worked cases: Escape on an OK-only box still gives IDOK, and with MB_DEFBUTTON2, Return picks
// the second button, IDNO.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageBoxFlags,
    ::testing::Values(
        BoxRow{"exclamation_ok_by_enter", MB_OK | MB_ICONEXCLAMATION, "Return", QMessageBox::Warning, {"OK"}, IDOK},
        BoxRow{"hand_ok_by_escape", MB_ICONHAND, "Escape", QMessageBox::Critical, {"OK"}, IDOK},
        BoxRow{"question_yes_no_by_n", MB_YESNO | MB_ICONQUESTION, "n", QMessageBox::Question, {"&Yes", "&No"}, IDNO},
        BoxRow{"yes_no_by_y", MB_YESNO, "y", QMessageBox::NoIcon, {"&Yes", "&No"}, IDYES},
        BoxRow{"second_button_default_by_enter", MB_YESNO | MB_DEFBUTTON2, "Return", QMessageBox::NoIcon,
               {"&Yes", "&No"}, IDNO},
        BoxRow{"ok_cancel_by_escape", MB_OKCANCEL | MB_ICONASTERISK, "Escape", QMessageBox::Information,
               {"OK", "Cancel"}, IDCANCEL}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MessageDlg, ErrorBoxWithOneOk)
{
    XInput x;
    ASSERT_TRUE(x.connected());
    MessageBoxWatcher box([&](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Return");
    });
    // mtError with a single mbOK is expected to give the title Error, a Critical icon and mrOk
    // when Return is pressed.
    EXPECT_EQ(MessageDlg(QStringLiteral("Failed to execute!"), mtError, {mbOK}, 0), mrOk);
    ASSERT_TRUE(box.seen());
    EXPECT_EQ(box.text, QStringLiteral("Failed to execute!"));
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
}

// A form's handlers, of which one fails.
class FailingHandlers : public QObject
{
public:
    // Throws a std::exception type, whose what() text the message box is expected to show.
    void FailClick(TObject * /*Sender*/) { throw std::runtime_error("It went wrong."); }
    // Throws a type that is not a standard exception; the edge table expects a generic message for
    // it.
    void UnknownFailureClick(TObject * /*Sender*/) { throw 42; }
    // Records that a later handler still runs after an earlier one threw.
    void LaterClick(TObject * /*Sender*/) { laterRan = true; }
    void FormResize(TObject * /*Sender*/) { throw std::runtime_error("The resize went wrong."); }
    bool laterRan = false;
};

TEST(Application, AnExceptionFromAHandlerIsShownAndTheProgramGoesOn)
{
    XInput x;
    ASSERT_TRUE(x.connected());
    QWidget window;
    window.resize(200, 100);
    FailingHandlers handlers;
    // F5 and F6 become shortcuts of actions added to the window, so real key presses reach them
    // once the window has the focus.
    TMenuItem failing(&window);
    failing.setShortcut(QKeySequence(Qt::Key_F5));
    OnClick(&failing, &handlers, &FailingHandlers::FailClick);
    window.addAction(&failing);
    TMenuItem later(&window);
    later.setShortcut(QKeySequence(Qt::Key_F6));
    OnClick(&later, &handlers, &FailingHandlers::LaterClick);
    window.addAction(&later);
    ASSERT_TRUE(showAndFocus(&window, x));

    MessageBoxWatcher box([&](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Return");
    });
    x.key("F5");
    // Waits for the box to have been seen and also closed, so the failure has been fully reported
    // before the next key.
    ASSERT_TRUE(waitUntil([&] { return box.seen() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(box.text, QStringLiteral("It went wrong."));
    EXPECT_EQ(box.title, QStringLiteral("Platform test"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);

    // The focus is taken back after the box closes; otherwise F6 might not reach the window.
    ASSERT_TRUE(showAndFocus(&window, x));
    x.key("F6");
    // laterRan shows the event loop went on after FailClick threw.
    EXPECT_TRUE(waitUntil([&] { return handlers.laterRan; }));
}

// The exception stops where the handler is called: nothing of it reaches
// the code that emitted the signal (Qt's, or a caller of trigger()).
struct EdgeRow
{
    const char *name;
    std::function<void(FailingHandlers &, TForm &)> connectAndFire;
    const char *message;
};

void PrintTo(const EdgeRow &row, std::ostream *out)
{
    *out << row.name;
}

class HandlerEdge : public ::testing::TestWithParam<EdgeRow>
{
};

TEST_P(HandlerEdge, StopsTheExceptionAndShowsItsMessage)
{
    const EdgeRow &row = GetParam();
    XInput x;
    ASSERT_TRUE(x.connected());
    FailingHandlers handlers;
    TForm form;
    MessageBoxWatcher box([&](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Return");
    });
    // connectAndFire triggers or emits synchronously, so an exception escaping the handler would
    // surface right here.
    EXPECT_NO_THROW(row.connectAndFire(handlers, form));
    ASSERT_TRUE(waitUntil([&] { return box.seen() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(box.text, QString::fromLatin1(row.message));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, HandlerEdge,
    ::testing::Values(
        EdgeRow{"menu_item_triggered",
                [](FailingHandlers &handlers, TForm &form) {
                    // Parented to the form, so it is deleted with the form at the end of the test.
                    auto *item = new TMenuItem(&form);
                    OnClick(item, &handlers, &FailingHandlers::FailClick);
                    item->trigger();
                },
                "It went wrong."},
        EdgeRow{"not_a_standard_exception",
                [](FailingHandlers &handlers, TForm &form) {
                    auto *item = new TMenuItem(&form);
                    OnClick(item, &handlers, &FailingHandlers::UnknownFailureClick);
                    item->trigger();
                },
                "An unknown error occurred."},
        EdgeRow{"form_resized",
                [](FailingHandlers &handlers, TForm &form) {
                    ConnectHandler(&form, &TForm::Resized, &handlers, &FailingHandlers::FormResize);
                    // Emitting Resized directly calls FormResize through the connection, just as a
                    // real resize would.
                    emit form.Resized(&form);
                },
                "The resize went wrong."}),
    [](const auto &info) { return std::string(info.param.name); });

// Many calls in a row pump for real, but at most once per frame.
TEST(Application, ProcessMessagesPumpsAtMostOncePerFrame)
{
    int pumps = 0;
    QObject counter;
    // Each real pump announces itself through aboutToProcessMessages, so pumps counts them.
    QObject::connect(Application, &TApplication::aboutToProcessMessages, &counter, [&] { ++pumps; });
    struct Receiver : QObject
    {
        bool delivered = false;
        bool event(QEvent *event) override
        {
            if (event->type() == QEvent::User) {
                delivered = true;
                return true;
            }
            return QObject::event(event);
        }
    } receiver;
    // A posted event arrives only when events are processed, so delivered shows that at least one
    // real pump happened.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));

    QElapsedTimer clock;
    clock.start();
    long calls = 0;
    // About 120 ms of back-to-back calls, most of which must return without pumping.
    while (clock.elapsed() < 120) {
        Application->ProcessMessages();
        ++calls;
    }
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(receiver.delivered);
    EXPECT_GE(pumps, 1);
    // At most one pump per 12 ms, plus one: for 120 ms that allows 120 / 12 + 1 = 11.
    EXPECT_LE(pumps, elapsed / 12 + 1) << calls << " calls";
    // More than 100 calls per pump shows the calls that skip pumping are cheap.
    EXPECT_GT(calls, 100 * pumps);
}

// The reference is set before the form's constructor runs, and the first
// form created while there is none becomes the main window.
struct ProbeForm : TForm
{
    static ProbeForm *global;
    // A default member initializer runs as part of construction, so it captures global as it stood
    // then; finding the form's own address proves CreateForm set the reference first.
    ProbeForm *seenWhileConstructed = global;
};
ProbeForm *ProbeForm::global = nullptr;

TEST(Application, CreateFormSetsTheReferenceFirstAndTheMainWindow)
{
    // No main form may exist yet; an earlier test that left one would fail this check.
    ASSERT_EQ(Application->MainForm(), nullptr);
    Application->CreateForm(ProbeForm::global);
    std::unique_ptr<ProbeForm> first(ProbeForm::global);
    EXPECT_EQ(first->seenWhileConstructed, first.get());
    EXPECT_EQ(Application->MainForm(), first.get());

    ProbeForm *secondReference = nullptr;
    // A second form, created while a main form exists, must leave MainForm unchanged.
    Application->CreateForm(secondReference);
    std::unique_ptr<ProbeForm> second(secondReference);
    EXPECT_EQ(Application->MainForm(), first.get());
}

struct KeyRow
{
    const char *keys;
    TShortCut value;
};

TEST(ShortCut, ValuesOfThePlatform)
{
    // The rows follow one rule: 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt, added to a
    // key code. For example, Ctrl+X is 0x4000 + 'X' = 16384 + 88 = 16472.
    const KeyRow rows[] = {
        {"F2", 113}, {"F5", 116}, {"F10", 121}, {"Ctrl+X", 16472}, {"Ctrl+A", 16449},
        {"Shift+F1", 0x2000 + 0x70}, {"Alt+Ctrl+Z", 0x8000 + 0x4000 + 'Z'}, {"Ctrl+Del", 0x4000 + 0x2E},
    };
    for (const KeyRow &row : rows) {
        SCOPED_TRACE(row.keys);
        // Each row is checked in both directions, so the mapping must round-trip.
        const QKeySequence keys(QString::fromLatin1(row.keys));
        EXPECT_EQ(ShortCutOf(keys), row.value);
        EXPECT_EQ(KeySequenceOf(row.value), keys);
    }
    // An empty sequence and a key with no code both give 0, and 0 maps back to an empty sequence.
    EXPECT_EQ(ShortCutOf(QKeySequence()), 0);
    EXPECT_EQ(ShortCutOf(QKeySequence(Qt::Key_VolumeUp)), 0);
    EXPECT_TRUE(KeySequenceOf(0).isEmpty());
}

} // namespace
