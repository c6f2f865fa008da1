#include "core/textcheck.h"

#include <algorithm>
#include <string>

namespace halvex {

TextCheck checkText(QStringView text, qsizetype slice)
{
    TextCheck check;
    cp1252::CrLfReader reader(text, std::nullopt);
    std::string codes;
    while (!reader.atEnd()) {
        codes.clear();
        const bool ok = reader.read(std::max<qsizetype>(slice, 1), codes);
        check.losses.count(codes);
        if (!ok) {
            check.unencodable = TextCheck::Unencodable{reader.badChar(), textPosition(text, reader.position())};
            break;
        }
    }
    return check;
}

} // namespace halvex
