#include "core/io/filereplacement.h"

#include "core/writeall.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace halvex::io {
namespace {

using Op = FileError::Operation;

constexpr std::size_t kCopyChunk = 1 << 20;
// The new content is handed to the disk in pieces of this size as it is
// written, so that the sync at the end waits only for the last of it.
constexpr std::int64_t kWriteBehind = 2 << 20;
constexpr int kNameAttempts = 100;

std::string resolvedTarget(const std::string &native)
{
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return native;
    if (char *real = ::realpath(native.c_str(), nullptr)) {
        std::string resolved(real);
        std::free(real);
        return resolved;
    }
    // A link to a file that is not there yet: follow it by hand, as open()
    // with O_CREAT would, so that the file it names is made and the link
    // stays. A loop is left to the caller's stat(), which reports it.
    std::string current = native;
    for (int hop = 0; hop < 40; ++hop) {
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string next(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), next.data(), next.size());
        if (n <= 0 || std::size_t(n) >= next.size())
            return current;
        next.resize(std::size_t(n));
        const std::size_t slash = current.rfind('/');
        if (next[0] != '/' && slash != std::string::npos)
            next = current.substr(0, slash + 1) + next;
        current = next;
    }
    return current;
}

std::string randomSuffix()
{
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != ssize_t(sizeof value))
        value = std::uint64_t(::getpid()) * 0x9E3779B97F4A7C15ULL ^ std::uint64_t(std::time(nullptr))
              ^ std::uint64_t(std::clock()) << 20;
    std::string text;
    do {
        text += "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
        value /= 36;
    } while (value != 0);
    return text;
}

std::string temporaryName(const std::string &folder, const std::string &base)
{
    return folder + "/." + base.substr(0, 40) + '.' + randomSuffix() + ".tmp";
}

bool writableFolder(const std::string &folder)
{
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Makes a new entry in `folder` survive a crash; 0 or the errno.
int syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int code = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return code;
}

// Writes all of `bytes` at `offset`; a short count is retried, a zero count
// is a full disk. Returns 0 or the errno.
int writeAllAt(int fd, const char *bytes, std::size_t size, off_t offset)
{
    return writeAll(fd, std::string_view(bytes, size), offset);
}

// Copies `size` bytes from the start of `from` to the start of `to`, asking
// `stop` (when given) before each piece. Returns 0 or the errno (EINTR when
// stopped); `*failedAt` gets the offset of a failed write.
int copyContent(int from, int to, std::int64_t size, const std::function<bool()> &stop = {},
                std::int64_t *failedAt = nullptr)
{
    std::vector<char> buffer(kCopyChunk);
    std::int64_t offset = 0;
    while (offset < size) {
        if (stop && stop())
            return EINTR;
        const ssize_t n = ::pread(from, buffer.data(), std::size_t(std::min<std::int64_t>(size - offset, kCopyChunk)),
                                  off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO; // the file shrank under us
        if (const int code = writeAllAt(to, buffer.data(), std::size_t(n), off_t(offset))) {
            if (failedAt)
                *failedAt = offset;
            return code;
        }
        offset += n;
    }
    return 0;
}

// Gives the unnamed file `fd` the name `path`; fails with EEXIST rather than
// replace anything.
int linkUnnamed(int fd, const std::string &path)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// The attributes that belong to a document's content and rights rather than
// to the inode: user attributes and the access ACL. security.* and
// trusted.* are the system's to set.
bool carriesOver(const char *name)
{
    return std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, "system.posix_acl_access") == 0;
}

} // namespace

std::string backupName(std::string_view base, int attempt)
{
    std::string name(base);
    name += ".halvex-backup";
    if (attempt > 1)
        name += '.' + std::to_string(attempt);
    return name;
}

std::string cacheFolder()
{
    // Only an absolute $XDG_CACHE_HOME counts; a relative one is to be
    // ignored.
    std::string base;
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd *user = ::getpwuid(::geteuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') {
            errno = ENOENT;
            return {};
        }
        base = std::string(home) + "/.cache";
    }
    // A folder made here is synced into its parent, so that a backup in it
    // survives a crash as well.
    if (::mkdir(base.c_str(), 0700) == 0)
        syncFolder(base.substr(0, std::max<std::size_t>(base.rfind('/'), 1)));
    else if (errno != EEXIST)
        return {};
    std::string folder = base + "/halvex";
    if (::mkdir(folder.c_str(), 0700) == 0)
        syncFolder(base);
    else if (errno != EEXIST)
        return {};
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return {};
    }
    return folder;
}

FileReplacement::~FileReplacement()
{
    cancel();
}

void FileReplacement::closeTemporary()
{
    if (m_file.get() >= 0)
        m_file.close();
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
    m_unnamed = false;
}

void FileReplacement::cancel()
{
    if (m_strategy == Strategy::InPlace && m_original.get() >= 0) {
        if (restore())
            removeBackup();
        m_original.close();
    }
    m_backupFile.reset(-1);
    m_backup.clear();
    closeTemporary();
}

std::optional<FileError> FileReplacement::fail(FileError error)
{
    cancel();
    return error;
}

std::optional<FileError> FileReplacement::open(std::string_view path)
{
    cancel();
    m_path = std::string(path);
    m_written = 0;
    m_writingBack = 0;
    m_changed = false;
    m_oldSize = 0;
    m_strategy = Strategy::Rename;
    if (path.empty())
        return systemError(Op::Open, m_path, ENOENT);
    m_target = resolvedTarget(m_path);

    struct stat old;
    const bool replacing = ::stat(m_target.c_str(), &old) == 0;
    if (!replacing && errno == ELOOP)
        return systemError(Op::Open, m_path, ELOOP);
    if (replacing && S_ISDIR(old.st_mode))
        return systemError(Op::Open, m_path, EISDIR);
    if (replacing && !S_ISREG(old.st_mode))
        return FileError{Op::Open, m_path, 0, "not a regular file", -1, {}};

    const std::size_t slash = m_target.rfind('/');
    m_directory = slash == std::string::npos ? std::string(".") : m_target.substr(0, std::max<std::size_t>(slash, 1));
    const std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);

    if (replacing) {
        // A rename would replace a file we may not write: ask as open(O_WRONLY)
        // would (effective ids; root passes, a read-only mount does not).
        if (::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
            return systemError(Op::Open, m_path, errno);
        m_oldSize = old.st_size;
        // Other names of the file would keep the old text, and a folder we
        // may not write takes no new file.
        if (old.st_nlink > 1 || !writableFolder(m_directory))
            return openInPlace();
    }

    if (auto error = openTemporary(m_directory, base, false))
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
            return fail(systemError(Op::SetPermissions, m_path, errno));
        if (auto error = copyAttributes())
            return fail(*error);
    }
    return std::nullopt;
}

std::optional<FileError> FileReplacement::openTemporary(const std::string &folder, const std::string &base,
                                                        bool readable)
{
    // O_TMPFILE, and mode 0666 on a plain O_EXCL file, let the kernel apply
    // the umask (and any default ACL) exactly as for a plain new file. The
    // unnamed file is linked by its /proc name at commit, so /proc must be
    // there. A temporary file that is read back (in place) is ours alone.
    const int access = readable ? O_RDWR : O_WRONLY;
    const mode_t mode = readable ? 0600 : 0666;
    if (!m_forceNamed && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | access | O_CLOEXEC, mode);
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
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        m_temporary = temporaryName(folder, base);
        fd = ::open(m_temporary.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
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
    const char *target = m_target.c_str();
    const ssize_t size = ::listxattr(target, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? std::nullopt : std::optional(systemError(Op::CopyAttributes, m_path, errno));
    std::vector<char> names(std::size_t(size) + 1);
    const ssize_t got = ::listxattr(target, names.data(), names.size() - 1);
    if (got < 0)
        return systemError(Op::CopyAttributes, m_path, errno);
    std::vector<char> value;
    for (const char *name = names.data(); name < names.data() + got; name += std::strlen(name) + 1) {
        if (!carriesOver(name))
            continue;
        const ssize_t length = ::getxattr(target, name, nullptr, 0);
        if (length < 0) {
            if (errno == ENODATA) // removed meanwhile
                continue;
            return systemError(Op::CopyAttributes, m_path, errno);
        }
        value.resize(std::size_t(length) + 1);
        const ssize_t n = ::getxattr(target, name, value.data(), std::size_t(length));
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
    FileDescriptor target(::open(m_target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (target.get() < 0)
        return systemError(Op::Open, m_path, errno);
    struct stat st;
    if (::fstat(target.get(), &st) != 0)
        return systemError(Op::Open, m_path, errno);
    if (!S_ISREG(st.st_mode))
        return FileError{Op::Open, m_path, 0, "not a regular file", -1, {}};
    m_oldSize = st.st_size;

    // The new content and the backup go beside the target when its folder
    // takes new files, else to the user's cache folder.
    m_workFolder = m_directory;
    if (!writableFolder(m_workFolder)) {
        m_workFolder = cacheFolder();
        if (m_workFolder.empty())
            return systemError(Op::CreateTemporary, m_path, errno);
    }
    const std::string base = m_target.substr(m_target.rfind('/') + 1);
    if (auto error = openTemporary(m_workFolder, base, true))
        return error;
    m_original.reset(target.release());
    return std::nullopt;
}

std::optional<FileError> FileReplacement::write(std::string_view content)
{
    if (m_file.get() < 0)
        return systemError(Op::Write, m_path, EBADF, m_written);
    // write() may write less than asked (a full disk, a file size limit):
    // only a count that covers everything counts as success.
    std::size_t done = 0;
    const int code = writeAll(m_file.get(), content, off_t(m_written), &done);
    m_written += std::int64_t(done);
    if (code != 0)
        return fail(systemError(Op::Write, m_path, code, m_written));
    // Only a start: it waits for nothing, and what fails here the sync
    // reports.
    if (m_written - m_writingBack >= kWriteBehind) {
        ::sync_file_range(m_file.get(), off_t(m_writingBack), off_t(m_written - m_writingBack),
                          SYNC_FILE_RANGE_WRITE);
        m_writingBack = m_written;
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
    // The new content whole on disk before the target is touched.
    if (::fsync(m_file.get()) != 0)
        return fail(systemError(Op::Sync, m_path, errno));
    if (auto error = keepBackup())
        return fail(*error);
    if (auto error = rewriteTarget()) {
        if (!restore()) {
            // The backup is the only whole copy of the old content now: it
            // stays, and the error says where it is.
            error->backup = m_backup;
            m_backup.clear();
        }
        return fail(*error);
    }
    m_original.reset(-1);
    removeBackup();
    closeTemporary();
    return std::nullopt;
}

std::optional<FileError> FileReplacement::keepBackup()
{
    // The backup appears under its name only once it is whole and synced
    // (linked from an unnamed file, or from a named temporary one), and
    // link() never replaces a file that has the name already.
    const std::string base = m_target.substr(m_target.rfind('/') + 1);
    std::string temporary;
    int fd = -1;
    if (!m_forceNamed && ::access("/proc/self/fd", X_OK) == 0)
        fd = ::open(m_workFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary = temporaryName(m_workFolder, base);
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && errno != EEXIST)
            return systemError(Op::Backup, m_path, errno);
    }
    if (fd < 0)
        return systemError(Op::Backup, m_path, EEXIST);
    m_backupFile.reset(fd);
    const auto failed = [&](int code) {
        m_backupFile.reset(-1);
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        return systemError(Op::Backup, m_path, code);
    };
    if (const int code = copyContent(m_original.get(), fd, m_oldSize))
        return failed(code);
    if (::fsync(fd) != 0)
        return failed(errno);

    int code = EEXIST;
    for (int attempt = 1; attempt <= kNameAttempts && code == EEXIST; ++attempt) {
        m_backup = m_workFolder + '/' + backupName(base, attempt);
        if (!temporary.empty())
            code = ::link(temporary.c_str(), m_backup.c_str()) == 0 ? 0 : errno;
        else
            code = linkUnnamed(fd, m_backup);
    }
    if (code != 0) {
        m_backup.clear();
        return failed(code);
    }
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    if (const int synced = syncFolder(m_workFolder)) {
        removeBackup();
        return failed(synced);
    }
    return std::nullopt;
}

std::optional<FileError> FileReplacement::rewriteTarget()
{
    const int target = m_original.get();
    // Room for what the new content adds, asked for before anything changes
    // (where the file system can say).
    if (m_written > m_oldSize
        && ::fallocate(target, FALLOC_FL_KEEP_SIZE, off_t(m_oldSize), off_t(m_written - m_oldSize)) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS)
        return systemError(Op::Write, m_path, errno, m_oldSize);
    // The old content is rewritten from its start, not truncated first: the
    // blocks it has stay allocated, so writing it back needs no free space.
    m_changed = true;
    std::int64_t failedAt = 0;
    if (const int code = copyContent(m_file.get(), target, m_written, m_stop, &failedAt))
        return systemError(Op::Write, m_path, code, failedAt);
    if (m_written < m_oldSize && ::ftruncate(target, off_t(m_written)) != 0)
        return systemError(Op::Write, m_path, errno, m_written);
    if (::fsync(target) != 0)
        return systemError(Op::Sync, m_path, errno);
    // The last moment a stop can still give the old content back.
    if (m_stop && m_stop())
        return systemError(Op::Write, m_path, EINTR);
    if (m_original.close() != 0) {
        // The data may not have reached the file; it can no longer be
        // written back through this descriptor.
        const int code = errno;
        m_original.reset(::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        return systemError(Op::Close, m_path, code);
    }
    return std::nullopt;
}

bool FileReplacement::restore()
{
    if (!m_changed) // nothing of the old content was overwritten or cut
        return true;
    if (m_original.get() < 0 || m_backupFile.get() < 0)
        return false;
    const bool restored = copyContent(m_backupFile.get(), m_original.get(), m_oldSize) == 0
                       && ::ftruncate(m_original.get(), off_t(m_oldSize)) == 0 && ::fsync(m_original.get()) == 0;
    if (restored)
        m_changed = false;
    return restored;
}

void FileReplacement::removeBackup()
{
    m_backupFile.reset(-1);
    if (m_backup.empty())
        return;
    // Gone for good only once the folder says so; a backup left after a
    // crash is harmless, so a failure here is not one of the save.
    ::unlink(m_backup.c_str());
    syncFolder(m_workFolder);
    m_backup.clear();
}

std::optional<FileError> FileReplacement::commitRename()
{
    if (::fsync(m_file.get()) != 0)
        return fail(systemError(Op::Sync, m_path, errno));
    if (m_unnamed) {
        // Every byte is written and synced: only now does the file get a
        // name, which the rename then moves over the target.
        const std::string base = m_target.substr(m_target.rfind('/') + 1);
        int code = EEXIST;
        for (int attempt = 0; attempt < kNameAttempts && code == EEXIST; ++attempt) {
            m_temporary = temporaryName(m_directory, base);
            code = linkUnnamed(m_file.get(), m_temporary);
        }
        if (code != 0) {
            m_temporary.clear();
            return fail(systemError(Op::Rename, m_path, code));
        }
        m_unnamed = false;
    }
    if (m_file.close() != 0)
        return fail(systemError(Op::Close, m_path, errno));
    if (m_stop && m_stop())
        return fail(systemError(Op::Rename, m_path, EINTR));
    // The rename drops the old file, and the kernel frees its cached pages
    // and its blocks before the rename returns: as long as writing a large
    // file took, and on a disk told of every freed block, longer than
    // syncing a small one. Held open, the old file is freed when this
    // descriptor goes, which no one need wait for; it goes once the folder
    // is synced, whose writes would otherwise queue behind the freeing.
    FileDescriptor old(m_oldSize > 0 ? ::open(m_target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)
                                     : -1);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return fail(systemError(Op::Rename, m_path, errno));
    m_temporary.clear();

    // The new name is in place; syncing the folder makes it survive a crash,
    // and a failure here cannot undo the save any more, so it is not one.
    syncFolder(m_directory);
    if (old.get() >= 0) {
        try {
            std::thread([fd = old.get()] { ::close(fd); }).detach();
            old.release();
        } catch (const std::system_error &) {
            // Freed here then.
        }
    }
    return std::nullopt;
}

std::optional<FileError> replaceFile(std::string_view path, std::string_view content)
{
    FileReplacement replacement;
    if (auto error = replacement.open(path))
        return error;
    if (auto error = replacement.write(content))
        return error;
    return replacement.commit();
}

} // namespace halvex::io
