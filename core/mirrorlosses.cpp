/*
 * Turns the counts of the three lost codes into sentences in the window's language, one for each
 * kind the text holds. Each sentence gives the count and the character itself, decoded from its
 * Windows-1252 code.
 */
#include "core/mirrorlosses.h"

#include "core/codepage.h"

#include <QCoreApplication>

namespace halvex {

QStringList MirrorLosses::describe() const
{
    // In the window's language once it has loaded its translations.
    const auto translated = [](const char *text) { return QCoreApplication::translate("MirrorLosses", text); };
    // The character is shown as cp1252::toUnicode decodes the code, so the user sees the character
    // itself rather than a number.
    const auto glyph = [](std::uint8_t code) { return QString(QChar(cp1252::toUnicode(code))); };
    QStringList losses;
    // A count of zero adds no entry, so a text with none of the three codes gives an empty list.
    if (quotes > 0)
        losses << translated(QT_TRANSLATE_NOOP(
                      "MirrorLosses", "%1 \"%2\" (right single quotation mark): each becomes a line break"))
                      .arg(QString::number(quotes), glyph(kQuoteCode));
    if (bullets > 0)
        losses << translated(QT_TRANSLATE_NOOP("MirrorLosses", "%1 \"%2\" (bullet): each becomes a line break"))
                      .arg(QString::number(bullets), glyph(kBulletCode));
    if (ys > 0)
        losses << translated(QT_TRANSLATE_NOOP("MirrorLosses", "%1 \"%2\" (Y with diaeresis): each is removed"))
                      .arg(QString::number(ys), glyph(kYCode));
    return losses;
}

} // namespace halvex
