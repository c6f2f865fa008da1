// The commands of the real window on texts of many sizes: how long the GUI
// thread leaves events waiting, how long until it is idle again, and the
// memory on the way.
//
//   bench_window [--sizes KiB,KiB,...] [--runs N]
//   bench_window --encode-only [--engine halvex|stock] [--sizes ...] [--runs N]
//   bench_window --mirror-runs N [--sizes KiB]
//
// The first form runs every command in turn (F5, F6, F7, Undo and Redo of
// the run, Save, Open, Select All, Copy, Cut, Paste, Clear, eight resizes of
// the window over Method 1's one-line result, closing the window) on each
// size, once on a quiet window, once under a stream of key
// events (Shift pressed and released through XTest every 2 ms) and once with
// the pointer moving over the window (a motion event every 2 ms), and prints
// medians of N runs. Two clocks of waiting: _NET_WM_PING sent every
// 5 ms from another X connection and answered by the GUI thread, as a window
// manager sees the program, and the gaps between the key events as the
// application handles them (Open and Save hold the user's input until they
// are done, so there those gaps are the command's length by design). Save is
// set against writing and syncing the same number of bytes: once right after
// each save, in the same conditions (the same pause and stream before it, on
// a thread of its own while the window waits), and once for all, back to
// back, after the runs.
//
// The second form times Method 1 encoding alone, with the Shift stream; the
// stock engine (QPlainTextEdit behind the same layer) is for comparison, and
// sizes after the first run that takes over a minute are skipped.
//
// The third runs Method 2 N times on the first size and prints how far the
// process has grown after each run (the undo history keeps what each run
// replaced, within its budget).

#include "bench/common/benchtools.h"
#include "bench/stockeditor/stockbackend.h"
#include "bench/window/keyfeeder.h"
#include "bench/window/pingprobe.h"
#include "core/codepage.h"
#include "core/qt/text.h"
#include "core/stream/kernels.h"
#include "forms/Unit1.h"
#include "platform/application.h"
#include "platform/editor/editorwidget.h"
#include "platform/inputhold.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kFeedIntervalMicroseconds = 2000;
constexpr double kGiveUpSeconds = 60.0;

struct Options
{
    TRichEdit::BackendFactory engine = nullptr; // the program's own editor
    std::vector<int> sizesKiB;
    int runs = 5;
    int mirrorRuns = 0;
    bool encodeOnly = false;
};

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--engine" && i + 1 < argc) {
            const std::string engine = argv[++i];
            if (engine == "stock")
                options.engine = &makeStockBackend;
            else if (engine != "halvex")
                return false;
        } else if (arg == "--sizes" && i + 1 < argc) {
            for (const QString &size : QString::fromLocal8Bit(argv[++i]).split(u',')) {
                bool ok = false;
                const int kib = size.toInt(&ok);
                if (!ok || kib <= 0)
                    return false;
                options.sizesKiB.push_back(kib);
            }
        } else if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--encode-only") {
            options.encodeOnly = true;
        } else if (arg == "--mirror-runs" && i + 1 < argc) {
            options.mirrorRuns = std::max(1, std::atoi(argv[++i]));
        } else {
            return false;
        }
    }
    if (options.engine)
        options.encodeOnly = true;
    if (options.sizesKiB.empty()) {
        if (options.engine)
            options.sizesKiB = {64, 256, 1024};
        else if (options.encodeOnly)
            options.sizesKiB = {1024, 8192};
        else
            options.sizesKiB = {1024, 8192, 32768, 65536};
    }
    return true;
}

// Letters, digits, punctuation and Latin-1 letters in lines of 72, CR LF.
QString sampleText(qsizetype characters)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ 0123456789 .,;:!? \u00e4\u00f6\u00fc\u00e9");
    QString text;
    text.reserve(characters);
    quint32 state = 12345;
    while (text.size() < characters) {
        if (text.size() % 74 == 72) {
            text += QStringLiteral("\r\n");
            continue;
        }
        state = state * 1103515245u + 12345u;
        text += alphabet[qsizetype((state >> 16) % quint32(alphabet.size()))];
    }
    text.truncate(characters);
    return text;
}

// When the application handles each of the feeder's key events.
class KeyClock : public QObject
{
public:
    explicit KeyClock(const QElapsedTimer &clock) : clock_(clock) {}
    std::vector<qint64> handled;

    // Counted where the platform hands the event to the window, once; the
    // widgets it then goes to see it again.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched->isWindowType() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Shift)
            handled.push_back(clock_.nsecsElapsed());
        return false;
    }

private:
    const QElapsedTimer &clock_;
};

void settle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool focusMainWindow(KeyFeeder &feeder)
{
    Form1->show();
    Form1->raise();
    QElapsedTimer clock;
    clock.start();
    bool focused = false;
    while (clock.elapsed() < 10000) {
        QWindow *handle = Form1->windowHandle();
        if (handle && handle->isExposed()) {
            if (QGuiApplication::focusWindow() == handle)
                return true;
            if (!focused) {
                feeder.focus(Form1->winId());
                Form1->activateWindow();
                focused = true;
            }
        }
        settle(10);
    }
    return false;
}

using bench::median;

struct Run
{
    double seconds;
    double longestGapMs;
    // The same, leaving out the wait that contains the start of the run
    // (reading the text before the first pump).
    double longestLaterGapMs;
    std::size_t keyEvents;
    bool correct;
};

Run encodeOnce(const QString &text, const QString &expected, KeyFeeder &feeder)
{
    feeder.focus(Form1->winId());
    Form1->RichEdit1->SetText(text);
    settle(200);

    QElapsedTimer clock;
    clock.start();
    KeyClock keys(clock);
    QCoreApplication::instance()->installEventFilter(&keys);
    feeder.start();
    settle(50);

    const qint64 start = clock.nsecsElapsed();
    Form1->Encode1->trigger();
    const qint64 end = clock.nsecsElapsed();

    settle(50);
    feeder.stop();
    settle(20);
    QCoreApplication::instance()->removeEventFilter(&keys);

    // The longest wait among the intervals between handled key events that
    // overlap the run.
    qint64 longest = 0;
    qint64 longestLater = 0;
    qint64 longestEnd = start;
    for (std::size_t i = 1; i < keys.handled.size(); ++i) {
        if (keys.handled[i - 1] >= start && keys.handled[i - 1] <= end)
            longestLater = std::max(longestLater, keys.handled[i] - keys.handled[i - 1]);
        if (keys.handled[i] >= start && keys.handled[i - 1] <= end && keys.handled[i] - keys.handled[i - 1] > longest) {
            longest = keys.handled[i] - keys.handled[i - 1];
            longestEnd = keys.handled[i];
        }
    }
    if (std::getenv("BENCH_WINDOW_TRACE"))
        std::fprintf(stderr, "longest gap %.1f ms ending %.1f ms after the start of a %.1f ms run\n", double(longest) / 1e6,
                     double(longestEnd - start) / 1e6, double(end - start) / 1e6);
    const bool correct = Form1->RichEdit1->Text() == expected;
    const auto during = std::size_t(std::count_if(keys.handled.begin(), keys.handled.end(),
                                                  [&](qint64 at) { return at >= start && at <= end; }));
    return {double(end - start) / 1e9, double(longest) / 1e6, double(longestLater) / 1e6, during, correct};
}

// Resident memory of this process in MiB.
double residentMiB()
{
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int mirrorMemory(int kib, int runs)
{
    // The sample's codes all mirror to Latin-1 characters, and it holds none
    // of the codes Method 2 loses, so no question is asked.
    Form1->RichEdit1->SetText(sampleText(qsizetype(kib) * 1024));
    settle(200);
    const double before = residentMiB();
    std::printf("Method 2 in the window on %d KiB, %d runs: resident %.0f MiB before\n", kib, runs, before);
    std::printf("%6s %12s %14s\n", "run", "seconds", "growth MiB");
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        Form1->Encode21->trigger();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        settle(100);
        std::printf("%6d %12.2f %14.0f\n", run, seconds, residentMiB() - before);
        std::fflush(stdout);
    }
    return 0;
}


// --- Every command, seen from outside and inside ----------------------------

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the application handles each Shift or pointer motion event of the
// feeder.
class SteadyKeyClock : public QObject
{
public:
    std::vector<std::int64_t> handled;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWindowType())
            return false;
        if (((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
             static_cast<QKeyEvent *>(event)->key() == Qt::Key_Shift) ||
            event->type() == QEvent::MouseMove)
            handled.push_back(steadyNs());
        return false;
    }
};

enum class Stream { Quiet, Keys, Motion };

// The longest time between two consecutive events of `at` that overlaps
// [from, to].
double longestGapMs(const std::vector<std::int64_t> &at, std::int64_t from, std::int64_t to)
{
    std::int64_t longest = 0;
    for (std::size_t i = 1; i < at.size(); ++i) {
        if (at[i] >= from && at[i - 1] <= to)
            longest = std::max(longest, at[i] - at[i - 1]);
    }
    return double(longest) / 1e6;
}

long statusKiB(const char *field)
{
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long value = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::atol(line + n + 1);
    }
    std::fclose(f);
    return value;
}

void resetPeakMemory()
{
    if (std::FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

using bench::loadAverage;

struct Sample
{
    double pingGapMs = 0;
    double keyGapMs = 0;
    double idleSeconds = 0;
    double peakMiB = 0;
    double finalMiB = 0;
    // Save only: the same bytes written and synced by themselves right after.
    double referenceSeconds = 0;
};

// The time of the first moment after `after` at which the GUI thread had
// nothing left to do (its event dispatcher about to wait).
std::int64_t waitForIdle(std::int64_t after)
{
    std::int64_t idle = 0;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection watch = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        const std::int64_t t = steadyNs();
        if (idle == 0 && t >= after)
            idle = t;
    });
    while (idle == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QObject::disconnect(watch);
    return idle;
}

class CommandBench
{
public:
    CommandBench(KeyFeeder &feeder, PingProbe &probe, Stream stream) : feeder_(feeder), probe_(probe), stream_(stream)
    {
    }

    Sample measure(const std::function<void()> &command)
    {
        settle(30);
        resetPeakMemory();
        SteadyKeyClock keys;
        QCoreApplication::instance()->installEventFilter(&keys);
        probe_.clear();
        if (stream_ == Stream::Keys)
            feeder_.start();
        else if (stream_ == Stream::Motion && Form1)
            feeder_.startMotion(Form1->winId());
        settle(30);
        const std::int64_t start = steadyNs();
        command();
        const std::int64_t idle = waitForIdle(steadyNs());
        settle(30);
        feeder_.stop();
        settle(10);
        QCoreApplication::instance()->removeEventFilter(&keys);
        Sample sample;
        sample.pingGapMs = longestGapMs(probe_.answers(), start, idle);
        sample.keyGapMs = stream_ != Stream::Quiet ? longestGapMs(keys.handled, start, idle) : 0;
        sample.idleSeconds = double(idle - start) / 1e9;
        sample.peakMiB = double(statusKiB("VmHWM")) / 1024.0;
        sample.finalMiB = double(statusKiB("VmRSS")) / 1024.0;
        return sample;
    }

private:
    KeyFeeder &feeder_;
    PingProbe &probe_;
    Stream stream_;
};

const char *const kCommandNames[] = {"F5",   "F6",    "F7",   "Undo run", "Redo run", "Save",  "Open",
                                     "Select All", "Copy", "Cut", "Paste", "Clear", "Resize", "Close"};
constexpr std::size_t kCommandCount = sizeof kCommandNames / sizeof kCommandNames[0];

bool showMainWindow(KeyFeeder &feeder)
{
    if (!Form1)
        Application->CreateForm(Form1);
    return focusMainWindow(feeder);
}

// One pass through every command on `text`; false when a command gave a
// wrong result or the window could not be shown.
bool commandPass(const QString &text, const QString &hex, const QString &mirrored, CommandBench &bench,
                 KeyFeeder &feeder, const QString &file, std::vector<Sample> &samples)
{
    if (!showMainWindow(feeder))
        return false;
    TRichEdit *edit = Form1->RichEdit1;
    auto *editor = static_cast<halvex::EditorWidget *>(edit->EditorWidget());
    edit->SetText(text);
    settle(100);
    samples.clear();
    auto check = [&](bool ok, const char *what) {
        if (!ok)
            std::fprintf(stderr, "bench_window: wrong text after %s\n", what);
        return ok;
    };
    samples.push_back(bench.measure([] { Form1->Encode1->trigger(); }));
    if (!check(edit->Text() == hex, "F5"))
        return false;
    samples.push_back(bench.measure([] { Form1->Decide1->trigger(); }));
    if (!check(edit->Text() == text, "F6"))
        return false;
    samples.push_back(bench.measure([] { Form1->Encode21->trigger(); }));
    if (!check(edit->Text() == mirrored, "F7"))
        return false;
    samples.push_back(bench.measure([editor] { editor->undo(); }));
    if (!check(edit->Text() == text, "Undo"))
        return false;
    samples.push_back(bench.measure([editor] { editor->redo(); }));
    if (!check(edit->Text() == mirrored, "Redo"))
        return false;
    samples.push_back(bench.measure([&] {
        try {
            Form1->RichEdit1->Lines->SaveToFile(file);
        } catch (...) {
            std::fputs("bench_window: the save failed\n", stderr);
        }
    }));
    {
        const QByteArray reference = QFile::encodeName(file + QStringLiteral(".dd"));
        const qint64 bytes = QFile(file).size();
        double seconds = 0;
        bench.measure([&] { RunHoldingInput([&] { seconds = bench::writeAndSync(reference, bytes); }); });
        samples.back().referenceSeconds = seconds;
    }
    edit->SetText(QStringLiteral("before the open"));
    settle(50);
    samples.push_back(bench.measure([&] { Form1->OpenFile(file); }));
    if (!check(edit->Text() == mirrored, "Open"))
        return false;
    samples.push_back(bench.measure([] { Form1->SelectAll1->trigger(); }));
    samples.push_back(bench.measure([] { Form1->Copy1->trigger(); }));
    samples.push_back(bench.measure([] { Form1->Cut1->trigger(); }));
    if (!check(edit->TextLength() == 0, "Cut"))
        return false;
    samples.push_back(bench.measure([] { Form1->Paste1->trigger(); }));
    if (!check(edit->Text() == mirrored, "Paste"))
        return false;
    samples.push_back(bench.measure([] { Form1->Clear1->trigger(); }));
    // The window resized over one long paragraph (Method 1's result): every
    // width wraps all of it again.
    edit->SetText(hex);
    settle(50);
    samples.push_back(bench.measure([] {
        const QSize size = Form1->size();
        for (int i = 0; i < 8; ++i) {
            Form1->resize(size.width() - 40 * (i % 4 + 1), size.height());
            settle(20);
        }
        Form1->resize(size);
    }));
    edit->SetText(mirrored);
    settle(50);
    // Closing the main window ends the program, which destroys the window.
    samples.push_back(bench.measure([] {
        Form1->close();
        delete Form1;
        Form1 = nullptr;
    }));
    return true;
}

int commandTables(const Options &options, KeyFeeder &feeder)
{
    PingProbe probe(5000);
    if (!probe.connected()) {
        std::fputs("bench_window: cannot open the X display for the pings\n", stderr);
        return 1;
    }
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-window-XXXXXX"));
    const QString file = folder.filePath(QStringLiteral("bench.hvx"));
    std::printf("Every command of the window, median of %d runs (and the longest of them); pings every 5 ms\n"
                "answered by the GUI thread; the streams press Shift or move the pointer over the window\n"
                "every %d ms (their gaps: between two of those events handled). Times until idle in s,\n"
                "memory in MiB (peak during the command, resident after it).\n",
                options.runs, kFeedIntervalMicroseconds / 1000);
    for (const int kib : options.sizesKiB) {
        const QString text = sampleText(qsizetype(kib) * 1024);
        const bench::MethodResults results = bench::methodResults(text);
        const QString &hex = results.hex;
        // The window gives its text back with CR LF line breaks.
        QString mirrored = results.mirrored;
        mirrored.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        for (const Stream stream : {Stream::Quiet, Stream::Keys, Stream::Motion}) {
            const std::string loadBefore = loadAverage();
            CommandBench bench(feeder, probe, stream);
            std::vector<std::vector<Sample>> runs;
            for (int run = 0; run < options.runs; ++run) {
                if (!showMainWindow(feeder))
                    return 1;
                probe.start(Form1->winId());
                std::vector<Sample> samples;
                const bool ok = commandPass(text, hex, mirrored, bench, feeder, file, samples);
                probe.stop();
                if (!ok)
                    return 1;
                runs.push_back(samples);
            }
            const double rtfMiB = double(QFile(file).size()) / (1024.0 * 1024.0);
            // The reference swings with the disk and the machine's other
            // work: a median of at least five.
            std::vector<double> syncs;
            for (int run = 0; run < std::max(options.runs, 5); ++run)
                syncs.push_back(bench::writeAndSync(QFile::encodeName(folder.filePath(QStringLiteral("dd.out"))),
                                                    QFile(file).size()));
            std::printf("\n%d KiB, %s; load %s before, %s after; the document %.1f MiB, written and synced "
                        "by itself in %.3f s (median of %zu, %.3f to %.3f)\n",
                        kib,
                        stream == Stream::Keys     ? "a stream of key events"
                        : stream == Stream::Motion ? "the pointer moving over the window"
                                                   : "quiet",
                        loadBefore.c_str(), loadAverage().c_str(),
                        rtfMiB, median(syncs), syncs.size(), *std::min_element(syncs.begin(), syncs.end()),
                        *std::max_element(syncs.begin(), syncs.end()));
            std::printf("%-11s %12s %10s %13s %10s %10s %9s %9s\n", "command", "ping gap ms", "(max)",
                        stream == Stream::Keys     ? "key gap ms"
                        : stream == Stream::Motion ? "motion gap ms"
                                                   : "",
                        "idle s", "(max)", "peak", "final");
            for (std::size_t c = 0; c < kCommandCount; ++c) {
                std::vector<double> ping, key, idle, peak, final, reference;
                for (const auto &samples : runs) {
                    reference.push_back(samples[c].referenceSeconds);
                    ping.push_back(samples[c].pingGapMs);
                    key.push_back(samples[c].keyGapMs);
                    idle.push_back(samples[c].idleSeconds);
                    peak.push_back(samples[c].peakMiB);
                    final.push_back(samples[c].finalMiB);
                }
                char keyColumn[32] = "";
                if (stream != Stream::Quiet)
                    std::snprintf(keyColumn, sizeof keyColumn, "%.1f", median(key));
                std::printf("%-11s %12.1f %10.1f %13s %10.3f %10.3f %9.0f %9.0f", kCommandNames[c], median(ping),
                            *std::max_element(ping.begin(), ping.end()), keyColumn, median(idle),
                            *std::max_element(idle.begin(), idle.end()), median(peak), median(final));
                if (c == 5)
                    std::printf("   %.1fx the write and sync beside it (%.3f s), %.1fx back to back",
                                median(idle) / std::max(median(reference), 1e-6), median(reference),
                                median(idle) / std::max(median(syncs), 1e-6));
                std::printf("\n");
            }
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs("usage: bench_window [--sizes KiB,KiB,...] [--runs N]\n"
                   "       bench_window --encode-only [--engine halvex|stock] [--sizes KiB,KiB,...] [--runs N]\n"
                   "       bench_window --mirror-runs N [--sizes KiB]\n",
                   stderr);
        return 2;
    }
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("bench_window needs an X display (DISPLAY)\n", stderr);
        return 2;
    }
    KeyFeeder::prepareThreads();
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Halvex"));
    TRichEdit::SetBackendFactory(options.engine);
    Application->CreateForm(Form1);
    KeyFeeder feeder(kFeedIntervalMicroseconds);
    if (!feeder.connected()) {
        std::fputs("bench_window: cannot open the X display for XTest\n", stderr);
        return 1;
    }
    if (!focusMainWindow(feeder)) {
        std::fputs("bench_window: the window did not get the input focus\n", stderr);
        return 1;
    }

    if (options.mirrorRuns > 0)
        return mirrorMemory(options.sizesKiB.front(), options.mirrorRuns);
    if (!options.encodeOnly)
        return commandTables(options, feeder);

    const char *engine = options.engine ? "stock QPlainTextEdit" : "halvex editor";
    std::printf("Method 1 encoding in the window (%s), %d run(s) per size, Shift pressed every %d ms\n", engine,
                options.runs, kFeedIntervalMicroseconds / 1000);
    std::printf("%10s %10s %10s %15s %12s %20s %14s\n", "size", "median s", "min s", "median gap ms", "max gap ms",
                "median later gap ms", "keys handled");
    bool gaveUp = false;
    for (const int kib : options.sizesKiB) {
        if (gaveUp) {
            std::printf("%7d KiB  skipped (a smaller size took over %.0f s)\n", kib, kGiveUpSeconds);
            continue;
        }
        const QString text = sampleText(qsizetype(kib) * 1024);
        const std::string codes = halvex::cp1252::encode(halvex::qt::view(text)).bytes;
        const QString expected =
            QString::fromLatin1(QByteArray(codes.data(), qsizetype(codes.size())).toHex().toUpper());
        std::vector<double> seconds, gaps, laterGaps;
        std::size_t events = 0;
        for (int run = 0; run < options.runs; ++run) {
            const Run result = encodeOnce(text, expected, feeder);
            if (!result.correct) {
                std::fprintf(stderr, "bench_window: wrong result at %d KiB\n", kib);
                return 1;
            }
            // A run without input handled during it says nothing about the
            // gaps: the window must have lost the keyboard focus.
            if (result.seconds > 0.1 && result.keyEvents < 2) {
                std::fprintf(stderr, "bench_window: no key events reached the window during a run\n");
                return 1;
            }
            seconds.push_back(result.seconds);
            gaps.push_back(result.longestGapMs);
            laterGaps.push_back(result.longestLaterGapMs);
            events += result.keyEvents;
            if (result.seconds > kGiveUpSeconds) {
                gaveUp = true;
                break;
            }
        }
        std::printf("%7d KiB %10.3f %10.3f %15.1f %12.1f %20.1f %14zu\n", kib, median(seconds),
                    *std::min_element(seconds.begin(), seconds.end()), median(gaps),
                    *std::max_element(gaps.begin(), gaps.end()), median(laterGaps), events / seconds.size());
        std::fflush(stdout);
    }
    return 0;
}
