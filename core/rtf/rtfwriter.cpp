#include "core/rtf/rtfwriter.h"

#include "core/codepage.h"
#include "core/hex.h"

#include <cstdio>
#include <string>

namespace halvex::rtf {
namespace {

// RTF readers ignore CR and LF in the source, so the source is broken into
// lines of at most this many bytes at token boundaries; the text is not.
constexpr int kMaxSourceLine = 120;

class Writer
{
public:
    explicit Writer(qsizetype textSize) { m_out.reserve(std::size_t(3 * textSize + 256)); }

    void raw(const char *s) { m_out.append(s); }

    // One token that must not be split by a source line break.
    void token(const char *s, int length)
    {
        if (m_lineLength + length > kMaxSourceLine)
            endSourceLine();
        m_out.append(s, std::size_t(length));
        m_lineLength += length;
    }

    void endSourceLine()
    {
        m_out.append("\r\n");
        m_lineLength = 0;
    }

    QByteArray take() const { return QByteArray(m_out.data(), qsizetype(m_out.size())); }

private:
    // std::string appends inline; QByteArray's append goes through insert().
    std::string m_out;
    int m_lineLength = 0;
};

void writeCode(Writer &w, int code)
{
    char buf[4];
    switch (code) {
    case '\\':
    case '{':
    case '}':
        buf[0] = '\\';
        buf[1] = static_cast<char>(code);
        w.token(buf, 2);
        return;
    case '\t':
        w.token("\\tab ", 5);
        return;
    default:
        break;
    }
    if (code >= 0x20 && code < 0x7F) {
        buf[0] = static_cast<char>(code);
        w.token(buf, 1);
        return;
    }
    // Control codes, DEL and the upper half travel as hex escapes, which keep
    // them out of the reach of any line-ending or charset conversion.
    buf[0] = '\\';
    buf[1] = '\'';
    buf[2] = hex::kLower[code >> 4];
    buf[3] = hex::kLower[code & 0xF];
    w.token(buf, 4);
}

void writeUnicodeUnit(Writer &w, char16_t unit)
{
    // \uN takes a signed 16-bit value; '?' is the one-byte fallback that
    // \uc1 tells readers to skip.
    const int value = unit > 0x7FFF ? int(unit) - 0x10000 : int(unit);
    char buf[16];
    const int length = std::snprintf(buf, sizeof buf, "\\u%d?", value);
    w.token(buf, length);
}

} // namespace

QByteArray write(QStringView text)
{
    Writer w(text.size());
    w.raw("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier New;}}");
    w.endSourceLine();
    w.raw("\\viewkind4\\uc1\\pard\\f0\\fs20 ");
    w.endSourceLine();
    // Every line, the last one included, ends with \par; the reader drops the
    // document's final paragraph mark, so "a\nb" and "a\nb\n" stay apart.
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit == u'\n') {
            w.token("\\par", 4);
            w.endSourceLine();
            continue;
        }
        const int code = cp1252::fromUnicode(unit);
        if (code > 0)
            writeCode(w, code);
        else
            writeUnicodeUnit(w, unit);
    }
    w.token("\\par", 4);
    w.endSourceLine();
    w.raw("}");
    w.endSourceLine();
    return w.take();
}

} // namespace halvex::rtf
