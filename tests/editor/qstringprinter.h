/*
 * Teaches GoogleTest to print QString values in failures as quoted text, writing newline and tab
 * as \n and \t and other control characters (C0, DEL and C1) as hex escapes.
 */
#pragma once

#include <QString>

#include <ostream>

// Lets GoogleTest show QStrings as text (control characters escaped).
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"';
    for (QChar c : s) {
        if (c == u'\n')
            *os << "\\n";
        else if (c == u'\t')
            *os << "\\t";
        else if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0))
            *os << "\\x" << std::hex << int(c.unicode()) << std::dec;
        else
            *os << QString(c).toStdString();
    }
    *os << '"';
}
