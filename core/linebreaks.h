#pragma once

#include <cstddef>
#include <string_view>

// The program's one line-break rule, for every text that enters the editor
// (typed, pasted, inserted by a transform, read from a file) and every text
// hvx reads: NULs are dropped first, then CR LF, a lone CR and a lone LF are
// each one line break (in the editor one '\n'). Line and column positions
// in messages count by the same rule.
namespace halvex::linebreaks {

// What the rule makes of one character, given whether the last one kept was
// a CR.
enum class Step { Drop, Break, Keep };

template <typename Unit>
constexpr Step step(Unit c, bool afterCr)
{
    if (c == 0 || (c == Unit('\n') && afterCr))
        return Step::Drop;
    return c == Unit('\r') || c == Unit('\n') ? Step::Break : Step::Keep;
}

// Applies the rule to a text that arrives in pieces. A CR at the end of one
// piece and a LF at the start of the next are one break, and a NUL between a
// CR and a LF does not separate them.
class Normaliser
{
public:
    // Whether the character `c` is a break, is dropped or is kept, and what
    // follows from it for the next one.
    template <typename Unit>
    Step pass(Unit c)
    {
        const Step s = step(c, afterCr_);
        // A NUL leaves a CR before it waiting for its LF; a LF joined to a
        // CR ends the wait.
        if (c != 0)
            afterCr_ = c == Unit('\r');
        return s;
    }

    // Writes the normalised form of in[0, n) to `out`, which has room for n
    // units and may be `in` itself (the output never runs ahead of the
    // input). Returns the number of units written.
    template <typename Unit>
    std::size_t feed(const Unit *in, std::size_t n, Unit *out)
    {
        std::size_t o = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Step s = pass(in[i]);
            if (s != Step::Drop)
                out[o++] = s == Step::Break ? Unit('\n') : in[i];
        }
        return o;
    }

    // Whether the last unit fed (NULs aside) was a CR, so that a LF fed next
    // would join it.
    bool afterCr() const { return afterCr_; }
    void setAfterCr(bool afterCr) { afterCr_ = afterCr; }

private:
    bool afterCr_ = false;
};

// Whether `text` is already normal: no CR and no NUL.
bool isNormal(std::u16string_view text);

// A normal text as the editor hands it out: each break, one '\n' inside,
// as the pair CR LF. crLfSize() is the number of units that takes;
// writeCrLf() writes them to `out`, which has room for that many, and
// returns the end of what it wrote.
std::size_t crLfSize(std::u16string_view text);
char16_t *writeCrLf(std::u16string_view text, char16_t *out);

} // namespace halvex::linebreaks

namespace halvex {

// Where a character stands in a text, both counted from 1, for messages that
// point the user at it. A line ends at CR LF, a lone CR or a lone LF (the
// LF of a CR LF belongs to the break its CR began); a column counts
// characters, so a surrogate pair is one column; a NUL takes none.
struct TextPosition
{
    std::ptrdiff_t line = 1;
    std::ptrdiff_t column = 1;
};

// Follows the position through a text that arrives a character at a time.
class PositionCounter
{
public:
    // The position of the next character.
    const TextPosition &position() const { return m_position; }

    // Moves past one character; returns what the line-break rule makes of
    // it.
    template <typename Unit>
    linebreaks::Step pass(Unit c)
    {
        const linebreaks::Step s = m_breaks.pass(c);
        if (s == linebreaks::Step::Break) {
            ++m_position.line;
            m_position.column = 1;
        } else if (s == linebreaks::Step::Keep) {
            ++m_position.column;
        }
        return s;
    }

    // Moves past `length` characters holding no NUL and no CR, of which
    // `breaks` are LFs, the last at index `lastBreak`. The first must not be
    // a LF that would join a CR before it.
    void passPlain(std::size_t length, std::size_t breaks, std::size_t lastBreak)
    {
        if (length == 0)
            return;
        m_breaks.setAfterCr(false);
        if (breaks > 0) {
            m_position.line += static_cast<std::ptrdiff_t>(breaks);
            m_position.column = static_cast<std::ptrdiff_t>(length - lastBreak);
        } else {
            m_position.column += static_cast<std::ptrdiff_t>(length);
        }
    }

    bool afterCr() const { return m_breaks.afterCr(); }
    void reset() { *this = PositionCounter(); }

private:
    TextPosition m_position;
    linebreaks::Normaliser m_breaks;
};

// The position of the character at UTF-16 index `index` of `text` (an index
// past the end gives the position just after the last character).
TextPosition textPosition(std::u16string_view text, std::ptrdiff_t index);

} // namespace halvex
