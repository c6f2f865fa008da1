#pragma once

#include "core/io/fileerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace halvex::io {

// Replaces a file's content so that a failure at any point leaves the old
// file as it was. A file is only written when open(O_WRONLY) would be
// allowed to write it: a write-protected file is refused (root, who may
// write anything, is not). Two strategies:
//
// - Rename, for a new file, or one with a single link in a folder we may
//   write: the new content goes to a temporary file beside the target (an
//   unnamed O_TMPFILE where the file system has it, so that a save killed
//   half-way leaves nothing behind), every write is checked, the file is
//   synced, and only then is it named and renamed over the target. The old
//   file's permissions, extended attributes (user.*, its access ACL) and,
//   where allowed, owner and group carry over; a new file gets 0666 less
//   the umask.
// - In place, when a rename would lose something: the file has other hard
//   links, its folder is not writable, or its owner cannot be kept. A copy
//   of the old content is kept in an unnamed file in the temporary folder,
//   the file is rewritten, and on any failure the old content is written
//   back.
//
// A symbolic link is followed, not replaced. The content may be written in
// any number of pieces, so it need never be held whole.
class FileReplacement
{
public:
    enum class Strategy { Rename, InPlace };

    FileReplacement() = default;
    // Cancels an unfinished replacement: the temporary file goes, or the old
    // content is written back.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // A named temporary file even where an unnamed one could be made (for
    // file systems whose O_TMPFILE misbehaves); takes effect at open().
    void setNamedTemporary(bool named) { m_forceNamed = named; }

    std::optional<FileError> open(const QString &path);
    std::optional<FileError> write(QByteArrayView bytes);
    // Syncs, closes and renames (or truncates, when in place); the target
    // holds the new content only when this succeeds.
    std::optional<FileError> commit();
    void cancel();

    qint64 written() const { return m_written; }
    // How open() chose to replace the file.
    Strategy strategy() const { return m_strategy; }

private:
    std::optional<FileError> fail(FileError error);
    std::optional<FileError> openTemporary(const QByteArray &base);
    std::optional<FileError> openInPlace();
    std::optional<FileError> copyAttributes();
    std::optional<FileError> commitRename();
    std::optional<FileError> commitInPlace();
    // Writes the kept old content back over the target (in place only).
    void restore();

    QString m_path;
    QByteArray m_directory;
    QByteArray m_target;
    QByteArray m_temporary; // the named temporary file, empty while unnamed
    FileDescriptor m_file;
    FileDescriptor m_backup; // the old content, in place only
    qint64 m_oldSize = 0;
    qint64 m_written = 0;
    bool m_changed = false; // the target's old content overwritten or cut (in place)
    Strategy m_strategy = Strategy::Rename;
    bool m_unnamed = false;
    bool m_forceNamed = false;
};

// The whole content in one call.
std::optional<FileError> replaceFile(const QString &path, QByteArrayView content);

} // namespace halvex::io
