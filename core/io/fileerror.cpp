/*
 * Describes failed file operations and owns file descriptors. systemError fills a FileError from
 * errno, using strerror as the reason. message builds one line: the quoted name, then the failed
 * step (and its byte offset), then the reason, then where a backup was left. FileDescriptor closes
 * the descriptor it holds when it is destroyed or reset.
 */
#include "core/io/fileerror.h"

#include "core/text/quote.h"

#include <cstring>

#include <unistd.h>

namespace halvex::io {

FileError systemError(FileError::Operation operation, std::string_view path, int code, std::int64_t offset)
{
    return FileError{operation, std::string(path), code, std::strerror(code), offset, {}};
}

std::string FileError::message() const
{
    // A file that cannot be opened gets the system's reason alone, as GNU
    // programs give it; every later step says which one failed.
    const char *what = nullptr;
    switch (operation) {
    case Operation::Open: break;
    case Operation::Read: what = "read error"; break;
    case Operation::CreateTemporary: what = "cannot create its temporary file"; break;
    case Operation::SetPermissions: what = "cannot give the new file its permissions"; break;
    case Operation::CopyAttributes: what = "cannot copy the extended attributes to the new file"; break;
    case Operation::Backup: what = "cannot keep a copy of the old content"; break;
    case Operation::Write: what = "write error"; break;
    case Operation::Sync: what = "cannot sync"; break;
    case Operation::Close: what = "cannot close"; break;
    case Operation::Rename: what = "cannot rename the new file over it"; break;
    }
    std::string text = halvex::text::quoteName(path) + ": ";
    if (what) {
        text += what;
        // For example, a Write at offset 4096 gives "NAME: write error at byte 4096: reason".
        if (offset >= 0)
            text += " at byte " + std::to_string(offset);
        text += ": ";
    }
    text += reason;
    if (!backup.empty())
        text += "; the old content is kept in " + halvex::text::quoteName(backup);
    return text;
}

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileDescriptor::reset(int fd)
{
    // The descriptor held before is closed before the new one is taken.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int FileDescriptor::close()
{
    const int result = ::close(m_fd);
    // Set to -1 whatever close returned, so the destructor never closes the number a second time.
    m_fd = -1;
    return result;
}

} // namespace halvex::io
