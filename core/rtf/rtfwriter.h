#pragma once

#include <QByteArray>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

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
    // Goes on with the body where a writer whose source line was
    // `lineLength` bytes long left off, without the header: a piece of the
    // text written apart from the pieces before it.
    enum Continuation { Continue };
    RtfWriter(Continuation, int lineLength);
    // Drops what was built and goes on as RtfWriter(Continue, lineLength)
    // would, keeping the buffer.
    void resume(int lineLength);
    int lineLength() const { return m_lineLength; }
    // The source line's length once `text` is fed to a writer whose line
    // was `lineLength` bytes long, found without writing anything: where
    // the writer of the next piece starts.
    static int lineLengthAfter(QStringView text, int lineLength);

    void feed(QStringView text);
    // Ends the document; feed no more after it.
    void finish();
    // What was built since the last clear().
    std::string_view bytes() const { return std::string_view(m_data.get(), m_size); }
    void clear() { m_size = 0; }
    void reserve(std::size_t bytes) { ensure(bytes); }

private:
    // One token that must not be split by a source line break.
    void token(const char *s, int length);
    void raw(const char *s);
    // Room for `extra` more bytes.
    void ensure(std::size_t extra)
    {
        if (m_capacity - m_size < extra)
            grow(extra);
    }
    void grow(std::size_t extra);
    void endSourceLine();

    // Raw memory rather than a std::string, so that room made ahead is not
    // filled first.
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    int m_lineLength = 0;
};

// Builds the document of `text` (write()'s bytes exactly) in pieces of
// `piece` units (0: a few per thread, from 16 Ki to 256 Ki units) and hands
// it to `sink` in order, from the calling thread, a piece at a time. A text
// of `parallelFrom` units or more is built on `threads` threads at once (0:
// as many as the machine has, up to four) while the pieces before are
// handed out. Stops when the sink answers false, and answers false then.
bool writeInPieces(QStringView text, const std::function<bool(std::string_view)> &sink, int threads = 0,
                   qsizetype piece = 0, qsizetype parallelFrom = 2 * 1024 * 1024);

} // namespace halvex::rtf
