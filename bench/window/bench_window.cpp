// A Method 1 encoding run in the real window: how long it takes, and how long
// the window leaves input waiting. Another thread presses Shift through XTest
// every 2 ms during the run; the longest gap between two of those key
// events as the application handles them is the longest the user waits.
//
//   bench_window [--engine halvex|stock] [--sizes KiB,KiB,...] [--runs N]
//   bench_window --mirror-runs N [--sizes KiB]
//
// The second form runs Method 2 N times on the first size and prints how far
// the process has grown after each run (the undo history keeps what each run
// replaced, within its budget).
//
// The stock engine (QPlainTextEdit behind the same layer) is for comparison;
// sizes after the first run that takes over a minute are skipped.

#include "bench/stockeditor/stockbackend.h"
#include "bench/window/keyfeeder.h"
#include "core/codepage.h"
#include "core/qt/text.h"
#include "forms/Unit1.h"
#include "platform/application.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFeedIntervalMicroseconds = 2000;
constexpr double kGiveUpSeconds = 60.0;

struct Options
{
    TRichEdit::BackendFactory engine = nullptr; // the program's own editor
    std::vector<int> sizesKiB;
    int runs = 5;
    int mirrorRuns = 0;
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
        } else if (arg == "--mirror-runs" && i + 1 < argc) {
            options.mirrorRuns = std::max(1, std::atoi(argv[++i]));
        } else {
            return false;
        }
    }
    if (options.sizesKiB.empty()) {
        if (options.engine)
            options.sizesKiB = {64, 256, 1024};
        else
            options.sizesKiB = {1024, 8192};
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs("usage: bench_window [--engine halvex|stock] [--sizes KiB,KiB,...] [--runs N]\n"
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
