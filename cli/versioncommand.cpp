/*
 * Runs hvx version. For each named file, it reads the version resource once, lays it out as the
 * block that VerQueryValueA and the About box queries read, and prints the result as 'Name: value'
 * lines or as one JSON object per line. readInfo gathers an Info or the reason there is none;
 * asText and asJson format it; runVersion loops over the files. A file without information is
 * reported on standard error and the loop goes on, ending with status 1; a write error on standard
 * output ends it at once.
 */
#include "cli/versioncommand.h"

#include "core/text/quote.h"
#include "core/utf16.h"
#include "core/utf8.h"
#include "core/version/bytesource.h"
#include "core/version/programfile.h"
#include "core/version/stringtable.h"
#include "core/version/winver.h"
#include "core/writeall.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

using namespace halvex::winver;

namespace hvx {
namespace {

// Everything printed for one file, as UTF-8. strings holds only the About keys that are present,
// in kAboutKeys order.
struct Info
{
    std::string format;
    std::optional<FixedFileInfo> fixed;
    std::string table;       // e.g. "040904E4"
    unsigned language = 0;
    std::string languageName;
    std::vector<std::pair<std::string, std::string>> strings;
};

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
    // For a value outside the named formats.
    return "?";
}

// info is set on success. Otherwise systemError is nonzero when the file could not be opened, and
// reason explains the failure.
struct Outcome
{
    std::optional<Info> info;
    int systemError = 0;  // errno when the file could not be opened
    std::string reason;   // why there is no version information
};

// What the About box reads (stringtable.h), from one reading of the file.
Outcome readInfo(const std::string &path)
{
    Outcome outcome;
    const halvex::version::FileSource source(path.c_str());
    if (!source.isOpen()) {
        outcome.systemError = source.errorNumber();
        outcome.reason = source.error();
        return outcome;
    }
    const halvex::version::ReadResult read = halvex::version::readVersionResource(source);
    if (!read.resource) {
        outcome.reason = read.error;
        return outcome;
    }
    const std::vector<std::uint8_t> &tree = read.resource->block;
    // The raw resource tree is laid out by fillVersionInfo into a buffer sized by versionInfoSize,
    // which VerQueryValueA and aboutStrings then read.
    std::vector<std::uint8_t> block(versionInfoSize(tree.size()));
    if (!fillVersionInfo(tree.data(), tree.size(), block.data(), static_cast<DWORD>(block.size()))) {
        outcome.reason = "damaged version resource";
        return outcome;
    }

    Info info;
    info.format = formatName(read.resource->format);
    void *value = nullptr;
    UINT length = 0;
    // The root query "\\" gives the fixed part. A value shorter than FixedFileInfo is left out,
    // and the value is copied out byte by byte rather than read through the pointer into the
    // block.
    if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(FixedFileInfo)) {
        FixedFileInfo fixed;
        std::memcpy(&fixed, value, sizeof fixed);
        info.fixed = fixed;
    }
    const halvex::version::AboutStrings about = halvex::version::aboutStrings(block.data());
    if (about.table)
        info.table = halvex::utf16::toUtf8(about.table->key);
    // The language is taken even when no table was found, and its name is derived from that
    // number.
    info.language = about.language();
    for (std::size_t i = 0; i < halvex::version::kAboutKeyCount; ++i)
        if (about.values[i])
            info.strings.emplace_back(halvex::utf16::toUtf8(halvex::version::kAboutKeys[i]), halvex::utf16::toUtf8(*about.values[i]));
    info.languageName = halvex::utf16::toUtf8(halvex::version::aboutLanguageName(info.language));
    outcome.info = std::move(info);
    return outcome;
}

// A JSON string of UTF-8 text; a byte that is not part of a UTF-8 character
// (a file name may hold any) is written as the escape \udcXX, so the name's
// bytes can be told back.
std::string jsonString(const std::string &s)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        char esc[8];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                std::snprintf(esc, sizeof esc, "\\u%04x", u);
                out += esc;
            } else if (u < 0x80) {
                out += c;
            } else {
                const int length = halvex::utf8::sequenceLength(u);
                // The whole sequence must fit in the string and decode; otherwise only its lead
                // byte is escaped, and the next byte is examined afresh.
                if (length > 0 && s.size() - i >= static_cast<std::size_t>(length)
                    && halvex::utf8::decode(reinterpret_cast<const std::uint8_t *>(s.data() + i), length) >= 0) {
                    out.append(s, i, static_cast<std::size_t>(length));
                    i += static_cast<std::size_t>(length) - 1;
                } else {
                    std::snprintf(esc, sizeof esc, "\\udc%02x", u);
                    out += esc;
                }
            }
        }
    }
    return out + "\"";
}

std::string asText(const std::string &path, const Info &info)
{
    // Text output prints the path byte for byte; only the JSON form escapes it.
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
    // The language is written as a number, with its name beside it.
    out += ",\"language\":" + std::to_string(info.language) + ",\"languageName\":" + jsonString(info.languageName);
    out += ",\"strings\":{";
    bool first = true;
    for (const auto &[name, value] : info.strings) {
        out += (first ? "" : ",") + jsonString(name) + ":" + jsonString(value);
        first = false;
    }
    return out + "}}\n";
}

} // namespace

int runVersion(const std::vector<std::string> &files, bool json)
{
    int status = 0;
    // Text blocks are separated by a blank line before every block but the first; JSON objects
    // each end with their own line break and need no separator.
    bool firstPrinted = true;
    for (const std::string &path : files) {
        const Outcome outcome = readInfo(path);
        if (!outcome.info) {
            const std::string name = halvex::text::quoteName(path);
            // The system's reason for a file that cannot be read at all.
            if (outcome.systemError != 0)
                std::fprintf(stderr, "hvx: %s: %s\n", name.c_str(), std::strerror(outcome.systemError));
            else
                std::fprintf(stderr, "hvx: %s: no version information (%s)\n", name.c_str(), outcome.reason.c_str());
            // A failed file sets status 1, and the remaining files are still read.
            status = 1;
            continue;
        }
        const Info &info = *outcome.info;
        const std::string text = json ? asJson(path, info) : (firstPrinted ? "" : "\n") + asText(path, info);
        firstPrinted = false;
        if (const int code = halvex::writeAll(STDOUT_FILENO, text)) {
            std::fprintf(stderr, "hvx: write error: %s\n", std::strerror(code));
            // A write error on standard output ends the command at once, since no later file could
            // be printed either.
            return 1;
        }
    }
    return status;
}

} // namespace hvx
