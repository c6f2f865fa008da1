#include "cli/versioncommand.h"

#include "core/version/bytesource.h"
#include "core/version/programfile.h"
#include "core/version/winver.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace halvex::winver;

namespace hvx {
namespace {

// The strings the About box shows, in its order.
constexpr const char16_t *kKeys[] = {
    u"FileVersion",     u"FileDescription", u"LegalCopyright",   u"Comments",    u"CompanyName",
    u"InternalName",    u"LegalTrademarks", u"OriginalFilename", u"ProductName", u"ProductVersion",
};

struct Info
{
    std::string format;
    std::optional<FixedFileInfo> fixed;
    std::string table;       // e.g. "040904E4"
    unsigned language = 0;
    unsigned codePage = 0;
    bool hasTranslation = false;
    std::string languageName;
    std::vector<std::pair<std::string, std::string>> strings;
};

std::string utf8(const char16_t *text, std::size_t length)
{
    QString s = QString::fromUtf16(text, static_cast<qsizetype>(length));
    const qsizetype nul = s.indexOf(QChar(u'\0'));
    if (nul >= 0)
        s.truncate(nul);
    return s.toStdString();
}

std::string versionText(DWORD ms, DWORD ls)
{
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "."
           + std::to_string(ls & 0xFFFF);
}

const char *formatName(halvex::version::FileFormat format)
{
    switch (format) {
    case halvex::version::FileFormat::Elf32: return "ELF32";
    case halvex::version::FileFormat::Elf64: return "ELF64";
    case halvex::version::FileFormat::Pe32: return "PE32";
    case halvex::version::FileFormat::Pe32Plus: return "PE32+";
    }
    return "?";
}

// What the About box reads: the table of the first translation (or the
// first table when there is no translation), its strings in the box's order
// and the language's name.
std::optional<Info> readInfo(const std::string &path)
{
    const halvex::version::FileSource source(path.c_str());
    if (!source.isOpen())
        return std::nullopt;
    const auto located = halvex::version::locateVersionResource(source);
    if (!located.location)
        return std::nullopt;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        return std::nullopt;
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data()))
        return std::nullopt;

    Info info;
    info.format = formatName(located.location->format);
    void *value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(FixedFileInfo)) {
        FixedFileInfo fixed;
        std::memcpy(&fixed, value, sizeof fixed);
        info.fixed = fixed;
    }
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const auto *pair = static_cast<const std::uint8_t *>(value);
        info.language = pair[0] | (pair[1] << 8);
        info.codePage = pair[2] | (pair[3] << 8);
        info.hasTranslation = true;
        char key[9];
        std::snprintf(key, sizeof key, "%04X%04X", info.language, info.codePage);
        info.table = key;
    } else if (const auto first = firstChildKey(block.data(), u"StringFileInfo")) {
        info.table = QString::fromStdU16String(*first).toStdString();
        bool ok = false;
        const uint id = QString::fromStdString(info.table).left(4).toUInt(&ok, 16);
        info.language = ok ? id : 0;
    }
    if (!info.table.empty()) {
        for (const char16_t *key : kKeys) {
            const std::u16string path16 =
                u"StringFileInfo\\" + QString::fromStdString(info.table).toStdU16String() + u"\\" + key;
            if (VerQueryValueW(block.data(), path16.c_str(), &value, &length))
                info.strings.emplace_back(QString::fromUtf16(key).toStdString(),
                                          utf8(static_cast<const char16_t *>(value), length));
        }
    }
    char16_t name[256];
    const DWORD n = VerLanguageNameW(info.language, name, 256);
    info.languageName = utf8(name, n);
    return info;
}

std::string jsonString(const std::string &s)
{
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", u);
                out += esc;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string asText(const std::string &path, const Info &info)
{
    std::string out = "File: " + path + "\nFormat: " + info.format + "\n";
    if (info.fixed) {
        out += "Fixed file version: " + versionText(info.fixed->fileVersionMS, info.fixed->fileVersionLS) + "\n";
        out += "Fixed product version: " + versionText(info.fixed->productVersionMS, info.fixed->productVersionLS)
               + "\n";
    }
    if (!info.table.empty())
        out += "Translation: " + info.table + "\n";
    out += "Language: " + info.languageName + "\n";
    for (const auto &[name, value] : info.strings)
        out += name + ": " + value + "\n";
    return out;
}

std::string asJson(const std::string &path, const Info &info)
{
    std::string out = "{\"file\":" + jsonString(path) + ",\"format\":" + jsonString(info.format);
    if (info.fixed) {
        out += ",\"fixedFileVersion\":" + jsonString(versionText(info.fixed->fileVersionMS, info.fixed->fileVersionLS));
        out += ",\"fixedProductVersion\":"
               + jsonString(versionText(info.fixed->productVersionMS, info.fixed->productVersionLS));
    }
    if (!info.table.empty())
        out += ",\"translation\":" + jsonString(info.table);
    out += ",\"language\":" + std::to_string(info.language) + ",\"languageName\":" + jsonString(info.languageName);
    out += ",\"strings\":{";
    bool first = true;
    for (const auto &[name, value] : info.strings) {
        out += (first ? "" : ",") + jsonString(name) + ":" + jsonString(value);
        first = false;
    }
    return out + "}}\n";
}

bool writeAll(const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

} // namespace

int runVersion(const std::vector<std::string> &files, bool json)
{
    int status = 0;
    bool firstPrinted = true;
    for (const std::string &path : files) {
        // The system's reason for a file that cannot be read at all.
        struct stat st;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const bool readable = fd >= 0 && ::fstat(fd, &st) == 0;
        const int code = !readable ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
        if (fd >= 0)
            ::close(fd);
        if (code != 0) {
            std::fflush(stdout);
            std::fprintf(stderr, "hvx: %s: %s\n", path.c_str(), std::strerror(code));
            status = 1;
            continue;
        }
        const std::optional<Info> info = readInfo(path);
        if (!info) {
            std::fflush(stdout);
            std::fprintf(stderr, "hvx: %s: no version information\n", path.c_str());
            status = 1;
            continue;
        }
        const std::string text = json ? asJson(path, *info) : (firstPrinted ? "" : "\n") + asText(path, *info);
        firstPrinted = false;
        if (!writeAll(text))
            break;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "hvx: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}

} // namespace hvx
