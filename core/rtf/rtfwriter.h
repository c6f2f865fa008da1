#pragma once

#include <QByteArray>
#include <QStringView>

#include <string>

namespace halvex::rtf {

// An RTF document carrying the whole of an editor text ('\n' between lines):
// Windows-1252 with one Courier New font, one paragraph per line, and every
// character outside the code page written as \uN with '?' as its fallback.
// readRtf() of the result gives `text` back exactly (a NUL, which the editor
// never holds, is dropped, and an unpaired surrogate comes back as U+FFFD).
QByteArray write(QStringView text);

// The same document built from the text in pieces of any size, the bytes
// taken out as they come, so that a large text is written through a small
// buffer: the pieces give exactly the bytes write() gives for their whole.
class RtfWriter
{
public:
    // Starts with the document's header.
    RtfWriter();
    void feed(QStringView text);
    // Ends the document; feed no more after it.
    void finish();
    // What was built and not yet taken; the caller may clear it.
    std::string &bytes() { return m_out; }

private:
    // One token that must not be split by a source line break.
    void token(const char *s, int length);
    void raw(const char *s) { m_out.append(s); }
    void endSourceLine();
    void writeCode(int code);
    void writeUnicodeUnit(char16_t unit);

    // std::string appends inline; QByteArray's append goes through insert().
    std::string m_out;
    int m_lineLength = 0;
};

} // namespace halvex::rtf
