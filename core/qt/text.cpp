/*
 * The Qt side of the bridge: lists and Windows-1252 bytes become QStrings, and the core's
 * line-break routines run over a QString's own units. Each routine writes straight into a QString
 * buffer through a char16_t pointer. That buffer is sized before the write and cut back to the
 * units actually written.
 */
#include "core/qt/text.h"

#include "core/linebreaks.h"

namespace halvex::qt {

QStringList fromUtf8(const std::vector<std::string> &texts)
{
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const std::string &text : texts)
        list << fromUtf8(text);
    return list;
}

QString fromCodes(std::string_view codes)
{
    // One unit per byte, so the string is sized to the byte count and every unit is then written
    // by cp1252::decode.
    QString text(static_cast<qsizetype>(codes.size()), Qt::Uninitialized);
    cp1252::decode(codes, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

QString normalised(QStringView text)
{
    // A text already normal is returned without running the normaliser or allocating a second
    // buffer.
    if (linebreaks::isNormal(view(text)))
        return text.toString();
    QString result(text.size(), Qt::Uninitialized);
    linebreaks::Normaliser normaliser;
    const std::size_t n = normaliser.feed(text.utf16(), std::size_t(text.size()),
                                          reinterpret_cast<char16_t *>(result.data()));
    result.truncate(qsizetype(n));
    return result;
}

void normalise(QString &text)
{
    if (linebreaks::isNormal(view(text)))
        return;
    linebreaks::Normaliser normaliser;
    // data() gives the string its own buffer before the normaliser reads and writes that same
    // buffer in place.
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    text.truncate(qsizetype(normaliser.feed(data, std::size_t(text.size()), data)));
}

QString withCrLf(QString text)
{
    const std::size_t size = linebreaks::crLfSize(view(text));
    // An equal size means the text holds no breaks; the argument was taken by value, so nothing is
    // copied.
    if (size == std::size_t(text.size()))
        return text;
    QString result(qsizetype(size), Qt::Uninitialized);
    linebreaks::writeCrLf(view(text), reinterpret_cast<char16_t *>(result.data()));
    return result;
}

void squeezeKeepingRoom(QString &text)
{
    const qsizetype length = text.size();
    // For example, length 800 gives room 100: with capacity 900 or less nothing happens; otherwise
    // the block is cut to 900 units and the length goes back to 800.
    const qsizetype room = length / 8;
    if (text.capacity() - length <= room)
        return;
    text.resize(length + room);
    text.squeeze();
    text.truncate(length);
}

} // namespace halvex::qt
