// Memory of opening a document: the peak resident memory per file byte
// while a file is read into the editor's text model, and what stays held
// once it is there. Each case runs in a child process of its own whose
// peak is reset (clear_refs) just before the open, so the figures are the
// open's alone. Prints one line per case and run, then the median.
#include "core/rtf/document.h"
#include "platform/editor/textmodel.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// kB of a /proc/self/status field.
long statusKb(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

struct Figures
{
    double peakPerByte = 0; // peak growth during the open, per file byte
    double heldMb = 0;      // growth still resident after it
    qsizetype characters = 0;
};

Figures measure(const QString &path, qint64 fileSize)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // As the program sets it (TApplication): large blocks are mapped.
        mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
        halvex::TextModel model;
        const long before = statusKb("VmRSS");
        if (FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs); // resets VmHWM to the current RSS
            std::fclose(refs);
        }
        halvex::rtf::LoadResult loaded = halvex::rtf::loadDocument(path);
        model.replaceAll(std::move(loaded.text));
        Figures figures;
        figures.peakPerByte = double(statusKb("VmHWM") - before) * 1024.0 / double(std::max<qint64>(fileSize, 1));
        figures.heldMb = double(statusKb("VmRSS") - before) / 1024.0;
        figures.characters = model.length();
        const ssize_t n = ::write(fds[1], &figures, sizeof figures);
        ::_exit(n == ssize_t(sizeof figures) ? 0 : 1);
    }
    ::close(fds[1]);
    Figures figures;
    if (::read(fds[0], &figures, sizeof figures) != ssize_t(sizeof figures))
        figures = {};
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return figures;
}

bool writeFile(const QString &path, const QByteArray &head, const QByteArray &unit, qint64 size,
               const QByteArray &tail)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(head);
    QByteArray block;
    while (block.size() < (1 << 20))
        block += unit;
    qint64 written = head.size();
    while (written + tail.size() < size) {
        const qint64 n = std::min<qint64>(block.size(), size - tail.size() - written);
        if (f.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return f.write(tail) == tail.size();
}

} // namespace

int main()
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QByteArray head, unit, tail;
        qint64 size;
    };
    const Case cases[] = {
        {"plain text, 64 MiB", "", "A line of plain text as a user might have typed it, in lines.\r\n", "", 64ll << 20},
        {"RTF, 256 MB", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\fs20 ",
         "A line of the document, written as the editor writes its text\\par\n", "}", 256000000},
        {"NULs, 256 MiB", "", QByteArray(1, '\0'), "", 256ll << 20},
    };
    constexpr int kRuns = 3;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("doc"));
        if (!writeFile(path, c.head, c.unit, c.size, c.tail)) {
            std::printf("%s: cannot write the file\n", c.name);
            return 1;
        }
        std::vector<double> peaks, held;
        for (int run = 0; run < kRuns; ++run) {
            const Figures f = measure(path, c.size);
            std::printf("%-20s run %d: peak %.2f bytes per file byte, %.1f MB held after, %lld characters\n", c.name,
                        run + 1, f.peakPerByte, f.heldMb, static_cast<long long>(f.characters));
            peaks.push_back(f.peakPerByte);
            held.push_back(f.heldMb);
        }
        std::sort(peaks.begin(), peaks.end());
        std::sort(held.begin(), held.end());
        std::printf("%-20s median: peak %.2f bytes per file byte, %.1f MB held after the open\n", c.name,
                    peaks[kRuns / 2], held[kRuns / 2]);
        QFile::remove(path);
    }
    return 0;
}
