// Documents exchanged with programs that are not ours: pandoc and LibreOffice
// write RTF that we read, and LibreOffice reads the RTF we write.
#include "core/codepage.h"
#include "core/rtf/plaintext.h"
#include "core/rtf/rtfreader.h"
#include "core/rtf/rtfwriter.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

using halvex::rtf::readRtf;

// Expected texts are written as UTF-8 literals and decoded here.
QString u8(const char *s) { return QString::fromUtf8(s); }

// ASSERT returns only from this helper; the calling test keeps running after a failed write.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Runs a program to its end; returns its standard error when it failed.
QString run(const QString &program, const QStringList &arguments, const QString &workDir)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(program, arguments);
    // Three minutes per program. On timeout the child is killed and reaped so it does not outlive
    // the test, and the message names the program.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        return program + QStringLiteral(" did not finish");
    }
    // A crash and a nonzero exit code both count as failure, reported with the program's standard
    // error. An empty string means success.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QString();
}

// ---------------------------------------------------------------------------
// pandoc

struct PandocCase
{
    // Markdown fed to pandoc and the text expected from readRtf. Paragraphs are joined by a single
    // LF, with no trailing newline.
    const char *name;
    const char *markdown;
    const char *text;
};

class PandocWritesRtf : public testing::TestWithParam<PandocCase>
{
};

// Skipped rather than failed when pandoc is absent. The -s option makes pandoc write a full
// standalone RTF document, header included.
TEST_P(PandocWritesRtf, WeReadItsText)
{
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty())
        GTEST_SKIP() << "pandoc is not installed (Debian package pandoc)";
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("in.md")), GetParam().markdown);
    const QString error = run(pandoc, {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("markdown"),
                                       QStringLiteral("-t"), QStringLiteral("rtf"), QStringLiteral("-o"),
                                       QStringLiteral("out.rtf"), QStringLiteral("in.md")},
                              dir.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QByteArray rtf = readFile(dir.filePath(QStringLiteral("out.rtf")));
    const auto result = readRtf(rtf);
    ASSERT_TRUE(result.ok()) << result.error->message().toStdString();
    // On a mismatch the raw RTF is printed to show what pandoc actually wrote.
    EXPECT_EQ(result.text, u8(GetParam().text)) << rtf.constData();
}

// List items are expected as label, tab, item text. Links, code, headings and quotes keep only
// their visible text.
INSTANTIATE_TEST_SUITE_P(
    Documents, PandocWritesRtf,
    testing::Values(
        PandocCase{"paragraphs", "Hello *world*\n\nSecond **paragraph**\n", "Hello world\nSecond paragraph"},
        PandocCase{"unicode", "é ü ß — “quotes” ‘single’ … Česky 中文 😊 𝄞\n",
                   "é ü ß — “quotes” ‘single’ … Česky 中文 😊 𝄞"},
        PandocCase{"rtf-specials", "a \\{b\\} c \\\\ d\n", "a {b} c \\ d"},
        PandocCase{"bullets", "- one\n- two\n", "•\tone\n•\ttwo"},
        PandocCase{"numbers", "1. first\n2. second\n", "1.\tfirst\n2.\tsecond"},
        PandocCase{"hard-line-break", "line one\\\nline two\n", "line one\nline two"},
        PandocCase{"link-and-code", "A [link](http://example.org) and `code`.\n", "A link and code."},
        PandocCase{"heading-and-quote", "# Title\n\n> quoted\n", "Title\nquoted"}),
    [](const auto &info) { return testName(info.param.name); });

// ---------------------------------------------------------------------------
// LibreOffice, headless with a profile of its own (about 4 s a call)

class LibreOffice : public testing::Test
{
protected:
    // Looks up soffice once per suite and makes one shared profile folder that every conversion
    // reuses. The folder is only made when soffice exists.
    static void SetUpTestSuite()
    {
        s_soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (!s_soffice.isEmpty())
            s_profile = std::make_unique<QTemporaryDir>();
    }
    // Dropping the profile after the last test removes its folder.
    static void TearDownTestSuite() { s_profile.reset(); }

    void SetUp() override
    {
        if (s_soffice.isEmpty())
            GTEST_SKIP() << "LibreOffice is not installed (soffice; Debian package libreoffice-writer-nogui)";
        ASSERT_TRUE(m_dir.isValid());
    }

    // Converts `input` (in the test folder) and returns the converted file's
    // path, or an empty string after a failure has been recorded.
    QString convert(const QString &input, const QString &format, const QString &inFilter = QString())
    {
        // UserInstallation points LibreOffice at the private profile, so the user's own profile is
        // never used or changed.
        QStringList args{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                         QStringLiteral("-env:UserInstallation=file://") + s_profile->path()};
        if (!inFilter.isEmpty())
            args << QStringLiteral("--infilter=") + inFilter;
        args << QStringLiteral("--convert-to") << format << QStringLiteral("--outdir")
             << m_dir.filePath(QStringLiteral("out")) << input;
        const QString error = run(s_soffice, args, m_dir.path());
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // The extension is the part of format before the first colon. For example, txt plus the
        // filter options gives out/ours.txt for ours.rtf.
        const QString extension = format.section(QLatin1Char(':'), 0, 0);
        const QString output = m_dir.filePath(QStringLiteral("out/") + QFileInfo(input).completeBaseName()
                                              + QLatin1Char('.') + extension);
        EXPECT_TRUE(QFileInfo::exists(output)) << output.toStdString();
        // Returns empty on any failure so callers can ASSERT on it; the EXPECTs above have already
        // recorded why.
        return error.isEmpty() && QFileInfo::exists(output) ? output : QString();
    }

    QTemporaryDir m_dir;
    static inline QString s_soffice;
    static inline std::unique_ptr<QTemporaryDir> s_profile;
};

// Filter options for UTF-8 text with LF line ends. They are used both for the text export and as
// the input filter for reading a .txt file.
const QString kTextFilter = QStringLiteral("Text (encoded):UTF8,LF,,,");

TEST_F(LibreOffice, ReadsOurDocument)
{
    // Every printable Windows-1252 character (the C1 positions the code page
    // leaves unassigned and the soft hyphen have no visible form for a
    // word processor to keep), characters outside it, and the characters
    // RTF escapes, over several lines.
    QString text = QStringLiteral("Printable codes:\n");
    // 0x7F and the listed codes are skipped. A line break follows every code ending in 63 that is
    // kept: 0x3F, 0xBF and 0xFF. 0x7F is skipped, so no break follows it.
    for (int code = 0x20; code < 0x100; ++code) {
        if (code == 0x7F || code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D
            || code == 0xAD)
            continue;
        // Each code is mapped through the Windows-1252 table to its Unicode character.
        text += QChar(halvex::cp1252::toUnicode(std::uint8_t(code)));
        if (code % 64 == 63)
            text += QLatin1Char('\n');
    }
    text += u8("\n\nČeský text, русский, ελληνικά, 中文, 日本語, 😊 𝄞 \uFFFD\n"
               "\tTabbed {braces} \\backslash\\ \\par not a word\n"
               "   leading spaces\n\n");
    // One line of more than 600 characters, which must come back without a line break.
    text += QString(300, QLatin1Char('x')) + u8(" a long line ") + QString(300, QChar(0x263A));
    writeFile(m_dir.filePath(QStringLiteral("ours.rtf")), halvex::rtf::write(text));

    const QString output = convert(QStringLiteral("ours.rtf"), QStringLiteral("txt:") + kTextFilter);
    ASSERT_FALSE(output.isEmpty());
    // LibreOffice ends every paragraph with LF, so the last line gains one.
    QString read = halvex::rtf::readPlainText(readFile(output));
    ASSERT_TRUE(read.endsWith(QLatin1Char('\n')));
    read.chop(1);
    EXPECT_EQ(read, text);
}

TEST_F(LibreOffice, FootnoteMarksReadAsItsTextExportShowsThem)
{
    // Word and LibreOffice write a note's reference mark as \chftn, both in
    // the text and at the start of the note itself, which is not body text.
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0 "
                           "First{\\super\\chftn{\\footnote\\pard\\plain{\\super\\chftn} One.}} and "
                           "second{\\super\\chftn{\\footnote\\pard\\plain{\\super\\chftn} Two.}} marks.\\par "
                           "Third{\\super\\chftn{\\footnote\\pard\\plain{\\super\\chftn} Three.}}\\par}";
    writeFile(m_dir.filePath(QStringLiteral("notes.rtf")), rtf);
    const QString output = convert(QStringLiteral("notes.rtf"), QStringLiteral("txt:") + kTextFilter);
    ASSERT_FALSE(output.isEmpty());
    QString theirs = halvex::rtf::readPlainText(readFile(output));
    ASSERT_TRUE(theirs.endsWith(QLatin1Char('\n')));
    theirs.chop(1);
    const auto ours = readRtf(rtf);
    ASSERT_TRUE(ours.ok());
    // The result is checked against the LibreOffice text export and against a spelled-out literal,
    // so a change on either side shows which side moved.
    EXPECT_EQ(ours.text, theirs);
    EXPECT_EQ(ours.text, u8("First1 and second2 marks.\nThird3"));
}

TEST_F(LibreOffice, WritesRtfFromText)
{
    const QString text = u8("Plain line é € ž\n\tTabbed {braces} \\ back\nČeský text, 中文 😊 𝄞\n\n"
                            "after an empty line\n   indented");
    writeFile(m_dir.filePath(QStringLiteral("fromtext.txt")), text.toUtf8());
    // The text filter is passed as the input filter so the .txt is read as UTF-8 with LF line
    // ends.
    const QString output = convert(QStringLiteral("fromtext.txt"), QStringLiteral("rtf"), kTextFilter);
    ASSERT_FALSE(output.isEmpty());
    const QByteArray rtf = readFile(output);
    const auto result = readRtf(rtf);
    ASSERT_TRUE(result.ok()) << result.error->message().toStdString();
    // The RTF that comes back must read as exactly the text written, including the empty line, the
    // leading spaces and the missing final newline.
    EXPECT_EQ(result.text, text);
}

TEST_F(LibreOffice, WritesRtfFromOdt)
{
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty())
        GTEST_SKIP() << "pandoc is not installed (it writes the .odt for this test)";
    // pandoc turns the markdown into .odt, then LibreOffice converts that to RTF, so this test
    // needs both programs.
    writeFile(m_dir.filePath(QStringLiteral("fromodt.md")),
              "Hello *world*\n\nČeský text – “quotes” 😊 中文 {braces} \\\\ back\n\n"
              "- item one\n- item two\n\nline one\\\nline two\n");
    const QString error = run(pandoc, {QStringLiteral("-o"), QStringLiteral("fromodt.odt"), QStringLiteral("fromodt.md")},
                              m_dir.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString output = convert(QStringLiteral("fromodt.odt"), QStringLiteral("rtf"));
    ASSERT_FALSE(output.isEmpty());
    const auto result = readRtf(readFile(output));
    ASSERT_TRUE(result.ok()) << result.error->message().toStdString();
    // The list labels are LibreOffice's \listtext, bullet and tab, as in the
    // document it shows; its page-number footer is not body text.
    EXPECT_EQ(result.text, u8("Hello world\nČeský text – “quotes” 😊 中文 {braces} \\ back\n"
                              "•\titem one\n•\titem two\nline one\nline two"));
}

} // namespace
