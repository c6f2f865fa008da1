// The RTF reader on arbitrary bytes. Besides surviving, a text it reads must
// be well-formed (no NUL, no unpaired surrogate, no longer than the input)
// and survive our own write and read unchanged.
#include "core/rtf/rtfreader.h"
#include "core/rtf/rtfwriter.h"

#include <QByteArrayView>
#include <QChar>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto result = halvex::rtf::readRtf(input);
    if (!result.ok()) {
        if (!result.text.isEmpty() || result.error->offset < 0 || result.error->offset > input.size())
            std::abort();
        return 0;
    }
    const QString &text = result.text;
    if (text.size() > input.size())
        std::abort();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == 0)
            std::abort();
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                std::abort();
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            std::abort();
        }
    }
    const auto again = halvex::rtf::readRtf(halvex::rtf::write(text));
    if (!again.ok() || again.text != text)
        std::abort();
    return 0;
}
