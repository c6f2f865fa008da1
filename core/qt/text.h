#pragma once

#include "core/codepage.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

// The one bridge between Qt's strings and the core, which holds no Qt: a
// QString or QStringView is seen by the core as the std::u16string_view of
// its own units, never copied on the way; the core's UTF-8 strings come back
// as QStrings.
namespace halvex::qt {

inline std::u16string_view view(QStringView text)
{
    return {text.utf16(), static_cast<std::size_t>(text.size())};
}

inline QStringView view(std::u16string_view text)
{
    return {text.data(), static_cast<qsizetype>(text.size())};
}

inline std::string_view view(QByteArrayView bytes)
{
    return {bytes.data(), static_cast<std::size_t>(bytes.size())};
}

inline QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList fromUtf8(const std::vector<std::string> &texts);

// The characters of a string of Windows-1252 codes.
QString fromCodes(std::string_view codes);

// The line-break rule on a whole text, in place where the text is not
// shared.
QString normalised(QStringView text);
void normalise(QString &text);

// A normal text with each break as CR LF; a text without breaks comes back
// as it is, not copied.
QString withCrLf(QString text);

// Gives back what a text decoded into a reserve left unwritten, all but an
// eighth of the text: the block shrinks where it lies (nothing is copied),
// and an editor taking the text over has room to edit it without growing
// the block, which for a block of huge pages means a copy.
void squeezeKeepingRoom(QString &text);

} // namespace halvex::qt
