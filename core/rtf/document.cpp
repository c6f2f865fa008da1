#include "core/rtf/document.h"

#include "core/io/filereplacement.h"
#include "core/io/hugepages.h"
#include "core/rtf/plaintext.h"
#include "core/rtf/rtfwriter.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::rtf {
namespace {

using Op = FileError::Operation;
using io::FileDescriptor;
using io::systemError;

// Plain text is read in pieces of this size.
constexpr qint64 kReadChunk = 1 << 20;

// An RTF file's bytes while its text is read: memory of its own mapping,
// so that the part the reader is done with can be given back page by page
// while the text grows. The file is read into it rather than mapped, so a
// file cut short meanwhile cannot fault the reader.
class ReadBuffer
{
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer &) = delete;
    ReadBuffer &operator=(const ReadBuffer &) = delete;
    ~ReadBuffer() { free(); }

    char *data() const { return m_data; }
    qint64 capacity() const { return m_capacity; }

    // Grows (or first maps) the buffer to `capacity` bytes, keeping what it
    // holds; false when the memory is not there.
    bool reserve(qint64 capacity)
    {
        void *p = m_data ? ::mremap(m_data, std::size_t(m_capacity), std::size_t(capacity), MREMAP_MAYMOVE)
                         : ::mmap(nullptr, std::size_t(capacity), PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return false;
        // Only a fresh mapping: one of huge pages grows by copying.
        if (!m_data)
            io::adviseHugePages(p, std::size_t(capacity));
        m_data = static_cast<char *>(p);
        m_capacity = capacity;
        return true;
    }

    // Gives back the whole pages among bytes [0, end), which are not read
    // again; they read as zeros afterwards.
    void release(qint64 end)
    {
        static const qint64 page = ::sysconf(_SC_PAGESIZE);
        const qint64 upTo = std::min(end, m_capacity) / page * page;
        if (upTo > m_released) {
            ::madvise(m_data + m_released, std::size_t(upTo - m_released), MADV_DONTNEED);
            m_released = upTo;
        }
    }

    void free()
    {
        if (m_data)
            ::munmap(m_data, std::size_t(m_capacity));
        m_data = nullptr;
        m_capacity = 0;
        m_released = 0;
    }

private:
    char *m_data = nullptr;
    qint64 m_capacity = 0;
    qint64 m_released = 0;
};

} // namespace

DecodedDocument decodeDocument(QByteArrayView bytes)
{
    DecodedDocument decoded;
    if (startsAsRtf(bytes)) {
        ReadResult rtf = readRtf(bytes);
        if (rtf.ok()) {
            decoded.text = std::move(rtf.text);
            decoded.format = DocumentFormat::Rtf;
            return decoded;
        }
        decoded.rtfError = rtf.error;
    }
    decoded.text = readPlainText(bytes);
    decoded.format = DocumentFormat::PlainText;
    return decoded;
}

LoadResult loadDocument(const QString &path)
{
    LoadResult result;
    const std::string name = QFile::encodeName(path).toStdString();
    if (path.isEmpty()) {
        result.error = systemError(Op::Open, name, ENOENT);
        return result;
    }
    // O_NONBLOCK keeps open() of a FIFO without a writer from blocking; such
    // files are refused below anyway.
    FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        result.error = systemError(Op::Open, name, errno);
        return result;
    }
    struct stat st;
    if (::fstat(file.get(), &st) != 0) {
        result.error = systemError(Op::Open, name, errno);
        return result;
    }
    if (S_ISDIR(st.st_mode)) {
        result.error = systemError(Op::Open, name, EISDIR);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = FileError{Op::Open, name, 0, "not a regular file", -1, {}};
        return result;
    }

    if (st.st_size > kMaxDocumentSize) {
        result.error = systemError(Op::Read, name, EFBIG);
        return result;
    }

    // Reads up to `size` bytes at `offset`; -1 with result.error set.
    auto readAt = [&](qint64 offset, char *into, qint64 size) -> qint64 {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::pread(file.get(), into + done, std::size_t(size - done), off_t(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                result.error = systemError(Op::Read, name, errno, offset + done);
                return -1;
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    };

    char head[16];
    const qint64 headSize = readAt(0, head, qint64(sizeof head));
    if (headSize < 0)
        return result;
    const QByteArrayView headView(head, qsizetype(headSize));

    // Plain text is decoded piece by piece into the text's own buffer, so
    // the file's bytes are never held whole beside it. A file taken for
    // UTF-8 that turns out not to be is read once more as Windows-1252.
    QByteArray chunk;
    auto pass = [&](TextEncoding encoding, qint64 from) -> int {
        if (chunk.isEmpty())
            chunk = QByteArray(kReadChunk, Qt::Uninitialized);
        PlainTextReader reader(encoding, qsizetype(std::max<qint64>(st.st_size - from, 0)));
        for (qint64 offset = from;;) {
            const qint64 n = readAt(offset, chunk.data(), chunk.size());
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            offset += n;
            if (offset > kMaxDocumentSize) {
                result.error = systemError(Op::Read, name, EFBIG, offset);
                return -1;
            }
            if (!reader.feed(QByteArrayView(chunk.constData(), qsizetype(n))))
                return 0;
        }
        if (!reader.finish())
            return 0;
        result.text = reader.take();
        return 1;
    };
    auto readPlain = [&](QByteArrayView head) {
        qsizetype mark = 0;
        const TextEncoding encoding = announcedEncoding(head, &mark);
        int done = pass(encoding, mark);
        if (done == 0)
            done = pass(TextEncoding::Windows1252, 0);
        if (done < 0)
            result.text = QString();
        result.format = DocumentFormat::PlainText;
    };

    if (startsAsRtf(headView)) {
        // The size is only a hint: the file may grow or shrink while we read.
        ReadBuffer bytes;
        qint64 size = 0;
        if (!bytes.reserve(std::clamp<qint64>(qint64(st.st_size) + 1, 4096, kMaxDocumentSize + 1))) {
            result.error = systemError(Op::Read, name, ENOMEM);
            return result;
        }
        for (;;) {
            if (size == bytes.capacity()) {
                if (bytes.capacity() > kMaxDocumentSize) {
                    result.error = systemError(Op::Read, name, EFBIG, size);
                    return result;
                }
                if (!bytes.reserve(std::min(bytes.capacity() * 2, kMaxDocumentSize + 1))) {
                    result.error = systemError(Op::Read, name, ENOMEM, size);
                    return result;
                }
            }
            const qint64 n = readAt(size, bytes.data() + size, bytes.capacity() - size);
            if (n < 0)
                return result;
            if (n == 0)
                break;
            size += n;
        }
        if (size > kMaxDocumentSize) {
            result.error = systemError(Op::Read, name, EFBIG, size);
            return result;
        }
        const QByteArrayView document(bytes.data(), qsizetype(size));
        // What the reader is done with is given back as it goes, so the
        // file's bytes and its text are not held whole side by side.
        ReadResult rtf = readRtf(document, [&bytes](qsizetype done) { bytes.release(done); });
        bytes.free();
        if (rtf.ok()) {
            result.text = std::move(rtf.text);
            result.format = DocumentFormat::Rtf;
            return result;
        }
        // Not RTF after all: read as plain text below, from the file again
        // since the bytes read are partly given back.
    }

    readPlain(headView);
    return result;
}

SaveResult saveDocument(const QString &path, QStringView text)
{
    // The document is built a piece at a time, several pieces at once, and
    // each piece written as soon as it and those before it are done: a whole
    // document in memory would cost more to allocate and touch than writing
    // it does, and building it by itself takes longer than the write.
    io::FileReplacement file;
    if (auto error = file.open(QFile::encodeName(path).toStdString()))
        return {std::move(error)};
    std::optional<FileError> error;
    writeInPieces(text, [&](std::string_view bytes) {
        error = file.write(bytes);
        return !error;
    });
    if (error)
        return {std::move(error)};
    return {file.commit()};
}

} // namespace halvex::rtf
