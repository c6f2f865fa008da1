#pragma once

#include "core/io/fileerror.h"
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

using FileError = io::FileError;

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

// Writes `text` as an RTF document over `path` through io::FileReplacement,
// so a failed save leaves an existing file exactly as it was.
SaveResult saveDocument(const QString &path, QStringView text);

} // namespace halvex::rtf
