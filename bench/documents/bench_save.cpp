// Saving documents: how long a save of a large text takes against writing
// and syncing the same number of bytes (`dd bs=1M conv=fsync` into a new
// file), and what building its RTF alone costs on one thread and on all.
// Three texts: typed lines, its Method 1 result (one line of hex) and its
// Method 2 result (lines full of escapes). Each save replaces the file of
// the one before, as saving a document again does.
//
//   bench_save [--sizes KiB,KiB,...] [--runs N]
#include "core/codepage.h"
#include "core/qt/text.h"
#include "core/rtf/document.h"
#include "core/rtf/rtfwriter.h"
#include "core/stream/kernels.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

double seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string loadAverage()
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

// Lines of 72 characters from the editor's sample alphabet.
QString typedText(qsizetype characters)
{
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ 0123456789 .,;:!? \u00e4\u00f6\u00fc\u00e9");
    QString text(characters, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < characters; ++i) {
        if (i % 73 == 72) {
            text[i] = u'\n';
            continue;
        }
        state = state * 1103515245u + 12345u;
        text[i] = alphabet[qsizetype((state >> 16) % quint32(alphabet.size()))];
    }
    return text;
}

// Writing and syncing `bytes` bytes into a new file, as dd does; the file's
// removal is not counted.
double writeAndSync(const QByteArray &path, qint64 bytes)
{
    std::vector<char> block(1 << 20, 'x');
    const double s = seconds([&] {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        for (qint64 left = bytes; left > 0;) {
            const ssize_t n = ::write(fd, block.data(), std::size_t(std::min<qint64>(left, qint64(block.size()))));
            if (n <= 0)
                break;
            left -= n;
        }
        ::fsync(fd);
        ::close(fd);
    });
    ::unlink(path.constData());
    return s;
}

bool parse(int argc, char **argv, std::vector<int> &sizes, int &runs)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) {
            sizes.clear();
            for (const QString &part : QString::fromLocal8Bit(argv[++i]).split(u','))
                sizes.push_back(part.toInt());
        } else {
            return false;
        }
    }
    return runs > 0 && !sizes.empty() && std::all_of(sizes.begin(), sizes.end(), [](int s) { return s > 0; });
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes = {8192, 65536};
    int runs = 5;
    if (!parse(argc, argv, sizes, runs)) {
        std::fputs("usage: bench_save [--sizes KiB,KiB,...] [--runs N]\n", stderr);
        return 2;
    }
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-save-XXXXXX"));
    const QString file = folder.filePath(QStringLiteral("bench.hvx"));
    const QByteArray reference = QFile::encodeName(folder.filePath(QStringLiteral("dd.out")));
    std::printf("Save against writing and syncing as many bytes (1 MiB blocks, fsync), medians of %d runs;\n"
                "build: the RTF alone, to no file. Times in s.\n",
                runs);
    std::printf("%-10s %8s %10s %10s %10s %10s %10s %7s  %s\n", "text", "KiB", "RTF MiB", "build 1", "build all",
                "save", "dd", "ratio", "load");
    for (const int kib : sizes) {
        const QString typed = typedText(qsizetype(kib) * 1024);
        const std::string codes = halvex::cp1252::encode(halvex::qt::view(typed)).bytes;
        const auto *in = reinterpret_cast<const std::uint8_t *>(codes.data());
        std::string out(2 * codes.size(), '\0');
        halvex::stream::hexEncode(in, codes.size(), out.data());
        const QString hex = QString::fromLatin1(out);
        out.resize(halvex::stream::mirror(in, codes.size(), reinterpret_cast<std::uint8_t *>(out.data()), false));
        // The editor holds line breaks as LF.
        QString mirrored = halvex::qt::fromCodes(out);
        mirrored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        mirrored.replace(u'\r', u'\n');
        const struct
        {
            const char *name;
            const QString &text;
        } texts[] = {{"typed", typed}, {"Method 1", hex}, {"Method 2", mirrored}};
        for (const auto &t : texts) {
            const std::string load = loadAverage();
            std::vector<double> one, all, save, dd;
            std::size_t bytes = 0;
            for (int run = 0; run < runs; ++run) {
                for (const int threads : {1, 0}) {
                    bytes = 0;
                    const double s = seconds([&] {
                        halvex::rtf::writeInPieces(
                            t.text,
                            [&](std::string_view piece) {
                                bytes += piece.size();
                                return true;
                            },
                            threads);
                    });
                    (threads == 1 ? one : all).push_back(s);
                }
                bool ok = true;
                save.push_back(seconds([&] { ok = halvex::rtf::saveDocument(file, t.text).ok(); }));
                if (!ok || QFile(file).size() != qint64(bytes)) {
                    std::fprintf(stderr, "bench_save: the save of the %s text failed\n", t.name);
                    return 1;
                }
                dd.push_back(writeAndSync(reference, qint64(bytes)));
            }
            std::printf("%-10s %8d %10.1f %10.3f %10.3f %10.3f %10.3f %6.2fx  %s, %s after\n", t.name, kib,
                        double(bytes) / (1 << 20), median(one), median(all), median(save), median(dd),
                        median(save) / std::max(median(dd), 1e-6), load.c_str(), loadAverage().c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
