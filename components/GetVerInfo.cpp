/*
 * Reads the version resource of the file named by EXEName with GetFileVersionInfoSizeA and
 * GetFileVersionInfoA, and hands the block to the core's aboutStrings. It then turns the values
 * and the language name into QStrings held in a Found. ReadStrings and ReadInfo each call collect,
 * so every call reads the file again. ReadStrings returns Found's list, and ReadInfo copies Found
 * slot by slot into the properties.
 */
#include "components/GetVerInfo.h"

#include "core/version/stringtable.h"
#include "core/version/winver.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <optional>
#include <vector>

using namespace halvex::winver;

namespace {

// The number of names in kAboutKeys; it sizes Found's slots and ReadInfo's table of targets.
constexpr int kKeyCount = static_cast<int>(halvex::version::kAboutKeyCount);

} // namespace

struct TProjInfo::Found
{
    // Slot i belongs to key i of VersionKeys and stays empty when the table lacks that name; a
    // name present with an empty value still counts for any().
    std::array<std::optional<QString>, kKeyCount> values;
    QString language;

    bool any() const
    {
        for (const auto &v : values)
            if (v)
                return true;
        return false;
    }

    TStrings list() const
    {
        TStrings out;
        for (const auto &v : values)
            if (v)
                out.append(*v);
        // The language follows the values only when at least one was found, so two values give a
        // list of three and none gives an empty list.
        if (!out.isEmpty())
            out.append(language);
        return out;
    }
};

TProjInfo::TProjInfo(QObject *owner) : TComponent(owner) {}

const TStrings &TProjInfo::VersionKeys()
{
    // Built once, on the first call.
    static const TStrings keys = [] {
        TStrings out;
        for (const std::u16string_view key : halvex::version::kAboutKeys)
            out.append(QString::fromUtf16(key.data(), static_cast<qsizetype>(key.size())));
        return out;
    }();
    return keys;
}

void TProjInfo::setEXEName(const QString &value)
{
    m_EXEName = (!value.isEmpty() && QFileInfo(value).isFile()) ? value : QString();
}

// The core reads the file and chooses the table and the strings; this only
// turns them into Qt strings.
TProjInfo::Found TProjInfo::collect() const
{
    Found found;
    const QByteArray file = QFile::encodeName(m_EXEName);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.constData(), &handle);
    // A size of 0 means no version information could be had, and it leaves Found empty.
    if (size == 0)
        return found;
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoA(file.constData(), handle, size, block.data()))
        return found;

    const halvex::version::AboutStrings about = halvex::version::aboutStrings(block.data());
    for (int i = 0; i < kKeyCount; ++i)
        if (const auto &value = about.values[static_cast<std::size_t>(i)])
            found.values[i] = QString::fromStdU16String(*value);
    if (found.any())
        found.language = QString::fromStdU16String(halvex::version::aboutLanguageName(about.language()));
    return found;
}

void TProjInfo::ReadStrings(TStrings &list) const
{
    list = collect().list();
}

void TProjInfo::ReadInfo()
{
    const Found found = collect();
    if (!found.any())
        return;
    // Target i must stay in step with key i of VersionKeys; a key the file lacks gets an empty
    // string.
    QString *const targets[kKeyCount] = {
        &m_FileVersion,  &m_FileDescription, &m_LegalCopyright,   &m_Comments,    &m_CompanyName,
        &m_InternalName, &m_LegalTrademarks, &m_OriginalFilename, &m_ProductName, &m_ProductVersion,
    };
    for (int i = 0; i < kKeyCount; ++i)
        *targets[i] = found.values[i].value_or(QString());
    m_Language = found.language;
    m_AllItems = found.list();
}
