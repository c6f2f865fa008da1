#pragma once

#include <QByteArray>
#include <QStringView>

namespace halvex::rtf {

// An RTF document carrying the whole of an editor text ('\n' between lines):
// Windows-1252 with one Courier New font, one paragraph per line, and every
// character outside the code page written as \uN with '?' as its fallback.
// readRtf() of the result gives `text` back exactly (a NUL, which the editor
// never holds, is dropped, and an unpaired surrogate comes back as U+FFFD).
QByteArray write(QStringView text);

} // namespace halvex::rtf
