#include "core/rtf/rtfwriter.h"

#include "core/codepage.h"
#include "core/hex.h"
#include "core/threads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvex::rtf {
namespace {

// RTF readers ignore CR and LF in the source, so the source is broken into
// lines of at most this many bytes at token boundaries; the text is not.
constexpr int kMaxSourceLine = 120;

// A character written as itself.
bool isPlain(char16_t unit)
{
    return unit >= 0x20 && unit < 0x7F && unit != u'\\' && unit != u'{' && unit != u'}';
}

// How a code of the code page is written when it does not stand for
// itself; a line break is not among them (it ends the source line too).
struct Escape
{
    char bytes[5];
    std::uint8_t length;
};

constexpr std::array<Escape, 256> kEscapes = [] {
    std::array<Escape, 256> table{};
    for (int code = 0; code < 256; ++code) {
        Escape &e = table[std::size_t(code)];
        if (code == '\\' || code == '{' || code == '}') {
            e.bytes[0] = '\\';
            e.bytes[1] = char(code);
            e.length = 2;
        } else if (code == '\t') {
            const char tab[] = "\\tab ";
            for (int i = 0; i < 5; ++i)
                e.bytes[i] = tab[i];
            e.length = 5;
        } else if (code >= 0x20 && code < 0x7F) {
            e.bytes[0] = char(code);
            e.length = 1;
        } else {
            // Control codes, DEL and the upper half travel as hex escapes,
            // which keep them out of the reach of any line-ending or
            // charset conversion.
            e.bytes[0] = '\\';
            e.bytes[1] = '\'';
            e.bytes[2] = hex::kLower[code >> 4];
            e.bytes[3] = hex::kLower[code & 0xF];
            e.length = 4;
        }
    }
    return table;
}();

// The length of "\\uN?" for a UTF-16 unit.
int unicodeTokenLength(char16_t unit)
{
    int value = unit > 0x7FFF ? 0x10000 - int(unit) : int(unit);
    int length = unit > 0x7FFF ? 5 : 4; // with the first digit
    while (value >= 10) {
        value /= 10;
        ++length;
    }
    return length;
}

#if defined(__SSE2__)
// A mask with two bits set for each of the eight units at `p` that stand
// for themselves.
inline unsigned plainMask(const char16_t *p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Signed compares: a unit from 0x8000 up is below 0x20 here.
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(0x1F)), _mm_cmplt_epi16(v, _mm_set1_epi16(0x7F)));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\\')), _mm_cmpeq_epi16(v, _mm_set1_epi16('{'))),
        _mm_cmpeq_epi16(v, _mm_set1_epi16('}')));
    return unsigned(_mm_movemask_epi8(_mm_andnot_si128(special, printable)));
}
#endif

// How many units from `p` on stand for themselves.
const char16_t *plainRunEnd(const char16_t *p, const char16_t *end)
{
#if defined(__SSE2__)
    // Long runs (a hex text is one) are taken 32 units at a time.
    while (end - p >= 32 && (plainMask(p) & plainMask(p + 8) & plainMask(p + 16) & plainMask(p + 24)) == 0xFFFF)
        p += 32;
    while (end - p >= 8) {
        const unsigned plain = plainMask(p);
        if (plain != 0xFFFF)
            return p + __builtin_ctz(~plain) / 2;
        p += 8;
    }
#endif
    while (p < end && isPlain(*p))
        ++p;
    return p;
}

} // namespace

RtfWriter::RtfWriter()
{
    raw("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier New;}}");
    endSourceLine();
    raw("\\viewkind4\\uc1\\pard\\f0\\fs20 ");
    endSourceLine();
}

RtfWriter::RtfWriter(Continuation, int lineLength) : m_lineLength(lineLength) {}

void RtfWriter::resume(int lineLength)
{
    m_size = 0;
    m_lineLength = lineLength;
}

namespace {

// What a unit below 0x100 becomes, plain or escaped, padded so that it is
// always copied as eight bytes; `breakAt` is the length the source line
// must have room for (a line break's \par, without the source line break
// that follows it).
struct Token
{
    char bytes[8];
    std::uint8_t length;
    std::uint8_t breakAt;
    bool endsLine;
};

// The \uN token of a unit outside the code page, '?' being the one-byte
// fallback that \uc1 tells readers to skip; \uN takes a signed 16-bit value.
// Writes unicodeTokenLength(unit) bytes at `out`.
void unicodeToken(char16_t unit, char *out)
{
    const int length = unicodeTokenLength(unit);
    char *p = out;
    *p++ = '\\';
    *p++ = 'u';
    int value = int(unit);
    if (unit > 0x7FFF) {
        *p++ = '-';
        value = 0x10000 - value;
    }
    char *const digitsEnd = out + length - 1;
    for (char *d = digitsEnd; d > p;) {
        *--d = char('0' + value % 10);
        value /= 10;
    }
    *digitsEnd = '?';
}

const std::array<Token, 256> &unitTokens()
{
    static const std::array<Token, 256> tokens = [] {
        std::array<Token, 256> table{};
        for (int unit = 0; unit < 256; ++unit) {
            Token &t = table[std::size_t(unit)];
            if (unit == '\n') {
                // Every line, the last one included, ends with \par; the
                // reader drops the document's final paragraph mark, so
                // "a\nb" and "a\nb\n" stay apart.
                std::memcpy(t.bytes, "\\par\r\n", 6);
                t.length = 6;
                t.breakAt = 4;
                t.endsLine = true;
                continue;
            }
            if (isPlain(char16_t(unit))) {
                t.bytes[0] = char(unit);
                t.length = t.breakAt = 1;
                continue;
            }
            const int code = cp1252::fromUnicode(char32_t(unit));
            if (code > 0) {
                const Escape &e = kEscapes[std::size_t(code)];
                std::memcpy(t.bytes, e.bytes, sizeof e.bytes);
                t.length = t.breakAt = e.length;
            } else {
                unicodeToken(char16_t(unit), t.bytes);
                t.length = t.breakAt = std::uint8_t(unicodeTokenLength(char16_t(unit)));
            }
        }
        return table;
    }();
    return tokens;
}

} // namespace

void RtfWriter::feed(QStringView text)
{
    // The text goes in blocks, each with room made first for the most its
    // units can take (a source line break and a nine-byte \uN, or \par and
    // its line break), so that the loop writes through a local pointer with
    // no check of the room.
    constexpr std::ptrdiff_t kBlock = 1 << 16;
    constexpr std::size_t kMostPerUnit = 11;
    // Tokens are stored as eight bytes and the plain characters eight at a
    // time, whatever of them is kept.
    constexpr std::size_t kSlack = 16;
    const std::array<Token, 256> &tokens = unitTokens();
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        const char16_t *const blockEnd = p + std::min(end - p, kBlock);
        ensure(std::size_t(blockEnd - p) * kMostPerUnit + kSlack);
        char *out = m_data.get() + m_size;
        int line = m_lineLength;
        const auto breakLineFor = [&](int length) {
            if (line + length > kMaxSourceLine) {
                *out++ = '\r';
                *out++ = '\n';
                line = 0;
            }
        };
        while (p < blockEnd) {
#if defined(__SSE2__)
            // Eight units at a time: all eight stored, and as many kept as
            // are plain from the first on, up to the end of the source line,
            // where token() would have broken it.
            if (blockEnd - p >= 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const unsigned plain = plainMask(p);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
                const int kept = plain == 0xFFFF ? 8 : __builtin_ctz(~plain) / 2;
                const int room = kMaxSourceLine - line;
                if (kept > room) {
                    out += room;
                    p += room;
                    *out++ = '\r';
                    *out++ = '\n';
                    line = 0;
                    continue;
                }
                if (kept == 8) {
                    out += 8;
                    p += 8;
                    line += 8;
                    continue;
                }
                // A mix below 0x100 (escapes among plain characters) goes
                // token by token through the table, all eight, with no
                // dependence of one on where the one before ended.
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi16(v, 8), _mm_setzero_si128())) == 0xFFFF) {
                    for (int k = 0; k < 8; ++k) {
                        const Token &t = tokens[p[k]];
                        breakLineFor(t.breakAt);
                        std::memcpy(out, t.bytes, sizeof t.bytes);
                        out += t.length;
                        line = t.endsLine ? 0 : line + t.length;
                    }
                    p += 8;
                    continue;
                }
                out += kept;
                p += kept;
                line += kept;
            }
#endif
            const char16_t unit = *p++;
            if (unit < 0x100) {
                const Token &t = tokens[unit];
                breakLineFor(t.breakAt);
                std::memcpy(out, t.bytes, sizeof t.bytes);
                out += t.length;
                line = t.endsLine ? 0 : line + t.length;
                continue;
            }
            const int code = cp1252::fromUnicode(unit);
            if (code > 0) {
                const Escape &e = kEscapes[std::size_t(code)];
                breakLineFor(e.length);
                std::memcpy(out, e.bytes, sizeof e.bytes);
                out += e.length;
                line += e.length;
                continue;
            }
            const int length = unicodeTokenLength(unit);
            breakLineFor(length);
            unicodeToken(unit, out);
            out += length;
            line += length;
        }
        m_size = std::size_t(out - m_data.get());
        m_lineLength = line;
    }
}

int RtfWriter::lineLengthAfter(QStringView text, int lineLength)
{
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    // A line break ends the source line: only what follows the last one
    // counts. It is looked for near the end only, as scanning a long line
    // twice would cost more than it saves.
    constexpr std::ptrdiff_t kLookBack = 4096;
    const char16_t *p = end;
    const char16_t *const lookFrom = end - std::min(end - begin, kLookBack);
    const char16_t *after = nullptr;
#if defined(__SSE2__)
    while (!after && p - lookFrom >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 8));
        const unsigned breaks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16('\n'))));
        if (breaks != 0)
            after = p - 8 + (31 - __builtin_clz(breaks)) / 2 + 1;
        else
            p -= 8;
    }
#endif
    while (!after && p > lookFrom) {
        if (*--p == u'\n')
            after = p + 1;
    }
    if (after) {
        lineLength = 0;
        p = after;
    } else {
        p = begin;
    }
    // From here on as feed() places the tokens, without writing them.
    while (p < end) {
        if (isPlain(*p)) {
            const char16_t *const q = plainRunEnd(p, end);
            lineLength = int((qint64(lineLength) + (q - p) - 1) % kMaxSourceLine) + 1;
            p = q;
            continue;
        }
        const char16_t unit = *p++;
        if (unit == u'\n') {
            lineLength = 0;
            continue;
        }
        const int code = unit >= 0xA0 && unit <= 0xFF ? int(unit) : cp1252::fromUnicode(unit);
        const int length = code > 0 ? kEscapes[std::size_t(code)].length : unicodeTokenLength(unit);
        lineLength = lineLength + length > kMaxSourceLine ? length : lineLength + length;
    }
    return lineLength;
}

void RtfWriter::finish()
{
    token("\\par", 4);
    endSourceLine();
    raw("}");
    endSourceLine();
}

void RtfWriter::token(const char *s, int length)
{
    if (m_lineLength + length > kMaxSourceLine)
        endSourceLine();
    ensure(std::size_t(length));
    std::memcpy(m_data.get() + m_size, s, std::size_t(length));
    m_size += std::size_t(length);
    m_lineLength += length;
}

void RtfWriter::endSourceLine()
{
    ensure(2);
    m_data[m_size++] = '\r';
    m_data[m_size++] = '\n';
    m_lineLength = 0;
}

void RtfWriter::raw(const char *s)
{
    const std::size_t length = std::strlen(s);
    ensure(length);
    std::memcpy(m_data.get() + m_size, s, length);
    m_size += length;
}

void RtfWriter::grow(std::size_t extra)
{
    const std::size_t capacity = std::max({m_capacity * 2, m_size + extra, std::size_t(4096)});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (m_size > 0)
        std::memcpy(data.get(), m_data.get(), m_size);
    m_data = std::move(data);
    m_capacity = capacity;
}

QByteArray write(QStringView text)
{
    RtfWriter w;
    // Most texts fit; feed() asks for room a block ahead.
    w.reserve(std::size_t(3 * text.size()) + (1 << 20));
    w.feed(text);
    w.finish();
    return QByteArray(w.bytes().data(), qsizetype(w.bytes().size()));
}

namespace {

// What a piece of the text does to the source line, found without the line
// it starts on: a line break of its own sets the length (`length` after it),
// a piece of plain characters only adds `length` of them, anything else has
// to be followed from the length it starts on.
struct PieceEffect
{
    enum Kind { Sets, Adds, Depends } kind = Depends;
    qint64 length = 0;
};

PieceEffect effectOf(QStringView piece)
{
    const char16_t *const begin = piece.utf16();
    const char16_t *p = begin + piece.size();
#if defined(__SSE2__)
    while (p - begin >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16('\n'))) != 0)
            break;
        p -= 8;
    }
#endif
    while (p > begin && p[-1] != u'\n')
        --p;
    if (p > begin && p[-1] == u'\n')
        return {PieceEffect::Sets, RtfWriter::lineLengthAfter(piece.mid(p - begin), 0)};
    if (plainRunEnd(begin, begin + piece.size()) == begin + piece.size())
        return {PieceEffect::Adds, piece.size()};
    return {};
}

} // namespace

bool writeInPieces(QStringView text, const std::function<bool(std::string_view)> &sink, int threads,
                   qsizetype piece, qsizetype parallelFrom)
{
    if (threads <= 0)
        threads = std::min(machineThreads(), 4);
    // Small pieces keep every thread busy on a small text; large ones cost
    // less handing over.
    if (piece <= 0)
        piece = std::clamp<qsizetype>(text.size() / (qsizetype(threads) * 4), 16 * 1024, 256 * 1024);
    const qsizetype count = (text.size() + piece - 1) / piece;
    const auto pieceOf = [&](qsizetype i) { return text.mid(i * piece, std::min(piece, text.size() - i * piece)); };

    RtfWriter head;
    // Below a few megabytes starting the threads and filling their buffers
    // for the first time costs more than they save: the pieces are built
    // here, one after another, through one buffer.
    if (count <= 1 || text.size() < parallelFrom) {
        for (qsizetype i = 0; i < count; ++i) {
            head.feed(pieceOf(i));
            if (!sink(head.bytes()))
                return false;
            head.clear();
        }
        head.finish();
        return sink(head.bytes());
    }
    if (!sink(head.bytes()))
        return false;

    // Each piece is built where the one before it leaves the source line.
    // What each piece does to the line is found first, on all threads; the
    // chain of lengths from it is then cheap, unless long lines mix plain
    // characters and escapes, which are followed one piece after another.
    std::vector<PieceEffect> effects(static_cast<std::size_t>(count));
    {
        std::atomic<qsizetype> nextEffect{0};
        const auto findEffects = [&] {
            for (qsizetype i; (i = nextEffect.fetch_add(1)) < count;)
                effects[std::size_t(i)] = effectOf(pieceOf(i));
        };
        std::vector<std::thread> finders;
        try {
            for (int t = 1; t < threads; ++t)
                finders.emplace_back(findEffects);
        } catch (...) {
            // Fewer threads then; this one finds the rest.
        }
        findEffects();
        for (std::thread &t : finders)
            t.join();
    }
    std::vector<int> starts(static_cast<std::size_t>(count) + 1);
    for (qsizetype i = 0; i < count; ++i) {
        const PieceEffect &e = effects[std::size_t(i)];
        const int line = starts[std::size_t(i)];
        starts[std::size_t(i) + 1] = e.kind == PieceEffect::Sets ? int(e.length)
                                   : e.kind == PieceEffect::Adds && e.length > 0
                                       ? int((line + e.length - 1) % kMaxSourceLine) + 1
                                       : RtfWriter::lineLengthAfter(pieceOf(i), line);
    }

    // The pieces in flight are bounded, so memory stays a few pieces
    // whatever the size.
    struct Slot
    {
        RtfWriter writer{RtfWriter::Continue, 0};
        bool ready = false;
    };
    const qsizetype slotCount = qsizetype(threads) + 2;
    std::vector<Slot> ring(static_cast<std::size_t>(slotCount));
    std::mutex mutex;
    std::condition_variable built;
    std::condition_variable taken;
    qsizetype next = 0;
    qsizetype written = 0;
    bool stop = false;
    std::exception_ptr failure;

    const auto build = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            taken.wait(lock, [&] { return stop || next >= count || next < written + slotCount; });
            if (stop || next >= count)
                return;
            const qsizetype i = next++;
            Slot &slot = ring[std::size_t(i % slotCount)];
            lock.unlock();
            try {
                slot.writer.resume(starts[std::size_t(i)]);
                slot.writer.feed(pieceOf(i));
            } catch (...) {
                lock.lock();
                if (!failure)
                    failure = std::current_exception();
                stop = true;
                built.notify_all();
                taken.notify_all();
                return;
            }
            lock.lock();
            slot.ready = true;
            built.notify_all();
        }
    };

    std::vector<std::thread> pool;
    const auto finishPool = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        taken.notify_all();
        for (std::thread &t : pool)
            t.join();
    };
    bool ok = true;
    try {
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(build);
        for (qsizetype i = 0; i < count && ok; ++i) {
            Slot &slot = ring[std::size_t(i % slotCount)];
            {
                std::unique_lock<std::mutex> lock(mutex);
                built.wait(lock, [&] { return slot.ready || stop; });
                if (!slot.ready) {
                    ok = false;
                    break;
                }
            }
            ok = sink(slot.writer.bytes());
            {
                std::lock_guard<std::mutex> lock(mutex);
                slot.ready = false;
                written = i + 1;
            }
            taken.notify_all();
        }
    } catch (...) {
        finishPool();
        throw;
    }
    finishPool();
    if (failure)
        std::rethrow_exception(failure);
    if (!ok)
        return false;
    RtfWriter tail(RtfWriter::Continue, starts.back());
    tail.finish();
    return sink(tail.bytes());
}

} // namespace halvex::rtf
