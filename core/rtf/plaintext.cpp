#include "core/rtf/plaintext.h"

#include "core/codepage.h"
#include "core/linebreaks.h"

#include <QStringDecoder>

#include <cstdint>
#include <string_view>

namespace halvex::rtf {

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int length;
        std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0; // overlong
            else if (b == 0xED)
                high = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90; // overlong
            else if (b == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else {
            return false;
        }
        if (n - i < length || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

QString readPlainText(QByteArrayView bytes)
{
    QString text;
    QByteArrayView body = bytes;
    if (body.startsWith(QByteArrayView("\xEF\xBB\xBF", 3)))
        body = body.sliced(3);
    if (isValidUtf8(body)) {
        // QString::fromUtf8() would drop a second byte-order mark too; it is
        // a character of the file (a ZERO WIDTH NO-BREAK SPACE) and stays.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        text = utf8.decode(body);
    } else
        text = cp1252::decode(std::string_view(bytes.data(), std::size_t(bytes.size())));
    linebreaks::normalise(text);
    return text;
}

} // namespace halvex::rtf
