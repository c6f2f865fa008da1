#include "core/io/filereplacement.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::io {
namespace {

using Op = FileError::Operation;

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

} // namespace

FileReplacement::~FileReplacement()
{
    cancel();
}

void FileReplacement::cancel()
{
    if (m_file.get() >= 0)
        m_file.close();
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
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

    // The temporary file lives in the same folder so that rename() replaces
    // the target in one step; O_EXCL with mode 0666 lets the kernel apply the
    // umask (and any default ACL) exactly as for a plain new file.
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        m_temporary = m_directory + "/." + base.left(40) + '.'
                      + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) {
            const int code = errno;
            m_temporary.clear();
            return systemError(Op::CreateTemporary, path, code);
        }
    }
    if (fd < 0) {
        m_temporary.clear();
        return systemError(Op::CreateTemporary, path, EEXIST);
    }
    m_file.reset(fd);

    if (replacing) {
        // Owner first: changing it clears set-user-ID bits that fchmod() then
        // restores. Only root may give a file away, so this is best effort.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // The new file keeps our ownership; its mode is still carried over.
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return fail(systemError(Op::SetPermissions, path, errno));
    }
    return std::nullopt;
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
        const ssize_t n = ::write(m_file.get(), content.data() + done, chunk);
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
    if (::fsync(m_file.get()) != 0)
        return fail(systemError(Op::Sync, m_path, errno));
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
