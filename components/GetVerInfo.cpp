#include "components/GetVerInfo.h"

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

    DWORD language = 0;
    QString table;
    void *value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const auto *pair = static_cast<const std::uint8_t *>(value);
        language = pair[0] | (pair[1] << 8);
        const DWORD codePage = pair[2] | (pair[3] << 8);
        table = QStringLiteral("%1%2").arg(language, 4, 16, QChar(u'0')).arg(codePage, 4, 16, QChar(u'0')).toUpper();
    } else if (const auto first = firstChildKey(block.data(), u"StringFileInfo")) {
        table = QString::fromStdU16String(*first);
        bool ok = false;
        const uint id = table.left(4).toUInt(&ok, 16);
        language = (ok && table.size() >= 4) ? id : 0;
    } else {
        return found;
    }

    const TStrings &keys = VersionKeys();
    for (int i = 0; i < kKeyCount; ++i) {
        const QString path = QStringLiteral("StringFileInfo\\") + table + u'\\' + keys[i];
        if (VerQueryValueW(block.data(), reinterpret_cast<const char16_t *>(path.utf16()), &value, &length))
            found.values[i] = textAt(value, length);
    }
    if (found.any()) {
        char16_t name[256];
        const DWORD n = VerLanguageNameW(language, name, 256);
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
