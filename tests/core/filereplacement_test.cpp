/*
 * Tests a file replacement class that saves new content over a file in one of two ways: it writes
 * a temporary file and renames it over the target, or it rewrites the target in place. Each test
 * checks that failures, kills and permission limits leave either the old or the new content whole.
 * The program defines its own fsync, pwrite, ftruncate, fallocate, link, linkat, unlink and
 * rename, which take the place of the C library's. Each wrapper counts itself in g_calls, can fail
 * or kill the process on demand, and then forwards the call through dlsym. Tests drive the class
 * through open, write, commit and sometimes cancel, and turn the result into an Outcome. They then
 * inspect the folder's entries, inodes, modes and owners. Tests that need another user fork a
 * child that drops to nobody and send its Outcome back through a pipe.
 */
#include "core/io/filereplacement.h"

#include "tests/core/filesizelimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// The calls that change the disk, in place of the C library's for the whole
// test program, to fail or to be killed at on demand: what a test cannot
// bring about otherwise.
std::atomic<bool> g_failSync{false};
// pwrite() to this inode fails with ENOSPC after `g_passWrites` more have
// gone through, `g_failWrites` times (negative: every time).
std::atomic<ino_t> g_failInode{0};
// Each matching pwrite that still goes through lowers this by one. It is only consulted while
// g_failInode is nonzero and g_failWrites is not zero.
std::atomic<int> g_passWrites{0};
// Lowered by one on each failure, so a positive count ends and writes pass again. A negative value
// is never lowered, so every later write to the inode fails until g_failInode is cleared.
std::atomic<int> g_failWrites{0};
// Calls that change the disk so far; the process is killed just before
// call number `g_killAt`, and call number `g_failAt` fails with EIO (0:
// never).
std::atomic<long> g_calls{0};
// Compared with the count after it is raised, so 1 kills before the very first call. SIGKILL
// cannot be caught, so nothing after it runs in the process: the disk stays exactly as it was
// before that step.
std::atomic<long> g_killAt{0};
// Only the call with that exact number fails. The calls after it have higher numbers and go
// through to the real function.
std::atomic<long> g_failAt{0};

namespace {

// RTLD_NEXT searches the objects loaded after this one. The wrappers below therefore reach the C
// library's function and do not call themselves again.
template <typename Function>
Function realFunction(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Counts a call; true when it is to fail.
bool countCall()
{
    // Raising before comparing makes the first call number 1, which matches the kill and fail
    // loops that start at 1. With g_killAt and g_failAt at 0, no call ever matches, because the
    // count starts at 0 and only grows.
    const long call = ++g_calls;
    if (call == g_killAt)
        ::kill(::getpid(), SIGKILL);
    if (call != g_failAt)
        return false;
    // errno is set here so the wrapper can return -1 at once, as the real call would on an I/O
    // error.
    errno = EIO;
    return true;
}

} // namespace

// The call is counted before g_failSync is checked, so an injected kill or EIO takes effect ahead
// of the sync failure. The real function is looked up once, on first use, into a function-local
// static.
extern "C" int fsync(int fd)
{
    if (countCall())
        return -1;
    if (g_failSync) {
        errno = EIO;
        return -1;
    }
    // fsync goes through the same lookup as the other wrappers, so a failing sync is seen by the
    // code under test only through the flags above.
    static const auto real = realFunction<int (*)(int)>("fsync");
    return real(fd);
}

// Besides the counted kill and EIO, this is the only wrapper that can fail with ENOSPC, and only
// for writes to one chosen inode.
extern "C" ssize_t pwrite(int fd, const void *bytes, size_t size, off_t offset)
{
    if (countCall())
        return -1;
    struct stat st;
    // The fstat is skipped unless an inode and a failure budget are both set, so ordinary writes
    // cost nothing extra. Example: with g_passWrites 1 and g_failWrites 1, one write to the inode
    // goes through, the next fails, and every later one passes.
    if (g_failInode != 0 && g_failWrites != 0 && ::fstat(fd, &st) == 0 && st.st_ino == g_failInode) {
        if (g_passWrites > 0) {
            --g_passWrites;
        } else {
            if (g_failWrites > 0)
                --g_failWrites;
            errno = ENOSPC;
            return -1;
        }
    }
    static const auto real = realFunction<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return real(fd, bytes, size, offset);
}

// Subject only to the counted kill or EIO; no other fault can be injected into truncation or
// allocation.
extern "C" int ftruncate(int fd, off_t length)
{
    if (countCall())
        return -1;
    static const auto real = realFunction<int (*)(int, off_t)>("ftruncate");
    return real(fd, length);
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length)
{
    if (countCall())
        return -1;
    static const auto real = realFunction<int (*)(int, int, off_t, off_t)>("fallocate");
    return real(fd, mode, offset, length);
}

// Both link and linkat are wrapped, so a hard link is counted whichever of the two the code under
// test calls.
extern "C" int link(const char *from, const char *to)
{
    if (countCall())
        return -1;
    static const auto real = realFunction<int (*)(const char *, const char *)>("link");
    return real(from, to);
}

extern "C" int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    if (countCall())
        return -1;
    static const auto real = realFunction<int (*)(int, const char *, int, const char *, int)>("linkat");
    return real(fromFolder, from, toFolder, to, flags);
}

// unlink and rename are counted too. This lets the kill and fail loops stop the save at the
// removal or swap of names, not only while data is being written.
extern "C" int unlink(const char *path)
{
    if (countCall())
        return -1;
    static const auto real = realFunction<int (*)(const char *)>("unlink");
    return real(path);
}

extern "C" int rename(const char *from, const char *to)
{
    if (countCall())
        return -1;
    static const auto real = realFunction<int (*)(const char *, const char *)>("rename");
    return real(from, to);
}

namespace {

using halvex::io::FileError;
using halvex::io::FileReplacement;
using halvex::io::replaceFile;
using Op = FileError::Operation;
using Strategy = FileReplacement::Strategy;

// Converts with Qt's file name encoding, giving the bytes that the POSIX calls here expect for a
// path.
std::string native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Borrows the bytes without copying, so the view is only valid while its array lives. Callers that
// pass a temporary, as in view(bigContent(...)), use it within the same full expression.
std::string_view view(QByteArrayView bytes)
{
    return std::string_view(bytes.data(), std::size_t(bytes.size()));
}

// Returns a marker on failure, so a missing or unreadable file compares unequal to any expected
// content, the empty one included.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// A failed ASSERT here only returns from this helper, not from the test. Tests that must stop on
// it wrap the call in ASSERT_NO_FATAL_FAILURE.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct stat statOf(const QString &path)
{
    // Zero-filled, so a failed stat yields fields of 0. The EXPECT records the failure and the
    // test goes on.
    struct stat st {};
    EXPECT_EQ(::stat(native(path).c_str(), &st), 0) << path.toStdString();
    return st;
}

// Repeats one line and cuts it to exactly `size` bytes, so equal sizes give equal bytes and two
// calls compare equal. Example: bigContent(4) is the first four characters of the line.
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
    // Plain data only, so a forked child can write it as raw bytes into a pipe and the parent can
    // read it back.
    bool ok = false;
    // -1 when there was no error; otherwise the FileError operation cast to int.
    int operation = -1;
    // An errno value from the replacement. asNobody stores a negative errno here when dropping
    // privileges fails, and -1000 when no outcome came back.
    int code = 0;
    // The strategy the replacement chose, recorded even when it failed.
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

// Keeps the required order of open, write and commit, and stops at the first error. The
// replacement is destroyed on return without a cancel call, so an uncommitted one is dropped
// there.
Outcome replaceWith(const QString &path, QByteArrayView content, bool namedTemporary = false)
{
    FileReplacement replacement;
    replacement.setNamedTemporary(namedTemporary);
    std::optional<FileError> error = replacement.open(native(path));
    if (!error)
        error = replacement.write(view(content));
    if (!error)
        error = replacement.commit();
    return outcomeOf(error, replacement);
}

// The ids the tests treat as nobody and nogroup. Files are chowned to them, and the child in
// asNobody switches to them.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Runs `body` in a forked child as the unprivileged user nobody and hands back
// its outcome. The test program runs as root, who may write anything; what a
// user may not do has to be tried as one.
Outcome asNobody(const std::function<Outcome()> &body)
{
    int pipeFds[2];
    // A failed pipe gives a default Outcome: ok false, code 0.
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        Outcome outcome;
        // setgroups first drops root's supplementary groups. The group changes before the user,
        // because once setuid has run the process may no longer change its group.
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0)
            outcome = body();
        else
            outcome.code = -errno;
        // Raw struct bytes. Parent and child are the same program, so the layout agrees on both
        // sides.
        const ssize_t n = ::write(pipeFds[1], &outcome, sizeof outcome);
        ::_exit(n == ssize_t(sizeof outcome) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    Outcome outcome;
    // -1000 marks that no outcome arrived: fork failed, or the child exited before writing a whole
    // Outcome.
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
        // QTemporaryDir creates its folder with mode 0700. Opening it to 0755 lets the child
        // running as nobody reach the files inside.
        ASSERT_TRUE(m_dir.isValid());
        // nobody must be able to reach the files below.
        ASSERT_EQ(::chmod(native(m_dir.path()).c_str(), 0755), 0);
    }
    // Names are relative to the temporary folder; a name with a slash reaches into a subfolder.
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QStringList entries(const char *folder = ".") const
    {
        // Hidden and system entries are listed too, so a dot-named temporary or a stray special
        // file shows up in comparisons.
        return QDir(path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // A folder nobody may or may not write, holding a file of nobody's.
    QString folderWithFileOfNobody(const char *folder, mode_t folderMode, mode_t fileMode)
    {
        // The subfolder stays root's. Its mode is set last, after root has written and chowned the
        // file, so a mode of 0755 leaves nobody unable to create or rename entries in it.
        EXPECT_TRUE(QDir(m_dir.path()).mkdir(QString::fromLatin1(folder)));
        const QString file = path(folder) + QStringLiteral("/doc.hvx");
        writeAll(file, "the old document\n");
        EXPECT_EQ(::chown(native(file).c_str(), kNobody, kNogroup), 0);
        EXPECT_EQ(::chmod(native(file).c_str(), fileMode), 0);
        EXPECT_EQ(::chmod(native(path(folder)).c_str(), folderMode), 0);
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
    // With the folder now nobody's, a rename over the file would be allowed. Only the file's 0444
    // mode stands in the way, and that must be enough to refuse.
    ASSERT_EQ(::chown(native(path("mine")).c_str(), kNobody, kNogroup), 0);
    const ino_t inode = statOf(file).st_ino;

    const Outcome outcome = asNobody([&] { return replaceWith(file, "new"); });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.operation, int(Op::Open));
    // The refusal comes at open, before any temporary is made. The unchanged inode and the single
    // entry show that no rename and no stray file happened.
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
    ASSERT_EQ(::chmod(native(path("doc.hvx")).c_str(), 0444), 0);
    // Root passes the write check that stopped nobody above, so the save succeeds and the 0444
    // mode is carried over to the result.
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
    // The new content and the backup go to nobody's cache folder.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("cache")));
    ASSERT_EQ(::chown(native(path("cache")).c_str(), kNobody, kNogroup), 0);
    const std::string cache = native(path("cache"));

    struct Case
    {
        const char *name;
        QByteArray content;
    };
    // The three sizes are longer than, shorter than, and empty compared with the 17-byte old
    // document. Each case replaces what the previous one left.
    for (const Case &c : {Case{"longer", bigContent(300000)}, Case{"shorter", QByteArray("new\n")},
                          Case{"empty", QByteArray()}}) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = asNobody([&] {
            ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            return replaceWith(file, c.content);
        });
        EXPECT_TRUE(outcome.ok) << outcome.operation << " " << outcome.code;
        EXPECT_EQ(outcome.strategy, int(Strategy::InPlace));
        EXPECT_EQ(readAll(file), c.content);
        EXPECT_EQ(statOf(file).st_ino, inode);
        EXPECT_EQ(statOf(file).st_uid, kNobody);
        EXPECT_EQ(statOf(file).st_mode & 07777, mode_t(0640));
        EXPECT_EQ(entries("theirs"), QStringList{QStringLiteral("doc.hvx")});
        // After success, the folder the class makes under XDG_CACHE_HOME is left empty and has
        // mode 0700.
        EXPECT_EQ(entries("cache/halvex"), QStringList{});
        EXPECT_EQ(statOf(path("cache/halvex")).st_mode & 07777, mode_t(0700));
    }

    // No cache folder to be had: nothing changes.
    const Outcome outcome = asNobody([&] {
        ::setenv("XDG_CACHE_HOME", "/proc/no-cache-here", 1);
        return replaceWith(file, "new");
    });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.operation, int(Op::CreateTemporary));
    // Empty because the last case above wrote empty content, and this failed save did not touch
    // it.
    EXPECT_EQ(readAll(file), QByteArray());
    EXPECT_EQ(entries("theirs"), QStringList{QStringLiteral("doc.hvx")});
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
    // No file exists to rewrite in place, and nobody may create one in the folder. The failure
    // therefore comes from creating the temporary.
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
    ASSERT_EQ(::chmod(native(path("shared")).c_str(), 0777), 0);
    const QString file = path("shared/doc.hvx");
    writeAll(file, "the old document\n");
    // The file is root's with group nogroup and mode 0664, so nobody may write it through the
    // group. A renamed new file would be owned by nobody, which is why the test expects the
    // in-place strategy and uid 0 afterwards.
    ASSERT_EQ(::chown(native(file).c_str(), 0, kNogroup), 0);
    ASSERT_EQ(::chmod(native(file).c_str(), 0664), 0);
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
    // A second name for the same inode makes the class rewrite in place. The new content then
    // shows through both names and the link count stays 2.
    ASSERT_EQ(::link(native(path("doc.hvx")).c_str(), native(path("other.hvx")).c_str()), 0);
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
    // 64 KiB: the old file of about 10000 bytes fits under it, but the 300000 bytes of new content
    // do not, so the write fails with EFBIG.
    constexpr rlim_t kLimit = 64 * 1024;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray old = bigContent(10000) + "the old end\n";
        writeAll(path("doc.hvx"), old);
        ::unlink(native(path("other.hvx")).c_str());
        // Only the hard-linked case is expected to take the in-place strategy; the other two go
        // through a temporary and a rename.
        if (c.hardLink) {
            ASSERT_EQ(::link(native(path("doc.hvx")).c_str(), native(path("other.hvx")).c_str()), 0);
        }
        const ino_t inode = statOf(path("doc.hvx")).st_ino;
        const QStringList before = entries();

        Outcome outcome;
        {
            // The limit is held only inside this block, so the reads and stats that follow run
            // without it.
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
    ASSERT_EQ(::link(native(path("doc.hvx")).c_str(), native(path("other.hvx")).c_str()), 0);
    {
        FileReplacement replacement;
        // An empty optional means success, hence ASSERT_FALSE on each call. The replacement goes
        // out of scope without commit, and the old content must be back.
        ASSERT_FALSE(replacement.open(native(path("doc.hvx"))));
        ASSERT_EQ(replacement.strategy(), Strategy::InPlace);
        ASSERT_FALSE(replacement.write(view(bigContent(100000))));
        // Gone without a commit.
    }
    EXPECT_EQ(readAll(path("other.hvx")), QByteArray("the old document\n"));
}

// A sync failing at commit: the old content comes back, also when the new
// content is empty and the file was only cut short.
TEST_F(FileReplacementTest, FailedSyncInPlaceWritesTheOldContentBack)
{
    // The sizes are 0, 3 and 100000 bytes. The empty case only shortens the file, and the old
    // content must still come back.
    for (const QByteArray &content : {QByteArray(), QByteArray("new"), bigContent(100000)}) {
        SCOPED_TRACE(content.size());
        writeAll(path("doc.hvx"), "the old document\n");
        ASSERT_EQ(::link(native(path("doc.hvx")).c_str(), native(path("other.hvx")).c_str()), 0);
        {
            FileReplacement replacement;
            ASSERT_FALSE(replacement.open(native(path("doc.hvx"))));
            ASSERT_EQ(replacement.strategy(), Strategy::InPlace);
            ASSERT_FALSE(replacement.write(view(content)));
            // Set only around commit, so the open and write steps are not affected by the failing
            // sync.
            g_failSync = true;
            const auto error = replacement.commit();
            g_failSync = false;
            ASSERT_TRUE(error);
            EXPECT_EQ(error->operation, FileError::Operation::Sync);
            EXPECT_EQ(error->code, EIO);
        }
        EXPECT_EQ(readAll(path("other.hvx")), QByteArray("the old document\n"));
        // Removes the second name so the next round's link can be made again. writeAll then
        // rewrites doc.hvx through its old inode.
        ASSERT_EQ(::unlink(native(path("other.hvx")).c_str()), 0);
    }
}

std::string xattr(const QString &path, const char *name)
{
    char value[4096];
    const ssize_t n = ::getxattr(native(path).c_str(), name, value, sizeof value);
    return n < 0 ? std::string("<none: ") + std::strerror(errno) + ">" : std::string(value, std::size_t(n));
}

TEST_F(FileReplacementTest, AttributesOwnerAndModeCarryOver)
{
    const QString file = path("doc.hvx");
    writeAll(file, "old");
    // Skips where the filesystem does not take user extended attributes.
    if (::setxattr(native(file).c_str(), "user.comment", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    ASSERT_EQ(::chmod(native(file).c_str(), 0640), 0);
    // Uses the external setfacl tool to add an access ACL entry for uid 65534, which is stored as
    // the system.posix_acl_access attribute.
    ASSERT_EQ(std::system(("setfacl -m u:65534:rw " + native(file)).c_str()), 0)
        << "setfacl (package acl) is needed";
    if (isRoot()) {
        ASSERT_EQ(::chown(native(file).c_str(), kNobody, kNogroup), 0);
    }
    const struct stat old = statOf(file);
    const std::string acl = xattr(file, "system.posix_acl_access");
    // rfind with position 0 only matches at the start, so this asserts that the attribute was read
    // and is not the error marker.
    ASSERT_EQ(acl.rfind("<none", 0), std::string::npos) << acl;

    // Each round must produce a fresh inode, as the rename strategy does, and still carry over the
    // mode, owner, group, attribute and ACL.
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
        // 4 MiB are written but never committed; the child then kills itself. _exit(1) is only
        // reached if open or write failed, and the status check below then reports it.
        if (!replacement.open(native(file)) && !replacement.write(view(bigContent(4 << 20))))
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
    ASSERT_EQ(::link(native(path("linked.hvx")).c_str(), native(path("link2.hvx")).c_str()), 0);
    const QByteArray content = bigContent(100001);
    // new.hvx is created on its first pass and replaced on its second. linked.hvx has a second
    // name, so it is rewritten in place.
    for (const char *name : {"new.hvx", "linked.hvx"}) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(name) + (named ? " named" : " unnamed"));
            FileReplacement replacement;
            replacement.setNamedTemporary(named);
            ASSERT_FALSE(replacement.open(native(path(name))));
            // Writes in 4099-byte pieces: 100001 bytes make 24 full pieces and a last one of 1625
            // bytes. written() must add up to the whole content.
            for (qsizetype at = 0; at < content.size(); at += 4099) {
                const qsizetype n = std::min<qsizetype>(4099, content.size() - at);
                ASSERT_FALSE(replacement.write(view(QByteArrayView(content).sliced(at, n))));
            }
            EXPECT_EQ(replacement.written(), content.size());
            ASSERT_FALSE(replacement.commit());
            EXPECT_EQ(readAll(path(name)), content);
        }
    }
    EXPECT_EQ(readAll(path("link2.hvx")), content);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("link2.hvx"), QStringLiteral("linked.hvx"), QStringLiteral("new.hvx")}));
}

// Descriptors of this process open on files in `folder` that are gone.
QStringList openDeletedFiles(const QString &folder)
{
    QStringList found;
    // canonicalFilePath resolves symlinks in the temporary folder's path, which keeps it
    // comparable with the targets read from /proc.
    const QString prefix = QFileInfo(folder).canonicalFilePath() + u'/';
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd);
        // Linux shows an unlinked file's descriptor target with " (deleted)" appended.
        if (target.startsWith(prefix) && target.endsWith(QStringLiteral(" (deleted)")))
            found << target;
    }
    return found;
}

// A large old file is let go of after the rename rather than during it: the
// new content is there at once, and the old file's descriptor does not stay
// open (it would hold its blocks for good).
TEST_F(FileReplacementTest, LargeOldFileIsLetGo)
{
    const QString file = path("doc.hvx");
    writeAll(file, bigContent(3 << 20));
    for (int round = 0; round < 3; ++round) {
        for (const bool named : {false, true}) {
            // Adding the round and the bool named makes every size different, from 2 MiB up to 2
            // MiB plus 2001 bytes.
            const QByteArray content = bigContent((2 << 20) + round * 1000 + named);
            EXPECT_TRUE(replaceWith(file, content, named).ok);
            EXPECT_EQ(readAll(file), content);
            EXPECT_EQ(entries(), QStringList{QStringLiteral("doc.hvx")});
        }
    }
    // Closed on a thread of its own: give it a while on a busy machine.
    QStringList left = openDeletedFiles(m_dir.path());
    // Polls up to 1000 times at 10 ms, about ten seconds, before declaring a descriptor leaked.
    for (int wait = 0; wait < 1000 && !left.isEmpty(); ++wait) {
        ::usleep(10000);
        left = openDeletedFiles(m_dir.path());
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// The backup a file rewritten in place would have first.
QString backupOf(const QString &file, int attempt = 1)
{
    // Appends backupName("", attempt) to the file's path. Attempt 2 is the name expected when a
    // file already holds attempt 1's name.
    return QFile::decodeName(QByteArray::fromStdString(
        native(file) + halvex::io::backupName("", attempt)));
}

// Writes to the target failing half-way through the rewrite: the old content
// comes back; when writing it back fails too, it stays in the backup, which
// the error names, and a file that has the backup's name is never replaced.
TEST_F(FileReplacementTest, FailedRewriteInPlaceKeepsTheOldContent)
{
    struct Case
    {
        const char *name;
        int failWrites; // writes to the target that fail after the first
        bool nameTaken; // the user has a file with the backup's name
        // Whether writing the old content back is expected to succeed, so that no backup is left
        // and none is named in the error.
        bool restored;
    };
    const Case cases[] = {
        {"one-write-fails", 1, false, true},
        {"every-write-fails", -1, false, false},
        {"every-write-fails-name-taken", -1, true, false},
    };
    const QByteArray old = bigContent(3 << 20) + "the old end\n";
    const QByteArray content = "new\n" + bigContent(5 << 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty folder, so a backup from the previous case cannot be
        // mistaken for this one's.
        QDir(m_dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir.path()));
        writeAll(path("doc.hvx"), old);
        ASSERT_EQ(::link(native(path("doc.hvx")).c_str(), native(path("other.hvx")).c_str()), 0);
        if (c.nameTaken)
            writeAll(backupOf(path("doc.hvx")), "the user's own file");

        FileReplacement replacement;
        ASSERT_FALSE(replacement.open(native(path("doc.hvx"))));
        ASSERT_EQ(replacement.strategy(), Strategy::InPlace);
        ASSERT_FALSE(replacement.write(view(content)));
        // Armed only after write and before commit, so only commit's writes to the target's own
        // inode are let through or failed.
        g_failInode = statOf(path("doc.hvx")).st_ino;
        // One write to the target goes through before the failures start. The error is expected at
        // offset 1 MiB, where the second write begins.
        g_passWrites = 1;
        g_failWrites = c.failWrites;
        std::optional<FileError> error = replacement.commit();
        // Cancels after the failed commit; whatever the commit left must still satisfy the checks
        // below.
        replacement.cancel();
        g_failInode = 0;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->operation, Op::Write);
        EXPECT_EQ(error->code, ENOSPC);
        EXPECT_EQ(error->offset, 1 << 20);

        // When the user's file holds the first backup name, the backup is expected under attempt
        // 2, and the user's file is left untouched.
        const QString backup = backupOf(path("doc.hvx"), c.nameTaken ? 2 : 1);
        QStringList expected{QStringLiteral("doc.hvx"), QStringLiteral("other.hvx")};
        if (c.nameTaken) {
            expected << QFileInfo(backupOf(path("doc.hvx"))).fileName();
        }
        if (c.restored) {
            EXPECT_EQ(error->backup, "");
            EXPECT_EQ(readAll(path("other.hvx")), old);
        } else {
            // The error names the backup, and its message tells where the old content is kept. The
            // target itself no longer holds the old content.
            EXPECT_EQ(error->backup, native(backup));
            EXPECT_NE(error->message().find("; the old content is kept in " + native(backup)), std::string::npos)
                << error->message();
            EXPECT_EQ(readAll(backup), old);
            EXPECT_NE(readAll(path("doc.hvx")), old);
            expected << QFileInfo(backup).fileName();
        }
        if (c.nameTaken) {
            EXPECT_EQ(readAll(backupOf(path("doc.hvx"))), QByteArray("the user's own file"));
        }
        expected.sort();
        EXPECT_EQ(entries(), expected);
    }
}

// Killed just before each call that changes the disk, a save in place
// leaves the old or the new content whole: in the file, or in the backup
// under its name. Nothing else is left but a named temporary file.
TEST_F(FileReplacementTest, KilledAtEveryStepOfARewriteInPlaceKeepsAWholeContent)
{
    struct Case
    {
        const char *name;
        qsizetype newSize;
        bool namedTemporary;
    };
    const Case cases[] = {
        {"longer", 5 << 20, false},
        {"shorter", 1 << 20, false},
        {"longer-named-temporary", 5 << 20, true},
        {"four-bytes", 4, false},
    };
    const QByteArray old = bigContent(3 << 20) + "the old end\n";
    std::map<std::string, int> seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly newSize bytes that start with "new\n". For "four-bytes" the content is just
        // "new\n", since left(0) adds nothing.
        const QByteArray content = QByteArray("new\n") + bigContent(c.newSize).left(c.newSize - 4);
        const auto reset = [&] {
            QDir(m_dir.path()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(m_dir.path()));
            writeAll(path("doc.hvx"), old);
            ASSERT_EQ(::link(native(path("doc.hvx")).c_str(), native(path("other.hvx")).c_str()), 0);
        };
        ASSERT_NO_FATAL_FAILURE(reset());
        // A dry run counts the disk-changing calls of a full save. The kill loop below then stops
        // the save before each of them in turn.
        g_calls = 0;
        ASSERT_TRUE(replaceWith(path("doc.hvx"), content, c.namedTemporary).ok);
        const long calls = g_calls;
        ASSERT_GT(calls, 8);

        for (long killAt = 1; killAt <= calls; ++killAt) {
            SCOPED_TRACE(killAt);
            ASSERT_NO_FATAL_FAILURE(reset());
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Counters are reset in the child only; the parent's copies keep their values from
                // the dry run.
                g_calls = 0;
                g_killAt = killAt;
                // If the count never reaches killAt, the child exits with 0, and the SIGKILL check
                // below fails.
                replaceWith(path("doc.hvx"), content, c.namedTemporary);
                ::_exit(0);
            }
            ASSERT_GT(pid, 0);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

            // Read through the second name, which keeps the inode an in-place save writes to even
            // if doc.hvx is renamed away.
            const QByteArray now = readAll(path("other.hvx"));
            const bool backedUp = QFile::exists(backupOf(path("doc.hvx")));
            if (backedUp) {
                EXPECT_EQ(readAll(backupOf(path("doc.hvx"))), old) << "a backup under its name that is not whole";
            }
            if (now != old && now != content) {
                EXPECT_TRUE(backedUp) << "neither content is whole";
            }
            // Every outcome falls into one of the three states; the checks above already fail the
            // ones where no content is whole.
            ++seen[now == old ? "old in the file" : now == content ? "new in the file" : "old in the backup only"];
            for (const QString &entry : entries()) {
                // Allowed entries: the two names, the backup if one exists, and with a named
                // temporary only a dot-file of the form ".doc.hvx.*.tmp".
                const bool expected = entry == QLatin1String("doc.hvx") || entry == QLatin1String("other.hvx")
                                   || (backedUp && entry == QFileInfo(backupOf(path("doc.hvx"))).fileName())
                                   || (c.namedTemporary && entry.startsWith(QLatin1String(".doc.hvx."))
                                       && entry.endsWith(QLatin1String(".tmp")));
                EXPECT_TRUE(expected) << entry.toStdString();
            }
        }
    }
    // Each state was met; how often shows in the test's output.
    for (const auto &[state, count] : seen)
        std::printf("killed with the %s: %d times\n", state.c_str(), count);
    // Each kill point must lead to one of these states, and all three must come up at least once
    // across the cases.
    EXPECT_GT(seen["old in the backup only"], 0);
    EXPECT_GT(seen["old in the file"], 0);
    EXPECT_GT(seen["new in the file"], 0);
}

// Each call that changes the disk failing in turn during a save in place:
// a save that fails leaves the old content whole (in the file, or in the
// backup it names), one that succeeds the new content; a backup left beside
// is whole, and only a named temporary file whose removal failed remains.
TEST_F(FileReplacementTest, EveryFailingCallOfARewriteInPlaceKeepsAWholeContent)
{
    const QByteArray old = bigContent(3 << 20) + "the old end\n";
    int trials = 0, failed = 0, keptInBackup = 0;
    // Sizes of 5 MiB and 1 MiB, larger and smaller than the 3 MiB old file, each with both kinds
    // of temporary.
    for (const qsizetype size : {qsizetype(5 << 20), qsizetype(1 << 20)}) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (named ? " named" : " unnamed"));
            const QByteArray content = "new\n" + bigContent(size);
            const auto reset = [&] {
                QDir(m_dir.path()).removeRecursively();
                ASSERT_TRUE(QDir().mkpath(m_dir.path()));
                writeAll(path("doc.hvx"), old);
                ASSERT_EQ(::link(native(path("doc.hvx")).c_str(), native(path("other.hvx")).c_str()), 0);
            };
            ASSERT_NO_FATAL_FAILURE(reset());
            g_calls = 0;
            ASSERT_TRUE(replaceWith(path("doc.hvx"), content, named).ok);
            const long calls = g_calls;

            for (long failAt = 1; failAt <= calls; ++failAt) {
                SCOPED_TRACE(failAt);
                ASSERT_NO_FATAL_FAILURE(reset());
                FileReplacement replacement;
                replacement.setNamedTemporary(named);
                g_calls = 0;
                // Only the call numbered failAt returns EIO; unlike the kill test, the save
                // carries on in this process and reports the error.
                g_failAt = failAt;
                std::optional<FileError> error = replacement.open(native(path("doc.hvx")));
                if (!error)
                    error = replacement.write(view(content));
                if (!error)
                    error = replacement.commit();
                // Cancels after success or failure alike, so a failed save's cleanup runs before
                // the folder is checked.
                replacement.cancel();
                g_failAt = 0;
                ++trials;

                const QString backup = backupOf(path("doc.hvx"));
                if (!error) {
                    EXPECT_EQ(readAll(path("other.hvx")), content);
                } else {
                    ++failed;
                    EXPECT_EQ(error->code, EIO) << error->message();
                    // No backup named means the class claims it restored the file, so the old
                    // content must show through the other name.
                    if (error->backup.empty()) {
                        EXPECT_EQ(readAll(path("other.hvx")), old) << error->message();
                    } else {
                        ++keptInBackup;
                        EXPECT_EQ(error->backup, native(backup));
                    }
                }
                if (QFile::exists(backup)) {
                    EXPECT_EQ(readAll(backup), old);
                }
                for (const QString &entry : entries()) {
                    const bool expected = entry == QLatin1String("doc.hvx") || entry == QLatin1String("other.hvx")
                                       || entry == QFileInfo(backup).fileName()
                                       || (named && entry.startsWith(QLatin1String(".doc.hvx."))
                                           && entry.endsWith(QLatin1String(".tmp")));
                    EXPECT_TRUE(expected) << entry.toStdString();
                }
            }
        }
    }
    std::printf("%d failing calls: %d saves failed, %d of them left the old content in the backup\n", trials, failed,
                keptInBackup);
    // At least some injected failures must make the save fail; those failures are what the checks
    // above verify.
    EXPECT_GT(failed, 0);
}

// A small disk that stays full at every stage of a save in place: each
// failed save leaves the old content whole (in the file, or in the backup
// it names), each successful one the new content, and nothing else.
TEST_F(FileReplacementTest, DiskThatStaysFullKeepsTheOldContent)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // The mount point lives in the temporary folder; a 2 MB tmpfs is small enough to fill with a
    // filler file.
    const std::string mount = native(path("small"));
    ASSERT_EQ(::mkdir(mount.c_str(), 0755), 0);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Its destructor unmounts on every way out of the test, including a failed ASSERT, before the
    // temporary folder is removed.
    struct Unmount
    {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{mount};

    const QString file = path("small/doc.hvx");
    const QString filler = path("small/filler");
    int trials = 0, failed = 0, restoredFromBackup = 0;
    // 3 old sizes, 4 new sizes and 6 amounts of free space make 72 saves.
    for (const qsizetype oldSize : {qsizetype(100000), qsizetype(400000), qsizetype(700000)}) {
        for (const qsizetype newSize : {qsizetype(50000), qsizetype(300000), qsizetype(600000), qsizetype(1200000)}) {
            for (const qsizetype free : {0, 4096, 40000, 120000, 320000, 640000}) {
                SCOPED_TRACE(std::to_string(oldSize) + " -> " + std::to_string(newSize) + ", free "
                             + std::to_string(free));
                // Removes every file, hidden temporaries and backups included, so each save starts
                // on an empty tmpfs.
                for (const QString &entry : QDir(path("small")).entryList(QDir::Files | QDir::Hidden))
                    ::unlink(native(path("small/") + entry).c_str());
                const QByteArray old = QByteArray("old\n") + bigContent(oldSize);
                writeAll(file, old);
                ASSERT_EQ(::link(native(file).c_str(), native(path("small/other")).c_str()), 0);
                struct statvfs fs;
                ASSERT_EQ(::statvfs(mount.c_str(), &fs), 0);
                // Free bytes in the filesystem. The filler takes all of it but `free`; if less
                // than that is free already, no filler is written.
                const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
                if (available > free)
                    writeAll(filler, QByteArray(available - free, 'f'));

                const QByteArray content = QByteArray("new\n") + bigContent(newSize);
                FileReplacement replacement;
                std::optional<FileError> error = replacement.open(native(file));
                if (!error)
                    error = replacement.write(view(content));
                if (!error)
                    error = replacement.commit();
                replacement.cancel();
                ++trials;

                QStringList expected{QStringLiteral("doc.hvx"), QStringLiteral("other")};
                if (QFile::exists(filler))
                    expected << QStringLiteral("filler");
                if (!error) {
                    EXPECT_EQ(readAll(file), content);
                } else {
                    ++failed;
                    EXPECT_EQ(error->code, ENOSPC) << error->message();
                    if (error->backup.empty()) {
                        EXPECT_EQ(readAll(file), old);
                    } else {
                        ++restoredFromBackup;
                        // A failed save that names a backup must have the whole old content in it,
                        // and that backup is the only extra file allowed.
                        EXPECT_EQ(readAll(QFile::decodeName(QByteArray::fromStdString(error->backup))), old);
                        expected << QFileInfo(QFile::decodeName(QByteArray::fromStdString(error->backup))).fileName();
                    }
                }
                expected.sort();
                EXPECT_EQ(QDir(path("small")).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
            }
        }
    }
    std::printf("%d saves on a full disk, %d failed, %d left the old content in the backup only\n", trials, failed,
                restoredFromBackup);
    // With the disk this full, most of the 72 saves are expected to fail, so the failure paths
    // above are really exercised.
    EXPECT_GT(failed, trials / 2);
}

} // namespace
