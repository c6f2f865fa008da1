#include "core/io/filereplacement.h"

#include "tests/core/filesizelimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// A sync that fails on demand, in place of the C library's for the whole
// test program: the one failure a test cannot bring about otherwise.
std::atomic<bool> g_failSync{false};

extern "C" int fsync(int fd)
{
    if (g_failSync) {
        errno = EIO;
        return -1;
    }
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace {

using halvex::io::FileError;
using halvex::io::FileReplacement;
using halvex::io::replaceFile;
using Op = FileError::Operation;
using Strategy = FileReplacement::Strategy;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(native(path).constData(), &st), 0) << path.toStdString();
    return st;
}

QByteArray bigContent(qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes += "a line of the new content, long enough to fill blocks\n";
    bytes.truncate(size);
    return bytes;
}

// What a replacement gave, passed out of a child process.
struct Outcome
{
    bool ok = false;
    int operation = -1;
    int code = 0;
    int strategy = -1;
};

Outcome outcomeOf(const std::optional<FileError> &error, const FileReplacement &replacement)
{
    Outcome outcome;
    outcome.ok = !error;
    outcome.operation = error ? int(error->operation) : -1;
    outcome.code = error ? error->code : 0;
    outcome.strategy = int(replacement.strategy());
    return outcome;
}

Outcome replaceWith(const QString &path, QByteArrayView content, bool namedTemporary = false)
{
    FileReplacement replacement;
    replacement.setNamedTemporary(namedTemporary);
    std::optional<FileError> error = replacement.open(path);
    if (!error)
        error = replacement.write(content);
    if (!error)
        error = replacement.commit();
    return outcomeOf(error, replacement);
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Runs `body` in a forked child as the unprivileged user nobody and hands back
// its outcome. The test program runs as root, who may write anything; what a
// user may not do has to be tried as one.
Outcome asNobody(const std::function<Outcome()> &body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        Outcome outcome;
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0)
            outcome = body();
        else
            outcome.code = -errno;
        const ssize_t n = ::write(pipeFds[1], &outcome, sizeof outcome);
        ::_exit(n == ssize_t(sizeof outcome) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    Outcome outcome;
    outcome.code = -1000;
    if (pid > 0) {
        if (::read(pipeFds[0], &outcome, sizeof outcome) != ssize_t(sizeof outcome))
            outcome.code = -1000;
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(pipeFds[0]);
    return outcome;
}

class FileReplacementTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // nobody must be able to reach the files below.
        ASSERT_EQ(::chmod(native(m_dir.path()).constData(), 0755), 0);
    }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QStringList entries(const char *folder = ".") const
    {
        return QDir(path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // A folder nobody may or may not write, holding a file of nobody's.
    QString folderWithFileOfNobody(const char *folder, mode_t folderMode, mode_t fileMode)
    {
        EXPECT_TRUE(QDir(m_dir.path()).mkdir(QString::fromLatin1(folder)));
        const QString file = path(folder) + QStringLiteral("/doc.hvx");
        writeAll(file, "the old document\n");
        EXPECT_EQ(::chown(native(file).constData(), kNobody, kNogroup), 0);
        EXPECT_EQ(::chmod(native(file).constData(), fileMode), 0);
        EXPECT_EQ(::chmod(native(path(folder)).constData(), folderMode), 0);
        return file;
    }
    static bool isRoot() { return ::geteuid() == 0; }

    QTemporaryDir m_dir;
};

TEST_F(FileReplacementTest, WriteProtectedFileIsRefusedForAUser)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to set up another user's files";
    // The folder is nobody's and writable: a rename would go through.
    const QString file = folderWithFileOfNobody("mine", 0755, 0444);
    ASSERT_EQ(::chown(native(path("mine")).constData(), kNobody, kNogroup), 0);
    const ino_t inode = statOf(file).st_ino;

    const Outcome outcome = asNobody([&] { return replaceWith(file, "new"); });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.operation, int(Op::Open));
    EXPECT_EQ(outcome.code, EACCES);
    EXPECT_EQ(readAll(file), QByteArray("the old document\n"));
    EXPECT_EQ(statOf(file).st_ino, inode);
    EXPECT_EQ(entries("mine"), QStringList{QStringLiteral("doc.hvx")});
}

TEST_F(FileReplacementTest, RootMayReplaceAWriteProtectedFile)
{
    if (!isRoot())
        GTEST_SKIP() << "runs as root only";
    writeAll(path("doc.hvx"), "old");
    ASSERT_EQ(::chmod(native(path("doc.hvx")).constData(), 0444), 0);
    const Outcome outcome = replaceWith(path("doc.hvx"), "new");
    EXPECT_TRUE(outcome.ok) << outcome.code;
    EXPECT_EQ(readAll(path("doc.hvx")), QByteArray("new"));
    EXPECT_EQ(statOf(path("doc.hvx")).st_mode & 07777, mode_t(0444));
}

TEST_F(FileReplacementTest, FileInAFolderNotWritableIsRewrittenInPlace)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to set up another user's files";
    const QString file = folderWithFileOfNobody("theirs", 0755, 0640);
    const ino_t inode = statOf(file).st_ino;

    struct Case
    {
        const char *name;
        QByteArray content;
    };
    for (const Case &c : {Case{"longer", bigContent(300000)}, Case{"shorter", QByteArray("new\n")},
                          Case{"empty", QByteArray()}}) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = asNobody([&] { return replaceWith(file, c.content); });
        EXPECT_TRUE(outcome.ok) << outcome.operation << " " << outcome.code;
        EXPECT_EQ(outcome.strategy, int(Strategy::InPlace));
        EXPECT_EQ(readAll(file), c.content);
        EXPECT_EQ(statOf(file).st_ino, inode);
        EXPECT_EQ(statOf(file).st_uid, kNobody);
        EXPECT_EQ(statOf(file).st_mode & 07777, mode_t(0640));
        EXPECT_EQ(entries("theirs"), QStringList{QStringLiteral("doc.hvx")});
    }
}

TEST_F(FileReplacementTest, NewFileInAFolderNotWritableIsAnError)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to set up another user's files";
    folderWithFileOfNobody("theirs", 0755, 0644);
    const QString file = path("theirs") + QStringLiteral("/new.hvx");
    const Outcome outcome = asNobody([&] { return replaceWith(file, "new"); });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.operation, int(Op::CreateTemporary));
    EXPECT_EQ(outcome.code, EACCES);
    EXPECT_EQ(entries("theirs"), QStringList{QStringLiteral("doc.hvx")});
}

TEST_F(FileReplacementTest, FileThatWouldChangeHandsIsRewrittenInPlace)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to set up another user's files";
    // root's file, writable by nobody's group, in a folder nobody may write:
    // a new file would be nobody's, so the old one is rewritten instead.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("shared")));
    ASSERT_EQ(::chmod(native(path("shared")).constData(), 0777), 0);
    const QString file = path("shared/doc.hvx");
    writeAll(file, "the old document\n");
    ASSERT_EQ(::chown(native(file).constData(), 0, kNogroup), 0);
    ASSERT_EQ(::chmod(native(file).constData(), 0664), 0);
    const ino_t inode = statOf(file).st_ino;

    const Outcome outcome = asNobody([&] { return replaceWith(file, "new"); });
    EXPECT_TRUE(outcome.ok) << outcome.operation << " " << outcome.code;
    EXPECT_EQ(outcome.strategy, int(Strategy::InPlace));
    EXPECT_EQ(readAll(file), QByteArray("new"));
    EXPECT_EQ(statOf(file).st_ino, inode);
    EXPECT_EQ(statOf(file).st_uid, uid_t(0));
    EXPECT_EQ(entries("shared"), QStringList{QStringLiteral("doc.hvx")});
}

TEST_F(FileReplacementTest, HardLinksStayOneFile)
{
    writeAll(path("doc.hvx"), "the old document\n");
    ASSERT_EQ(::link(native(path("doc.hvx")).constData(), native(path("other.hvx")).constData()), 0);
    const ino_t inode = statOf(path("doc.hvx")).st_ino;

    const QByteArray content = bigContent(200000);
    const Outcome outcome = replaceWith(path("doc.hvx"), content);
    ASSERT_TRUE(outcome.ok) << outcome.operation << " " << outcome.code;
    EXPECT_EQ(outcome.strategy, int(Strategy::InPlace));
    EXPECT_EQ(readAll(path("other.hvx")), content);
    EXPECT_EQ(statOf(path("doc.hvx")).st_ino, inode);
    EXPECT_EQ(statOf(path("doc.hvx")).st_nlink, nlink_t(2));
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("doc.hvx"), QStringLiteral("other.hvx")}));
}

TEST_F(FileReplacementTest, FailedWriteLeavesTheOldFile)
{
    // Each way of replacing fails at the limit and must leave the old
    // content, its one inode and no stray file.
    struct Case
    {
        const char *name;
        bool hardLink;
        bool namedTemporary;
        Strategy strategy;
    };
    const Case cases[] = {
        {"unnamed-temporary", false, false, Strategy::Rename},
        {"named-temporary", false, true, Strategy::Rename},
        {"in-place", true, false, Strategy::InPlace},
    };
    constexpr rlim_t kLimit = 64 * 1024;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray old = bigContent(10000) + "the old end\n";
        writeAll(path("doc.hvx"), old);
        ::unlink(native(path("other.hvx")).constData());
        if (c.hardLink) {
            ASSERT_EQ(::link(native(path("doc.hvx")).constData(), native(path("other.hvx")).constData()), 0);
        }
        const ino_t inode = statOf(path("doc.hvx")).st_ino;
        const QStringList before = entries();

        Outcome outcome;
        {
            FileSizeLimit limit(kLimit);
            ASSERT_TRUE(limit.ok());
            outcome = replaceWith(path("doc.hvx"), bigContent(300000), c.namedTemporary);
        }
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.strategy, int(c.strategy));
        EXPECT_EQ(outcome.operation, int(Op::Write));
        EXPECT_EQ(outcome.code, EFBIG);
        EXPECT_EQ(readAll(path("doc.hvx")), old);
        EXPECT_EQ(statOf(path("doc.hvx")).st_ino, inode);
        EXPECT_EQ(entries(), before);
    }
}

TEST_F(FileReplacementTest, CancelledInPlaceReplacementWritesTheOldContentBack)
{
    writeAll(path("doc.hvx"), "the old document\n");
    ASSERT_EQ(::link(native(path("doc.hvx")).constData(), native(path("other.hvx")).constData()), 0);
    {
        FileReplacement replacement;
        ASSERT_FALSE(replacement.open(path("doc.hvx")));
        ASSERT_EQ(replacement.strategy(), Strategy::InPlace);
        ASSERT_FALSE(replacement.write(bigContent(100000)));
        // Gone without a commit.
    }
    EXPECT_EQ(readAll(path("other.hvx")), QByteArray("the old document\n"));
}

// A sync failing at commit: the old content comes back, also when the new
// content is empty and the file was only cut short.
TEST_F(FileReplacementTest, FailedSyncInPlaceWritesTheOldContentBack)
{
    for (const QByteArray &content : {QByteArray(), QByteArray("new"), bigContent(100000)}) {
        SCOPED_TRACE(content.size());
        writeAll(path("doc.hvx"), "the old document\n");
        ASSERT_EQ(::link(native(path("doc.hvx")).constData(), native(path("other.hvx")).constData()), 0);
        {
            FileReplacement replacement;
            ASSERT_FALSE(replacement.open(path("doc.hvx")));
            ASSERT_EQ(replacement.strategy(), Strategy::InPlace);
            ASSERT_FALSE(replacement.write(content));
            g_failSync = true;
            const auto error = replacement.commit();
            g_failSync = false;
            ASSERT_TRUE(error);
            EXPECT_EQ(error->operation, FileError::Operation::Sync);
            EXPECT_EQ(error->code, EIO);
        }
        EXPECT_EQ(readAll(path("other.hvx")), QByteArray("the old document\n"));
        ASSERT_EQ(::unlink(native(path("other.hvx")).constData()), 0);
    }
}

std::string xattr(const QString &path, const char *name)
{
    char value[4096];
    const ssize_t n = ::getxattr(native(path).constData(), name, value, sizeof value);
    return n < 0 ? std::string("<none: ") + std::strerror(errno) + ">" : std::string(value, std::size_t(n));
}

TEST_F(FileReplacementTest, AttributesOwnerAndModeCarryOver)
{
    const QString file = path("doc.hvx");
    writeAll(file, "old");
    if (::setxattr(native(file).constData(), "user.comment", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    ASSERT_EQ(::chmod(native(file).constData(), 0640), 0);
    ASSERT_EQ(std::system(("setfacl -m u:65534:rw " + native(file).toStdString()).c_str()), 0)
        << "setfacl (package acl) is needed";
    if (isRoot()) {
        ASSERT_EQ(::chown(native(file).constData(), kNobody, kNogroup), 0);
    }
    const struct stat old = statOf(file);
    const std::string acl = xattr(file, "system.posix_acl_access");
    ASSERT_EQ(acl.rfind("<none", 0), std::string::npos) << acl;

    ino_t previous = old.st_ino;
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named-temporary" : "unnamed-temporary");
        const Outcome outcome = replaceWith(file, "new", named);
        ASSERT_TRUE(outcome.ok) << outcome.operation << " " << outcome.code;
        EXPECT_EQ(outcome.strategy, int(Strategy::Rename));
        const struct stat now = statOf(file);
        EXPECT_EQ(readAll(file), QByteArray("new"));
        EXPECT_NE(now.st_ino, previous);
        previous = now.st_ino;
        EXPECT_EQ(now.st_mode & 07777, old.st_mode & 07777);
        EXPECT_EQ(now.st_uid, old.st_uid);
        EXPECT_EQ(now.st_gid, old.st_gid);
        EXPECT_EQ(xattr(file, "user.comment"), "kept");
        EXPECT_EQ(xattr(file, "system.posix_acl_access"), acl);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("doc.hvx")});
    }
}

TEST_F(FileReplacementTest, KilledSaveLeavesNoTemporaryFile)
{
    const QString file = path("doc.hvx");
    writeAll(file, "the old document\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        FileReplacement replacement;
        if (!replacement.open(file) && !replacement.write(bigContent(4 << 20)))
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child did not get as far as the kill";
    EXPECT_EQ(entries(), QStringList{QStringLiteral("doc.hvx")});
    EXPECT_EQ(readAll(file), QByteArray("the old document\n"));
}

TEST_F(FileReplacementTest, WritesInPieces)
{
    // A new file and a replaced one, through both temporaries and in place.
    writeAll(path("linked.hvx"), bigContent(5000));
    ASSERT_EQ(::link(native(path("linked.hvx")).constData(), native(path("link2.hvx")).constData()), 0);
    const QByteArray content = bigContent(100001);
    for (const char *name : {"new.hvx", "linked.hvx"}) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(name) + (named ? " named" : " unnamed"));
            FileReplacement replacement;
            replacement.setNamedTemporary(named);
            ASSERT_FALSE(replacement.open(path(name)));
            for (qsizetype at = 0; at < content.size(); at += 4099) {
                const qsizetype n = std::min<qsizetype>(4099, content.size() - at);
                ASSERT_FALSE(replacement.write(QByteArrayView(content).sliced(at, n)));
            }
            EXPECT_EQ(replacement.written(), content.size());
            ASSERT_FALSE(replacement.commit());
            EXPECT_EQ(readAll(path(name)), content);
        }
    }
    EXPECT_EQ(readAll(path("link2.hvx")), content);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("link2.hvx"), QStringLiteral("linked.hvx"), QStringLiteral("new.hvx")}));
}

} // namespace
