#include "core/rtf/document.h"

#include "core/io/filereplacement.h"
#include "core/rtf/plaintext.h"
#include "core/rtf/rtfwriter.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::rtf {
namespace {

using Op = FileError::Operation;
using io::FileDescriptor;
using io::systemError;

// Plain text is read in pieces of this size.
constexpr qint64 kReadChunk = 1 << 20;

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
    if (path.isEmpty()) {
        result.error = systemError(Op::Open, path, ENOENT);
        return result;
    }
    // O_NONBLOCK keeps open() of a FIFO without a writer from blocking; such
    // files are refused below anyway.
    FileDescriptor file(::open(QFile::encodeName(path).constData(),
                               O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        result.error = systemError(Op::Open, path, errno);
        return result;
    }
    struct stat st;
    if (::fstat(file.get(), &st) != 0) {
        result.error = systemError(Op::Open, path, errno);
        return result;
    }
    if (S_ISDIR(st.st_mode)) {
        result.error = systemError(Op::Open, path, EISDIR);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = FileError{Op::Open, path, 0, QStringLiteral("not a regular file")};
        return result;
    }

    if (st.st_size > kMaxDocumentSize) {
        result.error = systemError(Op::Read, path, EFBIG);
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
                result.error = systemError(Op::Read, path, errno, offset + done);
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

    if (startsAsRtf(headView)) {
        // The size is only a hint: the file may grow or shrink while we read.
        QByteArray bytes;
        qint64 size = 0;
        qint64 capacity = std::clamp<qint64>(qint64(st.st_size) + 1, 4096, kMaxDocumentSize + 1);
        bytes.resize(capacity);
        for (;;) {
            if (size == capacity) {
                if (capacity > kMaxDocumentSize) {
                    result.error = systemError(Op::Read, path, EFBIG, size);
                    return result;
                }
                capacity = std::min(capacity * 2, kMaxDocumentSize + 1);
                bytes.resize(capacity);
            }
            const qint64 n = readAt(size, bytes.data() + size, capacity - size);
            if (n < 0)
                return result;
            if (n == 0)
                break;
            size += n;
        }
        if (size > kMaxDocumentSize) {
            result.error = systemError(Op::Read, path, EFBIG, size);
            return result;
        }
        bytes.truncate(size);
        DecodedDocument decoded = decodeDocument(bytes);
        result.text = std::move(decoded.text);
        result.format = decoded.format;
        return result;
    }

    // Plain text is decoded piece by piece into the text's own buffer, so
    // the file's bytes are never held whole beside it. A file taken for
    // UTF-8 that turns out not to be is read once more as Windows-1252.
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    auto pass = [&](TextEncoding encoding, qint64 from) -> int {
        PlainTextReader reader(encoding, qsizetype(std::max<qint64>(st.st_size - from, 0)));
        for (qint64 offset = from;;) {
            const qint64 n = readAt(offset, chunk.data(), chunk.size());
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            offset += n;
            if (offset > kMaxDocumentSize) {
                result.error = systemError(Op::Read, path, EFBIG, offset);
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
    qsizetype mark = 0;
    const TextEncoding encoding = announcedEncoding(headView, &mark);
    int done = pass(encoding, mark);
    if (done == 0)
        done = pass(TextEncoding::Windows1252, 0);
    if (done < 0)
        result.text = QString();
    result.format = DocumentFormat::PlainText;
    return result;
}

SaveResult saveDocument(const QString &path, QStringView text)
{
    return {io::replaceFile(path, write(text))};
}

} // namespace halvex::rtf
