// Loading a document from arbitrary bytes: RTF when it reads as RTF, plain
// text otherwise (UTF-16 after its byte-order mark). Plain text must re-encode (as UTF-8 or Windows-1252,
// whichever it was read as) to the input with its line breaks made LF and
// its NULs removed.
#include "core/codepage.h"
#include "core/qt/text.h"
#include "core/rtf/document.h"
#include "core/rtf/plaintext.h"
#include "core/utf8.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>

namespace {

QByteArray normalized(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    bool afterCr = false;
    for (const char c : bytes) {
        if (c == '\0')
            continue;
        if (c == '\n' && afterCr) {
            afterCr = false;
            continue;
        }
        afterCr = c == '\r';
        out += afterCr ? '\n' : c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto decoded = halvex::rtf::decodeDocument(input);
    if (decoded.text.size() > input.size() || decoded.text.contains(QChar(0)))
        std::abort();
    if (decoded.format == halvex::rtf::DocumentFormat::Rtf) {
        if (!halvex::rtf::startsAsRtf(input) || decoded.rtfError)
            std::abort();
        return 0;
    }
    if (decoded.text.contains(QLatin1Char('\r')))
        std::abort();
    if (input.startsWith(QByteArrayView("\xFF\xFE", 2)) || input.startsWith(QByteArrayView("\xFE\xFF", 2))) {
        // UTF-16: every unit is the file's, or U+FFFD for an unpaired
        // surrogate or a last odd byte; no surrogate is left unpaired.
        if (decoded.text.size() > (input.size() - 2) / 2 + 1)
            std::abort();
        for (qsizetype i = 0; i < decoded.text.size(); ++i) {
            const QChar c = decoded.text[i];
            if (c.isHighSurrogate() && !(i + 1 < decoded.text.size() && decoded.text[i + 1].isLowSurrogate()))
                std::abort();
            if (c.isLowSurrogate() && !(i > 0 && decoded.text[i - 1].isHighSurrogate()))
                std::abort();
        }
        return 0;
    }
    QByteArrayView body = input;
    body = body.sliced(qsizetype(halvex::utf8::bomLength(halvex::qt::view(body))));
    QByteArray reencoded;
    if (halvex::rtf::isValidUtf8(body)) {
        reencoded = decoded.text.toUtf8();
    } else {
        body = input;
        const auto encoded = halvex::cp1252::encode(halvex::qt::view(decoded.text));
        if (!encoded.ok())
            std::abort();
        reencoded = QByteArray::fromStdString(encoded.bytes);
    }
    if (reencoded != normalized(body))
        std::abort();
    return 0;
}
