#pragma once

#include "core/rtf/rtfreader.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Document files: the editor's text saved as RTF and opened from RTF or plain
// text.
namespace halvex::rtf {

// The editor holds at most this many characters, and no file decodes to more
// characters than it has bytes, so a file up to this size always fits.
inline constexpr qint64 kMaxDocumentSize = 0x7FFFFFF0;

enum class DocumentFormat { Rtf, PlainText };

struct DecodedDocument
{
    QString text;
    DocumentFormat format = DocumentFormat::PlainText;
    // Why a file that starts as RTF was read as plain text after all.
    std::optional<ReadError> rtfError;
};

// The text of a document file's bytes: RTF when they start as RTF and read
// as such, plain text otherwise (see readRtf() and readPlainText()).
DecodedDocument decodeDocument(QByteArrayView bytes);

struct FileError
{
    enum class Operation { Open, Read, CreateTemporary, SetPermissions, Write, Sync, Close, Rename };
    Operation operation;
    QString path;       // the document's path as given
    int code = 0;       // errno, or 0 when the failure is not a system error
    QString reason;     // readable cause
    qint64 offset = -1; // byte offset of a failed read or write, else -1
    QString message() const;
};

struct LoadResult
{
    QString text;
    DocumentFormat format = DocumentFormat::PlainText;
    std::optional<FileError> error;
    bool ok() const { return !error.has_value(); }
};

// Reads the whole file and decodes it. Only regular files are read (a FIFO or
// a device could block or never end); nothing on disk is changed.
LoadResult loadDocument(const QString &path);

struct SaveResult
{
    std::optional<FileError> error;
    bool ok() const { return !error.has_value(); }
};

// Writes `text` as an RTF document to a new file beside `path` and renames it
// over `path` only once every byte has been written and synced to disk, so a
// failed save leaves an existing file exactly as it was. A replaced file's
// permissions (and, where allowed, its owner) carry over; a new file gets
// 0666 less the umask. A symbolic link is followed, not replaced.
SaveResult saveDocument(const QString &path, QStringView text);

} // namespace halvex::rtf
