#pragma once

#include <QRect>
#include <QString>

class QColor;
class QPainter;
class QPalette;

namespace halvex {

class EditorView;
class TextModel;
class WrapLayout;
struct RowPos;

// What a paint shows besides the text.
struct PaintState
{
    qsizetype selectionFrom = 0;
    qsizetype selectionTo = 0;
    // The caret's rectangle; empty when it is off screen or has no focus.
    QRect caret;
    bool caretShown = false;
    QString preedit;
    // Where dragged text would drop; empty when nothing is dragged.
    QRect dropCaret;
};

// Draws the rows of the text on the view's cell grid: the selection, the
// characters, the caret and the input method's composition.
class EditorRenderer
{
public:
    EditorRenderer(const EditorView &view, const TextModel &model, WrapLayout &layout);

    // Draws the rows that meet `area` (viewport coordinates), no others.
    void paint(QPainter &p, const QRect &area, const QPalette &palette, const PaintState &state) const;
    // The box the composition shows in at `caret`.
    QRect preeditRect(const QRect &caret, const QString &preedit) const;

private:
    void drawRow(QPainter &p, RowPos r, int y, const QRect &area, const QPalette &palette,
                 const PaintState &state) const;
    // Draws `text` from column `col0` of a row; `dx` shifts it right of the
    // row's start by pixels.
    void drawText(QPainter &p, const QString &text, int y, const QColor &color, double dx = 0, int col0 = 0) const;
    void drawControl(QPainter &p, char32_t c, int col, int y, double dx) const;
    void drawPreedit(QPainter &p, const QPalette &palette, const PaintState &state) const;

    const EditorView &view_;
    const TextModel &model_;
    WrapLayout &layout_;
};

} // namespace halvex
