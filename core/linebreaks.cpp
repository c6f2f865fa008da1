#include "core/linebreaks.h"

#include <algorithm>

namespace halvex::linebreaks {

bool isNormal(QStringView text)
{
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.unicode() == u'\r' || c.unicode() == 0; });
}

QString normalised(QStringView text)
{
    if (isNormal(text))
        return text.toString();
    QString result(text.size(), Qt::Uninitialized);
    Normaliser normaliser;
    const std::size_t n = normaliser.feed(text.utf16(), std::size_t(text.size()),
                                          reinterpret_cast<char16_t *>(result.data()));
    result.truncate(qsizetype(n));
    return result;
}

void normalise(QString &text)
{
    if (isNormal(text))
        return;
    Normaliser normaliser;
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    text.truncate(qsizetype(normaliser.feed(data, std::size_t(text.size()), data)));
}

} // namespace halvex::linebreaks
