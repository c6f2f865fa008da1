// Speed and memory of the editor widget on long lines.
//
//   bench_editor            all timings, then the memory cases in child processes
//   bench_editor --memory CASE   one memory case (empty, move, shared, view, chunks)
//   bench_editor --transform     only the transform-like run
//   bench_editor --prose         only loading a long line of words
//   bench_editor --blink         only the caret-blink repaint against a full one,
//                                for this editor and for QPlainTextEdit beside it
//   bench_editor --keys          only a key at the start, middle and end of long
//                                paragraphs against a 1 KiB one, and Enter,
//                                Backspace, Delete and typing over a selection
//                                in their middle
//   bench_editor --line-keys     only the editing keys in the middle
//   bench_editor --commands      only the longest gap in event handling of each
//                                editing command on a whole text
//   --sizes 1,8,32,64            the text sizes in MiB of --keys and --commands
//   --kinds spaces,nospaces,cjk  the paragraphs of --keys and --line-keys
//
// Timings: median over repetitions, in microseconds or milliseconds.

#include "bench/common/benchtools.h"
#include "platform/editor/editorwidget.h"
#include "platform/inputhold.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using halvex::EditorWidget;

namespace {

constexpr qsizetype kBig = 20 * 1024 * 1024;
constexpr qsizetype kSmall = 1024;

QString hexLine(qsizetype n)
{
    static const char digits[] = "0123456789ABCDEF";
    QString s(n, Qt::Uninitialized);
    QChar *p = s.data();
    quint32 x = 12345;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        p[i] = QLatin1Char(digits[(x >> 16) & 15]);
    }
    return s;
}

// Words and spaces but no line break: wraps by the general scan.
QString proseLine(qsizetype n)
{
    QString s(n, Qt::Uninitialized);
    QChar *p = s.data();
    quint32 x = 777;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        p[i] = ((x >> 16) % 7 == 0) ? QLatin1Char(' ') : QLatin1Char(char('a' + (x >> 20) % 26));
    }
    return s;
}

// East Asian wide characters without a space: no break opportunity, so the
// rows break at the cell width, two cells a character.
QString cjkLine(qsizetype n)
{
    QString s(n, Qt::Uninitialized);
    QChar *p = s.data();
    quint32 x = 4242;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        p[i] = QChar(char16_t(0x4e00 + (x >> 16) % 0x5000));
    }
    return s;
}

using bench::median;

QFont benchFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(13);
    return font;
}

std::unique_ptr<EditorWidget> makeEditor()
{
    auto editor = std::make_unique<EditorWidget>();
    // Long work as the window runs it.
    editor->setWorkRunner(RunHoldingInput);
    editor->setStepRunner(RunStepsHoldingInput);
    editor->setFont(benchFont());
    editor->resize(656, 345);
    editor->show();
    editor->activateWindow();
    editor->setFocus();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    return editor;
}

void typeKey(EditorWidget *editor, char c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'A'), Qt::NoModifier, QString(QLatin1Char(c)));
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (c - 'A'), Qt::NoModifier, QString(QLatin1Char(c)));
    QApplication::sendEvent(editor, &release);
}

// Microseconds per typed character plus a synchronous repaint.
double typingMicros(EditorWidget *editor, qsizetype caret, int reps)
{
    editor->setCaretPosition(caret);
    editor->viewport()->repaint();
    std::vector<double> t;
    QElapsedTimer timer;
    for (int i = 0; i < reps; ++i) {
        timer.start();
        typeKey(editor, 'A' + i % 6);
        editor->viewport()->repaint();
        t.push_back(timer.nsecsElapsed() / 1000.0);
    }
    return median(t);
}

double millis(const std::function<void()> &f, int reps)
{
    std::vector<double> t;
    QElapsedTimer timer;
    for (int i = 0; i < reps; ++i) {
        timer.start();
        f();
        t.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(t);
}

void keyClick(EditorWidget *editor, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(editor, &release);
}

void runTransformLike(EditorWidget *editor);

// CPU time of the calling thread, in microseconds: what a paint costs this
// process, without the wait for the X server.
double threadCpuMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// A caret blink as the blink timer does it: update() of the caret's
// rectangle, then the window's update request paints and flushes it. Against
// the same for the whole viewport. Wall time includes the X server's round
// trip for each flush; the thread's CPU time is the paint's own cost.
void reportBlinkOf(const char *label, QAbstractScrollArea *area, const QRect &caret)
{
    QWidget *vp = area->viewport();
    const int reps = 301;
    std::vector<double> blink, full, blinkCpu, fullCpu;
    QElapsedTimer timer;
    auto paint = [&](const QRect &r, std::vector<double> &wall, std::vector<double> &cpu) {
        const double c0 = threadCpuMicros();
        timer.start();
        vp->update(r);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        wall.push_back(timer.nsecsElapsed() / 1000.0);
        cpu.push_back(threadCpuMicros() - c0);
    };
    for (int i = 0; i < reps; ++i) {
        paint(caret, blink, blinkCpu);
        paint(vp->rect(), full, fullCpu);
    }
    const double b = median(blink);
    const double f = median(full);
    const double bc = median(blinkCpu);
    const double fc = median(fullCpu);
    std::printf("%s, update + paint + flush, median of %d (us): caret rectangle %.1f, full viewport %.1f, "
                "ratio %.3f; CPU time of the painting thread: caret %.1f, full %.1f, ratio %.3f\n",
                label, reps, b, f, b / f, bc, fc, bc / fc);
}

QRect caretRectangle(EditorWidget *editor)
{
    return editor->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-editor->viewport()->geometry().topLeft());
}

void reportBlink(EditorWidget *editor)
{
    editor->setCaretPosition(editor->length() / 2);
    QApplication::processEvents();
    reportBlinkOf("20 MiB hex line", editor, caretRectangle(editor));
}

// The same for QPlainTextEdit and for this editor on one text of lines that
// both lay out quickly (QPlainTextEdit cannot take the 20 MiB line), in
// windows of one size and font: the share of a blink that is the X server's
// and Qt's flush, whatever the widget.
void reportBlinkPeers()
{
    QString lines;
    for (int i = 0; i < 2000; ++i)
        lines += hexLine(72) + QLatin1Char('\n');

    QPlainTextEdit plain;
    plain.setFont(benchFont());
    plain.resize(656, 345);
    plain.setPlainText(lines);
    plain.show();
    plain.activateWindow();
    plain.setFocus();
    QTextCursor cursor = plain.textCursor();
    cursor.setPosition(int(lines.size() / 2));
    plain.setTextCursor(cursor);
    plain.centerCursor();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    reportBlinkOf("QPlainTextEdit, 2000 lines of 72", &plain, plain.cursorRect());
    plain.hide();

    auto editor = makeEditor();
    editor->setText(lines);
    editor->setCaretPosition(editor->length() / 2);
    QApplication::processEvents();
    reportBlinkOf("this editor, 2000 lines of 72", editor.get(), caretRectangle(editor.get()));
}

void runTimings()
{
    auto editor = makeEditor();
    const int reps = 301;

    editor->setText(hexLine(kSmall));
    const double smallEnd = typingMicros(editor.get(), editor->length(), reps);
    const double smallMid = typingMicros(editor.get(), editor->length() / 2, reps);

    QString big = hexLine(kBig);
    QElapsedTimer load;
    load.start();
    editor->setText(std::move(big));
    const double loadMs = load.nsecsElapsed() / 1e6;
    const double bigEnd = typingMicros(editor.get(), editor->length(), reps);
    const double bigMid = typingMicros(editor.get(), editor->length() / 2, reps);

    std::printf("typing one character + repaint (median of %d, us)\n", reps);
    std::printf("  %-34s %10s %10s\n", "", "end", "middle");
    std::printf("  %-34s %10.1f %10.1f\n", "1 KiB hex line", smallEnd, smallMid);
    std::printf("  %-34s %10.1f %10.1f\n", "20 MiB hex line", bigEnd, bigMid);
    std::printf("  %-34s %10.2f %10.2f\n", "ratio 20 MiB / 1 KiB", bigEnd / smallEnd, bigMid / smallMid);
    std::printf("setText of the 20 MiB hex line (one run): %.1f ms\n", loadMs);
    reportBlink(editor.get());
    reportBlinkPeers();

    const double toEnd = millis([&]() {
        keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
        editor->viewport()->repaint();
        keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
        editor->viewport()->repaint();
    }, 21);
    const double barToEnd = millis([&]() {
        QScrollBar *bar = editor->verticalScrollBar();
        bar->setValue(0);
        bar->setValue(bar->maximum());
        editor->viewport()->repaint();
    }, 21);
    const double selectCopy = millis([&]() {
        editor->selectAll();
        editor->copy();
        editor->viewport()->repaint();
    }, 11);
    const double wordLeft = millis([&]() {
        keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
        keyClick(editor.get(), Qt::Key_Left, Qt::ControlModifier);
        editor->viewport()->repaint();
    }, 5);
    std::printf("20 MiB hex line, median ms: Ctrl+Home then Ctrl+End + repaint %.2f; scroll bar to the end + repaint %.2f; "
                "Select All + Copy + repaint %.1f; Ctrl+End then Ctrl+Left over the whole line + repaint %.1f\n",
                toEnd, barToEnd, selectCopy, wordLeft);
    // The copy fills in while the event loop is idle; no iteration may stall.
    QElapsedTimer span;
    span.start();
    double longest = 0;
    while (span.elapsed() < 600) {
        QElapsedTimer one;
        one.start();
        QApplication::processEvents();
        longest = std::max(longest, one.nsecsElapsed() / 1e6);
    }
    const bool same = QGuiApplication::clipboard()->text() == editor->text();
    std::printf("  then 600 ms of event loop: longest iteration %.1f ms; clipboard text %s the editor's\n", longest,
                same ? "equals" : "DIFFERS FROM");

    auto resizeMs = [&]() {
        return millis([&]() {
            editor->resize(editor->width() == 656 ? 664 : 656, editor->height());
            editor->viewport()->repaint();
        }, 5);
    };
    std::printf("20 MiB hex line: resize to another width + repaint, median ms: %.1f\n", resizeMs());

    // A long line with spaces wraps by scanning; edits re-wrap only near them.
    {
        QString prose = proseLine(kBig);
        QElapsedTimer t;
        t.start();
        editor->setText(std::move(prose));
        const double ms = t.nsecsElapsed() / 1e6;
        const double proseEnd = typingMicros(editor.get(), editor->length(), reps);
        const double proseMid = typingMicros(editor.get(), editor->length() / 2, reps);
        std::printf("20 MiB line of words (no breaks): setText %.1f ms; typing + repaint, median us: end %.1f, middle %.1f; "
                    "resize + repaint %.1f ms\n",
                    ms, proseEnd, proseMid, resizeMs());
    }

    // The same amount of text in short lines.
    {
        QString lines = proseLine(kBig);
        for (qsizetype i = 80; i < lines.size(); i += 81)
            lines[i] = u'\n';
        QElapsedTimer t;
        t.start();
        editor->setText(std::move(lines));
        const double ms = t.nsecsElapsed() / 1e6;
        const double linesEnd = typingMicros(editor.get(), editor->length(), reps);
        const double linesMid = typingMicros(editor.get(), editor->length() / 2, reps);
        std::printf("20 MiB of words in lines of 80: setText %.1f ms; typing + repaint, median us: end %.1f, middle %.1f; "
                    "resize + repaint %.1f ms\n",
                    ms, linesEnd, linesMid, resizeMs());
    }

    runTransformLike(editor.get());
}

// What a transform does: empty the text, then many insertions at the caret
// in one undo group, repainting about once per 16 ms.
void runTransformLike(EditorWidget *editor)
{
    {
        editor->setText(hexLine(kSmall));
        const QString piece = QStringLiteral("4F");
        const int count = 4 * 1024 * 1024; // an 8 MiB result
        QElapsedTimer t;
        t.start();
        QElapsedTimer frame;
        frame.start();
        editor->beginUndoGroup();
        editor->clear();
        for (int i = 0; i < count; ++i) {
            editor->insertText(piece);
            if (frame.elapsed() >= 16) {
                editor->viewport()->repaint();
                frame.restart();
            }
        }
        editor->endUndoGroup();
        editor->viewport()->repaint();
        const double total = t.nsecsElapsed() / 1e6;
        QElapsedTimer u;
        u.start();
        editor->undo();
        editor->viewport()->repaint();
        const double undoMs = u.nsecsElapsed() / 1e6;
        std::printf("transform-like run: clear + %d insertText(\"4F\") in one group: %.0f ms (%.0f ns per insertion); "
                    "one undo %.1f ms, back to %lld chars\n",
                    count, total, total * 1e6 / count, undoMs, qlonglong(editor->length()));
    }
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

enum class Kind { Spaces, NoSpaces, Cjk };

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Spaces: return "with spaces";
    case Kind::NoSpaces: return "without spaces";
    case Kind::Cjk: return "CJK, no spaces";
    }
    return "";
}

QString textOf(Kind kind, qsizetype n)
{
    switch (kind) {
    case Kind::Spaces: return proseLine(n);
    case Kind::NoSpaces: return hexLine(n);
    case Kind::Cjk: return cjkLine(n);
    }
    return QString();
}

// Runs the event loop until it has been idle for a while; returns the
// longest single pass, in milliseconds: the longest time the GUI thread
// handled no other event.
// The longest wait of a timer due every millisecond, until a pass of the
// event loop has found nothing to do for 150 ms: a timer fires in the loops
// that work holding the user's input runs too, where a pass of this loop
// would count the whole work as one.
double longestPassUntilIdle(double *untilIdleMs = nullptr)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer sinceBusy;
    sinceBusy.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&]() {
        const qint64 now = total.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (sinceBusy.elapsed() < 150) {
        QElapsedTimer one;
        one.start();
        QApplication::processEvents(QEventLoop::AllEvents);
        const double ms = one.nsecsElapsed() / 1e6;
        if (ms > 1.0)
            sinceBusy.restart();
    }
    longest = std::max(longest, total.nsecsElapsed() - last);
    if (untilIdleMs)
        *untilIdleMs = total.elapsed() - 150.0;
    return double(longest) / 1e6;
}

enum class Approach { Idle, AtOnce, ByKey, AfterCopy };

// One key typed at `pos` after the caret was put there, and the repaint that
// shows it: each run first types far away so that the buffer's gap is
// elsewhere, as after loading or after editing another place. Idle: a click
// puts the caret there and the event loop runs before the key, as it does
// while a hand moves from the mouse to the keys; at once: the key follows
// the click with no pass of the event loop between; by key: Ctrl+Home or
// Ctrl+End (for the middle, a click) right before the key, as when both are
// queued together; after Copy: Select All and Copy, then a click and the
// key, with no pass of the event loop between.
double firstKeyMicros(EditorWidget *editor, qsizetype pos, Approach approach, int runs)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const qsizetype far = pos < editor->length() / 4 ? editor->length() : 0;
        editor->setCaretPosition(far);
        typeKey(editor, 'B');
        editor->viewport()->repaint();
        longestPassUntilIdle();
        pos = std::min(pos, editor->length());
        QElapsedTimer timer;
        if (approach == Approach::ByKey && (pos == 0 || pos == editor->length())) {
            timer.start();
            keyClick(editor, pos == 0 ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
        } else {
            if (approach == Approach::AfterCopy) {
                editor->selectAll();
                editor->copy();
            }
            editor->setCaretPosition(pos);
            if (approach == Approach::Idle)
                longestPassUntilIdle();
            else
                editor->viewport()->repaint();
            timer.start();
        }
        typeKey(editor, 'A');
        editor->viewport()->repaint();
        t.push_back(timer.nsecsElapsed() / 1000.0);
        longestPassUntilIdle();
    }
    return median(t);
}

std::vector<int> withSmall(const std::vector<int> &sizesMiB)
{
    std::vector<int> v{0};
    v.insert(v.end(), sizesMiB.begin(), sizesMiB.end());
    return v;
}

// The paragraphs the key cases run on (--kinds).
std::vector<Kind> g_kinds = {Kind::Spaces, Kind::NoSpaces, Kind::Cjk};

void runKeys(const std::vector<int> &sizesMiB, int runs)
{
    auto editor = makeEditor();
    std::printf("one key at a place, then a repaint: median of %d, us (each run the caret comes from far away);\n"
                "  'idle': the event loop ran between the click and the key; 'at once': it did not; 'by key':\n"
                "  Ctrl+Home or Ctrl+End right before the key, timed together (middle: a click); 'copy, key':\n"
                "  Select All and Copy, then a click and the key, the loop not running between\n", runs);
    std::printf("  %-28s %-9s %9s %9s %9s %9s %9s %9s  %s\n", "paragraph", "", "start", "middle", "end", "x start",
                "x middle", "x end", "load");
    for (const Kind kind : g_kinds) {
        for (const Approach approach : {Approach::Idle, Approach::AtOnce, Approach::ByKey, Approach::AfterCopy}) {
            double small[3] = {};
            const char *mode = approach == Approach::Idle     ? "idle"
                               : approach == Approach::AtOnce ? "at once"
                               : approach == Approach::ByKey  ? "by key"
                                                              : "copy, key";
            for (int mib : withSmall(sizesMiB)) {
                const qsizetype n = mib == 0 ? kSmall : qsizetype(mib) * 1024 * 1024;
                editor->setText(textOf(kind, n));
                longestPassUntilIdle();
                const qsizetype where[3] = {0, n / 2, n};
                double us[3];
                for (int k = 0; k < 3; ++k)
                    us[k] = firstKeyMicros(editor.get(), where[k], approach, runs);
                char label[64];
                if (mib == 0) {
                    std::copy(us, us + 3, small);
                    std::snprintf(label, sizeof label, "1 KiB %s", kindName(kind));
                    std::printf("  %-28s %-9s %9.0f %9.0f %9.0f %9s %9s %9s  %s\n", label, mode, us[0], us[1], us[2], "",
                                "", "", qPrintable(loadAverage()));
                } else {
                    std::snprintf(label, sizeof label, "%d MiB %s", mib, kindName(kind));
                    std::printf("  %-28s %-9s %9.0f %9.0f %9.0f %9.2f %9.2f %9.2f  %s\n", label, mode, us[0], us[1],
                                us[2], us[0] / small[0], us[1] / small[1], us[2] / small[2], qPrintable(loadAverage()));
                }
                std::fflush(stdout);
            }
        }
    }
    std::printf("  x: against the same key in the 1 KiB paragraph\n");
}

// Editing keys in the middle of a paragraph, each with the repaint that
// shows it, the event loop idle before: Enter, which splits the paragraph,
// and Backspace, which joins it again; Backspace and Delete of a character;
// a key typed over a selected word.
void runLineKeys(const std::vector<int> &sizesMiB, int runs)
{
    auto editor = makeEditor();
    std::printf("editing keys in the middle of a paragraph, median of %d, us\n", runs);
    const char *names[] = {"Enter", "Bksp join", "Backspace", "Delete", "over sel"};
    constexpr int kKeys = 5;
    std::printf("  %-28s", "paragraph");
    for (const char *name : names)
        std::printf(" %9s", name);
    for (const char *name : names)
        std::printf(" %7.7s x", name);
    std::printf("  load\n");
    for (const Kind kind : g_kinds) {
        double small[kKeys] = {};
        for (int mib : withSmall(sizesMiB)) {
            const qsizetype n = mib == 0 ? kSmall : qsizetype(mib) * 1024 * 1024;
            editor->setText(textOf(kind, n));
            longestPassUntilIdle();
            std::vector<double> t[kKeys];
            QElapsedTimer timer;
            auto timed = [&](int k, const std::function<void()> &f) {
                longestPassUntilIdle();
                timer.start();
                f();
                editor->viewport()->repaint();
                t[k].push_back(timer.nsecsElapsed() / 1000.0);
            };
            for (int r = 0; r < runs; ++r) {
                const qsizetype at = n / 2 + r * 7;
                editor->setCaretPosition(at);
                timed(0, [&]() { keyClick(editor.get(), Qt::Key_Return, Qt::NoModifier); });
                timed(1, [&]() { keyClick(editor.get(), Qt::Key_Backspace, Qt::NoModifier); });
                timed(2, [&]() { keyClick(editor.get(), Qt::Key_Backspace, Qt::NoModifier); });
                timed(3, [&]() { keyClick(editor.get(), Qt::Key_Delete, Qt::NoModifier); });
                editor->setSelection(at - 5, at + 5);
                timed(4, [&]() { typeKey(editor.get(), 'C'); });
            }
            char label[64];
            if (mib == 0)
                std::snprintf(label, sizeof label, "1 KiB %s", kindName(kind));
            else
                std::snprintf(label, sizeof label, "%d MiB %s", mib, kindName(kind));
            std::printf("  %-28s", label);
            double m[kKeys];
            for (int k = 0; k < kKeys; ++k)
                std::printf(" %9.0f", m[k] = median(t[k]));
            for (int k = 0; k < kKeys; ++k) {
                if (mib == 0) {
                    small[k] = m[k];
                    std::printf(" %9s", "");
                } else {
                    std::printf(" %9.2f", m[k] / small[k]);
                }
            }
            std::printf("  %s\n", qPrintable(loadAverage()));
            std::fflush(stdout);
        }
    }
}

// Gives `editor` a whole text the way a transform leaves it: the text taken
// out, a result of the same size put in, one undo step.
void transformLike(EditorWidget *editor, qsizetype n)
{
    editor->beginUndoGroup();
    editor->takeText();
    const QString result = hexLine(n);
    constexpr qsizetype kPiece = 1024 * 1024;
    for (qsizetype done = 0; done < n; done += kPiece)
        editor->insertText(QStringView(result).mid(done, std::min(kPiece, n - done)));
    editor->endUndoGroup();
}

void runCommands(const std::vector<int> &sizesMiB, int runs, const QString &only = QString())
{
    std::printf("editing commands on a whole text: longest wait of a 1 ms timer from the command until idle, "
                "median of %d, ms (until idle in brackets)\n", runs);
    struct Command
    {
        const char *name;
        std::function<void(EditorWidget *)> prepare;
        std::function<void(EditorWidget *)> run;
    };
    const std::vector<Command> commands = {
        {"Select All", [](EditorWidget *e) { e->setCaretPosition(0); }, [](EditorWidget *e) { e->selectAll(); }},
        {"Copy", [](EditorWidget *e) { e->selectAll(); }, [](EditorWidget *e) { e->copy(); }},
        {"Cut", [](EditorWidget *e) { e->selectAll(); }, [](EditorWidget *e) { e->cut(); }},
        {"Paste", [](EditorWidget *e) { e->selectAll(); e->cut(); longestPassUntilIdle(); },
         [](EditorWidget *e) { e->paste(); }},
        {"Paste in the middle",
         [](EditorWidget *e) {
             e->selectAll();
             e->copy();
             longestPassUntilIdle();
             e->setCaretPosition(e->length() / 2);
         },
         [](EditorWidget *e) { e->paste(); }},
        {"Clear", [](EditorWidget *) {}, [](EditorWidget *e) { e->clear(); }},
        {"Undo of a transform", [](EditorWidget *e) { transformLike(e, e->length()); },
         [](EditorWidget *e) { e->undo(); }},
        {"Redo of a transform", [](EditorWidget *e) { transformLike(e, e->length()); e->undo(); },
         [](EditorWidget *e) { e->redo(); }},
        // What a transform does first: take the text out; the history then
        // holds two whole texts and goes over its budget.
        {"transform start over budget", [](EditorWidget *e) { transformLike(e, e->length()); },
         [](EditorWidget *e) {
             e->beginUndoGroup();
             e->takeText();
             e->endUndoGroup();
         }},
    };
    std::printf("  %-26s", "command");
    for (int mib : sizesMiB)
        std::printf(" %16d MiB", mib);
    std::printf("\n");
    auto editor = makeEditor();
    for (const Command &command : commands) {
        if (!only.isEmpty() && !QString::fromLatin1(command.name).startsWith(only))
            continue;
        std::printf("  %-26s", command.name);
        for (int mib : sizesMiB) {
            const qsizetype n = qsizetype(mib) * 1024 * 1024;
            std::vector<double> gaps, idle;
            for (int r = 0; r < runs; ++r) {
                // A fresh history each time; a budget that two whole texts of this size exceed.
                editor = makeEditor();
                editor->setUndoBudget(std::max<qsizetype>(3 * n, 1));
                editor->setText(proseLine(n));
                longestPassUntilIdle();
                command.prepare(editor.get());
                longestPassUntilIdle();
                QTimer::singleShot(0, editor.get(), [&]() { command.run(editor.get()); });
                double untilIdle = 0;
                gaps.push_back(longestPassUntilIdle(&untilIdle));
                idle.push_back(untilIdle);
            }
            std::printf(" %9.1f (%6.0f)", median(gaps), median(idle));
            std::fflush(stdout);
        }
        std::printf("  load %s\n", qPrintable(loadAverage()));
    }
    std::printf("  the history's budget is three whole texts, so the second transform puts it over\n");
}

std::vector<int> sizesFrom(const QStringList &args)
{
    const qsizetype i = args.indexOf(QStringLiteral("--sizes"));
    std::vector<int> sizes;
    if (i >= 0 && i + 1 < args.size())
        for (const QString &s : args[i + 1].split(QLatin1Char(',')))
            if (s.toInt() > 0)
                sizes.push_back(s.toInt());
    if (sizes.empty())
        sizes = {1, 8, 32, 64};
    return sizes;
}

struct Memory
{
    qint64 rssKiB = 0;
    qint64 hwmKiB = 0;
};

Memory memory()
{
    QFile f(QStringLiteral("/proc/self/status"));
    Memory m;
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            m.rssKiB = line.mid(6).trimmed().split(' ').first().toLongLong();
        else if (line.startsWith("VmHWM:"))
            m.hwmKiB = line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return m;
}

int runMemoryCase(const QString &which)
{
    auto editor = makeEditor();
    const Memory before = memory();
    if (which == QLatin1String("move")) {
        editor->setText(hexLine(kBig));
    } else if (which == QLatin1String("shared")) {
        const QString source = hexLine(kBig);
        editor->setText(source);
    } else if (which == QLatin1String("view")) {
        const QString source = hexLine(kBig);
        editor->setText(QStringView(source));
    } else if (which == QLatin1String("chunks")) {
        for (qsizetype done = 0; done < kBig; done += 1024 * 1024)
            editor->insertText(hexLine(std::min<qsizetype>(1024 * 1024, kBig - done)));
    }
    editor->viewport()->repaint();
    const Memory loaded = memory();
    if (which != QLatin1String("empty")) {
        for (int i = 0; i < 100; ++i)
            typeKey(editor.get(), 'A' + i % 6);
        editor->viewport()->repaint();
    }
    const Memory typed = memory();
    const double n = double(kBig);
    std::printf("%-7s RSS +%7.1f MiB (%.2f B/char), peak +%7.1f MiB (%.2f B/char); after typing: RSS %.2f, peak %.2f B/char\n",
                qPrintable(which), (loaded.rssKiB - before.rssKiB) / 1024.0, (loaded.rssKiB - before.rssKiB) * 1024.0 / n,
                (loaded.hwmKiB - before.hwmKiB) / 1024.0, (loaded.hwmKiB - before.hwmKiB) * 1024.0 / n,
                (typed.rssKiB - before.rssKiB) * 1024.0 / n, (typed.hwmKiB - before.hwmKiB) * 1024.0 / n);
    std::fflush(stdout);
    return editor->length() == (which == QLatin1String("empty") ? 0 : kBig + 100) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype m = args.indexOf(QStringLiteral("--memory"));
    if (m >= 0 && m + 1 < args.size())
        return runMemoryCase(args[m + 1]);
    if (args.contains(QStringLiteral("--prose"))) {
        auto editor = makeEditor();
        for (int i = 0; i < 3; ++i) {
            QString prose = proseLine(kBig);
            QElapsedTimer t;
            t.start();
            editor->setText(std::move(prose));
            std::printf("setText of a 20 MiB line of words: %.1f ms\n", t.nsecsElapsed() / 1e6);
        }
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            editor->resize(editor->width() == 656 ? 664 : 656, editor->height());
            editor->viewport()->repaint();
            std::printf("resize + repaint: %.1f ms\n", t.nsecsElapsed() / 1e6);
        }
        return 0;
    }
    if (args.contains(QStringLiteral("--blink"))) {
        auto editor = makeEditor();
        editor->setText(hexLine(kBig));
        reportBlink(editor.get());
        reportBlinkPeers();
        return 0;
    }
    const std::vector<int> sizes = sizesFrom(args);
    const qsizetype k = args.indexOf(QStringLiteral("--kinds"));
    if (k >= 0 && k + 1 < args.size()) {
        g_kinds.clear();
        for (const QString &name : args[k + 1].split(QLatin1Char(',')))
            g_kinds.push_back(name == QLatin1String("cjk") ? Kind::Cjk
                              : name == QLatin1String("nospaces") ? Kind::NoSpaces : Kind::Spaces);
    }
    if (args.contains(QStringLiteral("--line-keys"))) {
        runLineKeys(sizes, 5);
        return 0;
    }
    if (args.contains(QStringLiteral("--keys"))) {
        runKeys(sizes, 5);
        runLineKeys(sizes, 5);
        return 0;
    }
    if (args.contains(QStringLiteral("--commands"))) {
        const qsizetype o = args.indexOf(QStringLiteral("--only"));
        runCommands(sizes, 5, o >= 0 && o + 1 < args.size() ? args[o + 1] : QString());
        return 0;
    }
    if (args.contains(QStringLiteral("--transform"))) {
        auto editor = makeEditor();
        runTransformLike(editor.get());
        return 0;
    }

    runTimings();
    std::printf("load average: %s\n", qPrintable(loadAverage()));
    runKeys(sizes, 5);
    runLineKeys(sizes, 5);
    runCommands(sizes, 5);

    std::printf("memory with a 20 MiB hex line loaded, over the empty window (each in a fresh process):\n");
    std::fflush(stdout);
    for (const char *which : {"empty", "move", "shared", "view", "chunks"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {QStringLiteral("--memory"), QString::fromLatin1(which)});
        child.waitForFinished(-1);
    }
    std::printf("  move: setText(QString&&); shared: setText(const QString &) of a string the caller drops after; "
                "view: setText(QStringView) of a string the caller keeps meanwhile (counted here); chunks: insertText "
                "of 1 MiB pieces\n");
    return 0;
}
