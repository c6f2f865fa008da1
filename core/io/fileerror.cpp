#include "core/io/fileerror.h"

#include <cstring>

#include <unistd.h>

namespace halvex::io {

FileError systemError(FileError::Operation operation, const QString &path, int code, qint64 offset)
{
    return FileError{operation, path, code, QString::fromLocal8Bit(std::strerror(code)), offset};
}

QString FileError::message() const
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
    QString text = QStringLiteral("Cannot %1 %2").arg(QLatin1String(what), path);
    if (offset >= 0)
        text += QStringLiteral(" at byte %1").arg(offset);
    return text + QStringLiteral(": ") + reason;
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
