#pragma once

#include <QtGlobal>

#include <utility>

namespace halvex {

class TextModel;

// Where the caret goes by character, by word and by line. A character is a
// code point with the zero-width marks after it; a word is a run of letters,
// digits and underscores, and runs of spaces or of punctuation are units of
// their own.
namespace motion {

enum class CharClass { Space, Word, Break, Other };
CharClass classOf(char16_t c);

qsizetype nextPos(const TextModel &model, qsizetype pos);
qsizetype prevPos(const TextModel &model, qsizetype pos);
// The start of the previous code point (Backspace removes one at a time).
qsizetype prevCodePoint(const TextModel &model, qsizetype pos);
qsizetype wordRight(const TextModel &model, qsizetype pos);
qsizetype wordLeft(const TextModel &model, qsizetype pos);
// The word (or run of spaces or punctuation) at `pos`.
std::pair<qsizetype, qsizetype> wordAt(const TextModel &model, qsizetype pos);
// The line at `pos` with its line break.
std::pair<qsizetype, qsizetype> lineAt(const TextModel &model, qsizetype pos);

} // namespace motion
} // namespace halvex
