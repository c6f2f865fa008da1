#pragma once

#include "core/io/fileerror.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvex::io {

// Replaces a file's content so that a failure at any point leaves the old
// file as it was, and a process killed at any point leaves the old content
// or the new one whole on disk. A file is only written when open(O_WRONLY)
// would be allowed to write it: a write-protected file is refused (root,
// who may write anything, is not). Paths are bytes. Two strategies:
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
//   links, its folder is not writable, or its owner cannot be kept. The new
//   content goes to a temporary file first (beside the target, or in the
//   cache folder when the target's folder takes no new file), so the target
//   is untouched until it is complete and synced; it may even be read while
//   the new content is written. At commit the old content is copied to a
//   named backup (backupName()), synced with its folder, the target is
//   rewritten from the temporary file and synced, and only then does the
//   backup go. On a failure the old content is written back; when that
//   fails too the backup stays and the error names it.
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
    // Asked between pieces of the rewrite in place: when it answers true,
    // the commit stops and the old content is written back.
    void setStopRequest(std::function<bool()> stop) { m_stop = std::move(stop); }

    std::optional<FileError> open(std::string_view path);
    std::optional<FileError> write(std::string_view bytes);
    // Syncs, closes and renames (or rewrites the target, when in place); the
    // target holds the new content only when this succeeds.
    std::optional<FileError> commit();
    void cancel();

    std::int64_t written() const { return m_written; }
    // How open() chose to replace the file.
    Strategy strategy() const { return m_strategy; }

private:
    std::optional<FileError> fail(FileError error);
    std::optional<FileError> openTemporary(const std::string &folder, const std::string &base, bool readable);
    std::optional<FileError> openInPlace();
    std::optional<FileError> copyAttributes();
    std::optional<FileError> commitRename();
    std::optional<FileError> commitInPlace();
    std::optional<FileError> keepBackup();
    std::optional<FileError> rewriteTarget();
    // Writes the backup's content back over the target; false when the
    // backup has to stay because that failed.
    bool restore();
    void removeBackup();
    void closeTemporary();

    std::string m_path;      // as given
    std::string m_target;    // with symbolic links followed
    std::string m_directory; // the target's folder
    std::string m_workFolder; // where the temporary file and the backup go (in place)
    std::string m_temporary; // the named temporary file, empty while unnamed
    std::string m_backup;    // the named backup, while it is there
    FileDescriptor m_file;   // the new content
    FileDescriptor m_original; // the target, in place only
    FileDescriptor m_backupFile;
    std::int64_t m_oldSize = 0;
    std::int64_t m_written = 0;
    std::int64_t m_writingBack = 0; // bytes the disk was asked to take ahead of the sync
    bool m_changed = false; // the target's old content overwritten or cut (in place)
    Strategy m_strategy = Strategy::Rename;
    bool m_unnamed = false;
    bool m_forceNamed = false;
    std::function<bool()> m_stop;
};

// The name a file rewritten in place has its old content kept under while
// it is rewritten: NAME.halvex-backup beside it, or in the cache folder
// (cacheFolder()) when its folder takes no new file. When that name is
// taken, NAME.halvex-backup.2, .3 and so on; a file is never replaced.
std::string backupName(std::string_view base, int attempt);

// $XDG_CACHE_HOME/halvex (~/.cache/halvex by default), made with mode 0700
// when it is not there; empty with errno set when it cannot be made.
std::string cacheFolder();

// The whole content in one call.
std::optional<FileError> replaceFile(std::string_view path, std::string_view content);

} // namespace halvex::io
