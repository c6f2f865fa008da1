#include "forms/Unit1.h"

#include "ui_Unit1.h"

#include "core/codepage.h"
#include "core/linebreaks.h"
#include "core/mirrorlosses.h"
#include "core/qt/text.h"
#include "core/textcheck.h"
#include "core/transforms.h"
#include "forms/About.h"
#include "platform/application.h"
#include "platform/handler.h"
#include "platform/inputhold.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

TForm1 *Form1 = nullptr;

namespace {

// Codes are read from the editor's text this many characters at a time:
// small enough that one slice costs far less than a frame.
constexpr std::size_t kSlice = 64 * 1024;

// The text a run takes out of the editor, converted to codes a slice at a
// time as the run reads it. It holds the editor's own storage, which the
// undo history keeps as well.
class EditorTextSource final : public halvex::TransformSource
{
public:
    explicit EditorTextSource(QString text)
        : text_(std::move(text)), size_(codes(text_)), reader_(halvex::qt::view(text_), halvex::kNotHexDigit)
    {
    }

    // N: a pass over the whole text, on a thread of its own for a long one
    // while the window goes on as it does between the run's pieces.
    static std::size_t codes(const QString &text)
    {
        const auto count = [&] { return halvex::cp1252::countWithCrLf(halvex::qt::view(text), true); };
        if (std::size_t(text.size()) <= kSlice)
            return count();
        std::size_t n = 0;
        RunInBackground([&] { n = count(); });
        return n;
    }

    std::size_t size() const override { return size_; }
    void read(std::size_t max, std::string &out) override
    {
        reader_.read(std::min(max, kSlice), out);
    }

private:
    const QString text_;
    std::size_t size_;
    halvex::cp1252::CrLfReader reader_;
};

// What the run sees of the window: the editor's text as Windows-1252 codes,
// the progress bar and the application's pump.
class WindowEditor final : public halvex::TransformEditor
{
public:
    WindowEditor(TRichEdit *edit, TProgressBar *bar) : edit_(edit), bar_(bar) {}

    std::unique_ptr<halvex::TransformSource> takeText() override
    {
        return std::make_unique<EditorTextSource>(edit_->TakeTextLf());
    }

    void insertAtSelection(std::string_view piece) override
    {
        // Pieces come without a code 0 but for a unit's own, which ends it.
        piece = piece.substr(0, piece.find('\0'));
        if (buffer_.size() < qsizetype(piece.size()))
            buffer_.resize(qsizetype(piece.size()));
        halvex::cp1252::decode(piece, reinterpret_cast<char16_t *>(buffer_.data()));
        edit_->SetSelText(QStringView(buffer_.constData(), qsizetype(piece.size())));
    }

    // The editor gathers insertions until the window's next real pump, and
    // nothing sees it before: the pieces of many units can come at once.
    std::size_t charactersPerInsertion() const override { return kCharactersPerInsertion; }

    // A code is one character, a line break CR LF two codes but one
    // character: never more characters than codes. A little more for what
    // the user types or pastes meanwhile.
    void expectCodes(std::size_t codes) override { edit_->Reserve(qsizetype(codes) + kRoomForTyping); }

    void setProgress(int position) override { bar_->SetPosition(position); }

    void processMessages() override { Application->ProcessMessages(); }

private:
    // Enough to make the calls between two looks at the clock cheap, few
    // enough that the pump's clock is looked at every few hundred
    // microseconds.
    static constexpr std::size_t kCharactersPerInsertion = 4096;
    static constexpr qsizetype kRoomForTyping = 1024 * 1024;

    TRichEdit *edit_;
    TProgressBar *bar_;
    QString buffer_; // a piece's characters, kept between pieces
};

QString characters(qsizetype count)
{
    // Every language the program speaks has one form for 1 and one for
    // more, and there is never none.
    return count == 1 ? TForm1::tr("1 character") : TForm1::tr("%1 characters").arg(count);
}

// The core counts the codes Method 2 cannot give back; what they are called
// is the window's, in its language.
QStringList describeLosses(const halvex::MirrorLosses &losses)
{
    const auto entry = [](const char *text, std::uint64_t count, std::uint8_t code) {
        return QCoreApplication::translate("MirrorLosses", text)
            .arg(QString::number(count), QString(QChar(halvex::cp1252::toUnicode(code))));
    };
    QStringList entries;
    if (losses.quotes > 0)
        entries << entry(QT_TRANSLATE_NOOP("MirrorLosses",
                                           "%1 \"%2\" (right single quotation mark): each becomes a line break"),
                         losses.quotes, halvex::kQuoteCode);
    if (losses.bullets > 0)
        entries << entry(QT_TRANSLATE_NOOP("MirrorLosses", "%1 \"%2\" (bullet): each becomes a line break"),
                         losses.bullets, halvex::kBulletCode);
    if (losses.ys > 0)
        entries << entry(QT_TRANSLATE_NOOP("MirrorLosses", "%1 \"%2\" (Y with diaeresis): each is removed"),
                         losses.ys, halvex::kYCode);
    return entries;
}

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent), ui_(std::make_unique<Ui::TForm1>())
{
    ui_->setupUi(this);
    RichEdit1 = ui_->RichEdit1;
    ProgressBar1 = ui_->ProgressBar1;
    MainMenu1 = ui_->MainMenu1;
    File1 = ui_->File1->menuAction();
    Encode1 = ui_->Encode1;
    Decide1 = ui_->Decide1;
    N1 = ui_->N1;
    Exit1 = ui_->Exit1;
    Edit1 = ui_->Edit1->menuAction();
    Cut1 = ui_->Cut1;
    Copy1 = ui_->Copy1;
    Paste1 = ui_->Paste1;
    N2 = ui_->N2;
    SelectAll1 = ui_->SelectAll1;
    Help1 = ui_->Help1->menuAction();
    About1 = ui_->About1;
    N3 = ui_->N3;
    Clear1 = ui_->Clear1;
    Encode21 = ui_->Encode21;
    Save1 = ui_->Save1;
    N4 = ui_->N4;
    Open1 = ui_->Open1;
    createDialogs();
    Loaded();
    connectHandlers();
}

TForm1::~TForm1() = default;

void TForm1::createDialogs()
{
    // Components without a window, which a Designer form cannot hold.
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->SetTitle(tr("Open..."));
    OpenDialog1->SetFilter(tr("Halvex Files (*.hvx)") + QStringLiteral("|*.hvx|") + tr("All Files") +
                           QStringLiteral("|*.*"));
    OpenDialog1->SetDefaultExt(QStringLiteral("hvx"));
    OpenDialog1->SetOptions(ofHideReadOnly | ofEnableSizing);
    OpenDialog1->SetFilterIndex(1);

    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->SetTitle(tr("Save..."));
    SaveDialog1->SetFilter(tr("Halvex files (*.hvx)") + QStringLiteral("|*.hvx|") + tr("All Files") +
                           QStringLiteral("|*.*"));
    SaveDialog1->SetDefaultExt(QStringLiteral("hvx"));
    SaveDialog1->SetOptions(ofOverwritePrompt | ofHideReadOnly | ofEnableSizing);
    SaveDialog1->SetFilterIndex(1);
}

void TForm1::connectHandlers()
{
    ConnectHandler(this, &TForm::Resized, this, &TForm1::FormResize);
    SetAcceptFiles(true);
    ConnectHandler(this, &TForm::FileDropped, this, &TForm1::FormFileDropped);
    // A transform chosen during a run starts at once on the text built so
    // far, so a held key's repeats would each double the text.
    for (TMenuItem *item : {Encode1, Decide1, Encode21})
        IgnoreKeyRepeats(item);
    OnClick(Encode1, this, &TForm1::Encode1Click);
    OnClick(Decide1, this, &TForm1::Decide1Click);
    OnClick(Encode21, this, &TForm1::Encode21Click);
    OnClick(Save1, this, &TForm1::Save1Click);
    OnClick(Open1, this, &TForm1::Open1Click);
    OnClick(Exit1, this, &TForm1::Exit1Click);
    OnClick(Cut1, this, &TForm1::Cut1Click);
    OnClick(Copy1, this, &TForm1::Copy1Click);
    OnClick(Paste1, this, &TForm1::Paste1Click);
    OnClick(SelectAll1, this, &TForm1::SelectAll1Click);
    OnClick(Clear1, this, &TForm1::Clear1Click);
    OnClick(About1, this, &TForm1::About1Click);
}

void TForm1::runInPlace(const halvex::TransformMethod &method)
{
    WindowEditor editor(RichEdit1, ProgressBar1);
    RichEdit1->BeginUndoGroup();
    struct EndGroup
    {
        TRichEdit *edit;
        ~EndGroup() { edit->EndUndoGroup(); }
    } endGroup{RichEdit1};
    halvex::runTransform(editor, method);
}

bool TForm1::textEncodable(halvex::MirrorLosses *losses)
{
    // A text of megabytes is read on a thread of its own while the window
    // goes on as during a run. Should the text change meanwhile (typing, a
    // command), what it then holds is checked, so that the run takes the
    // text that was checked.
    halvex::TextCheck check;
    for (;;) {
        const quint64 version = RichEdit1->TextVersion();
        const QString text = RichEdit1->TextLfSnapshot();
        RunInBackground([&] { check = halvex::checkText(halvex::qt::view(text)); });
        if (RichEdit1->TextVersion() == version)
            break;
    }
    if (losses)
        *losses = check.losses;
    if (check.encodable())
        return true;
    Application->MessageBox(
        tr("The text cannot be encoded: the character %1 at line %2, column %3 has no "
           "Windows-1252 code. Nothing was changed.")
            .arg(halvex::qt::fromUtf8(halvex::describeCharacter(check.unencodable->character)),
                 QString::number(check.unencodable->at.line), QString::number(check.unencodable->at.column)),
        Application->Title(), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

bool TForm1::confirmMirrorLosses(const halvex::MirrorLosses &losses)
{
    const qsizetype total = static_cast<qsizetype>(losses.total());
    if (total == 0)
        return true;

    const QString question =
        tr("The text holds %1 that Method 2 cannot restore:\n%2\n\n"
           "Applying Method 2 again will not bring them back. Apply Method 2 anyway?")
            .arg(characters(total), QStringLiteral("- ") + describeLosses(losses).join(QStringLiteral("\n- ")));
    return Application->MessageBox(question, Application->Title(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
           IDYES;
}

void TForm1::Encode()
{
    if (textEncodable())
        runInPlace(halvex::method1Encoding());
}

void TForm1::Decode()
{
    runInPlace(halvex::method1Decoding());
}

void TForm1::Encode2()
{
    halvex::MirrorLosses losses;
    if (textEncodable(&losses) && confirmMirrorLosses(losses))
        runInPlace(halvex::method2Mirror());
}

int TForm1::HexToByte(const QString &s)
{
    return halvex::hexToByte(halvex::cp1252::encodeLossy(halvex::qt::view(s), halvex::kNotHexDigit));
}

void TForm1::FormResize(TObject * /*Sender*/)
{
    // The rule reads the window through its global, as the form is designed.
    const TForm1 *form = Form1 ? Form1 : this;
    const int width = form->Width();
    const int height = form->Height();
    RichEdit1->resize(width - 8, height - 66);
    ProgressBar1->setGeometry(ProgressBar1->x(), height - 63, width - 8, ProgressBar1->height());
}

void TForm1::Encode1Click(TObject * /*Sender*/)
{
    Encode();
}

void TForm1::Decide1Click(TObject * /*Sender*/)
{
    Decode();
}

void TForm1::Exit1Click(TObject * /*Sender*/)
{
    Application->Terminate();
}

void TForm1::Cut1Click(TObject * /*Sender*/)
{
    RichEdit1->CutToClipboard();
}

void TForm1::Copy1Click(TObject * /*Sender*/)
{
    RichEdit1->CopyToClipboard();
}

void TForm1::Paste1Click(TObject * /*Sender*/)
{
    RichEdit1->PasteFromClipboard();
}

void TForm1::SelectAll1Click(TObject * /*Sender*/)
{
    RichEdit1->SelectAll();
}

void TForm1::Clear1Click(TObject * /*Sender*/)
{
    RichEdit1->Clear();
}

void TForm1::About1Click(TObject * /*Sender*/)
{
    frmAbout->ShowModal();
}

void TForm1::Encode21Click(TObject * /*Sender*/)
{
    Encode2();
}

// Any failure of a save or a load, whatever its cause, comes back as the
// FileError and gets the one fixed message; the file and the editor are left
// as they were.
void TForm1::Save1Click(TObject * /*Sender*/)
{
    if (!SaveDialog1->Execute())
        return;
    if (RichEdit1->Lines->SaveToFile(SaveDialog1->FileName()))
        Application->MessageBox(tr("Error saving file!"), tr("Error!"),
                                MB_OK | MB_ICONEXCLAMATION);
}

void TForm1::Open1Click(TObject * /*Sender*/)
{
    if (!OpenDialog1->Execute())
        return;
    OpenFile(OpenDialog1->FileName());
}

void TForm1::FormFileDropped(TObject * /*Sender*/, const QString &FileName)
{
    OpenFile(FileName);
}

void TForm1::OpenFile(const QString &fileName)
{
    if (RichEdit1->Lines->LoadFromFile(fileName))
        Application->MessageBox(tr("Error opening file!"), tr("Error!"),
                                MB_OK | MB_ICONEXCLAMATION);
}
