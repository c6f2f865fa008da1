#pragma once

#include "core/io/fileerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace halvex::io {

// Replaces a file's content so that a failure at any point leaves the old
// file exactly as it was: the new content goes to a temporary file beside
// the target, every write is checked, the file is synced, and only then is
// it renamed over the target. A replaced file's permissions (and, where
// allowed, its owner) carry over; a new file gets 0666 less the umask. A
// symbolic link is followed, not replaced. The content may be written in
// any number of pieces, so it need never be held whole.
class FileReplacement
{
public:
    FileReplacement() = default;
    // Cancels an unfinished replacement: the temporary file goes.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    std::optional<FileError> open(const QString &path);
    std::optional<FileError> write(QByteArrayView bytes);
    // Syncs, closes and renames; the target holds the new content only when
    // this succeeds.
    std::optional<FileError> commit();
    void cancel();

    qint64 written() const { return m_written; }

private:
    std::optional<FileError> fail(FileError error);

    QString m_path;
    QByteArray m_directory;
    QByteArray m_target;
    QByteArray m_temporary;
    FileDescriptor m_file;
    qint64 m_written = 0;
};

// The whole content in one call.
std::optional<FileError> replaceFile(const QString &path, QByteArrayView content);

} // namespace halvex::io
