// The window in the language its environment names, as the program loads its
// translations at start: menus, the editor's context menu, titles, messages
// and Qt's own buttons, driven by real keys. CTest runs it once for each
// locale; `--language=CODE` names the language the run must show.

#include "forms/About.h"
#include "forms/Unit1.h"

#include "platform/application.h"
#include "tests/editor/qstringprinter.h"
#include "tests/window/guitest.h"
#include "tests/window/xinput.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

using guitest::MessageBoxWatcher;
using guitest::showAndFocus;
using guitest::waitUntil;

namespace {

// What a run shows where the program's language shows: a few texts of each
// kind, the rest is covered by the rules every language keeps.
struct Language
{
    QStringList menus;         // the menu bar, letters included
    QStringList fileMenu;      // Save, Open, Exit
    QString errorTitle;        // "Error!"
    QString errorOpening;      // "Error opening file!"
    QString openTitle;         // the Open dialog's title
    QString openFilter;        // its first filter
    QString aboutTitle;        // the About box's caption
    QString version;           // its version line
    QString ok;                // its button
    // Qt's own: a question's buttons, the file dialog's buttons.
    QStringList yesNo;
    QString qtOk;
    QString dialogOpen;
    QString dialogCancel;
    QString cutKey; // how the Edit menu names Cut's key
};

const std::map<std::string, Language> kLanguages = {
    {"en",
     {{"&File", "&Edit", "&Help"},
      {"&Save", "&Open", "E&xit"},
      "Error!",
      "Error opening file!",
      "Open...",
      "Halvex Files (*.hvx)",
      "About...",
      "Version 1.0.0.0",
      "&Ok",
      {"&Yes", "&No"},
      "OK",
      "&Open",
      "Cancel",
      "Ctrl+X"}},
    {"de",
     {{"&Datei", "&Bearbeiten", "&Hilfe"},
      {"&Speichern", "Ö&ffnen", "&Beenden"},
      "Fehler!",
      "Fehler beim Öffnen der Datei!",
      "Öffnen...",
      "Halvex-Dateien (*.hvx)",
      "Über Halvex",
      "Version 1.0.0.0",
      "&OK",
      {"&Ja", "&Nein"},
      "OK",
      "&Öffnen",
      "Abbrechen",
      "Strg+X"}},
    {"fr",
     {{"&Fichier", "É&dition", "&Aide"},
      {"&Enregistrer", "&Ouvrir", "&Quitter"},
      "Erreur\u00a0!",
      "Erreur lors de l’ouverture du fichier\u00a0!",
      "Ouvrir...",
      "Fichiers Halvex (*.hvx)",
      "À propos de Halvex",
      "Version 1.0.0.0",
      "&OK",
      {"&Oui", "&Non"},
      "OK",
      "&Ouvrir",
      "Annuler",
      "Ctrl+X"}},
    {"es",
     {{"&Archivo", "&Editar", "A&yuda"},
      {"&Guardar", "&Abrir", "&Salir"},
      "¡Error!",
      "¡Error al abrir el archivo!",
      "Abrir...",
      "Archivos de Halvex (*.hvx)",
      "Acerca de Halvex",
      "Versión 1.0.0.0",
      "&Aceptar",
      {"&Sí", "&No"},
      "Aceptar",
      "&Abrir",
      "Cancelar",
      "Control+X"}},
};

std::string gLanguage;

const Language &expected()
{
    return kLanguages.at(gLanguage);
}

bool english()
{
    return gLanguage == "en";
}

// The letter of a caption ("C&ut" -> 'u'), or a null character.
QChar letterOf(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] != u'&')
            return caption[i + 1].toLower();
        ++i;
    }
    return {};
}

std::string show(const QString &text)
{
    return text.toStdString();
}

QStringList captionsOf(const QList<QAction *> &actions)
{
    QStringList captions;
    for (const QAction *action : actions) {
        if (!action->isSeparator())
            captions << action->text();
    }
    return captions;
}

// Every item has a letter of its own. The English texts are the designed
// ones, letters included, and one of them has none.
void expectOwnLetters(const QString &menu, const QStringList &captions)
{
    QSet<QChar> seen;
    for (const QString &caption : captions) {
        const QChar letter = letterOf(caption);
        if (letter.isNull()) {
            EXPECT_TRUE(english() && caption == u"Encode/Decode Method 2")
                << show(menu) << ": no letter in " << show(caption);
            continue;
        }
        EXPECT_FALSE(seen.contains(letter)) << show(menu) << ": '" << show(QString(letter)) << "' again in "
                                            << show(caption);
        seen.insert(letter);
    }
}

// The X keysym name of a letter; every letter of ours is a plain one.
std::string keyOf(QChar letter)
{
    EXPECT_TRUE(letter >= u'a' && letter <= u'z') << show(QString(letter));
    return std::string(1, char(letter.unicode()));
}

class Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(showAndFocus(Form1, x));
        Form1->RichEdit1->Clear();
        editor()->setFocus();
        ASSERT_TRUE(waitUntil([this] { return QApplication::focusWidget() == editor(); }));
    }

    QWidget *editor() const { return Form1->RichEdit1->EditorWidget(); }

    // Opens the editor's context menu with the keyboard's menu key and
    // calls `act` with it, inside the menu's own event loop, once it is
    // shown; true when the menu came and went.
    bool withContextMenu(const std::function<void(QMenu *)> &act)
    {
        bool acted = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (acted || !menu || !menu->windowHandle() || !menu->windowHandle()->isExposed())
                return;
            acted = true;
            act(menu);
            // A letter that chose nothing leaves the menu open: close it, so
            // that the test fails instead of waiting for ever.
            QTimer::singleShot(3000, menu, &QMenu::close);
        });
        poll.start();
        x.key("Menu");
        return waitUntil([&] { return acted && QApplication::activePopupWidget() == nullptr; });
    }

    XInput x;
};

TEST_F(Window, MenuBarAndFileMenuSpeakTheLanguage)
{
    const QList<QAction *> titles = Form1->MainMenu1->actions();
    EXPECT_EQ(captionsOf(titles), expected().menus);
    const QStringList file = {Form1->Save1->text(), Form1->Open1->text(), Form1->Exit1->text()};
    EXPECT_EQ(file, expected().fileMenu);
}

// The menu's designed captions, by item.
const std::pair<const char *, const char *> kDesigned[] = {
    {"File1", "&File"},
    {"Encode1", "&Encode Method 1"},
    {"Decide1", "&Decode Method 1"},
    {"Encode21", "Encode/Decode Method 2"},
    {"Save1", "&Save"},
    {"Open1", "&Open"},
    {"Exit1", "E&xit"},
    {"Edit1", "&Edit"},
    {"Cut1", "C&ut"},
    {"Copy1", "&Copy"},
    {"Paste1", "&Paste"},
    {"SelectAll1", "Select &All"},
    {"Clear1", "C&lear"},
    {"Help1", "&Help"},
    {"About1", "&About"},
};

TMenuItem *item(const char *name)
{
    const std::map<std::string, TMenuItem *> items = {
        {"File1", Form1->File1},   {"Encode1", Form1->Encode1}, {"Decide1", Form1->Decide1},
        {"Encode21", Form1->Encode21}, {"Save1", Form1->Save1}, {"Open1", Form1->Open1},
        {"Exit1", Form1->Exit1},   {"Edit1", Form1->Edit1},     {"Cut1", Form1->Cut1},
        {"Copy1", Form1->Copy1},   {"Paste1", Form1->Paste1},   {"SelectAll1", Form1->SelectAll1},
        {"Clear1", Form1->Clear1}, {"Help1", Form1->Help1},     {"About1", Form1->About1},
    };
    return items.at(name);
}

// Under C, POSIX and English locales every caption is the designed one; in
// another language none is left in English.
TEST_F(Window, CaptionsAreTheDesignedOnesOrTranslated)
{
    for (const auto &[name, caption] : kDesigned) {
        if (english()) {
            EXPECT_EQ(show(item(name)->text()), caption) << name;
        } else {
            EXPECT_NE(show(item(name)->text()), caption) << name;
        }
    }
    if (!english())
        return;
    EXPECT_EQ(show(Form1->windowTitle()), "Halvex");
    EXPECT_EQ(show(Form1->SaveDialog1->Title()), "Save...");
    EXPECT_EQ(show(Form1->SaveDialog1->Filter()), "Halvex files (*.hvx)|*.hvx|All Files|*.*");
    EXPECT_EQ(show(Form1->OpenDialog1->Filter()), "Halvex Files (*.hvx)|*.hvx|All Files|*.*");
}

// In every language the function keys and the editing keys stay, and every
// item of a menu has a letter of its own.
TEST_F(Window, EveryMenuHasItsOwnLettersAndTheKeysStay)
{
    const std::pair<TMenuItem *, QKeySequence> keys[] = {
        {Form1->Encode1, QKeySequence(Qt::Key_F5)},     {Form1->Decide1, QKeySequence(Qt::Key_F6)},
        {Form1->Encode21, QKeySequence(Qt::Key_F7)},    {Form1->Save1, QKeySequence(Qt::Key_F2)},
        {Form1->Open1, QKeySequence(Qt::Key_F3)},       {Form1->Exit1, QKeySequence(Qt::Key_F10)},
        {Form1->Cut1, QKeySequence(Qt::CTRL | Qt::Key_X)}, {Form1->Copy1, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {Form1->Paste1, QKeySequence(Qt::CTRL | Qt::Key_V)}, {Form1->SelectAll1, QKeySequence(Qt::CTRL | Qt::Key_A)},
        {Form1->Clear1, QKeySequence(Qt::Key_F9)},      {Form1->About1, QKeySequence()},
    };
    for (const auto &[item, key] : keys)
        EXPECT_EQ(item->shortcut(), key) << show(item->objectName());
    // Qt names the keys in the language.
    EXPECT_EQ(Form1->Cut1->shortcut().toString(QKeySequence::NativeText), expected().cutKey);
    EXPECT_EQ(Form1->Encode1->shortcut().toString(QKeySequence::NativeText), QStringLiteral("F5"));

    expectOwnLetters(QStringLiteral("menu bar"), captionsOf(Form1->MainMenu1->actions()));
    for (TMenuItem *menu : {Form1->File1, Form1->Edit1, Form1->Help1})
        expectOwnLetters(menu->text(), captionsOf(menu->menu()->actions()));
}

// The context menu's Cut, Copy, Paste and Select All are the Edit menu's, and
// every item has a letter of its own.
TEST_F(Window, ContextMenuHasTheEditMenusLetters)
{
    Form1->RichEdit1->SetText(QStringLiteral("abc"));
    QStringList captions;
    ASSERT_TRUE(withContextMenu([&](QMenu *menu) {
        captions = captionsOf(menu->actions());
        x.key("Escape");
    }));
    ASSERT_EQ(captions.size(), 7) << show(captions.join(u'|'));
    if (english()) {
        EXPECT_EQ(captions, (QStringList{"U&ndo", "&Redo", "C&ut", "&Copy", "&Paste", "&Delete", "Select &All"}));
    }
    EXPECT_EQ(captions[2], Form1->Cut1->text());
    EXPECT_EQ(captions[3], Form1->Copy1->text());
    EXPECT_EQ(captions[4], Form1->Paste1->text());
    EXPECT_EQ(captions[6], Form1->SelectAll1->text());
    expectOwnLetters(QStringLiteral("context menu"), captions);
}

// --- The context menu's letters, pressed -------------------------------------

struct ContextRow
{
    const char *name;
    int item; // place in the menu, separators left out
    std::function<void(TRichEdit *)> before;
    QString text;      // the editor's text afterwards
    QString clipboard; // the clipboard afterwards, when the command sets it
    QString selected;  // the selection afterwards
};

void PrintTo(const ContextRow &row, std::ostream *out)
{
    *out << row.name;
}

class ContextMenuLetter : public Window, public ::testing::WithParamInterface<ContextRow>
{
};

TEST_P(ContextMenuLetter, RunsItsCommand)
{
    const ContextRow &row = GetParam();
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    TRichEdit *edit = Form1->RichEdit1;
    edit->SetText(QStringLiteral("one two"));
    row.before(edit);
    QString caption;
    bool enabled = false;
    ASSERT_TRUE(withContextMenu([&](QMenu *menu) {
        QList<QAction *> items;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                items << action;
        }
        if (items.size() > row.item) {
            caption = items[row.item]->text();
            enabled = items[row.item]->isEnabled();
        }
        const QChar letter = letterOf(caption);
        // A letter nobody has would leave the menu open.
        x.key(letter.isNull() ? "Escape" : keyOf(letter).c_str());
    }));
    ASSERT_TRUE(enabled) << show(caption);
    ASSERT_FALSE(letterOf(caption).isNull()) << show(caption);
    EXPECT_TRUE(waitUntil([&] { return edit->Text() == row.text; }, 3000)) << show(edit->Text());
    if (!row.clipboard.isNull()) {
        EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == row.clipboard; }, 3000))
            << show(QGuiApplication::clipboard()->text());
    }
    EXPECT_EQ(show(edit->SelText()), show(row.selected));
}

void selectTwo(TRichEdit *edit)
{
    edit->SetSelStart(4);
    edit->SetSelLength(3);
}

const ContextRow kContextRows[] = {
    {"undo", 0, [](TRichEdit *edit) { edit->SetSelStart(7); edit->SetSelText(u"!"); }, "one two", {}, {}},
    {"redo", 1,
     [](TRichEdit *edit) {
         edit->SetSelStart(7);
         edit->SetSelText(u"!");
         edit->Undo();
     },
     "one two!", {}, {}},
    {"cut", 2, selectTwo, "one ", "two", {}},
    {"copy", 3, selectTwo, "one two", "two", "two"},
    {"paste", 4, selectTwo, "one clip", {}, {}},
    {"delete", 5, selectTwo, "one ", {}, {}},
    {"select_all", 6, [](TRichEdit *edit) { edit->SetSelStart(2); }, "one two", {}, "one two"},
};

INSTANTIATE_TEST_SUITE_P(Table, ContextMenuLetter, ::testing::ValuesIn(kContextRows),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Messages and dialogs -------------------------------------------------------

TEST_F(Window, QuestionHasQtsButtons)
{
    Form1->RichEdit1->SetText(QStringLiteral("It\u2019s"));
    MessageBoxWatcher box([this](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Escape");
    });
    x.key("F7");
    ASSERT_TRUE(waitUntil([&] { return box.seen() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(box.buttons, expected().yesNo);
    EXPECT_EQ(box.title, QStringLiteral("Halvex"));
    // The count and the list of losses are in the same language.
    const QString one = QCoreApplication::translate("TForm1", "1 character");
    const QString loss = QCoreApplication::translate(
        "MirrorLosses", "%1 \"%2\" (right single quotation mark): each becomes a line break");
    EXPECT_TRUE(box.text.contains(one)) << show(box.text);
    EXPECT_TRUE(box.text.contains(loss.arg(QStringLiteral("1"), QStringLiteral("\u2019")))) << show(box.text);
    EXPECT_EQ(english(), box.text.startsWith(QStringLiteral("The text holds 1 character that Method 2 cannot restore")))
        << show(box.text);
}

TEST_F(Window, OpenFailureSpeaksTheLanguage)
{
    MessageBoxWatcher box([this](QMessageBox *shown) {
        ASSERT_TRUE(showAndFocus(shown, x));
        x.key("Return");
    });
    Form1->OpenFile(QStringLiteral("/nonexistent/folder/file.hvx"));
    ASSERT_TRUE(box.seen());
    EXPECT_EQ(box.title, expected().errorTitle);
    EXPECT_EQ(box.text, expected().errorOpening);
    EXPECT_EQ(box.buttons, QStringList{expected().qtOk});
}

TEST_F(Window, FileDialogHasQtsButtons)
{
    struct Seen
    {
        bool seen = false;
        QString title, filter, open, cancel;
    } seen;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (seen.seen || !dialog || !dialog->isVisible())
            return;
        seen.seen = true;
        seen.title = dialog->windowTitle();
        if (auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
            seen.filter = types->itemText(0);
        if (auto *buttons = dialog->findChild<QDialogButtonBox *>()) {
            if (QPushButton *open = buttons->button(QDialogButtonBox::Open))
                seen.open = open->text();
            if (QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel))
                seen.cancel = cancel->text();
        }
        showAndFocus(dialog, x);
        x.key("Escape");
    });
    timer.start();
    x.key("F3");
    ASSERT_TRUE(waitUntil([&] { return seen.seen && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(seen.title, expected().openTitle);
    EXPECT_EQ(seen.filter, expected().openFilter);
    EXPECT_EQ(seen.open, expected().dialogOpen);
    EXPECT_EQ(seen.cancel, expected().dialogCancel);
}

// The About box, reached by the Help menu's letters of the language.
TEST_F(Window, AboutBoxByTheMenusLetters)
{
    const QChar help = letterOf(Form1->Help1->text());
    const QChar about = letterOf(Form1->About1->text());
    ASSERT_FALSE(help.isNull());
    ASSERT_FALSE(about.isNull());
    QString title, version, ok;
    bool shown = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        if (shown || QApplication::activeModalWidget() != frmAbout || !frmAbout->isVisible())
            return;
        shown = true;
        title = frmAbout->windowTitle();
        version = frmAbout->lblVersion->text();
        ok = frmAbout->cmdOk->text();
        showAndFocus(frmAbout, x);
        x.key("Return");
    });
    timer.start();
    x.key(keyOf(help).c_str(), {"Alt_L"});
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    x.key(keyOf(about).c_str());
    ASSERT_TRUE(waitUntil([&] { return shown && !frmAbout->isVisible(); }));
    EXPECT_EQ(title, expected().aboutTitle);
    EXPECT_EQ(version, expected().version);
    EXPECT_EQ(ok, expected().ok);
    expectOwnLetters(QStringLiteral("About box"), {ok});
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--language=", 11) == 0)
            gLanguage = argv[i] + 11;
    }
    if (kLanguages.count(gLanguage) == 0) {
        std::fputs("l10n_test needs --language=en, de, fr or es\n", stderr);
        return 2;
    }
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("l10n_test needs an X display (DISPLAY)\n", stderr);
        return 1;
    }
    TApplication application(argc, argv);
    // As the program starts.
    Application->Initialize();
    Application->LoadTranslations();
    Application->SetTitle(QStringLiteral("Halvex"));
    Application->CreateForm(Form1);
    Application->CreateForm(frmAbout);
    return RUN_ALL_TESTS();
}
