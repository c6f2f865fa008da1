#include "core/version/stringtable.h"

#include "core/version/winver.h"

#include <QString>

#include <cstdint>

namespace halvex::version {

using namespace halvex::winver;

std::optional<StringTable> chooseStringTable(const void *block)
{
    StringTable table;
    void *value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const auto *pair = static_cast<const std::uint8_t *>(value);
        table.language = pair[0] | (pair[1] << 8);
        table.codePage = pair[2] | (pair[3] << 8);
        table.fromTranslation = true;
        table.key = QStringLiteral("%1%2")
                        .arg(table.language, 4, 16, QChar(u'0'))
                        .arg(table.codePage, 4, 16, QChar(u'0'))
                        .toUpper()
                        .toStdU16String();
        return table;
    }
    const auto first = firstChildKey(block, u"StringFileInfo");
    if (!first)
        return std::nullopt;
    table.key = *first;
    // A key shorter than four digits names no language.
    const QString key = QString::fromStdU16String(*first);
    bool ok = false;
    const uint id = key.left(4).toUInt(&ok, 16);
    table.language = (ok && key.size() >= 4) ? id : 0;
    return table;
}

} // namespace halvex::version
