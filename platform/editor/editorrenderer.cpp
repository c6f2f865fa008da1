#include "editorrenderer.h"

#include "cellwidth.h"
#include "editorview.h"
#include "wraplayout.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace halvex {

namespace {

constexpr int kMargin = EditorView::kMargin;

// The end of the character at text[i] with the zero-width marks after it;
// `c` and `units` give the character itself.
qsizetype clusterAt(const QString &text, qsizetype i, char32_t *c, int *units)
{
    const qsizetype n = text.size();
    auto codePoint = [&](qsizetype at, int *u) -> char32_t {
        const char16_t h = text[at].unicode();
        if (QChar::isHighSurrogate(h) && at + 1 < n && text[at + 1].isLowSurrogate()) {
            *u = 2;
            return QChar::surrogateToUcs4(h, text[at + 1].unicode());
        }
        *u = 1;
        return h;
    };
    *c = codePoint(i, units);
    qsizetype end = i + *units;
    while (end < n) {
        int mu = 1;
        const char32_t m = codePoint(end, &mu);
        if (m == u'\t' || m == u'\n' || cells::width(m) != 0)
            break;
        end += mu;
    }
    return end;
}

bool isPlain(char32_t c)
{
    return (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c < 0x180 && c != 0xad);
}

} // namespace

EditorRenderer::EditorRenderer(const EditorView &view, const TextModel &model, WrapLayout &layout)
    : view_(view)
    , model_(model)
    , layout_(layout)
{
}

void EditorRenderer::paint(QPainter &p, const QRect &area, const QPalette &palette, const PaintState &state) const
{
    const int rowHeight = view_.rowHeight();
    // Rows above the area are stepped over, rows below it not reached.
    const int skip = std::max(0, (area.top() - kMargin) / rowHeight);
    RowPos r = view_.top();
    if (view_.stepRows(r, skip) == skip) {
        for (int y = kMargin + skip * rowHeight; y <= area.bottom(); y += rowHeight) {
            drawRow(p, r, y, area, palette, state);
            if (view_.stepRows(r, 1) == 0)
                break;
        }
    }
    if (!state.dropCaret.isEmpty())
        p.fillRect(QRect(state.dropCaret.x(), state.dropCaret.y(), 1, state.dropCaret.height()),
                   palette.color(QPalette::Text));
    if (state.caret.isEmpty())
        return;
    if (!state.preedit.isEmpty())
        drawPreedit(p, palette, state);
    else if (state.caretShown)
        p.fillRect(QRect(state.caret.x(), state.caret.y(), 1, state.caret.height()), palette.color(QPalette::Text));
}

QRect EditorRenderer::preeditRect(const QRect &caret, const QString &preedit) const
{
    return QRect(caret.x(), caret.y(), int(std::ceil(cells::columnsOf(preedit) * view_.cellWidth())) + 2,
                 view_.rowHeight());
}

void EditorRenderer::drawPreedit(QPainter &p, const QPalette &palette, const PaintState &state) const
{
    QFont f = p.font();
    f.setUnderline(true);
    p.save();
    p.setFont(f);
    p.fillRect(preeditRect(state.caret, state.preedit), palette.brush(QPalette::Base));
    drawText(p, state.preedit, state.caret.y(), palette.color(QPalette::Text), state.caret.x() - kMargin);
    p.restore();
}

void EditorRenderer::drawRow(QPainter &p, RowPos r, int y, const QRect &area, const QPalette &pal,
                             const PaintState &state) const
{
    const qsizetype selFrom = state.selectionFrom;
    const qsizetype selTo = state.selectionTo;
    const qsizetype lineStart = model_.lineStart(r.line);
    const qsizetype rs = layout_.rowStart(r.line, r.row);
    const qsizetype re = layout_.rowEnd(r.line, r.row);
    // Only the characters whose cells meet the area, with a character to
    // spare on either side for wide ones.
    const double cell = view_.cellWidth();
    const double firstCol = std::floor((area.left() - kMargin) / cell) - 2;
    const double lastCol = std::ceil((area.right() + 1 - kMargin) / cell) + 2;
    const qsizetype from = firstCol <= 0 ? rs : layout_.offsetAtColumn(r.line, r.row, firstCol);
    const qsizetype to = std::max(from, layout_.offsetAtColumn(r.line, r.row, lastCol));
    const QString text = model_.text(lineStart + from, to - from);
    const int col0 = layout_.columnOfOffset(r.line, r.row, from);
    const qsizetype a = std::max(selFrom, lineStart + rs);
    const qsizetype b = std::min(selTo, lineStart + re);
    const bool lastRow = r.row + 1 >= layout_.rowCount(r.line);
    const bool breakSelected = lastRow && selFrom <= lineStart + re && selTo > lineStart + re;
    QRect selRect;
    if (a < b || breakSelected) {
        const int c0 = layout_.columnOfOffset(r.line, r.row, std::min(a, b) - lineStart);
        int c1 = a < b ? layout_.columnOfOffset(r.line, r.row, b - lineStart) : c0;
        if (breakSelected)
            ++c1;
        // On the pixels of the selected cells, as the text is clipped.
        const int x0 = int(std::lround(kMargin + c0 * cell));
        selRect = QRect(x0, y, int(std::lround(kMargin + c1 * cell)) - x0, view_.rowHeight());
        p.fillRect(selRect, pal.brush(QPalette::Highlight));
    }
    drawText(p, text, y, pal.color(QPalette::Text), 0, col0);
    if (!selRect.isEmpty()) {
        p.save();
        p.setClipRect(selRect);
        drawText(p, text, y, pal.color(QPalette::HighlightedText), 0, col0);
        p.restore();
    }
}

// Draws runs of plain characters in one call; everything else one character
// (with its marks) at a time at its cell, so that fallback fonts of other
// widths keep the grid. Each is clipped to its cells: a glyph wider than
// them (U+FFFD from a proportional fallback font, say) would cover its
// neighbour. Cells meet at whole pixels, so no pixel belongs to two.
void EditorRenderer::drawText(QPainter &p, const QString &text, int y, const QColor &color, double dx,
                              int col0) const
{
    p.setPen(color);
    const double cell = view_.cellWidth();
    const double left = kMargin + dx;
    const int baseline = y + view_.ascent();
    const int rowHeight = view_.rowHeight();
    auto drawInCells = [&](int fromCol, int toCol, const QString &glyphs) {
        const int x0 = int(std::lround(left + fromCol * cell));
        const int x1 = int(std::lround(left + toCol * cell));
        p.save();
        p.setClipRect(QRect(x0, y, x1 - x0, rowHeight), Qt::IntersectClip);
        p.drawText(QPointF(left + fromCol * cell, baseline), glyphs);
        p.restore();
    };
    QString run;
    int runCol = col0;
    int col = col0;
    auto flush = [&]() {
        if (!run.isEmpty())
            drawInCells(runCol, col, run);
        run.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = 0;
        int units = 1;
        const qsizetype clusterEnd = clusterAt(text, i, &c, &units);
        if (clusterEnd == i + units && isPlain(c)) {
            if (run.isEmpty())
                runCol = col;
            run.append(QChar(char16_t(c)));
            ++col;
            i = clusterEnd;
            continue;
        }
        flush();
        if (c == u'\t') {
            col += cells::kTabColumns - col % cells::kTabColumns;
        } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
            drawControl(p, c, col, y, dx);
            ++col;
        } else if (QChar::isSurrogate(c)) {
            drawInCells(col, col + 1, QString(QChar(0xfffd)));
            ++col;
        } else {
            const int width = std::max(1, cells::width(c));
            drawInCells(col, col + width, text.mid(i, clusterEnd - i));
            col += width;
        }
        i = clusterEnd;
    }
    flush();
}

// A control character shows as a framed cell holding its caret-notation
// letter (^A is U+0001); few fonts have the control pictures.
void EditorRenderer::drawControl(QPainter &p, char32_t c, int col, int y, double dx) const
{
    const double cell = view_.cellWidth();
    const int rowHeight = view_.rowHeight();
    const QRectF box(kMargin + dx + col * cell + 0.5, y + 1.5, cell - 1, rowHeight - 3);
    p.drawRect(box);
    if (c < 0x20 || c == 0x7f) {
        QFont small = p.font();
        small.setPixelSize(std::max(6, int(rowHeight * 0.55)));
        p.save();
        p.setFont(small);
        p.drawText(box, Qt::AlignCenter, QString(QChar(c == 0x7f ? u'?' : char16_t(u'@' + c))));
        p.restore();
    }
}

} // namespace halvex
