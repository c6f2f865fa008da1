#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Random access to the bytes of a program file that may be damaged or hostile.
// Every read names its offset and length in 64 bits and fails, rather than
// reading short, when any byte of it lies outside the file.
namespace halvex::version {

class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Copies `count` bytes from `offset`; false when they are not all there.
    virtual bool read(std::uint64_t offset, void *out, std::size_t count) const = 0;

    // True when [offset, offset + count) lies inside the file, without overflow.
    bool contains(std::uint64_t offset, std::uint64_t count) const
    {
        const std::uint64_t total = size();
        return offset <= total && count <= total - offset;
    }

    // Little-endian fields; false when the field is not entirely inside.
    bool u16(std::uint64_t offset, std::uint16_t &value) const;
    bool u32(std::uint64_t offset, std::uint32_t &value) const;
    bool u64(std::uint64_t offset, std::uint64_t &value) const;
};

// Bytes already in memory (tests, the fuzzer, a block held by a caller).
class MemorySource final : public ByteSource
{
public:
    MemorySource(const void *data, std::size_t size)
        : m_data(static_cast<const std::uint8_t *>(data)), m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    bool read(std::uint64_t offset, void *out, std::size_t count) const override;

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
};

// A regular file opened read-only; reads go straight to the file with pread,
// so a program file is never loaded whole and a file that shrinks while it is
// read gives failed reads, not a crash.
class FileSource final : public ByteSource
{
public:
    // Opens `path` (the file name's bytes as the system takes them). Anything
    // but a regular file (a directory, a pipe, a device) is refused without
    // blocking.
    explicit FileSource(const char *path);
    ~FileSource() override;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const std::string &error() const { return m_error; }
    // The system's error number when the file could not be opened (EISDIR
    // for a directory); 0 for anything else that is not a regular file.
    int errorNumber() const { return m_errno; }
    std::uint64_t size() const override { return m_size; }
    bool read(std::uint64_t offset, void *out, std::size_t count) const override;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_error;
    int m_errno = 0;
};

} // namespace halvex::version
