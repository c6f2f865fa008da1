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
        const ssize_t n = ::read(file.get(), bytes.data() + size, std::size_t(capacity - size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = systemError(Op::Read, path, errno, size);
            return result;
        }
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

SaveResult saveDocument(const QString &path, QStringView text)
{
    return {io::replaceFile(path, write(text))};
}

} // namespace halvex::rtf
