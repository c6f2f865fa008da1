#pragma once

#include <QByteArrayView>
#include <QString>

namespace halvex::rtf {

// The text of a file read as plain text: valid UTF-8 (with or without a
// byte-order mark, which is dropped) as UTF-8, anything else as Windows-1252.
// Each CR LF, lone CR and lone LF becomes '\n'; NUL characters are dropped.
QString readPlainText(QByteArrayView bytes);

// Whether `bytes` are well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF, no truncated sequence.
bool isValidUtf8(QByteArrayView bytes);

} // namespace halvex::rtf
