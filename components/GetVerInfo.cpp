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

constexpr int kKeyCount = 10;

QString textAt(const void *value, UINT length)
{
    QString text = QString::fromUtf16(static_cast<const char16_t *>(value), length);
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

} // namespace

struct TProjInfo::Found
{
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
        if (!out.isEmpty())
            out.append(language);
        return out;
    }
};

TProjInfo::TProjInfo(QObject *owner) : TComponent(owner) {}

const TStrings &TProjInfo::VersionKeys()
{
    static const TStrings keys = {
        QStringLiteral("FileVersion"),     QStringLiteral("FileDescription"), QStringLiteral("LegalCopyright"),
        QStringLiteral("Comments"),        QStringLiteral("CompanyName"),     QStringLiteral("InternalName"),
        QStringLiteral("LegalTrademarks"), QStringLiteral("OriginalFilename"), QStringLiteral("ProductName"),
        QStringLiteral("ProductVersion"),
    };
    return keys;
}

void TProjInfo::setEXEName(const QString &value)
{
    m_EXEName = (!value.isEmpty() && QFileInfo(value).isFile()) ? value : QString();
}

TProjInfo::Found TProjInfo::collect() const
{
    Found found;
    const QByteArray file = QFile::encodeName(m_EXEName);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.constData(), &handle);
    if (size == 0)
        return found;
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoA(file.constData(), handle, size, block.data()))
        return found;

    const auto table = halvex::version::chooseStringTable(block.data());
    if (!table)
        return found;
    const QString key = QString::fromStdU16String(table->key);
    void *value = nullptr;
    UINT length = 0;

    const TStrings &keys = VersionKeys();
    for (int i = 0; i < kKeyCount; ++i) {
        const QString path = QStringLiteral("StringFileInfo\\") + key + u'\\' + keys[i];
        if (VerQueryValueW(block.data(), reinterpret_cast<const char16_t *>(path.utf16()), &value, &length))
            found.values[i] = textAt(value, length);
    }
    if (found.any()) {
        char16_t name[256];
        const DWORD n = VerLanguageNameW(table->language, name, 256);
        found.language = textAt(name, n);
    }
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
    QString *const targets[kKeyCount] = {
        &m_FileVersion,  &m_FileDescription, &m_LegalCopyright,   &m_Comments,    &m_CompanyName,
        &m_InternalName, &m_LegalTrademarks, &m_OriginalFilename, &m_ProductName, &m_ProductVersion,
    };
    for (int i = 0; i < kKeyCount; ++i)
        *targets[i] = found.values[i].value_or(QString());
    m_Language = found.language;
    m_AllItems = found.list();
}
