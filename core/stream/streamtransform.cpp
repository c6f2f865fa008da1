#include "core/stream/streamtransform.h"

#include "core/hex.h"
#include "core/mirrorlosses.h"
#include "core/stream/kernels.h"
#include "core/transforms.h"
#include "core/utf16.h"
#include "core/utf8.h"

#include <algorithm>
#include <cstring>

namespace halvex::stream {
namespace {

// Method 2 on text: the shortest stretch taken the whole way through codes
// once a byte is not plain text.
constexpr std::size_t kStretch = 256;

// What the window reads a unit of UTF-16 it cannot decode as.
constexpr char32_t kReplacement = 0xFFFD;

// A buffer that is allocated without being cleared and then reused: the
// transforms overwrite what they use, and clearing would cost a pass.
struct Buffer
{
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;

    char *reserve(std::size_t n)
    {
        if (n > capacity) {
            data.reset(new char[n]);
            capacity = n;
        }
        return data.get();
    }
    std::uint8_t *bytes() { return reinterpret_cast<std::uint8_t *>(data.get()); }
};

} // namespace

struct StreamTransform::State
{
    Options o;
    bool failed = false;

    Buffer codes; // the text as Windows-1252 codes, line breaks CR LF
    Buffer mid;   // decoded or mirrored codes, before they become text
    Buffer out;
    Buffer chunk; // readBuffer() in text mode

    // Byte mode reads into `out`, large enough that feed() does not move
    // it: decoding and Method 2 write no further than they have read, and
    // encoding reads from behind the place its digits reach (kernels.h).
    char *readBuffer()
    {
        if (!o.bytes)
            return chunk.reserve(kChunkSize);
        if (o.verb == Verb::Encode)
            return out.reserve(2 * kChunkSize + 8) + kChunkSize + 8;
        return out.reserve(kChunkSize + 8);
    }

    // Reading the text: where it stands, by the line-break rule.
    PositionCounter reading;
    std::uint8_t pending[4] = {};
    std::size_t pendingLength = 0;
    std::uint64_t pendingOffset = 0;
    std::uint64_t offset = 0;

    // A file that starts with a UTF-16 byte order mark is read as UTF-16, as
    // the window's Open reads it; the first byte of a mark the chunk split
    // waits for its second.
    enum class Input { Undecided, Utf8, Utf16LittleEndian, Utf16BigEndian };
    Input input = Input::Undecided;
    std::uint8_t markByte = 0;
    bool hasMarkByte = false;
    std::uint8_t oddByte = 0;
    bool hasOddByte = false;
    char16_t highSurrogate = 0;

    // Method 1 decoding: the first digit of a pair the chunk split.
    bool hasOdd = false;
    char odd = 0;

    // Strict decoding.
    bool strictHasHigh = false;
    std::uint8_t strictHigh = 0;
    TextPosition strictHighPosition;
    PositionCounter strictReading;

    // Writing the text.
    linebreaks::Normaliser outBreaks;

    // Method 2's losses; once one is seen without --lossy the output stops.
    MirrorLosses losses;
    bool losing = false;

    explicit State(const Options &options) : o(options) {}

    bool keepZero() const { return o.bytes; }

    std::optional<StreamError> error(StreamError e)
    {
        failed = true;
        return e;
    }

    void countLoss(std::uint8_t code)
    {
        if (o.verb != Verb::Mirror || o.lossy)
            return;
        losing = losses.count(code) || losing;
    }

    // The line and column after a prefix of plain lines.
    void movePast(const PlainLines &lines) { reading.passPlain(lines.length, lines.breaks, lines.lastBreak); }

    // One complete UTF-8 sequence starting at byte `at` of the input.
    std::optional<StreamError> character(const std::uint8_t *s, std::size_t length, std::uint64_t at,
                                         std::uint8_t *dst, std::size_t &w)
    {
        const long ch = utf8::decode(s, static_cast<int>(length));
        if (ch < 0) {
            StreamError e;
            e.kind = StreamError::Kind::InvalidUtf8;
            e.offset = at;
            return error(e);
        }
        // The byte order mark of a file, as the window drops it on opening.
        if (ch == 0xFEFF && at == 0)
            return std::nullopt;
        return coded(static_cast<char32_t>(ch), dst, w);
    }

    // One character of the text beyond ASCII, as its code.
    std::optional<StreamError> coded(char32_t ch, std::uint8_t *dst, std::size_t &w)
    {
        const TextPosition where = reading.position();
        reading.pass(ch);
        int code = cp1252::fromUnicode(ch);
        if (code < 0) {
            if (o.verb == Verb::Decode && !o.strict) {
                code = kNotHexDigit;
            } else {
                StreamError e;
                e.kind = o.verb == Verb::Decode ? StreamError::Kind::NotHexDigit : StreamError::Kind::NoCode;
                e.position = where;
                e.character = ch;
                return error(e);
            }
        }
        countLoss(static_cast<std::uint8_t>(code));
        dst[w++] = static_cast<std::uint8_t>(code);
        return std::nullopt;
    }

    bool utf16() const { return input == Input::Utf16LittleEndian || input == Input::Utf16BigEndian; }

    // Decides how the input is read from its first two bytes; consumes a
    // UTF-16 mark. False while the first byte could still start one.
    bool decideInput(const std::uint8_t *&in, std::size_t &n)
    {
        if (input != Input::Undecided)
            return true;
        if (o.bytes || o.encoding != TextEncoding::Utf8) {
            input = Input::Utf8;
            return true;
        }
        if (!hasMarkByte) {
            if (n == 0)
                return false;
            if (in[0] != 0xFF && in[0] != 0xFE) {
                input = Input::Utf8;
                return true;
            }
            markByte = in[0];
            hasMarkByte = true;
            ++in;
            --n;
            ++offset;
        }
        if (n == 0)
            return false;
        hasMarkByte = false;
        const std::uint8_t pair[2] = {markByte, in[0]};
        const std::string_view head(reinterpret_cast<const char *>(pair), 2);
        if (head == utf16::kBomLittleEndian || head == utf16::kBomBigEndian) {
            input = head == utf16::kBomLittleEndian ? Input::Utf16LittleEndian : Input::Utf16BigEndian;
            ++in;
            --n;
            ++offset;
            return true;
        }
        // FE and FF start no UTF-8 sequence.
        input = Input::Utf8;
        return false;
    }

    // One UTF-16 unit of the text; an unpaired surrogate is read as U+FFFD,
    // as the window reads it.
    std::optional<StreamError> unit(char16_t u, std::uint8_t *dst, std::size_t &w)
    {
        if (highSurrogate != 0) {
            const char16_t high = highSurrogate;
            highSurrogate = 0;
            if (utf16::isLowSurrogate(u))
                return coded(utf16::combine(high, u), dst, w);
            if (auto e = coded(kReplacement, dst, w))
                return e;
        }
        if (utf16::isHighSurrogate(u)) {
            highSurrogate = u;
            return std::nullopt;
        }
        if (u >= 0x80)
            return coded(utf16::isLowSurrogate(u) ? kReplacement : char32_t(u), dst, w);
        const linebreaks::Step step = reading.pass(u);
        if (step == linebreaks::Step::Break) {
            dst[w++] = '\r';
            dst[w++] = '\n';
        } else if (step == linebreaks::Step::Keep) {
            dst[w++] = static_cast<std::uint8_t>(u);
        }
        return std::nullopt;
    }

    // UTF-16 text to codes: at most 2 codes per unit, 1 per input byte.
    std::optional<StreamError> utf16ToCodes(const std::uint8_t *in, std::size_t n, std::uint8_t *dst, std::size_t &w)
    {
        w = 0;
        const bool little = input == Input::Utf16LittleEndian;
        for (std::size_t i = 0; i < n; ++i) {
            if (!hasOddByte) {
                oddByte = in[i];
                hasOddByte = true;
                continue;
            }
            hasOddByte = false;
            const auto u = static_cast<char16_t>(little ? (oddByte | (in[i] << 8)) : ((oddByte << 8) | in[i]));
            if (auto e = unit(u, dst, w))
                return e;
        }
        offset += n;
        return std::nullopt;
    }

    // Text to codes: at most 2 codes per input byte (a LF becomes CR LF).
    std::optional<StreamError> toCodes(const std::uint8_t *in, std::size_t n, std::uint8_t *dst, std::size_t &w)
    {
        if (utf16())
            return utf16ToCodes(in, n, dst, w);
        w = 0;
        std::size_t i = 0;
        if (pendingLength > 0) {
            const auto need = static_cast<std::size_t>(utf8::sequenceLength(pending[0]));
            while (pendingLength < need && i < n)
                pending[pendingLength++] = in[i++];
            if (pendingLength < need) {
                offset += n;
                return std::nullopt;
            }
            pendingLength = 0;
            if (auto e = character(pending, need, pendingOffset, dst, w))
                return e;
        }
        while (i < n) {
            // A LF right after a CR joins it: the rule below decides.
            if (!reading.afterCr() || in[i] != '\n') {
                const PlainLines lines = copyPlainLines(in + i, n - i, dst + w);
                w += lines.length + lines.breaks;
                i += lines.length;
                movePast(lines);
            }
            if (i == n)
                break;
            const std::uint8_t c = in[i];
            if (c < 0x80) {
                // NUL, CR or LF: the one line-break rule decides.
                if (reading.pass(c) == linebreaks::Step::Break) {
                    dst[w++] = '\r';
                    dst[w++] = '\n';
                }
                ++i;
                continue;
            }
            if (o.encoding == TextEncoding::Windows1252) {
                reading.pass(c);
                countLoss(c);
                dst[w++] = c;
                ++i;
                continue;
            }
            const auto length = static_cast<std::size_t>(utf8::sequenceLength(c));
            if (length == 0) {
                StreamError e;
                e.kind = StreamError::Kind::InvalidUtf8;
                e.offset = offset + i;
                return error(e);
            }
            if (i + length > n) {
                pendingLength = n - i;
                std::memcpy(pending, in + i, pendingLength);
                pendingOffset = offset + i;
                break;
            }
            if (auto e = character(in + i, length, offset + i, dst, w))
                return e;
            i += length;
        }
        offset += n;
        return std::nullopt;
    }

    // Method 1 decoding of codes, with the odd digit carried over.
    std::size_t decodePairs(const char *c, std::size_t n, std::uint8_t *dst)
    {
        std::size_t w = 0;
        std::size_t i = 0;
        if (hasOdd && n > 0) {
            const char pair[2] = {odd, c[0]};
            w += hexDecode(pair, 1, dst, keepZero());
            hasOdd = false;
            i = 1;
        }
        const std::size_t pairs = (n - i) / 2;
        w += hexDecode(c + i, pairs, dst + w, keepZero());
        i += 2 * pairs;
        if (i < n) {
            hasOdd = true;
            odd = c[i];
        }
        return w;
    }

    // Strict decoding: digits in pairs, white space between them skipped,
    // anything else an error at its line and column.
    std::optional<StreamError> decodeStrict(const std::uint8_t *c, std::size_t n, std::uint8_t *dst, std::size_t &w)
    {
        w = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t x = c[i];
            const TextPosition where = strictReading.position();
            // A NUL (only --bytes lets one through) is no digit: it stops
            // decoding below rather than vanishing by the line-break rule.
            if (x != 0 && strictReading.pass(x) != linebreaks::Step::Keep)
                continue;
            if (x != ' ' && x != '\t') {
                if (!hex::isDigit(x)) {
                    StreamError e;
                    e.kind = StreamError::Kind::NotHexDigit;
                    e.position = where;
                    e.character = o.bytes && x >= 0x80 ? char32_t(x) : char32_t(cp1252::toUnicode(x));
                    return error(e);
                }
                const std::uint8_t digit = hex::value(x);
                if (strictHasHigh) {
                    const auto value = static_cast<std::uint8_t>((strictHigh << 4) | digit);
                    if (value != 0 || keepZero())
                        dst[w++] = value;
                    strictHasHigh = false;
                } else {
                    strictHasHigh = true;
                    strictHigh = digit;
                    strictHighPosition = where;
                }
            }
        }
        return std::nullopt;
    }

    // Codes (never 0) back to text, one line break for each CR LF, lone CR
    // or lone LF, carried across chunks. At most 3 bytes per code.
    std::size_t fromCodes(const std::uint8_t *c, std::size_t n, char *dst)
    {
        std::size_t w = 0;
        std::size_t i = 0;
        while (i < n) {
            const std::size_t run = findSpecial(c + i, n - i);
            if (run > 0) {
                std::memcpy(dst + w, c + i, run);
                w += run;
                i += run;
                outBreaks.setAfterCr(false);
                if (i == n)
                    break;
            }
            const std::uint8_t x = c[i++];
            if (x < 0x80) {
                const char unit = static_cast<char>(x);
                char normal;
                if (outBreaks.feed(&unit, 1, &normal) == 1) {
                    if (o.crlf)
                        dst[w++] = '\r';
                    dst[w++] = '\n';
                }
                continue;
            }
            outBreaks.setAfterCr(false);
            if (o.encoding == TextEncoding::Windows1252) {
                dst[w++] = static_cast<char>(x);
                continue;
            }
            w += static_cast<std::size_t>(utf8::encode(cp1252::toUnicode(x), dst + w));
        }
        return w;
    }

    // Method 2 on text. Lines of plain ASCII text are mirrored straight into
    // the output, since Method 2 maps them to plain text again; everything
    // else goes the whole way through codes, a stretch at a time, each
    // stretch ending before a byte below 0x80, which no UTF-8 sequence holds.
    // A stretch may hold plain lines too: they come out the same either way.
    std::optional<StreamError> feedMirrorText(const std::uint8_t *in, std::size_t n, std::string_view &output)
    {
        // A code becomes at most three bytes, and an input byte at most two
        // codes; a stretch of plain lines is written with room to spare.
        char *const dst = out.reserve(6 * n + 64);
        std::uint8_t *const c = reinterpret_cast<std::uint8_t *>(codes.reserve(2 * n + 8));
        std::uint8_t *const m = reinterpret_cast<std::uint8_t *>(mid.reserve(2 * n + 8));
        std::size_t w = 0;
        std::size_t i = 0;
        while (i < n) {
            if (pendingLength == 0 && !losing && !reading.afterCr() && !outBreaks.afterCr()) {
                const PlainLines lines = mirrorPlainLines(in + i, n - i, reinterpret_cast<std::uint8_t *>(dst + w));
                movePast(lines);
                offset += lines.length;
                i += lines.length;
                w += lines.length;
                if (i == n)
                    break;
            }
            // A stretch runs for at least kStretch bytes, so that a text full
            // of tabs or letters beyond ASCII is not taken a byte at a time.
            std::size_t j = std::min(n, i + kStretch);
            while (j < n && in[j] >= 0x80)
                ++j;
            std::size_t length = 0;
            if (auto e = toCodes(in + i, j - i, c, length))
                return e;
            if (losing) {
                // From here on the rest is only counted.
                if (j < n)
                    return toCodes(in + j, n - j, c, length);
                return std::nullopt;
            }
            const std::size_t kept = mirror(c, length, m, false);
            w += fromCodes(m, kept, dst + w);
            i = j;
        }
        output = std::string_view(dst, w);
        return std::nullopt;
    }

    std::optional<StreamError> feed(const std::uint8_t *in, std::size_t n, std::string_view &output)
    {
        output = {};
        if (failed)
            return std::nullopt;
        if (!decideInput(in, n)) {
            if (input == Input::Undecided)
                return std::nullopt;
            StreamError e;
            e.kind = StreamError::Kind::InvalidUtf8;
            e.offset = 0;
            return error(e);
        }
        if (o.verb == Verb::Mirror && !o.bytes && !o.crlf && !utf16())
            return feedMirrorText(in, n, output);
        std::size_t length = n;
        const std::uint8_t *src = in;
        if (!o.bytes) {
            std::uint8_t *c = reinterpret_cast<std::uint8_t *>(codes.reserve(2 * n + 8));
            if (auto e = toCodes(in, n, c, length)) {
                // A bad digit before the place where reading failed comes
                // first, however the input was split.
                if (o.verb == Verb::Decode && o.strict) {
                    std::size_t kept = 0;
                    auto *m = reinterpret_cast<std::uint8_t *>(mid.reserve(length / 2 + 8));
                    if (auto earlier = decodeStrict(c, length, m, kept))
                        return earlier;
                }
                return e;
            }
            src = c;
            if (losing)
                return std::nullopt;
        } else {
            offset += n;
        }

        switch (o.verb) {
        case Verb::Encode: {
            char *dst = out.reserve(2 * length + 8);
            hexEncode(src, length, dst);
            output = std::string_view(dst, 2 * length);
            return std::nullopt;
        }
        case Verb::Mirror: {
            if (o.bytes) {
                char *dst = out.reserve(length + 8);
                output = std::string_view(dst, mirror(src, length, reinterpret_cast<std::uint8_t *>(dst), true));
                return std::nullopt;
            }
            std::uint8_t *m = reinterpret_cast<std::uint8_t *>(mid.reserve(length + 8));
            const std::size_t kept = mirror(src, length, m, false);
            char *dst = out.reserve(3 * kept + 8);
            output = std::string_view(dst, fromCodes(m, kept, dst));
            return std::nullopt;
        }
        case Verb::Decode: {
            std::uint8_t *m = reinterpret_cast<std::uint8_t *>(o.bytes ? out.reserve(length / 2 + 8)
                                                                       : mid.reserve(length / 2 + 8));
            std::size_t kept = 0;
            if (o.strict) {
                if (auto e = decodeStrict(src, length, m, kept))
                    return e;
            } else {
                kept = decodePairs(reinterpret_cast<const char *>(src), length, m);
            }
            if (o.bytes) {
                output = std::string_view(reinterpret_cast<char *>(m), kept);
                return std::nullopt;
            }
            char *dst = out.reserve(3 * kept + 8);
            output = std::string_view(dst, fromCodes(m, kept, dst));
            return std::nullopt;
        }
        }
        return std::nullopt;
    }

    std::optional<StreamError> finish(std::string_view &output)
    {
        output = {};
        if (failed)
            return std::nullopt;
        if (pendingLength > 0 || hasMarkByte) {
            StreamError e;
            e.kind = StreamError::Kind::InvalidUtf8;
            e.offset = hasMarkByte ? 0 : pendingOffset;
            return error(e);
        }
        if (utf16() && (hasOddByte || highSurrogate != 0)) {
            // An odd last byte or a surrogate without its partner is read
            // as U+FFFD, which has no code: an error, or for decoding a
            // character that is no digit, so an odd digit before it goes.
            hasOddByte = false;
            highSurrogate = 0;
            if (o.verb != Verb::Decode || o.strict) {
                StreamError e;
                e.kind = o.verb == Verb::Decode ? StreamError::Kind::NotHexDigit : StreamError::Kind::NoCode;
                e.position = reading.position();
                e.character = kReplacement;
                return error(e);
            }
            hasOdd = false;
        }
        if (losing) {
            StreamError e;
            e.kind = StreamError::Kind::MirrorLosses;
            e.losses = losses;
            return error(e);
        }
        if (o.verb != Verb::Decode)
            return std::nullopt;
        if (o.strict && strictHasHigh) {
            StreamError e;
            e.kind = StreamError::Kind::OddDigitCount;
            e.position = strictHighPosition;
            return error(e);
        }
        if (!hasOdd)
            return std::nullopt;
        // The last single digit is read on its own, as the window reads it.
        hasOdd = false;
        const int value = hexToByte(std::string_view(&odd, 1));
        if (!hex::isDigit(static_cast<std::uint8_t>(odd)) || (value == 0 && !keepZero()))
            return std::nullopt;
        const auto code = static_cast<std::uint8_t>(value);
        char *dst = out.reserve(8);
        output = o.bytes ? std::string_view(dst, (dst[0] = static_cast<char>(code), 1))
                         : std::string_view(dst, fromCodes(&code, 1, dst));
        return std::nullopt;
    }

    void beginInput()
    {
        offset = 0;
        input = Input::Undecided;
        hasMarkByte = false;
        hasOddByte = false;
        highSurrogate = 0;
        reading.reset();
        strictReading.reset();
    }
};

namespace {

std::string joined(const std::vector<std::string> &parts, const char *separator)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

} // namespace

bool StreamError::hasPosition() const
{
    return kind == Kind::NoCode || kind == Kind::NotHexDigit || kind == Kind::OddDigitCount;
}

std::string StreamError::detail() const
{
    switch (kind) {
    case Kind::InvalidUtf8:
        return "invalid UTF-8 at byte offset " + std::to_string(offset)
               + " (--encoding windows-1252 reads Windows-1252 text, --bytes any bytes)";
    case Kind::NoCode:
        return "the character " + describeCharacter(character) + " has no Windows-1252 code";
    case Kind::NotHexDigit:
        return "not a hexadecimal digit: " + describeCharacter(character);
    case Kind::OddDigitCount:
        return "an odd number of hexadecimal digits: this digit has no pair";
    case Kind::MirrorLosses: {
        const std::uint64_t total = losses.total();
        return "the text holds " + std::to_string(total) + (total == 1 ? " character" : " characters")
               + " that Method 2 cannot restore: " + joined(losses.describe(), "; ")
               + " (--lossy applies Method 2 anyway)";
    }
    }
    return {};
}

StreamTransform::StreamTransform(const Options &options) : m(std::make_unique<State>(options)) {}

StreamTransform::~StreamTransform() = default;

char *StreamTransform::readBuffer()
{
    return m->readBuffer();
}

void StreamTransform::beginInput()
{
    m->beginInput();
}

std::optional<StreamError> StreamTransform::feed(const char *in, std::size_t n, std::string_view &output)
{
    return m->feed(reinterpret_cast<const std::uint8_t *>(in), n, output);
}

std::optional<StreamError> StreamTransform::finish(std::string_view &output)
{
    return m->finish(output);
}

StreamResult transformAll(const Options &options, std::string_view input, std::size_t chunkSize)
{
    StreamResult result;
    StreamTransform transform(options);
    transform.beginInput();
    std::string_view piece;
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    for (std::size_t at = 0; at < input.size(); at += chunkSize) {
        const std::size_t n = std::min(chunkSize, input.size() - at);
        const char *chunk = input.data() + at;
        if (chunkSize <= kChunkSize)
            chunk = static_cast<const char *>(std::memcpy(transform.readBuffer(), chunk, n));
        result.error = transform.feed(chunk, n, piece);
        result.output.append(piece);
        if (result.error)
            return result;
    }
    result.error = transform.finish(piece);
    result.output.append(piece);
    return result;
}

} // namespace halvex::stream
