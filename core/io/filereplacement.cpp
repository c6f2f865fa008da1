#include "core/io/filereplacement.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace halvex::io {
namespace {

using Op = FileError::Operation;

constexpr std::size_t kCopyChunk = 1 << 20;

QByteArray resolvedTarget(const QByteArray &native)
{
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return native;
    if (char *real = ::realpath(native.constData(), nullptr)) {
        QByteArray resolved(real);
        std::free(real);
        return resolved;
    }
    // A link to a file that is not there yet: follow it by hand, as open()
    // with O_CREAT would, so that the file it names is made and the link
    // stays. A loop is left to the caller's stat(), which reports it.
    QByteArray current = native;
    for (int hop = 0; hop < 40; ++hop) {
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray next(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.constData(), next.data(), std::size_t(next.size()));
        if (n <= 0 || n >= next.size())
            return current;
        next.truncate(n);
        const qsizetype slash = current.lastIndexOf('/');
        if (!next.startsWith('/') && slash >= 0)
            next = current.left(slash + 1) + next;
        current = next;
    }
    return current;
}

QByteArray randomSuffix()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// Writes all of `bytes` at `offset`; a short count is retried, a zero count
// is a full disk. Returns 0 or the errno.
int writeAllAt(int fd, const char *bytes, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, bytes + done, size - done, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        done += std::size_t(n);
    }
    return 0;
}

// Copies `size` bytes from the start of `from` to the start of `to`.
// Returns 0 or the errno.
int copyContent(int from, int to, qint64 size)
{
    std::vector<char> buffer(kCopyChunk);
    qint64 offset = 0;
    while (offset < size) {
        const ssize_t n = ::pread(from, buffer.data(), std::size_t(std::min<qint64>(size - offset, kCopyChunk)),
                                  off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO; // the file shrank under us
        if (const int code = writeAllAt(to, buffer.data(), std::size_t(n), off_t(offset)))
            return code;
        offset += n;
    }
    return 0;
}

// The attributes that belong to a document's content and rights rather than
// to the inode: user attributes and the access ACL. security.* and
// trusted.* are the system's to set.
bool carriesOver(const char *name)
{
    return std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, "system.posix_acl_access") == 0;
}

} // namespace

FileReplacement::~FileReplacement()
{
    cancel();
}

void FileReplacement::cancel()
{
    if (m_strategy == Strategy::InPlace && m_file.get() >= 0)
        restore();
    if (m_file.get() >= 0)
        m_file.close();
    if (m_backup.get() >= 0)
        m_backup.close();
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
    m_unnamed = false;
}

std::optional<FileError> FileReplacement::fail(FileError error)
{
    cancel();
    return error;
}

std::optional<FileError> FileReplacement::open(const QString &path)
{
    cancel();
    m_path = path;
    m_written = 0;
    m_changed = false;
    m_oldSize = 0;
    m_strategy = Strategy::Rename;
    if (path.isEmpty())
        return systemError(Op::Open, path, ENOENT);
    m_target = resolvedTarget(QFile::encodeName(path));

    struct stat old;
    const bool replacing = ::stat(m_target.constData(), &old) == 0;
    if (!replacing && errno == ELOOP)
        return systemError(Op::Open, path, ELOOP);
    if (replacing && S_ISDIR(old.st_mode))
        return systemError(Op::Open, path, EISDIR);
    if (replacing && !S_ISREG(old.st_mode))
        return FileError{Op::Open, path, 0, QStringLiteral("not a regular file")};

    const qsizetype slash = m_target.lastIndexOf('/');
    m_directory = slash < 0 ? QByteArray(".") : m_target.left(std::max<qsizetype>(slash, 1));
    const QByteArray base = slash < 0 ? m_target : m_target.mid(slash + 1);

    if (replacing) {
        // A rename would replace a file we may not write: ask as open(O_WRONLY)
        // would (effective ids; root passes, a read-only mount does not).
        if (::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0)
            return systemError(Op::Open, path, errno);
        m_oldSize = old.st_size;
        // Other names of the file would keep the old text, and a folder we
        // may not write takes no new file.
        if (old.st_nlink > 1 || ::faccessat(AT_FDCWD, m_directory.constData(), W_OK | X_OK, AT_EACCESS) != 0)
            return openInPlace();
    }

    if (auto error = openTemporary(base))
        return error;

    if (replacing) {
        // Owner first: changing it clears set-user-ID bits that fchmod() then
        // restores. Only root may give a file away; a file that would change
        // hands is rewritten in place instead.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            && ::fchown(m_file.get(), old.st_uid, old.st_gid) != 0) {
            cancel();
            return openInPlace();
        }
        if (::fchmod(m_file.get(), old.st_mode & 07777) != 0)
            return fail(systemError(Op::SetPermissions, path, errno));
        if (auto error = copyAttributes())
            return fail(*error);
    }
    return std::nullopt;
}

std::optional<FileError> FileReplacement::openTemporary(const QByteArray &base)
{
    // O_TMPFILE, and mode 0666 on a plain O_EXCL file, let the kernel apply
    // the umask (and any default ACL) exactly as for a plain new file. The
    // unnamed file is linked by its /proc name at commit, so /proc must be
    // there.
    if (!m_forceNamed && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(m_directory.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_file.reset(fd);
            m_unnamed = true;
            return std::nullopt;
        }
        // Only a file system without O_TMPFILE gets the named file; any
        // other failure would hit it too.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return systemError(Op::CreateTemporary, m_path, errno);
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        m_temporary = m_directory + "/." + base.left(40) + '.' + randomSuffix() + ".tmp";
        fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) {
            const int code = errno;
            m_temporary.clear();
            return systemError(Op::CreateTemporary, m_path, code);
        }
    }
    if (fd < 0) {
        m_temporary.clear();
        return systemError(Op::CreateTemporary, m_path, EEXIST);
    }
    m_file.reset(fd);
    return std::nullopt;
}

std::optional<FileError> FileReplacement::copyAttributes()
{
    const ssize_t size = ::listxattr(m_target.constData(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? std::nullopt : std::optional(systemError(Op::CopyAttributes, m_path, errno));
    std::vector<char> names(std::size_t(size) + 1);
    const ssize_t got = ::listxattr(m_target.constData(), names.data(), names.size() - 1);
    if (got < 0)
        return systemError(Op::CopyAttributes, m_path, errno);
    std::vector<char> value;
    for (const char *name = names.data(); name < names.data() + got; name += std::strlen(name) + 1) {
        if (!carriesOver(name))
            continue;
        const ssize_t length = ::getxattr(m_target.constData(), name, nullptr, 0);
        if (length < 0) {
            if (errno == ENODATA) // removed meanwhile
                continue;
            return systemError(Op::CopyAttributes, m_path, errno);
        }
        value.resize(std::size_t(length) + 1);
        const ssize_t n = ::getxattr(m_target.constData(), name, value.data(), std::size_t(length));
        if (n < 0)
            return systemError(Op::CopyAttributes, m_path, errno);
        if (::fsetxattr(m_file.get(), name, value.data(), std::size_t(n), 0) != 0) {
            // The folder's file system may lack them where the old file's had
            // them (a file reached through a link to another mount).
            if (errno == ENOTSUP)
                continue;
            return systemError(Op::CopyAttributes, m_path, errno);
        }
    }
    return std::nullopt;
}

std::optional<FileError> FileReplacement::openInPlace()
{
    m_strategy = Strategy::InPlace;
    const int fd = ::open(m_target.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return systemError(Op::Open, m_path, errno);
    FileDescriptor target(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return systemError(Op::Open, m_path, errno);
    m_oldSize = st.st_size;

    // The copy of the old content lives outside the document's folder (which
    // may take no new file) and has no name, so nothing is left behind.
    const QByteArray temp = QFile::encodeName(QDir::tempPath());
    int backup = ::open(temp.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (backup < 0) {
        QByteArray name = temp + "/halvex-backup-XXXXXX";
        backup = ::mkostemp(name.data(), O_CLOEXEC);
        if (backup < 0)
            return systemError(Op::Backup, m_path, errno);
        ::unlink(name.constData());
    }
    m_backup.reset(backup);
    if (const int code = copyContent(fd, backup, m_oldSize)) {
        m_backup.close();
        return systemError(Op::Backup, m_path, code);
    }
    // The old content is rewritten from its start, not truncated first: the
    // blocks it has stay allocated, so writing it back needs no free space.
    m_file.reset(target.release());
    return std::nullopt;
}

void FileReplacement::restore()
{
    // Best effort: there is nothing more to do if this fails as well.
    if (!m_changed) { // nothing of the old content was overwritten or cut
        m_file.close();
        return;
    }
    if (copyContent(m_backup.get(), m_file.get(), m_oldSize) == 0 && ::ftruncate(m_file.get(), m_oldSize) == 0)
        ::fsync(m_file.get());
    m_file.close();
}

std::optional<FileError> FileReplacement::write(QByteArrayView content)
{
    if (m_file.get() < 0)
        return systemError(Op::Write, m_path, EBADF, m_written);
    // write() may write less than asked (a full disk, a file size limit):
    // only a count that covers everything counts as success.
    qint64 done = 0;
    const qint64 total = content.size();
    while (done < total) {
        const std::size_t chunk = std::size_t(std::min<qint64>(total - done, qint64(1) << 30));
        m_changed = true; // even a write that fails may have written some
        const ssize_t n = ::pwrite(m_file.get(), content.data() + done, chunk, off_t(m_written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(systemError(Op::Write, m_path, errno, m_written));
        }
        if (n == 0)
            return fail(systemError(Op::Write, m_path, ENOSPC, m_written));
        done += n;
        m_written += n;
    }
    return std::nullopt;
}

std::optional<FileError> FileReplacement::commit()
{
    if (m_file.get() < 0)
        return systemError(Op::Write, m_path, EBADF, m_written);
    return m_strategy == Strategy::InPlace ? commitInPlace() : commitRename();
}

std::optional<FileError> FileReplacement::commitInPlace()
{
    if (m_written < m_oldSize) {
        m_changed = true;
        if (::ftruncate(m_file.get(), off_t(m_written)) != 0)
            return fail(systemError(Op::Write, m_path, errno, m_written));
    }
    if (::fsync(m_file.get()) != 0)
        return fail(systemError(Op::Sync, m_path, errno));
    if (m_file.close() != 0) {
        // The data may not have reached the file; it can no longer be
        // written back through this descriptor.
        const int code = errno;
        const int fd = ::open(m_target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            m_file.reset(fd);
            restore();
        }
        m_backup.close();
        return systemError(Op::Close, m_path, code);
    }
    m_backup.close();
    return std::nullopt;
}

std::optional<FileError> FileReplacement::commitRename()
{
    if (::fsync(m_file.get()) != 0)
        return fail(systemError(Op::Sync, m_path, errno));
    if (m_unnamed) {
        // Every byte is written and synced: only now does the file get a
        // name, which the rename then moves over the target.
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(m_file.get());
        const QByteArray base = m_target.mid(m_target.lastIndexOf('/') + 1);
        int result = -1;
        for (int attempt = 0; attempt < 100 && result != 0; ++attempt) {
            m_temporary = m_directory + "/." + base.left(40) + '.' + randomSuffix() + ".tmp";
            result = ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, m_temporary.constData(), AT_SYMLINK_FOLLOW);
            if (result != 0 && errno != EEXIST) {
                const int code = errno;
                m_temporary.clear();
                return fail(systemError(Op::Rename, m_path, code));
            }
        }
        if (result != 0) {
            m_temporary.clear();
            return fail(systemError(Op::Rename, m_path, EEXIST));
        }
        m_unnamed = false;
    }
    if (m_file.close() != 0)
        return fail(systemError(Op::Close, m_path, errno));
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        return fail(systemError(Op::Rename, m_path, errno));
    m_temporary.clear();

    // The new name is in place; syncing the folder makes it survive a crash,
    // and a failure here cannot undo the save any more, so it is not one.
    const int dirFd = ::open(m_directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

std::optional<FileError> replaceFile(const QString &path, QByteArrayView content)
{
    FileReplacement replacement;
    if (auto error = replacement.open(path))
        return error;
    if (auto error = replacement.write(content))
        return error;
    return replacement.commit();
}

} // namespace halvex::io
