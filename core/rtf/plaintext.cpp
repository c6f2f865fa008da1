/*
 * Decodes plain-text bytes into a QString. announcedEncoding picks the encoding from a byte-order
 * mark. PlainTextReader then decodes the pieces fed to it in order, carrying a cut UTF-8 sequence,
 * an odd UTF-16 byte or a pending high surrogate from one piece to the next. Each feed makes room,
 * decodes into the text buffer, and commit() runs the line-break normaliser over the new units.
 * finish() must follow the last feed and come before take().
 */
#include "core/rtf/plaintext.h"

#include "core/codepage.h"
#include "core/qt/text.h"
#include "core/utf16.h"
#include "core/utf8.h"

#include <algorithm>
#include <cstdint>

namespace halvex::rtf {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Checks and decodes one complete sequence of `length` bytes at `p`;
// returns the units written, or -1 when it is ill-formed.
int decodeSequence(const std::uint8_t *p, int length, char16_t *out)
{
    const long decoded = utf8::decode(p, length);
    if (decoded < 0)
        return -1;
    // Gives one unit, or two for a character above U+FFFF written as a surrogate pair.
    return int(utf16::encode(static_cast<char32_t>(decoded), out));
}

} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    return utf8::isValid(std::string_view(bytes.data(), std::size_t(bytes.size())));
}

TextEncoding announcedEncoding(QByteArrayView head, qsizetype *markLength)
{
    // Without any mark the result is UTF-8 with a mark length of 0, so the first bytes are decoded
    // as text.
    if (const std::size_t bom = utf8::bomLength(qt::view(head))) {
        *markLength = qsizetype(bom);
        return TextEncoding::Utf8;
    }
    if (head.startsWith(QByteArrayView(utf16::kBomLittleEndian.data(), 2))) {
        *markLength = 2;
        return TextEncoding::Utf16LE;
    }
    if (head.startsWith(QByteArrayView(utf16::kBomBigEndian.data(), 2))) {
        *markLength = 2;
        return TextEncoding::Utf16BE;
    }
    *markLength = 0;
    return TextEncoding::Utf8;
}

PlainTextReader::PlainTextReader(TextEncoding encoding, qsizetype sizeHint)
    : m_encoding(encoding)
    // No file decodes to more units than it has bytes. Memory this large
    // comes straight from the system, untouched until written.
    , m_text(std::max<qsizetype>(sizeHint, 0) + 2, Qt::Uninitialized)
{
}

char16_t *PlainTextReader::room(qsizetype units)
{
    // Grows to what is needed or by half again, whichever is more: size 100, used 90, 20 needed
    // gives max(110, 150) = 150.
    if (m_text.size() - m_used < units)
        m_text.resize(std::max(m_used + units, m_text.size() + m_text.size() / 2));
    // The pointer lies just past the committed text and is only good until the next resize.
    return reinterpret_cast<char16_t *>(m_text.data()) + m_used;
}

void PlainTextReader::commit(qsizetype units)
{
    // The line-break rule in place over what was just decoded; the carried
    // state joins a CR at the end of one piece to a LF at the start of the
    // next.
    char16_t *p = reinterpret_cast<char16_t *>(m_text.data()) + m_used;
    // m_used advances by what the normaliser kept, which can be fewer units than were decoded,
    // since a CR LF becomes one '\n'.
    m_used += qsizetype(m_breaks.feed(p, std::size_t(units), p));
}

bool PlainTextReader::feed(QByteArrayView bytes)
{
    // After a UTF-8 failure every later piece is refused, since the caller starts over.
    if (m_failed)
        return false;
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    switch (m_encoding) {
    case TextEncoding::Windows1252: {
        char16_t *out = room(n);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = cp1252::toUnicode(in[i]);
        commit(n);
        return true;
    }
    case TextEncoding::Utf8: {
        bool ok = true;
        // Each byte of this piece gives at most one unit, but a carried sequence finished here can
        // give two units from one byte; the margin of four covers that.
        char16_t *out = room(n + 4);
        commit(decodeUtf8(in, n, out, &ok));
        m_failed = !ok;
        return ok;
    }
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        // Two bytes a unit, plus the unit completed from a carried byte and a replacement for a
        // pending high surrogate.
        char16_t *out = room(n / 2 + 4);
        commit(decodeUtf16(in, n, out));
        return true;
    }
    }
    return true;
}

qsizetype PlainTextReader::decodeUtf8(const unsigned char *in, qsizetype n, char16_t *out, bool *ok)
{
    qsizetype i = 0;
    qsizetype o = 0;
    // A sequence cut by the end of the last piece is completed first.
    if (m_carryLength > 0) {
        const int length = utf8::sequenceLength(m_carry[0]);
        while (m_carryLength < length && i < n) {
            const std::uint8_t b = in[i++];
            // A byte that cannot continue the sequence ends it at once.
            if (m_carryLength == 1 ? !utf8::secondByteFits(m_carry[0], b) : (b & 0xC0) != 0x80) {
                *ok = false;
                return 0;
            }
            m_carry[m_carryLength++] = b;
        }
        // The piece ended before the sequence did: nothing is written and the carry waits for the
        // next piece.
        if (m_carryLength < length)
            return 0;
        const int units = decodeSequence(m_carry, length, out);
        m_carryLength = 0;
        if (units < 0) {
            *ok = false;
            return 0;
        }
        o += units;
    }
    while (i < n) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            out[o++] = b;
            ++i;
            continue;
        }
        const int length = utf8::sequenceLength(b);
        if (length == 0) {
            *ok = false;
            return o;
        }
        // For example, a three-byte sequence with two bytes left in the piece: both go into
        // m_carry and decoding stops.
        if (n - i < length) {
            while (i < n)
                m_carry[m_carryLength++] = in[i++];
            break;
        }
        const int units = decodeSequence(in + i, length, out + o);
        if (units < 0) {
            *ok = false;
            return o;
        }
        o += units;
        i += length;
    }
    return o;
}

void PlainTextReader::putUtf16Unit(char16_t unit, char16_t *out, qsizetype &o)
{
    // A held high surrogate is written with a following low one; otherwise it becomes U+FFFD and
    // the current unit is then handled on its own.
    if (m_highSurrogate != 0) {
        if (QChar::isLowSurrogate(unit)) {
            out[o++] = m_highSurrogate;
            out[o++] = unit;
            m_highSurrogate = 0;
            return;
        }
        out[o++] = kReplacement;
        m_highSurrogate = 0;
    }
    if (QChar::isHighSurrogate(unit))
        m_highSurrogate = unit;
    else if (QChar::isLowSurrogate(unit))
        out[o++] = kReplacement;
    else
        out[o++] = unit;
}

qsizetype PlainTextReader::decodeUtf16(const unsigned char *in, qsizetype n, char16_t *out)
{
    const bool little = m_encoding == TextEncoding::Utf16LE;
    qsizetype i = 0;
    qsizetype o = 0;
    auto unitOf = [little](unsigned char a, unsigned char b) {
        // Little-endian takes the first byte as the low half: bytes 41 00 give U+0041 there and
        // U+4100 in big-endian.
        return little ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
    };
    // An odd byte left by the last piece pairs with this piece's first byte.
    if (m_carryLength == 1 && n > 0) {
        putUtf16Unit(unitOf(m_carry[0], in[0]), out, o);
        m_carryLength = 0;
        i = 1;
    }
    for (; i + 1 < n; i += 2)
        putUtf16Unit(unitOf(in[i], in[i + 1]), out, o);
    if (i < n) {
        m_carry[0] = in[i];
        m_carryLength = 1;
    }
    return o;
}

bool PlainTextReader::finish()
{
    if (m_failed)
        return false;
    // UTF-8 fails only when the bytes end inside a sequence.
    if (m_encoding == TextEncoding::Utf8)
        return m_carryLength == 0;
    if (m_encoding == TextEncoding::Utf16LE || m_encoding == TextEncoding::Utf16BE) {
        // At most two units: one for a pending high surrogate and one for a lone last byte.
        char16_t *out = room(2);
        qsizetype o = 0;
        if (m_highSurrogate != 0)
            out[o++] = kReplacement;
        if (m_carryLength == 1)
            out[o++] = kReplacement; // half a code unit
        m_highSurrogate = 0;
        m_carryLength = 0;
        commit(o);
    }
    return true;
}

QString PlainTextReader::take()
{
    // Only the first m_used units hold text; the rest is reserve.
    m_text.truncate(m_used);
    // Gives back the reserve never written (keeping room for the editor).
    qt::squeezeKeepingRoom(m_text);
    m_used = 0;
    return std::move(m_text);
}

QString readPlainText(QByteArrayView bytes)
{
    qsizetype mark = 0;
    const TextEncoding encoding = announcedEncoding(bytes, &mark);
    {
        PlainTextReader reader(encoding, bytes.size() - mark);
        if (reader.feed(bytes.sliced(mark)) && reader.finish())
            return reader.take();
    }
    // The Windows-1252 pass reads every byte from the first, mark included; its feed and finish
    // always return true, so they are not checked.
    PlainTextReader reader(TextEncoding::Windows1252, bytes.size());
    reader.feed(bytes);
    reader.finish();
    return reader.take();
}

} // namespace halvex::rtf
