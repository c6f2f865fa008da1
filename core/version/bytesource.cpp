/*
 * Builds the byte sources' reads. The base class makes little-endian fields from read(), the
 * memory source copies from a caller's buffer, and the file source opens a regular file once and
 * reads each range with pread. Each read checks contains() first, so a range reaching outside the
 * file fails instead of reading short.
 */
#include "core/version/bytesource.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::version {

bool ByteSource::u16(std::uint64_t offset, std::uint16_t &value) const
{
    std::uint8_t b[2];
    if (!read(offset, b, sizeof b))
        return false;
    // Low byte first: bytes 34 12 give 0x1234.
    value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool ByteSource::u32(std::uint64_t offset, std::uint32_t &value) const
{
    std::uint8_t b[4];
    if (!read(offset, b, sizeof b))
        return false;
    value = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8)
            | (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

bool ByteSource::u64(std::uint64_t offset, std::uint64_t &value) const
{
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // All eight bytes are checked at once before either half is read.
    if (!contains(offset, 8) || !u32(offset, low) || !u32(offset + 4, high))
        return false;
    value = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
}

bool MemorySource::read(std::uint64_t offset, void *out, std::size_t count) const
{
    if (!contains(offset, count))
        return false;
    // Skipping count 0 keeps a possibly null m_data of an empty block out of memcpy.
    if (count != 0)
        std::memcpy(out, m_data + offset, count);
    return true;
}

FileSource::FileSource(const char *path)
{
    if (path == nullptr || *path == '\0') {
        m_errno = ENOENT; // what open() answers for an empty name
        m_error = std::strerror(m_errno);
        return;
    }
    // O_NONBLOCK keeps open() from waiting on a FIFO; a regular file ignores it.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        m_errno = errno;
        m_error = std::strerror(m_errno);
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        m_errno = errno;
        m_error = std::strerror(m_errno);
        ::close(fd);
        return;
    }
    // A directory opens read-only without error, so fstat is what tells it apart.
    if (S_ISDIR(st.st_mode)) {
        m_errno = EISDIR;
        m_error = std::strerror(m_errno);
        ::close(fd);
        return;
    }
    // A pipe, device or socket gets a message but leaves m_errno at 0.
    if (!S_ISREG(st.st_mode)) {
        m_error = "not a regular file";
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileSource::read(std::uint64_t offset, void *out, std::size_t count) const
{
    if (m_fd < 0 || !contains(offset, count))
        return false;
    auto *dst = static_cast<char *>(out);
    while (count > 0) {
        // pread may return fewer bytes than asked, so the loop resumes where it stopped and
        // retries on EINTR. A return of 0 (end of file) or an error fails the read.
        const ssize_t got = ::pread(m_fd, dst, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        dst += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace halvex::version
