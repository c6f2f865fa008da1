#pragma once

// What the benchmarks share: medians, the machine's load beside a figure,
// the write-and-sync reference a save is set against, and the texts the
// transforms make of a sample.

#include "core/codepage.h"
#include "core/qt/text.h"
#include "core/stream/kernels.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The three load averages of /proc/loadavg, "?" when it cannot be read.
inline std::string loadAverage()
{
    char buf[64] = "?";
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(buf, sizeof buf, f))
            std::strcpy(buf, "?");
        std::fclose(f);
    }
    std::string load(buf);
    return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

// Writing and syncing `bytes` bytes into a new file at `path` in 1 MiB
// blocks, as `dd bs=1M conv=fsync` does, in seconds; the file's removal is
// not counted. 0 when the file cannot be made.
inline double writeAndSync(const QByteArray &path, qint64 bytes)
{
    std::vector<char> block(1 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    for (qint64 left = bytes; left > 0;) {
        const ssize_t n = ::write(fd, block.data(), std::size_t(std::min<qint64>(left, qint64(block.size()))));
        if (n <= 0)
            break;
        left -= n;
    }
    ::fsync(fd);
    ::close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::unlink(path.constData());
    return seconds;
}

// A text's Method 1 result and its Method 2 result, the latter with its line
// breaks as the editor holds them (LF).
struct MethodResults
{
    QString hex;
    QString mirrored;
};

inline MethodResults methodResults(const QString &text)
{
    const std::string codes = halvex::cp1252::encode(halvex::qt::view(text)).bytes;
    const auto *in = reinterpret_cast<const std::uint8_t *>(codes.data());
    std::string out(2 * codes.size(), '\0');
    halvex::stream::hexEncode(in, codes.size(), out.data());
    MethodResults results;
    results.hex = QString::fromLatin1(out);
    out.resize(halvex::stream::mirror(in, codes.size(), reinterpret_cast<std::uint8_t *>(out.data()), false));
    results.mirrored = halvex::qt::fromCodes(out);
    results.mirrored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    results.mirrored.replace(u'\r', u'\n');
    return results;
}

} // namespace bench
