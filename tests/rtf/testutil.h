#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <ostream>
#include <string>

// Readable failure output for Qt strings in GoogleTest.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"';
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\')
            *os << char(u);
        else {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(u));
            *os << buf;
        }
    }
    *os << '"';
}
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << '"' << std::string(b.constData(), std::size_t(std::min<qsizetype>(b.size(), 400)))
        << (b.size() > 400 ? "..." : "") << '"';
}
QT_END_NAMESPACE

// The bytes of a string literal, NULs inside it included, as many as the
// literal holds: a count written by hand can run past its end.
template <std::size_t N>
QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, qsizetype(N - 1));
}

inline std::string testName(const char *name)
{
    std::string s = name;
    for (char &c : s)
        if (c == '-')
            c = '_';
    return s;
}
