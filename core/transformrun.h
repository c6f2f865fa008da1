#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace halvex {

// The text a run rewrites, read a slice at a time as the run goes, so that
// no step between two pumps converts or copies a large text at once.
class TransformSource
{
public:
    virtual ~TransformSource() = default;
    // The codes of the whole text.
    virtual std::size_t size() const = 0;
    // Appends the next codes to `out`: about `max` of them, at least one
    // while any are left.
    virtual void read(std::size_t max, std::string &out) = 0;
};

// What a transform run needs of the window it rewrites. Texts are 8-bit codes
// (Windows-1252), line breaks CR LF.
class TransformEditor
{
public:
    virtual ~TransformEditor() = default;
    // Empties the editor (caret at 0, nothing selected) and gives the text it
    // held. Edits made while the run reads it never change it.
    virtual std::unique_ptr<TransformSource> takeText() = 0;
    // Replaces the selection by `piece`, read as a NUL-terminated text (a
    // piece whose first code is 0 inserts nothing); the caret ends after it.
    virtual void insertAtSelection(std::string_view piece) = 0;
    // Shows a whole percentage 0..100 on the progress bar.
    virtual void setProgress(int position) = 0;
    // Lets the window handle what is pending; commands may run inside.
    virtual void processMessages() = 0;
    // For how many source characters the run may hand over the units at
    // once: their pieces joined, each read up to its first code 0, in one
    // insertAtSelection(), then one processMessages() for all of them. An
    // editor that nothing can look at between two real pumps of its window
    // sees the same either way and takes many; the default, 1, is one
    // insertion and one pump per unit. The bar moves after the very unit
    // whose percentage changed either way.
    virtual std::size_t charactersPerInsertion() const { return 1; }
    // Told once, before the first insertion, how many codes the run's
    // pieces make at most, for an editor that can make room ahead.
    virtual void expectCodes(std::size_t /*codes*/) {}
};

// How a method splits its source into units and what piece each unit yields.
class TransformMethod
{
public:
    virtual ~TransformMethod() = default;
    // Takes the next unit (at most kLongestUnit codes, fewer only at the end
    // of the text) from the front of `rest` (never empty), stores its
    // piece in `piece` (cleared first) and returns how many source characters
    // the unit consumed (at least 1).
    virtual std::size_t nextUnit(std::string_view rest, std::string &piece) const = 0;
    // Takes units from the front of `rest` as nextUnit() would while they
    // have consumed fewer than `characters` source characters, appends their
    // pieces to `out`, each up to its first code 0, and returns how many
    // characters they consumed. A unit shorter than kLongestUnit is taken
    // only when `rest` ends the text (`atEnd`). The default goes through
    // nextUnit(); the methods do the same in bulk.
    virtual std::size_t appendUnits(std::string_view rest, bool atEnd, std::size_t characters, std::string &out) const;
    // At most how many codes the pieces of a text of `n` codes make.
    virtual std::size_t longestResult(std::size_t n) const = 0;
};

// The whole-number percentage shown after `done` of `n` characters: done / n
// x 100 in extended precision, rounded to a 32-bit float, truncated. A run
// never asks with n of 0; the answer then is 0.
int progressPercent(std::size_t done, std::size_t n);

// The least `done` in 1..n whose percentage of `n` is above `shown`; n + 1
// when there is none. The percentage never falls as `done` grows, so a run
// need only compute it again once `done` reaches this.
std::size_t progressPassing(int shown, std::size_t n);

// The longest unit a method takes: the run always offers at least this many
// codes while the text has them.
inline constexpr std::size_t kLongestUnit = 2;

// The run shared by the three transforms: take the text out of the editor,
// insert each unit's piece at the selection, move the bar when the whole
// percentage changes, pump after every unit, and reset the bar to 0.
void runTransform(TransformEditor &editor, const TransformMethod &method);

// The three methods.
const TransformMethod &method1Encoding();
const TransformMethod &method1Decoding();
const TransformMethod &method2Mirror();

} // namespace halvex
