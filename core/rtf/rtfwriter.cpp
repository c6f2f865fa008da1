#include "core/rtf/rtfwriter.h"

#include "core/codepage.h"
#include "core/hex.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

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

} // namespace

void RtfWriter::writeCode(int code)
{
    char buf[4];
    switch (code) {
    case '\\':
    case '{':
    case '}':
        buf[0] = '\\';
        buf[1] = static_cast<char>(code);
        token(buf, 2);
        return;
    case '\t':
        token("\\tab ", 5);
        return;
    default:
        break;
    }
    if (code >= 0x20 && code < 0x7F) {
        buf[0] = static_cast<char>(code);
        token(buf, 1);
        return;
    }
    // Control codes, DEL and the upper half travel as hex escapes, which keep
    // them out of the reach of any line-ending or charset conversion.
    buf[0] = '\\';
    buf[1] = '\'';
    buf[2] = hex::kLower[code >> 4];
    buf[3] = hex::kLower[code & 0xF];
    token(buf, 4);
}

void RtfWriter::writeUnicodeUnit(char16_t unit)
{
    // \uN takes a signed 16-bit value; '?' is the one-byte fallback that
    // \uc1 tells readers to skip.
    const int value = unit > 0x7FFF ? int(unit) - 0x10000 : int(unit);
    char buf[16];
    const int length = std::snprintf(buf, sizeof buf, "\\u%d?", value);
    token(buf, length);
}


RtfWriter::RtfWriter()
{
    raw("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier New;}}");
    endSourceLine();
    raw("\\viewkind4\\uc1\\pard\\f0\\fs20 ");
    endSourceLine();
}

void RtfWriter::feed(QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        const char16_t unit = *p;
        if (isPlain(unit)) {
            // A stretch of characters that stand for themselves goes in one
            // append, up to the end of the source line, as token() would
            // place them one by one.
            if (m_lineLength + 1 > kMaxSourceLine)
                endSourceLine();
            const char16_t *const stop = p + std::min<std::ptrdiff_t>(end - p, kMaxSourceLine - m_lineLength);
            ensure(std::size_t(stop - p));
            char *out = m_data.get() + m_size;
            const char16_t *q = p;
#if defined(__SSE2__)
            // Eight at a time: all eight written, and as many kept as are
            // plain from the first on.
            while (stop - q >= 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
                // Signed compares: a unit from 0x8000 up is below 0x20 here.
                const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(0x1F)),
                                                        _mm_cmplt_epi16(v, _mm_set1_epi16(0x7F)));
                const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\\')),
                                                                  _mm_cmpeq_epi16(v, _mm_set1_epi16('{'))),
                                                     _mm_cmpeq_epi16(v, _mm_set1_epi16('}')));
                const unsigned plain = unsigned(_mm_movemask_epi8(_mm_andnot_si128(special, printable)));
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
                if (plain != 0xFFFF) {
                    const int kept = __builtin_ctz(~plain) / 2;
                    out += kept;
                    q += kept;
                    break;
                }
                out += 8;
                q += 8;
            }
#endif
            while (q < stop && isPlain(*q))
                *out++ = char(*q++);
            m_size += std::size_t(q - p);
            m_lineLength += int(q - p);
            p = q;
            continue;
        }
        ++p;
        // The upper half of Latin-1 has the same codes in Windows-1252: the
        // commonest escapes, written here without a look-up.
        if (unit >= 0xA0 && unit <= 0xFF) {
            if (m_lineLength + 4 > kMaxSourceLine)
                endSourceLine();
            ensure(4);
            char *out = m_data.get() + m_size;
            out[0] = '\\';
            out[1] = '\'';
            out[2] = hex::kLower[unit >> 4];
            out[3] = hex::kLower[unit & 0xF];
            m_size += 4;
            m_lineLength += 4;
            continue;
        }
        // Every line, the last one included, ends with \par; the reader
        // drops the document's final paragraph mark, so "a\nb" and "a\nb\n"
        // stay apart.
        if (unit == u'\n') {
            token("\\par", 4);
            endSourceLine();
            continue;
        }
        const int code = cp1252::fromUnicode(unit);
        if (code > 0)
            writeCode(code);
        else
            writeUnicodeUnit(unit);
    }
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
    w.reserve(std::size_t(3 * text.size() + 256));
    w.feed(text);
    w.finish();
    return QByteArray(w.bytes().data(), qsizetype(w.bytes().size()));
}

} // namespace halvex::rtf
