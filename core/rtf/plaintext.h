#pragma once

#include "core/linebreaks.h"

#include <QByteArrayView>
#include <QString>

namespace halvex::rtf {

// How a plain-text file's bytes are read.
enum class TextEncoding {
    Utf8,        // valid UTF-8, with or without a byte-order mark
    Windows1252, // anything else without a UTF-16 byte-order mark
    Utf16LE,     // after the byte-order mark FF FE
    Utf16BE,     // after the byte-order mark FE FF
};

// The encoding a file's first bytes announce, and the length of its
// byte-order mark. Without a mark the file is taken for UTF-8 until a byte
// shows otherwise (see PlainTextReader).
TextEncoding announcedEncoding(QByteArrayView head, qsizetype *markLength);

// Decodes plain text that arrives in pieces straight into the buffer that
// becomes the text, applying the line-break rule (linebreaks::Normaliser)
// as it goes, so a file is never held as bytes and as text at once. The
// buffer is reserved for the size given but only the part written is ever
// touched, and it is shrunk to the text at take(): a file of NULs leaves
// nothing held.
class PlainTextReader
{
public:
    PlainTextReader(TextEncoding encoding, qsizetype sizeHint);

    // The next bytes. For UTF-8, false once the bytes are not well-formed
    // UTF-8: the file is then to be read again from its first byte as
    // Windows-1252.
    bool feed(QByteArrayView bytes);
    // The end of the bytes: false when UTF-8 ends inside a sequence. A
    // UTF-16 file's odd last byte, like an unpaired surrogate, becomes
    // U+FFFD.
    bool finish();
    // The text, after finish().
    QString take();

private:
    char16_t *room(qsizetype units);
    void commit(qsizetype units);
    qsizetype decodeUtf8(const unsigned char *in, qsizetype n, char16_t *out, bool *ok);
    qsizetype decodeUtf16(const unsigned char *in, qsizetype n, char16_t *out);
    void putUtf16Unit(char16_t unit, char16_t *out, qsizetype &o);

    TextEncoding m_encoding;
    QString m_text;
    qsizetype m_used = 0;
    linebreaks::Normaliser m_breaks;
    unsigned char m_carry[4] = {};
    int m_carryLength = 0;
    char16_t m_highSurrogate = 0;
    bool m_failed = false;
};

// The text of a file read as plain text: UTF-16 after a UTF-16 byte-order
// mark, valid UTF-8 (with or without a byte-order mark, which is dropped)
// as UTF-8, anything else as Windows-1252. Each CR LF, lone CR and lone LF
// becomes '\n'; NUL characters are dropped.
QString readPlainText(QByteArrayView bytes);

// Whether `bytes` are well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF, no truncated sequence.
bool isValidUtf8(QByteArrayView bytes);

} // namespace halvex::rtf
