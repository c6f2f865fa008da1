#include "core/mirrorlosses.h"

#include "core/codepage.h"

namespace halvex {

QStringList MirrorLosses::describe() const
{
    const auto glyph = [](std::uint8_t code) { return QString(QChar(cp1252::toUnicode(code))); };
    QStringList losses;
    if (quotes > 0)
        losses << QStringLiteral("%1 \"%2\" (right single quotation mark): each becomes a line break")
                      .arg(QString::number(quotes), glyph(kQuoteCode));
    if (bullets > 0)
        losses << QStringLiteral("%1 \"%2\" (bullet): each becomes a line break")
                      .arg(QString::number(bullets), glyph(kBulletCode));
    if (ys > 0)
        losses << QStringLiteral("%1 \"%2\" (Y with diaeresis): each is removed").arg(QString::number(ys), glyph(kYCode));
    return losses;
}

} // namespace halvex
