#pragma once

#include "core/codepage.h"
#include "core/linebreaks.h"
#include "core/mirrorlosses.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The three transforms on a stream that arrives in chunks of any size, with
// the same result as the whole-buffer functions on the joined input. What a
// chunk boundary may split is carried over: a UTF-8 sequence, a CR whose LF
// comes next, an odd hexadecimal digit waiting for its pair.
//
// Text mode gives what the window gives for the same text: the input is read
// as UTF-8 (or Windows-1252), NULs are dropped, every line break (CR LF, a
// lone CR, a lone LF) takes part as the two codes CR LF, and decoded or
// mirrored codes come back as text again with one line break each, written
// as LF (or CR LF). Byte mode works on the raw bytes and keeps every byte of
// 0 a transform produces.
namespace halvex::stream {

enum class Verb { Encode, Decode, Mirror };
enum class TextEncoding { Utf8, Windows1252 };

struct Options
{
    Verb verb = Verb::Encode;
    bool bytes = false;
    TextEncoding encoding = TextEncoding::Utf8;
    bool crlf = false;   // text output with CR LF line breaks
    bool strict = false; // decoding: only digits and white space
    bool lossy = false;  // Method 2 on characters it cannot give back
};

struct StreamError
{
    enum class Kind { InvalidUtf8, NoCode, NotHexDigit, OddDigitCount, MirrorLosses };
    Kind kind = Kind::InvalidUtf8;
    std::uint64_t offset = 0;    // InvalidUtf8: byte offset in the current input
    TextPosition position;       // NoCode, NotHexDigit, OddDigitCount
    char32_t character = 0;      // NoCode, NotHexDigit
    MirrorLosses losses;         // MirrorLosses

    bool hasPosition() const;
    // What went wrong, without the input's name or position.
    std::string detail() const;
};

class StreamTransform
{
public:
    explicit StreamTransform(const Options &options);
    ~StreamTransform();
    StreamTransform(const StreamTransform &) = delete;
    StreamTransform &operator=(const StreamTransform &) = delete;

    // A new input begins: offsets, lines and columns count from its start,
    // and a UTF-8 byte order mark at its start is skipped.
    void beginInput();

    // Where the caller may read the next chunk (at most kChunkSize bytes)
    // before feeding it. In byte mode the chunk is then transformed in place,
    // in the buffer its output goes to: one buffer less to fault in and to
    // keep in the processor's cache. Valid until the next call.
    char *readBuffer();

    // Transforms n more bytes. The output is valid until the next call; on
    // an error the transform accepts nothing more. Method 2's losses are
    // not an error yet: the output stops and the rest is only counted, so
    // that finish() can say how many there are.
    std::optional<StreamError> feed(const char *in, std::size_t n, std::string_view &output);

    // Ends the stream: the last odd digit, an unfinished UTF-8 sequence,
    // the losses counted.
    std::optional<StreamError> finish(std::string_view &output);

private:
    struct State;
    std::unique_ptr<State> m;
};

// The whole stream at once, for tests and small inputs; chunks up to
// kChunkSize go through readBuffer() as the command line's do.
struct StreamResult
{
    std::string output;              // up to the error, if any
    std::optional<StreamError> error;
};
StreamResult transformAll(const Options &options, std::string_view input, std::size_t chunkSize);

// The chunk size the command line reads and transforms in: small enough
// for the buffers to stay in the processor's cache.
inline constexpr std::size_t kChunkSize = 128 * 1024;

} // namespace halvex::stream
