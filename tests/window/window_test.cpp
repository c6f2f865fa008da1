// The main window on a real X server, driven by real key presses and clicks.

#include "forms/About.h"
#include "forms/Unit1.h"

#include "core/codepage.h"
#include "core/qt/text.h"
#include "tests/core/referencetransforms.h"
#include "core/transforms.h"
#include "platform/application.h"
#include "platform/editor/editorwidget.h"
#include "platform/dialogs.h"
#include "tests/window/guitest.h"
#include "tests/window/titlebar.h"
#include "tests/window/xinput.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QFontInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using guitest::BarRecorder;
using guitest::MessageBoxWatcher;
using guitest::showAndFocus;
using guitest::waitUntil;

namespace {

// What the editor shows after a run inserted `codes` piece by piece: code 0
// inserts nothing, and CR LF, a lone CR and a lone LF are each one line
// break, handed out as CR LF.
QString asEditorText(const std::string &codes)
{
    std::string kept;
    for (const char c : codes) {
        if (c != '\0')
            kept += c;
    }
    QString text = halvex::qt::fromCodes(kept);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

std::string codesOf(const QString &text)
{
    halvex::cp1252::EncodeResult result = halvex::cp1252::encode(halvex::qt::view(text));
    EXPECT_TRUE(result.ok());
    return result.bytes;
}

// Every code but 0 and the line-break codes, in lines of 50, with `except`
// left out.
QString everyCode(const std::vector<int> &except = {})
{
    std::string codes;
    for (int code = 1; code < 256; ++code) {
        if (code == 10 || code == 13 || std::find(except.begin(), except.end(), code) != except.end())
            continue;
        codes += static_cast<char>(code);
        if (code % 50 == 0)
            codes += "\r\n";
    }
    return halvex::qt::fromCodes(codes);
}

// A long text whose Method 1 encoding has no repeating stretch, so that a
// piece landing in the wrong place shows.
QString numberedLines(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("line %1 of the long text, %2\r\n").arg(i).arg(i * 7919 % 10007);
    return text;
}

QString encoded(const QString &text)
{
    std::string out;
    reference::encodeMethod1(codesOf(text), out);
    return QString::fromLatin1(out);
}

QWidget *editorWidget()
{
    return Form1->RichEdit1->EditorWidget();
}

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.connected());
        Application->CreateForm(Form1);
        ASSERT_TRUE(showAndFocus(Form1, x));
        Form1->RichEdit1->setFocus();
        ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget() == editorWidget(); }));
        bar = std::make_unique<BarRecorder>(Form1->ProgressBar1);
    }

    void TearDown() override
    {
        bar.reset();
        delete Form1;
        Form1 = nullptr;
    }

    // Presses a key that runs a transform and waits until the run is over.
    bool runByKey(const char *key)
    {
        const int before = bar->runsEnded;
        x.key(key);
        return waitUntil([&] { return bar->runsEnded > before; });
    }

    XInput x;
    std::unique_ptr<BarRecorder> bar;
};

// --- The transforms from the keyboard ----------------------------------------

struct KeyRun
{
    const char *name;
    QString before;
    std::vector<const char *> keys;
    QString after;
};

void PrintTo(const KeyRun &row, std::ostream *out)
{
    *out << row.name;
}

class TransformKeys : public MainWindow, public ::testing::WithParamInterface<KeyRun>
{
};

TEST_P(TransformKeys, ChangeTheEditorAndLeaveTheBarAtZero)
{
    const KeyRun &row = GetParam();
    Form1->RichEdit1->SetText(row.before);
    for (const char *key : row.keys) {
        const std::size_t start = bar->values.size();
        ASSERT_TRUE(runByKey(key)) << key;
        // Each run ends by showing 100 and then 0.
        const std::vector<int> shown(bar->values.begin() + std::ptrdiff_t(start), bar->values.end());
        ASSERT_GE(shown.size(), 2u) << key;
        EXPECT_EQ(shown[shown.size() - 2], 100) << key;
        EXPECT_EQ(shown.back(), 0) << key;
    }
    EXPECT_EQ(Form1->RichEdit1->Text(), row.after);
    EXPECT_EQ(Form1->ProgressBar1->Position(), 0);
}

const KeyRun kKeyRuns[] = {
    {"f5_encodes_a_line_break_as_0D0A", QStringLiteral("AB\r\nC"), {"F5"}, QStringLiteral("41420D0A43")},
    {"f6_decodes_to_one_line_break", QStringLiteral("41420D0A43"), {"F6"}, QStringLiteral("AB\r\nC")},
    {"f6_lowercase_and_a_last_single_digit", QStringLiteral("6a414"), {"F6"}, QStringLiteral("jA\x04")},
    {"f6_pair_with_a_non_1252_character_vanishes", QStringLiteral("41\u4E2D4142"), {"F6"},
     QStringLiteral("A\x14\x02")},
    {"f6_line_broken_inside_pairs", QStringLiteral("4\r\n142"), {"F6"}, QStringLiteral("B")},
    {"f7_mirrors_and_keeps_the_line_break", QStringLiteral("A a\r\n0~"), {"F7"}, QStringLiteral("^\x7F>\r\no!")},
    {"f7_twice_restores_every_code", everyCode({146, 149, 159}), {"F7", "F7"}, everyCode({146, 149, 159})},
    {"f5_then_f6_restores_every_code", everyCode(), {"F5", "F6"}, everyCode()},
};

INSTANTIATE_TEST_SUITE_P(Table, TransformKeys, ::testing::ValuesIn(kKeyRuns),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainWindow, MenuMnemonicsReachTheCommand)
{
    Form1->RichEdit1->SetText(QStringLiteral("Hi"));
    const int before = bar->runsEnded;
    x.key("f", {"Alt_L"});
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    x.key("e");
    ASSERT_TRUE(waitUntil([&] { return bar->runsEnded > before; }));
    EXPECT_EQ(Form1->RichEdit1->Text(), QStringLiteral("4869"));
}

// --- The check of a large text before a run ----------------------------------

// The check before Method 1 encoding reads a text of megabytes while the
// window goes on (a timer fires); a text changed meanwhile is checked again,
// so the run never takes a text other than the one checked.
TEST_F(MainWindow, CheckOfALargeTextLetsTheWindowGoOnAndSeesChangesMadeMeanwhile)
{
    QString large;
    for (int i = 0; large.size() < 16 * 1024 * 1024; ++i)
        large += QStringLiteral("line %1 of the long text\r\n").arg(i);
    const qsizetype lines = large.count(u'\n');
    Form1->RichEdit1->SetText(large + QStringLiteral("ab\u4E2D"));

    int ticks = 0;
    std::function<void()> atFirstTick;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, Form1, [&] {
        if (ticks++ == 0 && atFirstTick)
            atFirstTick();
    });
    MessageBoxWatcher box([this](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Return");
    });
    timer.start();
    // The window is done with the new text, and the timer runs.
    ASSERT_TRUE(waitUntil([&] { return ticks > 20; }));
    ticks = 0;
    Form1->Encode();
    timer.stop();
    ASSERT_TRUE(box.seen());
    EXPECT_GT(ticks, 0) << "no timer fired during the check";
    EXPECT_TRUE(box.text.contains(QStringLiteral("at line %1, column 3").arg(lines + 1))) << box.text.toStdString();
    EXPECT_TRUE(bar->values.empty());

    // Replaced during the check by a text that has every code: the run goes
    // on that one, with no message.
    MessageBoxWatcher noBox([](QMessageBox *shown) { shown->reject(); });
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return ticks > 20; }));
    ticks = 0;
    atFirstTick = [] { Form1->RichEdit1->SetText(QStringLiteral("fine now")); };
    Form1->Encode();
    timer.stop();
    EXPECT_FALSE(noBox.seen()) << noBox.text.toStdString();
    EXPECT_EQ(Form1->RichEdit1->Text(), QStringLiteral("66696E65206E6F77"));
}

// --- The two questions before a transform ------------------------------------

struct NotEncodable
{
    const char *name;
    const char *key;
    QString text;
    QString named; // how the message names the character and its place
};

void PrintTo(const NotEncodable &row, std::ostream *out)
{
    *out << row.name;
}

class NotEncodableText : public MainWindow, public ::testing::WithParamInterface<NotEncodable>
{
};

TEST_P(NotEncodableText, IsNamedAndLeftAlone)
{
    const NotEncodable &row = GetParam();
    Form1->RichEdit1->SetText(row.text);
    const QString before = Form1->RichEdit1->Text();
    MessageBoxWatcher box([this](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Return");
    });
    x.key(row.key);
    ASSERT_TRUE(waitUntil([&] { return box.seen() && !QApplication::activeModalWidget(); }));

    EXPECT_EQ(box.text, QStringLiteral("The text cannot be encoded: the character %1 has no Windows-1252 code. "
                                       "Nothing was changed.")
                            .arg(row.named));
    EXPECT_EQ(box.title, QStringLiteral("Halvex"));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(Form1->RichEdit1->Text(), before);
    EXPECT_TRUE(bar->values.empty());
}

const NotEncodable kNotEncodable[] = {
    {"f5_cjk_on_the_third_line", "F5", QStringLiteral("ab\r\ncd\r\nxyz\u4E2D!"),
     QStringLiteral("U+4E2D '\u4E2D' at line 3, column 4")},
    {"f7_emoji_after_a_lone_cr_and_a_tab", "F7", QStringLiteral("a\rb\r\n\t\U0001F600x\u4E2D"),
     QStringLiteral("U+1F600 '\U0001F600' at line 3, column 2")},
    {"f5_first_of_several", "F5", QStringLiteral("\u0100\u4E2D"), QStringLiteral("U+0100 '\u0100' at line 1, column 1")},
    // Shown as themselves these would break the message in two, vanish
    // between the quotes or sit on one: named instead.
    {"f5_line_separator", "F5", QStringLiteral("one\u2028two"),
     QStringLiteral("U+2028 LINE SEPARATOR at line 1, column 4")},
    {"f7_zero_width_joiner", "F7", QStringLiteral("a\u200Db"),
     QStringLiteral("U+200D ZERO WIDTH JOINER at line 1, column 2")},
    {"f5_combining_mark_after_a_line_break", "F5", QStringLiteral("x\r\n\u0301"),
     QStringLiteral("U+0301 COMBINING ACUTE ACCENT at line 2, column 1")},
};

INSTANTIATE_TEST_SUITE_P(Table, NotEncodableText, ::testing::ValuesIn(kNotEncodable),
                         [](const auto &info) { return std::string(info.param.name); });

struct LossyMirror
{
    const char *name;
    bool yes;
};

void PrintTo(const LossyMirror &row, std::ostream *out)
{
    *out << row.name;
}

class LossyMirrorQuestion : public MainWindow, public ::testing::WithParamInterface<LossyMirror>
{
};

TEST_P(LossyMirrorQuestion, CountsTheLossesAndObeysTheAnswer)
{
    const bool yes = GetParam().yes;
    // ’ twice, • once (once right after a ’: CR then LF, one line break),
    // Ÿ once.
    const QString text = QStringLiteral("It\u2019s \u2019\u2022 \u0178es\r\nend");
    Form1->RichEdit1->SetText(text);
    MessageBoxWatcher box([this, yes](QMessageBox *shown) {
        QAbstractButton *button = nullptr;
        for (QAbstractButton *candidate : shown->buttons()) {
            if (candidate->text() == QStringLiteral("&Yes"))
                button = candidate;
        }
        ASSERT_NE(button, nullptr);
        if (yes) {
            ASSERT_TRUE(waitUntil([shown] { return shown->windowHandle() && shown->windowHandle()->isExposed(); }));
            x.clickCentre(button);
        } else {
            ASSERT_TRUE(showAndFocus(shown, x));
            x.key("n");
        }
    });
    const int before = bar->runsEnded;
    x.key("F7");
    ASSERT_TRUE(waitUntil([&] { return box.seen() && !QApplication::activeModalWidget(); }));
    if (yes) {
        ASSERT_TRUE(waitUntil([&] { return bar->runsEnded > before; }));
    }

    EXPECT_EQ(box.text.toStdString(),
              "The text holds 4 characters that Method 2 cannot restore:\n"
              "- 2 \"\u2019\" (right single quotation mark): each becomes a line break\n"
              "- 1 \"\u2022\" (bullet): each becomes a line break\n"
              "- 1 \"\u0178\" (Y with diaeresis): each is removed\n\n"
              "Applying Method 2 again will not bring them back. Apply Method 2 anyway?");
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.buttons, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));

    std::string mirrored;
    reference::mirrorMethod2(codesOf(text), mirrored);
    EXPECT_EQ(Form1->RichEdit1->Text(), yes ? asEditorText(mirrored) : text);
    EXPECT_EQ(Form1->ProgressBar1->Position(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answer, LossyMirrorQuestion,
                         ::testing::Values(LossyMirror{"yes_by_click_runs", true},
                                           LossyMirror{"no_by_key_leaves_the_text", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- During a run -------------------------------------------------------------

TEST_F(MainWindow, ClickDuringARunMovesWhereLaterPiecesGo)
{
    const QString text = numberedLines(40000);
    const QString whole = encoded(text);
    Form1->RichEdit1->SetText(text);

    // Click into the editor once the run is under way; note where the caret
    // went and how much had been inserted when the click was handled.
    bool clicked = false;
    qsizetype caretAfterClick = -1;
    qsizetype insertedAtClick = -1;
    QObject::connect(Form1->ProgressBar1, &QProgressBar::valueChanged, bar.get(), [&](int value) {
        if (!clicked && value >= 20) {
            clicked = true;
            x.clickCentre(editorWidget());
        }
    });
    struct ReleaseSpy : QObject
    {
        std::function<void()> onRelease;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonRelease)
                onRelease();
            return false;
        }
    } spy;
    spy.onRelease = [&] {
        if (caretAfterClick < 0) {
            caretAfterClick = Form1->RichEdit1->SelStart();
            insertedAtClick = Form1->RichEdit1->TextLength();
        }
    };
    QApplication::instance()->installEventFilter(&spy);

    ASSERT_TRUE(runByKey("F5"));
    QApplication::instance()->removeEventFilter(&spy);

    ASSERT_GT(insertedAtClick, 0) << "the click was not handled during the run";
    ASSERT_LT(insertedAtClick, whole.size()) << "the click was not handled during the run";
    ASSERT_LT(caretAfterClick, insertedAtClick) << "the click did not move the caret back";
    const QString expected = whole.left(caretAfterClick) + whole.mid(insertedAtClick) +
                             whole.mid(caretAfterClick, insertedAtClick - caretAfterClick);
    EXPECT_EQ(Form1->RichEdit1->Text(), expected);
}

// A command chosen during a run executes at once, inside the run's pump;
// the run then goes on with its later pieces at the caret.
struct DuringRun
{
    const char *name;
    std::vector<std::pair<const char *, std::vector<const char *>>> keys; // key, modifiers
    int runs; // runs that end: a nested run ends first
    // `whole` is the run's result left alone, `source` what the editor held.
    std::function<void(const QString &whole, const QString &source, const QString &result)> check;
};

void PrintTo(const DuringRun &row, std::ostream *out)
{
    *out << row.name;
}

class CommandDuringARun : public MainWindow, public ::testing::WithParamInterface<DuringRun>
{
};

TEST_P(CommandDuringARun, ExecutesAtOnceAndTheRunGoesOn)
{
    const DuringRun &row = GetParam();
    const QString text = numberedLines(20000);
    const QString whole = encoded(text);
    Form1->RichEdit1->SetText(text);
    bool pressed = false;
    QObject::connect(Form1->ProgressBar1, &QProgressBar::valueChanged, bar.get(), [&](int value) {
        if (!pressed && value >= 20) {
            pressed = true;
            for (const auto &[key, modifiers] : row.keys) {
                if (modifiers.empty())
                    x.key(key);
                else
                    x.key(key, {modifiers[0]});
            }
        }
    });
    const int before = bar->runsEnded;
    x.key("F5");
    ASSERT_TRUE(waitUntil([&] { return bar->runsEnded >= before + row.runs; }, 30000));
    ASSERT_TRUE(pressed);
    EXPECT_EQ(Form1->ProgressBar1->Position(), 0);
    const QString result = Form1->RichEdit1->Text();
    EXPECT_FALSE(result.contains(QChar(0)));
    row.check(whole, text, result);
}

// The result of a run that lost its first `lost` pieces: the rest of them.
void expectProperSuffix(const QString &whole, const QString &result)
{
    EXPECT_GT(result.size(), 0);
    EXPECT_LT(result.size(), whole.size());
    EXPECT_TRUE(whole.endsWith(result)) << result.left(80).toStdString();
}

const DuringRun kDuringRun[] = {
    {"f9_clears_and_the_later_pieces_follow", {{"F9", {}}}, 1,
     [](const QString &whole, const QString &, const QString &result) { expectProperSuffix(whole, result); }},
    {"ctrl_a_selects_all_and_the_next_piece_replaces_it", {{"a", {"Control_L"}}}, 1,
     [](const QString &whole, const QString &, const QString &result) { expectProperSuffix(whole, result); }},
    {"typing_lands_at_the_caret_between_the_pieces", {{"x", {}}}, 1,
     [](const QString &whole, const QString &, const QString &result) {
         const qsizetype at = result.indexOf(u'x');
         ASSERT_GT(at, 0);
         EXPECT_EQ(QString(result).remove(at, 1), whole);
     }},
    // The nested run encodes what the outer one had built; the outer one
    // then adds its later pieces after it.
    {"f5_again_runs_a_nested_run_on_the_text_so_far", {{"F5", {}}}, 2,
     [](const QString &whole, const QString &, const QString &result) {
         const qsizetype built = result.size() - whole.size();
         ASSERT_GT(built, 0);
         ASSERT_LT(built, whole.size());
         EXPECT_TRUE(result == encoded(whole.left(built)) + whole.mid(built)) << result.left(80).toStdString();
     }},
    // Undo takes the editor back to the text before the run; the later
    // pieces go to the caret the undo restored, the start.
    {"ctrl_z_undoes_the_run_so_far", {{"z", {"Control_L"}}}, 1,
     [](const QString &whole, const QString &source, const QString &result) {
         ASSERT_TRUE(result.endsWith(source));
         expectProperSuffix(whole, result.left(result.size() - source.size()));
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandDuringARun, ::testing::ValuesIn(kDuringRun),
                         [](const auto &info) { return std::string(info.param.name); });

// A held key repeats. Each press of a transform key chosen during a run
// starts a run on the text built so far, so a held F5 would double the text
// with every repeat: a transform runs once for a held key.
class HeldKey : public MainWindow, public ::testing::WithParamInterface<const char *>
{
protected:
    // A key repeat fast enough to give many repeats while the key is held,
    // whatever the server was started with (Xvfb's default is 660 ms / 25 Hz,
    // and repeat may be off).
    void SetUp() override
    {
        MainWindow::SetUp();
        saved_ = x.keyRepeat();
        x.setKeyRepeat({true, 150, 20});
    }

    void TearDown() override
    {
        x.setKeyRepeat(saved_);
        MainWindow::TearDown();
    }

private:
    KeyRepeat saved_;
};

TEST_P(HeldKey, RunsItsTransformOnce)
{
    const char *key = GetParam();
    const QString text = QStringLiteral("Held\r\nkeys");
    Form1->RichEdit1->SetText(text);
    if (std::string(key) == "F6")
        Form1->RichEdit1->SetText(encoded(text));
    const KeyRepeat repeat = x.keyRepeat();
    ASSERT_TRUE(repeat.on);
    ASSERT_EQ(repeat.delayMs, 150u);

    const guitest::XKeyPressCounter presses(x.keyCode(key));
    x.keyDown(key);
    // Past the repeat delay by many repeat intervals.
    waitUntil([] { return false; }, 800);
    x.keyUp(key);
    waitUntil([] { return false; }, 200);

    // The X server sent the first press and a stream of repeats...
    EXPECT_GE(presses.presses(), 10);
    // ...and the transform ran once.
    EXPECT_EQ(bar->runsEnded, 1);
    std::string mirrored;
    reference::mirrorMethod2(codesOf(text), mirrored);
    const QString expected = std::string(key) == "F5"   ? encoded(text)
                             : std::string(key) == "F6" ? text
                                                        : asEditorText(mirrored);
    EXPECT_EQ(Form1->RichEdit1->Text(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, HeldKey, ::testing::Values("F5", "F6", "F7"),
                         [](const auto &info) { return std::string(info.param); });

struct UndoRun
{
    const char *name;
    QString text;
    const char *key;
};

void PrintTo(const UndoRun &row, std::ostream *out)
{
    *out << row.name;
}

class UndoOfARun : public MainWindow, public ::testing::WithParamInterface<UndoRun>
{
};

TEST_P(UndoOfARun, IsOneStep)
{
    const UndoRun &row = GetParam();
    Form1->RichEdit1->SetText(row.text);
    const QString before = Form1->RichEdit1->Text();
    ASSERT_TRUE(runByKey(row.key));
    ASSERT_NE(Form1->RichEdit1->Text(), before);
    x.key("z", {"Control_L"});
    EXPECT_TRUE(waitUntil([&] { return Form1->RichEdit1->Text() == before; }))
        << Form1->RichEdit1->Text().left(80).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, UndoOfARun,
                         ::testing::Values(UndoRun{"f5_short", QStringLiteral("Undo me\r\nplease"), "F5"},
                                           UndoRun{"f6_short", QStringLiteral("4142"), "F6"},
                                           UndoRun{"f7_short", QStringLiteral("Undo me"), "F7"},
                                           UndoRun{"f5_over_many_pumps", numberedLines(20000), "F5"}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Memory of the undo history -------------------------------------------------

long residentKiB()
{
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Every whole-text replacement (an Open, the emptying at a transform's
// start) keeps the text it replaced for undo. With a budget of 16 MiB, ten
// texts of 8 MiB would grow the process by 88 MiB if all stayed; the
// history keeps to its budget, and one undo still brings back the text
// before the last one. (The default budget is the same rule at 256 MiB.)
TEST_F(MainWindow, UndoHistoryOfWholeTextsKeepsToItsBudget)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory back in its quarantine: the process's size shows "
                    "nothing of the history's";
#endif
    auto *editor = qobject_cast<halvex::EditorWidget *>(editorWidget());
    ASSERT_NE(editor, nullptr);
    editor->setUndoBudget(16 * 1024 * 1024);
    constexpr qsizetype n = 4 * 1024 * 1024;
    const long before = residentKiB();
    for (int i = 0; i < 10; ++i) {
        // Not Latin-1: two bytes a character in the history too.
        Form1->RichEdit1->SetText(QString(n, QChar(char16_t(0x4E00 + i))));
    }
    const long growthMiB = (residentKiB() - before) / 1024;
    EXPECT_LT(growthMiB, 50) << "grew by " << growthMiB << " MiB";
    Form1->RichEdit1->Undo();
    const QStringView text = Form1->RichEdit1->TextLfView();
    ASSERT_EQ(text.size(), n);
    EXPECT_EQ(text.front(), QChar(char16_t(0x4E08)));
}

// --- Layout, captions, editing keys ---------------------------------------------

struct Fit
{
    const char *name;
    int outerWidth, outerHeight;
    QRect editor;
    QRect bar;
};

void PrintTo(const Fit &row, std::ostream *out)
{
    *out << row.name;
}

class FormResize : public MainWindow, public ::testing::WithParamInterface<Fit>
{
};

TEST_P(FormResize, FitsTheControlsToTheOuterSize)
{
    const Fit &row = GetParam();
    if (row.outerWidth != Form1->Width() || row.outerHeight != Form1->Height()) {
        // As a window manager would, through the X server.
        const int menuHeight = Form1->height() - Form1->ClientArea()->height();
        x.resizeWindow(Form1, row.outerWidth - 8, row.outerHeight - 46 + menuHeight);
        ASSERT_TRUE(waitUntil([&] { return Form1->Width() == row.outerWidth && Form1->Height() == row.outerHeight; }))
            << Form1->Width() << "x" << Form1->Height();
    }
    EXPECT_EQ(Form1->RichEdit1->geometry(), row.editor);
    EXPECT_EQ(Form1->ProgressBar1->geometry(), row.bar);
    // The bar's bottom edge is the client area's.
    EXPECT_EQ(Form1->ProgressBar1->geometry().bottom() + 1, Form1->ClientArea()->height());
}

INSTANTIATE_TEST_SUITE_P(Table, FormResize,
                         ::testing::Values(Fit{"designed_664x411", 664, 411, {0, 0, 656, 345}, {0, 348, 656, 17}},
                                           Fit{"outer_800x600", 800, 600, {0, 0, 792, 534}, {0, 537, 792, 17}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct MenuRow
{
    const char *menu;
    const char *name;
    const char *caption; // nullptr for a separator
    int shortCut;
};

TEST_F(MainWindow, MenuAndWindowAsDesigned)
{
    const MenuRow expected[] = {
        {"File1", "Encode1", "&Encode Method 1", 116},
        {"File1", "Decide1", "&Decode Method 1", 117},
        {"File1", "Encode21", "Encode/Decode Method 2", 118},
        {"File1", "N1", nullptr, 0},
        {"File1", "Save1", "&Save", 113},
        {"File1", "Open1", "&Open", 114},
        {"File1", "N4", nullptr, 0},
        {"File1", "Exit1", "E&xit", 121},
        {"Edit1", "Cut1", "C&ut", 16472},
        {"Edit1", "Copy1", "&Copy", 16451},
        {"Edit1", "Paste1", "&Paste", 16470},
        {"Edit1", "N2", nullptr, 0},
        {"Edit1", "SelectAll1", "Select &All", 16449},
        {"Edit1", "N3", nullptr, 0},
        {"Edit1", "Clear1", "C&lear", 120},
        {"Help1", "About1", "&About", 0},
    };
    struct Item
    {
        QString menu, name, caption;
        bool separator;
        int shortCut;
    };
    QStringList menus;
    std::vector<Item> items;
    for (QAction *top : Form1->MainMenu1->actions()) {
        menus << top->text();
        for (QAction *item : top->menu()->actions())
            items.push_back({top->menu()->objectName(), item->objectName(), item->text(), item->isSeparator(),
                             ShortCut(item)});
    }
    EXPECT_EQ(menus, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&Help")}));
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(items[i].menu, QString::fromLatin1(expected[i].menu));
        EXPECT_EQ(items[i].name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(items[i].separator, expected[i].caption == nullptr);
        if (expected[i].caption) {
            EXPECT_EQ(items[i].caption, QString::fromLatin1(expected[i].caption));
        }
        EXPECT_EQ(items[i].shortCut, expected[i].shortCut);
    }
    EXPECT_EQ(Form1->File1, Form1->MainMenu1->actions().at(0));

    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Halvex"));
    EXPECT_FALSE(Form1->windowIcon().isNull());
    EXPECT_EQ(Form1->pos(), QPoint(224, 107));
    EXPECT_EQ(Form1->font().families().value(0), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(Form1->font().pixelSize(), 11);
    EXPECT_EQ(Form1->RichEdit1->font().families().value(0), QStringLiteral("Courier New"));
    EXPECT_EQ(Form1->RichEdit1->font().pixelSize(), 13);
    // What fontconfig serves for them here.
    EXPECT_EQ(QFontInfo(Form1->RichEdit1->font()).family(), QStringLiteral("Liberation Mono"));
    EXPECT_EQ(QFontInfo(Form1->font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(Form1->ProgressBar1->Min(), 0);
    EXPECT_EQ(Form1->ProgressBar1->Max(), 100);
    EXPECT_EQ(Form1->ProgressBar1->Step(), 100);
    EXPECT_FALSE(Form1->ProgressBar1->isTextVisible());
    EXPECT_EQ(Form1->RichEdit1->ScrollBars(), TRichEdit::ssVertical);
    EXPECT_EQ(Form1->RichEdit1->Text(), QString());
}

// The window manager shows what the X server holds for each window, which
// is not necessarily what windowTitle() says.
struct TitleRow
{
    const char *name;
    const char *caption;
    // Shows the window modally; null for the main window, already shown.
    std::function<void()> showModally;
};

void PrintTo(const TitleRow &row, std::ostream *out)
{
    *out << row.name;
}

class TitleBars : public MainWindow, public ::testing::WithParamInterface<TitleRow>
{
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        Application->CreateForm(frmAbout);
    }

    void TearDown() override
    {
        delete frmAbout;
        frmAbout = nullptr;
        MainWindow::TearDown();
    }
};

TEST_P(TitleBars, ReadExactlyTheCaption)
{
    const TitleRow &row = GetParam();
    guitest::TitleBar shown;
    if (!row.showModally) {
        shown = guitest::titleBar(Form1);
    } else {
        // Read once the window is on the screen, then closed as by its close
        // box, so that the modal call returns.
        QTimer watch;
        watch.setInterval(10);
        bool read = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (read || !modal || !modal->windowHandle() || !modal->windowHandle()->isExposed())
                return;
            read = true;
            shown = guitest::titleBar(modal);
            x.closeWindow(modal);
        });
        watch.start();
        row.showModally();
        ASSERT_TRUE(read);
    }
    EXPECT_EQ(shown.netWmName, QString::fromUtf8(row.caption));
    EXPECT_EQ(shown.wmName, QString::fromUtf8(row.caption));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TitleBars,
    ::testing::Values(
        TitleRow{"main_window", "Halvex", nullptr},
        TitleRow{"about_box", "About...", [] { frmAbout->ShowModal(); }},
        TitleRow{"error_message_box", "Error!",
                 [] { Application->MessageBox(QStringLiteral("Error saving file!"), QStringLiteral("Error!"), 0x30); }},
        TitleRow{"error_message_dialog", "Error",
                 [] { MessageDlg(QStringLiteral("Failed to execute!"), mtError, {mbOK}, 0); }},
        TitleRow{"refusal_box_of_the_application", "Halvex",
                 [] { Application->MessageBox(QStringLiteral("Nothing was changed."), Application->Title(), 0x30); }},
        TitleRow{"open_dialog", "Open...", [] { Form1->OpenDialog1->Execute(); }},
        TitleRow{"save_dialog", "Save...", [] { Form1->SaveDialog1->Execute(); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainWindow, EditingKeysUseTheClipboard)
{
    TRichEdit *edit = Form1->RichEdit1;
    edit->SetText(QStringLiteral("one\r\ntwo"));
    x.key("a", {"Control_L"});
    ASSERT_TRUE(waitUntil([&] { return edit->SelLength() == 7; }));
    x.key("x", {"Control_L"});
    ASSERT_TRUE(waitUntil([&] { return edit->Text().isEmpty(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
              QStringLiteral("one\ntwo"));
    x.key("v", {"Control_L"});
    x.key("v", {"Control_L"});
    EXPECT_TRUE(waitUntil([&] { return edit->Text() == QStringLiteral("one\r\ntwoone\r\ntwo"); }))
        << edit->Text().toStdString();
    x.key("F9");
    EXPECT_TRUE(waitUntil([&] { return edit->Text().isEmpty(); }));
    EXPECT_FALSE(edit->Modified());
}

// --- Ending the program -----------------------------------------------------------
// Each runs the program's loop to its end in a process of its own.

enum class Ending { F10, CloseWindow, F10DuringRun, CloseDuringRun };

struct EndingRow
{
    const char *name;
    Ending how;
};

void PrintTo(const EndingRow &row, std::ostream *out)
{
    *out << row.name;
}

[[noreturn]] void runUntilTheProgramEnds(Ending how)
{
    XInput x;
    Application->CreateForm(Form1);
    const bool duringRun = how == Ending::F10DuringRun || how == Ending::CloseDuringRun;
    const QString text = duringRun ? numberedLines(30000) : QStringLiteral("unsaved text");
    Form1->RichEdit1->SetText(text);

    // Anything asked would show a dialog.
    struct DialogSpy : QObject
    {
        bool asked = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<QDialog *>(watched))
                asked = true;
            return false;
        }
    } spy;
    QApplication::instance()->installEventFilter(&spy);

    bool endedDuringRun = false;
    bool exitPressed = false;
    QObject::connect(Form1->ProgressBar1, &QProgressBar::valueChanged, Form1, [&](int value) {
        if (value >= 20 && !exitPressed) {
            exitPressed = true;
            if (how == Ending::CloseDuringRun)
                x.closeWindow(Form1);
            else
                x.key("F10");
        }
        if (value == 0)
            endedDuringRun = Application->Terminated();
    });
    QTimer::singleShot(0, Form1, [&] {
        if (!showAndFocus(Form1, x)) {
            std::fputs("the window did not get the focus\n", stderr);
            std::_Exit(4);
        }
        switch (how) {
        case Ending::F10: x.key("F10"); break;
        case Ending::CloseWindow: x.closeWindow(Form1); break;
        case Ending::F10DuringRun:
        case Ending::CloseDuringRun: x.key("F5"); break;
        }
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::fputs("the program did not end\n", stderr);
        std::_Exit(3);
    });
    watchdog.start(60000);

    Application->Run();

    if (spy.asked) {
        std::fputs("a question was asked\n", stderr);
        std::exit(1);
    }
    if (duringRun) {
        if (!endedDuringRun || Form1->RichEdit1->Text() != encoded(text) || Form1->ProgressBar1->Position() != 0) {
            std::fputs("the run did not complete before the end\n", stderr);
            std::exit(1);
        }
    }
    std::fputs("the program ended\n", stderr);
    std::exit(0);
}

class ProgramEndDeathTest : public ::testing::TestWithParam<EndingRow>
{
};

TEST_P(ProgramEndDeathTest, WithoutAQuestion)
{
    EXPECT_EXIT(runUntilTheProgramEnds(GetParam().how), ::testing::ExitedWithCode(0), "the program ended");
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramEndDeathTest,
                         ::testing::Values(EndingRow{"f10_while_idle", Ending::F10},
                                           EndingRow{"closing_the_window", Ending::CloseWindow},
                                           EndingRow{"f10_during_a_run_ends_after_it", Ending::F10DuringRun},
                                           EndingRow{"closing_the_window_during_a_run_ends_after_it",
                                                     Ending::CloseDuringRun}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("window_test needs an X display (DISPLAY)\n", stderr);
        return 1;
    }
    // The end of the program is tested in processes of their own, started
    // afresh rather than forked from one holding an X connection.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Halvex"));
    return RUN_ALL_TESTS();
}
