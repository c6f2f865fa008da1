#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvex::io {

// A failed file operation with its context. Paths are bytes, as the system
// takes them. message() gives it as one line the way GNU programs word one
// after their own name: "NAME: reason", the name quoted as they quote it
// ("out.hex: write error at byte 4096: File too large").
struct FileError
{
    enum class Operation {
        Open, Read, CreateTemporary, SetPermissions, CopyAttributes, Backup, Write, Sync, Close, Rename
    };
    Operation operation;
    std::string path;        // the path as given
    int code = 0;            // errno, or 0 when the failure is not a system error
    std::string reason;      // readable cause
    std::int64_t offset = -1; // byte offset of a failed read or write, else -1
    // Where the old content was left when a file rewritten in place could
    // not be given it back; empty otherwise.
    std::string backup;
    std::string message() const;
};

// The error for a failed system call, with strerror(code) as its reason.
FileError systemError(FileError::Operation operation, std::string_view path, int code,
                      std::int64_t offset = -1);

// Owns a file descriptor and closes it when it goes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd);
    // Gives up ownership without closing.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now and reports the result; close() can be the first to see a
    // write error on network file systems.
    int close();

private:
    int m_fd;
};

} // namespace halvex::io
