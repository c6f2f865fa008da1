/*
 * Exercises saveDocument and loadDocument against a real temporary folder: round trips, kept
 * permissions, symbolic links, and a range of save and load failures. Each failure is checked for
 * its FileError operation, errno code and path, and for leaving the folder as it was.
 * DocumentFiles gives every test a fresh QTemporaryDir and lists its entries, hidden ones
 * included, so any file a save leaves behind shows up as an extra name. MountedFolder puts a 64
 * KiB tmpfs over that folder in a private mount namespace to reach a full disk and a read-only
 * folder, and skips when it cannot.
 */
#include "core/rtf/document.h"
#include "core/rtf/rtfwriter.h"

#include "testutil.h"
#include "tests/core/filesizelimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using halvex::rtf::DocumentFormat;
using halvex::rtf::FileError;
using halvex::rtf::loadDocument;
using halvex::rtf::saveDocument;
using Op = FileError::Operation;

// A file that cannot be opened is recorded as a non-fatal failure, and the test carries on
// comparing whatever readAll returns.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// ASSERT inside a void helper returns only from the helper, so a failed write is recorded but the
// calling test keeps running.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Masking with 07777 keeps only the permission, setuid, setgid and sticky bits. For example, a
// regular file with st_mode 0100640 gives 0640.
mode_t modeOf(const QString &path)
{
    struct stat st;
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

// Repeats a 30-unit line holding two non-ASCII characters until at least size UTF-16 units are
// reached. The result can therefore run past size by less than one line.
QString bigText(int size)
{
    QString text;
    while (text.size() < size)
        text += QStringLiteral("A line of the new document \u00e9\u263a\n");
    return text;
}

class DocumentFiles : public testing::Test
{
protected:
    // Names may contain a subfolder, such as real/doc.hvx, and are resolved inside the test
    // folder.
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Hidden and system entries are listed so that a dot-named temporary file left by a save still
    // counts. QDir sorts by name, which the two-name comparisons rely on.
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Created empty for each test and removed with its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(DocumentFiles, SaveThenLoadGivesTheTextBack)
{
    // Mixes tab, braces and backslash with characters beyond one byte and a surrogate pair. This
    // makes the round trip cover escaping as well as Unicode output.
    const QString text = QStringLiteral("First line\n\tSecond {line} \\ \u00e9\u20ac\u263a\U0001F600\n");
    const auto saved = saveDocument(path("doc.hvx"), text);
    ASSERT_TRUE(saved.ok()) << saved.error->message();
    // The file must hold exactly the bytes the RTF writer produces for the same text, and no other
    // name may remain in the folder.
    EXPECT_EQ(readAll(path("doc.hvx")), halvex::rtf::write(text));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("doc.hvx")});

    const auto loaded = loadDocument(path("doc.hvx"));
    ASSERT_TRUE(loaded.ok()) << loaded.error->message();
    EXPECT_EQ(loaded.format, DocumentFormat::Rtf);
    EXPECT_EQ(loaded.text, text);
}

TEST_F(DocumentFiles, SaveReplacesAndKeepsPermissions)
{
    // Each mode is set on an existing file before the save. 0444 shows that a read-only file is
    // still replaced, and 0755 that execute bits survive.
    for (const mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0444), mode_t(0755)}) {
        writeAll(path("doc.hvx"), "old");
        ASSERT_EQ(::chmod(QFile::encodeName(path("doc.hvx")).constData(), mode), 0);
        const auto saved = saveDocument(path("doc.hvx"), QStringLiteral("new"));
        ASSERT_TRUE(saved.ok()) << saved.error->message();
        EXPECT_EQ(modeOf(path("doc.hvx")), mode);
        EXPECT_EQ(readAll(path("doc.hvx")), halvex::rtf::write(QStringLiteral("new")));
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("doc.hvx")});
}

TEST_F(DocumentFiles, NewFileGetsTheUmaskDefault)
{
    // umask is process-wide, so each mask is set only around the save and restored at once. The
    // new file must get 0666 with the mask cleared; for example, 027 gives 0640.
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        const mode_t old = ::umask(mask);
        // The octal mask in the name keeps the files apart: new22, new27, new77.
        const QString file = path("new") + QString::number(mask, 8);
        const auto saved = saveDocument(file, QStringLiteral("x"));
        ::umask(old);
        ASSERT_TRUE(saved.ok()) << saved.error->message();
        EXPECT_EQ(modeOf(file), mode_t(0666 & ~mask));
    }
}

// The save must write through the link into real/doc.hvx and leave link.hvx a link rather than a
// plain file.
TEST_F(DocumentFiles, SymbolicLinkIsFollowed)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("real")));
    writeAll(path("real/doc.hvx"), "old");
    ASSERT_TRUE(QFile::link(path("real/doc.hvx"), path("link.hvx")));
    const auto saved = saveDocument(path("link.hvx"), QStringLiteral("via link"));
    ASSERT_TRUE(saved.ok()) << saved.error->message();
    EXPECT_TRUE(QFileInfo(path("link.hvx")).isSymLink());
    EXPECT_EQ(loadDocument(path("real/doc.hvx")).text, QStringLiteral("via link"));
}

TEST_F(DocumentFiles, DanglingSymbolicLinkIsFollowed)
{
    // A relative link to a file not yet there: the save creates that file.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("real")));
    ASSERT_EQ(::symlink("real/new.hvx", QFile::encodeName(path("link.hvx")).constData()), 0);
    const auto saved = saveDocument(path("link.hvx"), QStringLiteral("via link"));
    ASSERT_TRUE(saved.ok()) << saved.error->message();
    EXPECT_TRUE(QFileInfo(path("link.hvx")).isSymLink());
    // The relative target resolves against the link's own folder, so the file appears as
    // real/new.hvx.
    EXPECT_EQ(loadDocument(path("real/new.hvx")).text, QStringLiteral("via link"));
}

TEST_F(DocumentFiles, SymbolicLinkLoopIsAnErrorAndStays)
{
    // Two links that point at each other never resolve, so the save must fail with ELOOP and touch
    // neither link.
    ASSERT_EQ(::symlink("b.hvx", QFile::encodeName(path("a.hvx")).constData()), 0);
    ASSERT_EQ(::symlink("a.hvx", QFile::encodeName(path("b.hvx")).constData()), 0);
    const auto saved = saveDocument(path("a.hvx"), QStringLiteral("x"));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error->code, ELOOP);
    EXPECT_TRUE(QFileInfo(path("a.hvx")).isSymLink());
    EXPECT_TRUE(QFileInfo(path("b.hvx")).isSymLink());
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("a.hvx"), QStringLiteral("b.hvx")}));
}

// One parameter row: the target relative to the test folder, and the operation and errno the
// FileError must carry.
struct SaveFailure
{
    const char *name;
    const char *target; // inside the test folder
    Op operation;
    int code;
};

class DocumentSaveFailures : public DocumentFiles, public testing::WithParamInterface<SaveFailure>
{
};

// Every case starts from a plain file and an empty subfolder. It must end with the same entries,
// the file's bytes unchanged and the subfolder still empty.
TEST_P(DocumentSaveFailures, ReportsAndChangesNothing)
{
    writeAll(path("file"), "a plain file");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("dir")));
    const QStringList before = entries();

    const QString target = path(GetParam().target);
    const auto saved = saveDocument(target, QStringLiteral("text"));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error->operation, GetParam().operation);
    EXPECT_EQ(saved.error->code, GetParam().code) << saved.error->message();
    // The reported path is the encoded target as given, and the message must contain it so the
    // failing file is named.
    EXPECT_EQ(saved.error->path, QFile::encodeName(target).toStdString());
    EXPECT_NE(saved.error->message().find(QFile::encodeName(target).toStdString()), std::string::npos)
        << saved.error->message();
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(readAll(path("file")), QByteArray("a plain file"));
    EXPECT_TRUE(QDir(path("dir")).isEmpty());
}

// A missing folder and a file used as a folder fail when the temporary file is created beside the
// target. A folder as target fails earlier, at Open.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentSaveFailures,
    testing::Values(SaveFailure{"folder-missing", "gone/doc.hvx", Op::CreateTemporary, ENOENT},
                    SaveFailure{"folder-is-a-file", "file/doc.hvx", Op::CreateTemporary, ENOTDIR},
                    SaveFailure{"target-is-a-folder", "dir", Op::Open, EISDIR}),
    [](const auto &info) { return testName(info.param.name); });

// The path is built while the folder exists, and the folder is gone before the save. The save must
// report ENOENT and must not recreate the folder.
TEST_F(DocumentFiles, FolderRemovedBeforeSave)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    const QString target = path("sub/doc.hvx");
    ASSERT_TRUE(QDir(path("sub")).removeRecursively());
    const auto saved = saveDocument(target, QStringLiteral("text"));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error->code, ENOENT);
    EXPECT_FALSE(QFileInfo::exists(path("sub")));
}

TEST_F(DocumentFiles, WriteFailingMidwayLeavesTheOldFile)
{
    const QString target = path("doc.hvx");
    ASSERT_TRUE(saveDocument(target, QStringLiteral("the old document\n")).ok());
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const QByteArray old = readAll(target);

    // 64 KiB is far below the RTF for 300000 characters, so the write is cut off. The reported
    // offset must be exactly the limit.
    constexpr rlim_t kLimit = 64 * 1024;
    halvex::rtf::SaveResult saved;
    {
        FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.ok());
        saved = saveDocument(target, bigText(300000));
    }
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error->operation, Op::Write);
    EXPECT_EQ(saved.error->code, EFBIG);
    EXPECT_EQ(saved.error->offset, qint64(kLimit)) << saved.error->message();
    // Both the old bytes and the 0640 mode set after the first save must survive the failed write.
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(modeOf(target), mode_t(0640));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("doc.hvx")});
}

TEST_F(DocumentFiles, LoadFailures)
{
    const auto missing = loadDocument(path("missing.hvx"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error->operation, Op::Open);
    EXPECT_EQ(missing.error->code, ENOENT);
    EXPECT_NE(missing.error->message().find(QFile::encodeName(path("missing.hvx")).toStdString()), std::string::npos);

    const auto directory = loadDocument(m_dir.path());
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error->code, EISDIR);

    // An empty path is refused as ENOENT, the same as a missing file.
    const auto empty = loadDocument(QString());
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error->code, ENOENT);

    // A FIFO with no writer would block a plain open() and read() forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    const auto fifo = loadDocument(path("fifo"));
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error->operation, Op::Open);
    // The FIFO is refused at Open with code 0; a non-empty reason text takes the place of an
    // errno.
    EXPECT_EQ(fifo.error->code, 0);
    EXPECT_FALSE(fifo.error->reason.empty());
}

TEST_F(DocumentFiles, LoadRefusesFilesLargerThanTheEditorHolds)
{
    // A sparse file: nothing is written, and nothing may be read either.
    const QString big = path("big.hvx");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over kMaxDocumentSize, made by resize without writing any data. The refusal is
        // expected at Read with EFBIG.
        ASSERT_TRUE(f.resize(halvex::rtf::kMaxDocumentSize + 1));
    }
    const auto loaded = loadDocument(big);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error->operation, Op::Read);
    EXPECT_EQ(loaded.error->code, EFBIG);
}

TEST_F(DocumentFiles, LoadPlainAndEmptyFiles)
{
    writeAll(path("empty.txt"), "");
    const auto empty = loadDocument(path("empty.txt"));
    // An empty file loads successfully, with empty text.
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.text, QString());

    // Bytes that are not RTF load as UTF-8 plain text. CRLF, a lone CR and LF all come back as LF.
    writeAll(path("notes.txt"), "caf\xC3\xA9\r\nsecond\rthird\n");
    const auto plain = loadDocument(path("notes.txt"));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.format, DocumentFormat::PlainText);
    EXPECT_EQ(plain.text, QString::fromUtf8("café\nsecond\nthird\n"));
}

TEST_F(DocumentFiles, SaveOfALargeTextWrittenInPiecesIsTheWholeDocument)
{
    // Many of the pieces a save is written in, and a surrogate pair on
    // either side of each boundary.
    QString text = bigText(1024 * 1024 + 17);
    // Starting one unit before each 256 Ki boundary, the two units form one pair split across it.
    // For example, units 262143 and 262144 straddle the first boundary. The loop stops once the
    // second unit would not fit.
    for (qsizetype at = 256 * 1024 - 1; at + 1 < text.size(); at += 256 * 1024) {
        text[at] = QChar(0xD83D);
        text[at + 1] = QChar(0xDE00);
    }
    ASSERT_TRUE(saveDocument(path("big.hvx"), text).ok());
    // Comparing with == inside EXPECT_TRUE keeps gtest from printing megabytes of bytes on a
    // mismatch.
    EXPECT_TRUE(readAll(path("big.hvx")) == halvex::rtf::write(text));
}

TEST_F(DocumentFiles, LoadLargeFileInOnePiece)
{
    // Larger than the first read buffer guess for a file that grows: the
    // size hint is only where reading starts.
    const QString text = bigText(3 * 1024 * 1024);
    ASSERT_TRUE(saveDocument(path("big.hvx"), text).ok());
    const auto loaded = loadDocument(path("big.hvx"));
    ASSERT_TRUE(loaded.ok());
    // The whole 3 Mi-unit text must come back, not just the part the first read covers.
    EXPECT_EQ(loaded.text, text);
}

TEST_F(DocumentFiles, LargeFileThatIsNotRtfAfterAllLoadsAsPlainText)
{
    // The reader gives back the bytes it is done with as it goes; the
    // plain-text reading that follows must still see all of them.
    QByteArray bytes = "{\\rtf1\\ansi ";
    // Over 9 MiB of lines that read the same as RTF and as text, then 5000 opening braces that are
    // never closed. The load is expected to fall back to plain text.
    while (bytes.size() < 9 * 1024 * 1024)
        bytes += "A line that reads as text in either reading\\par\n";
    bytes += QByteArray(5000, '{');
    writeAll(path("deep.hvx"), bytes);
    const auto loaded = loadDocument(path("deep.hvx"));
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.format, DocumentFormat::PlainText);
    // Every byte is ASCII, so fromLatin1 gives the expected text. Only the size is printed on a
    // mismatch.
    EXPECT_TRUE(loaded.text == QString::fromLatin1(bytes)) << "characters: " << loaded.text.size();
}

// A small tmpfs shows a truly full disk and a read-only folder. Mounting
// needs CAP_SYS_ADMIN; the mounts live in a mount namespace of this process
// only, so nothing is left behind even if the test dies.
class MountedFolder : public DocumentFiles
{
protected:
    // The static initializer unshares the namespace once per process, and later tests reuse it or
    // skip. Making / recursively private keeps the tmpfs mount from reaching other namespaces.
    void SetUp() override
    {
        static const bool isolated = ::unshare(CLONE_NEWNS) == 0
                                     && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!isolated)
            GTEST_SKIP() << "cannot create a private mount namespace (needs CAP_SYS_ADMIN): "
                         << std::strerror(errno);
        m_mountPoint = QFile::encodeName(m_dir.path());
        // 64 KiB holds a short document but not bigText(200000). The mount hides the folder's own
        // contents for the rest of the test.
        if (::mount("halvex-test", m_mountPoint.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override
    {
        // A lazy detach still succeeds if something holds the mount. TearDown runs before m_dir is
        // destroyed, so QTemporaryDir then removes the folder underneath.
        if (m_mounted)
            ::umount2(m_mountPoint.constData(), MNT_DETACH);
    }

    QByteArray m_mountPoint;
    bool m_mounted = false;
};

TEST_F(MountedFolder, DiskFullLeavesTheOldFile)
{
    const QString target = path("doc.hvx");
    ASSERT_TRUE(saveDocument(target, QStringLiteral("the old document\n")).ok());
    const QByteArray old = readAll(target);

    // The new RTF alone is larger than the whole tmpfs. Some bytes are written before space runs
    // out, so the offset must be above zero.
    const auto saved = saveDocument(target, bigText(200000));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error->operation, Op::Write);
    EXPECT_EQ(saved.error->code, ENOSPC) << saved.error->message();
    EXPECT_GT(saved.error->offset, 0);
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("doc.hvx")});

    // The space is free again for a save that fits.
    const auto small = saveDocument(target, QStringLiteral("fits"));
    ASSERT_TRUE(small.ok()) << small.error->message();
    EXPECT_EQ(loadDocument(target).text, QStringLiteral("fits"));
}

TEST_F(MountedFolder, DiskFullInPlaceWritesTheOldContentBack)
{
    // A file with a second name is rewritten in place; when the disk fills
    // up half-way the old content goes back over it.
    const QString target = path("doc.hvx");
    ASSERT_TRUE(saveDocument(target, QStringLiteral("the old document\n")).ok());
    // Both names share one inode. Reading other.hvx afterwards shows the bytes were restored in
    // that inode, not swapped for a new file.
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(path("other.hvx")).constData()), 0);
    const QByteArray old = readAll(target);

    const auto saved = saveDocument(target, bigText(200000));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error->operation, Op::Write);
    EXPECT_EQ(saved.error->code, ENOSPC) << saved.error->message();
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(readAll(path("other.hvx")), old);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("doc.hvx"), QStringLiteral("other.hvx")}));
}

TEST_F(MountedFolder, ReadOnlyFolderLeavesTheOldFile)
{
    const QString target = path("doc.hvx");
    ASSERT_TRUE(saveDocument(target, QStringLiteral("the old document\n")).ok());
    const QByteArray old = readAll(target);
    // The remount comes after the first save, so the old file exists. From here on, any attempt to
    // create or open the file for writing fails with EROFS.
    ASSERT_EQ(::mount(nullptr, m_mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    // Refused before anything is made: the file may not be written.
    const auto saved = saveDocument(target, QStringLiteral("new"));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error->operation, Op::Open);
    EXPECT_EQ(saved.error->code, EROFS);
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(loadDocument(target).text, QStringLiteral("the old document\n"));
}

} // namespace
