// What a screen reader's queries cost on a 20 MiB text against a 1 KiB one:
// text at an offset by character, word, line and sentence, a character's
// rectangle and the offset at a point, through QAccessible as the AT-SPI
// bridge asks them. Median over many offsets, in microseconds.
//
//   bench_accessible

#include "platform/editor/editorwidget.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using halvex::EditorWidget;

namespace {

// One unbroken line of hexadecimal digits (what Method 1 gives), or lines
// of 80 with words.
QString sample(qsizetype n, bool lines)
{
    // Each random value picks one of these sixteen characters through its four bits `(x >> 16) &
    // 15`.
    static const char digits[] = "0123456789ABCDEF";
    QString s(n, Qt::Uninitialized);
    QChar *p = s.data();
    // A fixed seed makes every run build the same text, so the 1 KiB and 20 MiB figures of one
    // run, and of different runs, are comparable.
    quint32 x = 12345;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // With lines, every 81st character (indices 80, 161, ...) is a line break, giving rows of
        // 80 characters; about one in seven of the rest becomes a space, making words.
        if (lines && i % 81 == 80)
            p[i] = QLatin1Char('\n');
        else if (lines && (x >> 16) % 7 == 0)
            p[i] = QLatin1Char(' ');
        else
            p[i] = QLatin1Char(digits[(x >> 16) & 15]);
    }
    return s;
}

// Each call is timed on its own and gets its index, so the caller can pick a different offset per
// call; after sorting, element `count / 2` is taken, index 200 of 400 samples.
double medianMicroseconds(const std::function<void(int)> &query, int count)
{
    std::vector<double> times;
    times.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        query(i);
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Figures
{
    double character, word, line, sentence, rect, point;
};

Figures measure(EditorWidget &editor, const QString &text)
{
    editor.setText(text);
    // Lets the events that `setText` queued run now, so their work does not land inside the first
    // timed queries.
    QCoreApplication::processEvents();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&editor);
    QAccessibleTextInterface *t = iface->textInterface();
    const int n = t->characterCount();
    quint32 x = 99;
    std::vector<int> offsets;
    // The 400 offsets map each 32-bit value onto [0, n) as `(x * n) >> 32`; for example x = 2^31
    // with n = 1024 gives 512. The same seed picks the same relative positions in both texts.
    for (int i = 0; i < 400; ++i) {
        x = x * 1103515245u + 12345u;
        offsets.push_back(int((quint64(x) * quint64(n)) >> 32));
    }
    int start = 0, end = 0;
    qsizetype sink = 0;
    // `start` and `end` only receive the boundaries. `sink` adds up every result so the queries
    // have a used effect.
    auto at = [&](QAccessible::TextBoundaryType b) {
        return medianMicroseconds([&](int i) { sink += t->textAtOffset(offsets[size_t(i)], b, &start, &end).size(); },
                                  int(offsets.size()));
    };
    Figures f{};
    f.character = at(QAccessible::CharBoundary);
    f.word = at(QAccessible::WordBoundary);
    f.line = at(QAccessible::LineBoundary);
    f.sentence = at(QAccessible::SentenceBoundary);
    // The rows on the screen, as a tool reading the visible text asks.
    const QRect shown = editor.viewport()->rect();
    const QPoint origin = editor.viewport()->mapToGlobal(QPoint(0, 0));
    // Offsets cycle through 0 to 1999 whatever the text's length.
    f.rect = medianMicroseconds([&](int i) { sink += t->characterRect(i % 2000).width(); }, 400);
    f.point = medianMicroseconds(
        [&](int i) {
            // Points step by 37 and 13 pixels and stay 5 pixels inside the viewport on each side.
            // They are made global because `offsetAtPoint` takes screen coordinates.
            sink += t->offsetAtPoint(origin + QPoint(5 + (i * 37) % (shown.width() - 10), 5 + (i * 13) % (shown.height() - 10)));
        },
        400);
    // The comparison keeps `sink` alive, so none of the timed calls can be dropped as unused.
    if (sink == 42)
        std::puts("");
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    EditorWidget editor;
    // One fixed size gives both texts the same viewport and rows, so their rect and point figures
    // compare.
    editor.resize(656, 345);
    editor.show();
    QCoreApplication::processEvents();

    std::printf("Accessibility queries, median over 400 offsets, microseconds\n");
    std::printf("%-22s %9s %9s %9s %9s %9s %9s\n", "text", "char", "word", "line", "sentence", "rect", "point");
    for (const bool lines : {false, true}) {
        const Figures small = measure(editor, sample(1024, lines));
        const Figures big = measure(editor, sample(20 * 1024 * 1024, lines));
        const char *kind = lines ? "lines of 80" : "one line";
        std::printf("%-10s %-11s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f\n", kind, "1 KiB", small.character, small.word,
                    small.line, small.sentence, small.rect, small.point);
        std::printf("%-10s %-11s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f\n", kind, "20 MiB", big.character, big.word,
                    big.line, big.sentence, big.rect, big.point);
        // Each cell is the 20 MiB median over the 1 KiB one; 1.00 means the query's cost does not
        // grow with the text.
        std::printf("%-10s %-11s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", kind, "ratio", big.character / small.character,
                    big.word / small.word, big.line / small.line, big.sentence / small.sentence,
                    big.rect / small.rect, big.point / small.point);
    }
    return 0;
}
