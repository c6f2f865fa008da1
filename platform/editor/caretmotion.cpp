/*
 * Computes caret targets over a TextModel's UTF-16 units: one character, one word, the word under
 * a position and the line under a position. Character moves decode code points through
 * WrapLayout::codePointAt and step over those that take zero cells, so a mark moves with its base.
 * Word moves classify single units with classOf and never decode pairs; a surrogate unit counts as
 * a word unit.
 */
#include "caretmotion.h"

#include "cellwidth.h"
#include "textmodel.h"
#include "wraplayout.h"

#include <QChar>

#include <algorithm>

namespace halvex::motion {

namespace {

// A code point starts a new character unless it takes zero cells. Newline and tab count as starts
// whatever their width.
bool startsCharacter(char32_t c)
{
    return c == u'\n' || c == u'\t' || cells::width(c) != 0;
}

} // namespace

CharClass classOf(char16_t c)
{
    // ASCII first: word moves and double-clicks may scan a whole hex line.
    if (c < 0x80) {
        if (c == u'\n')
            return CharClass::Break;
        if (c == u' ' || c == u'\t')
            return CharClass::Space;
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_')
            return CharClass::Word;
        return CharClass::Other;
    }
    const QChar q(c);
    // Surrogate units count as Word, so both halves of a supplementary letter stay in one word.
    // Any other non-ASCII unit that is no letter, number or mark counts as punctuation.
    if (q.isLetterOrNumber() || q.isMark() || c == u'_' || q.isSurrogate())
        return CharClass::Word;
    return CharClass::Other;
}

qsizetype nextPos(const TextModel &model, qsizetype pos)
{
    const qsizetype n = model.length();
    if (pos >= n)
        return n;
    int units;
    // The first step covers the whole code point at pos, which is two units for a surrogate pair.
    WrapLayout::codePointAt(model, pos, n, &units);
    pos += units;
    // Zero-width marks belong to the character before them.
    while (pos < n && !startsCharacter(WrapLayout::codePointAt(model, pos, n, &units)))
        pos += units;
    return pos;
}

qsizetype prevPos(const TextModel &model, qsizetype pos)
{
    while (pos > 0) {
        // Steps back one code point at a time until it lands on one that starts a character. At
        // position 0 it stops, whatever is there.
        pos = prevCodePoint(model, pos);
        int units;
        if (startsCharacter(WrapLayout::codePointAt(model, pos, model.length(), &units)))
            break;
    }
    return pos;
}

qsizetype prevCodePoint(const TextModel &model, qsizetype pos)
{
    if (pos <= 0)
        return 0;
    --pos;
    // A low surrogate preceded by a high surrogate is the second half of a pair, so the step
    // covers both. An unpaired unit is stepped over alone.
    if (pos > 0 && QChar::isLowSurrogate(model.at(pos)) && QChar::isHighSurrogate(model.at(pos - 1)))
        --pos;
    return pos;
}

qsizetype wordRight(const TextModel &model, qsizetype pos)
{
    const qsizetype n = model.length();
    if (pos >= n)
        return n;
    const CharClass c = classOf(model.at(pos));
    // A line break is a unit of its own, so the move is one step over it.
    if (c == CharClass::Break)
        return pos + 1;
    // Example: from the start of "foo  bar", the word run ends at 3 and the spaces end at 5, so
    // the caret lands on "bar". Starting on spaces, only the spaces are skipped.
    if (c != CharClass::Space)
        while (pos < n && classOf(model.at(pos)) == c)
            ++pos;
    while (pos < n && classOf(model.at(pos)) == CharClass::Space)
        ++pos;
    return pos;
}

qsizetype wordLeft(const TextModel &model, qsizetype pos)
{
    const qsizetype start = pos;
    // Spaces before the caret are skipped first.
    while (pos > 0 && classOf(model.at(pos - 1)) == CharClass::Space)
        --pos;
    if (pos == 0)
        return 0;
    const CharClass c = classOf(model.at(pos - 1));
    // A break right at the caret is stepped over on its own. A break reached after skipping spaces
    // stops the move just after it, at the start of its line.
    if (c == CharClass::Break)
        return pos == start ? pos - 1 : pos;
    while (pos > 0 && classOf(model.at(pos - 1)) == c)
        --pos;
    return pos;
}

std::pair<qsizetype, qsizetype> wordAt(const TextModel &model, qsizetype pos)
{
    const qsizetype n = model.length();
    if (n == 0)
        return {0, 0};
    qsizetype at = std::min(pos, n - 1);
    // A position at or past the end looks at the last unit. A position on a line break looks at
    // the unit before it, so a position at a line's end picks the word there. If that unit is also
    // a break, as on an empty line, the range is empty at pos.
    if (classOf(model.at(at)) == CharClass::Break && at > 0)
        --at;
    const CharClass c = classOf(model.at(at));
    if (c == CharClass::Break)
        return {pos, pos};
    qsizetype from = at;
    qsizetype to = at + 1;
    while (from > 0 && classOf(model.at(from - 1)) == c)
        --from;
    while (to < n && classOf(model.at(to)) == c)
        ++to;
    return {from, to};
}

std::pair<qsizetype, qsizetype> lineAt(const TextModel &model, qsizetype pos)
{
    const qsizetype line = model.lineOf(pos);
    // lineEnd + 1 takes in the line break. The result is clamped to the length, so a line ending
    // at the text's end does not reach past it.
    return {model.lineStart(line), std::min(model.lineEnd(line) + 1, model.length())};
}

} // namespace halvex::motion
