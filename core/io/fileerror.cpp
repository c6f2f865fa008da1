#include "core/io/fileerror.h"

#include <cstring>

#include <unistd.h>

namespace halvex::io {

FileError systemError(FileError::Operation operation, std::string_view path, int code, std::int64_t offset)
{
    return FileError{operation, std::string(path), code, std::strerror(code), offset, {}};
}

std::string FileError::message() const
{
    const char *what = "open";
    switch (operation) {
    case Operation::Open: what = "open"; break;
    case Operation::Read: what = "read"; break;
    case Operation::CreateTemporary: what = "create a temporary file beside"; break;
    case Operation::SetPermissions: what = "set the permissions of the new"; break;
    case Operation::CopyAttributes: what = "copy the extended attributes to the new"; break;
    case Operation::Backup: what = "keep a copy of the old content of"; break;
    case Operation::Write: what = "write"; break;
    case Operation::Sync: what = "sync"; break;
    case Operation::Close: what = "close"; break;
    case Operation::Rename: what = "replace"; break;
    }
    std::string text = std::string("Cannot ") + what + ' ' + path;
    if (offset >= 0)
        text += " at byte " + std::to_string(offset);
    text += ": " + reason;
    if (!backup.empty())
        text += "; the old content is kept in " + backup;
    return text;
}

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int FileDescriptor::close()
{
    const int result = ::close(m_fd);
    m_fd = -1;
    return result;
}

} // namespace halvex::io
