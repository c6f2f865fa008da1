#include "core/rtf/document.h"

#include "core/rtf/plaintext.h"
#include "core/rtf/rtfwriter.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::rtf {
namespace {

using Op = FileError::Operation;

FileError systemError(Op op, const QString &path, int code, qint64 offset = -1)
{
    return FileError{op, path, code, QString::fromLocal8Bit(std::strerror(code)), offset};
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    // Closes now and reports the result; close() can be the first to see a
    // write error on network file systems.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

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

SaveResult saveBytes(const QString &path, QByteArrayView content)
{
    if (path.isEmpty())
        return {systemError(Op::Open, path, ENOENT)};
    const QByteArray target = resolvedTarget(QFile::encodeName(path));

    struct stat old;
    const bool replacing = ::stat(target.constData(), &old) == 0;
    if (!replacing && errno == ELOOP)
        return {systemError(Op::Open, path, ELOOP)};
    if (replacing && S_ISDIR(old.st_mode))
        return {systemError(Op::Open, path, EISDIR)};
    if (replacing && !S_ISREG(old.st_mode))
        return {FileError{Op::Open, path, 0, QStringLiteral("not a regular file")}};

    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray directory = slash < 0 ? QByteArray(".") : target.left(std::max<qsizetype>(slash, 1));
    const QByteArray base = slash < 0 ? target : target.mid(slash + 1);

    // The temporary file lives in the same folder so that rename() replaces
    // the target in one step; O_EXCL with mode 0666 lets the kernel apply the
    // umask (and any default ACL) exactly as for a plain new file.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = directory + "/." + base.left(40) + '.'
                    + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            return {systemError(Op::CreateTemporary, path, errno)};
    }
    if (fd < 0)
        return {systemError(Op::CreateTemporary, path, EEXIST)};

    FileDescriptor file(fd);
    auto fail = [&](FileError error) {
        if (file.get() >= 0)
            file.close();
        ::unlink(temporary.constData());
        return SaveResult{std::move(error)};
    };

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

    // write() may write less than asked (a full disk, a file size limit):
    // only a count that covers everything counts as success.
    qint64 written = 0;
    const qint64 total = content.size();
    while (written < total) {
        const std::size_t chunk = std::size_t(std::min<qint64>(total - written, qint64(1) << 30));
        const ssize_t n = ::write(fd, content.data() + written, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(systemError(Op::Write, path, errno, written));
        }
        if (n == 0)
            return fail(systemError(Op::Write, path, ENOSPC, written));
        written += n;
    }
    if (::fsync(fd) != 0)
        return fail(systemError(Op::Sync, path, errno));
    if (file.close() != 0)
        return fail(systemError(Op::Close, path, errno));
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(systemError(Op::Rename, path, errno));

    // The new name is in place; syncing the folder makes it survive a crash,
    // and a failure here cannot undo the save any more, so it is not one.
    const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

} // namespace

QString FileError::message() const
{
    const char *what = "open";
    switch (operation) {
    case Operation::Open: what = "open"; break;
    case Operation::Read: what = "read"; break;
    case Operation::CreateTemporary: what = "create a temporary file beside"; break;
    case Operation::SetPermissions: what = "set the permissions of the new"; break;
    case Operation::Write: what = "write"; break;
    case Operation::Sync: what = "sync"; break;
    case Operation::Close: what = "close"; break;
    case Operation::Rename: what = "replace"; break;
    }
    QString text = QStringLiteral("Cannot %1 %2").arg(QLatin1String(what), path);
    if (offset >= 0)
        text += QStringLiteral(" at byte %1").arg(offset);
    return text + QStringLiteral(": ") + reason;
}

DecodedDocument decodeDocument(QByteArrayView bytes)
{
    DecodedDocument decoded;
    if (startsAsRtf(bytes)) {
        ReadResult rtf = readRtf(bytes);
        if (rtf.ok()) {
            decoded.text = std::move(rtf.text);
            decoded.format = DocumentFormat::Rtf;
            return decoded;
        }
        decoded.rtfError = rtf.error;
    }
    decoded.text = readPlainText(bytes);
    decoded.format = DocumentFormat::PlainText;
    return decoded;
}

LoadResult loadDocument(const QString &path)
{
    LoadResult result;
    if (path.isEmpty()) {
        result.error = systemError(Op::Open, path, ENOENT);
        return result;
    }
    // O_NONBLOCK keeps open() of a FIFO without a writer from blocking; such
    // files are refused below anyway.
    FileDescriptor file(::open(QFile::encodeName(path).constData(),
                               O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        result.error = systemError(Op::Open, path, errno);
        return result;
    }
    struct stat st;
    if (::fstat(file.get(), &st) != 0) {
        result.error = systemError(Op::Open, path, errno);
        return result;
    }
    if (S_ISDIR(st.st_mode)) {
        result.error = systemError(Op::Open, path, EISDIR);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = FileError{Op::Open, path, 0, QStringLiteral("not a regular file")};
        return result;
    }

    if (st.st_size > kMaxDocumentSize) {
        result.error = systemError(Op::Read, path, EFBIG);
        return result;
    }
    // The size is only a hint: the file may grow or shrink while we read.
    QByteArray bytes;
    qint64 size = 0;
    qint64 capacity = std::clamp<qint64>(qint64(st.st_size) + 1, 4096, kMaxDocumentSize + 1);
    bytes.resize(capacity);
    for (;;) {
        if (size == capacity) {
            if (capacity > kMaxDocumentSize) {
                result.error = systemError(Op::Read, path, EFBIG, size);
                return result;
            }
            capacity = std::min(capacity * 2, kMaxDocumentSize + 1);
            bytes.resize(capacity);
        }
        const ssize_t n = ::read(file.get(), bytes.data() + size, std::size_t(capacity - size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = systemError(Op::Read, path, errno, size);
            return result;
        }
        if (n == 0)
            break;
        size += n;
    }
    if (size > kMaxDocumentSize) {
        result.error = systemError(Op::Read, path, EFBIG, size);
        return result;
    }
    bytes.truncate(size);

    DecodedDocument decoded = decodeDocument(bytes);
    result.text = std::move(decoded.text);
    result.format = decoded.format;
    return result;
}

SaveResult saveDocument(const QString &path, QStringView text)
{
    return saveBytes(path, write(text));
}

} // namespace halvex::rtf
