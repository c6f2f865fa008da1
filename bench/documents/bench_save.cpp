// Saving documents: how long a save of a large text takes against writing
// and syncing the same number of bytes (`dd bs=1M conv=fsync` into a new
// file), and what building its RTF alone costs on one thread and on all.
// Three texts: typed lines, its Method 1 result (one line of hex) and its
// Method 2 result (lines full of escapes). Each save replaces the file of
// the one before, as saving a document again does.
//
//   bench_save [--sizes KiB,KiB,...] [--runs N]
#include "bench/common/benchtools.h"
#include "core/rtf/document.h"
#include "core/rtf/rtfwriter.h"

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


namespace {

// Wall time of `work` on the steady clock, which does not jump when the system time changes.
double seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using bench::loadAverage;
using bench::median;
using bench::writeAndSync;

// Lines of 72 characters from the editor's sample alphabet.
QString typedText(qsizetype characters)
{
    // Four non-ASCII letters keep the text from being plain ASCII.
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ 0123456789 .,;:!? \u00e4\u00f6\u00fc\u00e9");
    QString text(characters, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < characters; ++i) {
        // Every 73rd character (indices 72, 145, ...) is a line break, so lines hold 72
        // characters. The generator does not advance on these.
        if (i % 73 == 72) {
            text[i] = u'\n';
            continue;
        }
        // A fixed seed gives the same text on every run and for every size prefix.
        state = state * 1103515245u + 12345u;
        text[i] = alphabet[qsizetype((state >> 16) % quint32(alphabet.size()))];
    }
    return text;
}

// Any unknown argument, or an option without a value, makes this return false. A `--sizes` value
// replaces the defaults. A size or run count that is not a number reads as 0 and fails the final
// check.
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
    // 8 MiB and 64 MiB of typed text by default.
    std::vector<int> sizes = {8192, 65536};
    int runs = 5;
    if (!parse(argc, argv, sizes, runs)) {
        std::fputs("usage: bench_save [--sizes KiB,KiB,...] [--runs N]\n", stderr);
        return 2;
    }
    // The folder sits in the current directory, so the save and the `dd` reference write to the
    // same file system. The folder and its files are removed when `folder` goes out of scope.
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-save-XXXXXX"));
    const QString file = folder.filePath(QStringLiteral("bench.hvx"));
    const QByteArray reference = QFile::encodeName(folder.filePath(QStringLiteral("dd.out")));
    std::printf("Save against writing and syncing as many bytes (1 MiB blocks, fsync), medians of %d runs;\n"
                "build: the RTF alone, to no file. Times in s.\n",
                runs);
    std::printf("%-10s %8s %10s %10s %10s %10s %10s %7s  %s\n", "text", "KiB", "RTF MiB", "build 1", "build all",
                "save", "dd", "ratio", "load");
    for (const int kib : sizes) {
        // KiB here count characters, not the bytes of the RTF that is written.
        const QString typed = typedText(qsizetype(kib) * 1024);
        const bench::MethodResults results = bench::methodResults(typed);
        const QString &hex = results.hex;
        const QString &mirrored = results.mirrored;
        // The entries hold references, so the three texts are not copied for each run.
        const struct
        {
            const char *name;
            const QString &text;
        } texts[] = {{"typed", typed}, {"Method 1", hex}, {"Method 2", mirrored}};
        for (const auto &t : texts) {
            // The load is read before and after a text's runs, to show whether other work on the
            // machine disturbed them.
            const std::string load = loadAverage();
            std::vector<double> one, all, save, dd;
            std::size_t bytes = 0;
            for (int run = 0; run < runs; ++run) {
                // One thread first, then 0, the value this bench reports as "build all".
                for (const int threads : {1, 0}) {
                    // Reset for each build, so after the loop `bytes` holds the size of the last
                    // build's RTF.
                    bytes = 0;
                    const double s = seconds([&] {
                        halvex::rtf::writeInPieces(
                            t.text,
                            [&](std::string_view piece) {
                                // The pieces are only counted, never stored, so the figure is the
                                // cost of building alone.
                                bytes += piece.size();
                                return true;
                            },
                            threads);
                    });
                    (threads == 1 ? one : all).push_back(s);
                }
                bool ok = true;
                save.push_back(seconds([&] { ok = halvex::rtf::saveDocument(file, t.text).ok(); }));
                // The saved file must be exactly as long as the RTF just built; otherwise the
                // timing would not describe a real save.
                if (!ok || QFile(file).size() != qint64(bytes)) {
                    std::fprintf(stderr, "bench_save: the save of the %s text failed\n", t.name);
                    return 1;
                }
                // The reference writes the same byte count, so the ratio compares equal amounts of
                // data.
                dd.push_back(writeAndSync(reference, qint64(bytes)));
            }
            // `writeAndSync` returns 0 when it cannot create its file; the 1e-6 floor keeps the
            // ratio from dividing by zero.
            std::printf("%-10s %8d %10.1f %10.3f %10.3f %10.3f %10.3f %6.2fx  %s, %s after\n", t.name, kib,
                        double(bytes) / (1 << 20), median(one), median(all), median(save), median(dd),
                        median(save) / std::max(median(dd), 1e-6), load.c_str(), loadAverage().c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
