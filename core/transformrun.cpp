#include "core/transformrun.h"

#include "core/hex.h"
#include "core/stream/kernels.h"
#include "core/transforms.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace halvex {
namespace {

class Method1Encoding final : public TransformMethod
{
public:
    std::size_t nextUnit(std::string_view rest, std::string &piece) const override
    {
        const auto &pair = hex::kPairs[static_cast<std::uint8_t>(rest.front())];
        piece.assign(pair.data(), pair.size());
        return 1;
    }

    std::size_t longestResult(std::size_t n) const override { return 2 * n; }

    std::size_t appendUnits(std::string_view rest, bool /*atEnd*/, std::size_t characters,
                            std::string &out) const override
    {
        // The streaming kernels, on the core's one table of digit pairs.
        const std::size_t units = std::min(characters, rest.size());
        const std::size_t from = out.size();
        out.resize(from + 2 * units);
        stream::hexEncode(reinterpret_cast<const std::uint8_t *>(rest.data()), units, out.data() + from);
        return units;
    }
};

// A pair that is not hexadecimal, or "00", gives the one-code piece "\0"
// rather than an empty one: that is the character of code 0 the method
// computes, and the editor's NUL-terminated insertion is what drops it.
class Method1Decoding final : public TransformMethod
{
public:
    std::size_t nextUnit(std::string_view rest, std::string &piece) const override
    {
        const std::size_t taken = std::min<std::size_t>(rest.size(), 2);
        piece.assign(1, static_cast<char>(hexToByte(rest.substr(0, taken))));
        return taken;
    }

    std::size_t longestResult(std::size_t n) const override { return (n + 1) / 2; }

    std::size_t appendUnits(std::string_view rest, bool atEnd, std::size_t characters, std::string &out) const override
    {
        const std::size_t pairs = std::min((characters + 1) / 2, rest.size() / 2);
        const std::size_t from = out.size();
        out.resize(from + pairs);
        // A pair that is not one, or "00", gives nothing, as "\0" above.
        const std::size_t kept = stream::hexDecode(rest.data(), pairs,
                                                   reinterpret_cast<std::uint8_t *>(out.data() + from), false);
        out.resize(from + kept);
        std::size_t used = 2 * pairs;
        // The lone last character of a text of odd length.
        if (atEnd && used < characters && used + 1 == rest.size()) {
            if (const int code = hexToByte(rest.substr(used, 1)))
                out += static_cast<char>(code);
            ++used;
        }
        return used;
    }
};

// Code 159 gives "\0", dropped by the insertion like a bad pair above.
class Method2 final : public TransformMethod
{
public:
    std::size_t nextUnit(std::string_view rest, std::string &piece) const override
    {
        piece.assign(1, static_cast<char>(method2Mirror(static_cast<std::uint8_t>(rest.front()))));
        return 1;
    }

    std::size_t longestResult(std::size_t n) const override { return n; }

    std::size_t appendUnits(std::string_view rest, bool /*atEnd*/, std::size_t maxUnits,
                            std::string &out) const override
    {
        const std::size_t units = std::min(maxUnits, rest.size());
        const std::size_t from = out.size();
        out.resize(from + units);
        const std::size_t kept = stream::mirror(reinterpret_cast<const std::uint8_t *>(rest.data()), units,
                                                reinterpret_cast<std::uint8_t *>(out.data() + from), false);
        out.resize(from + kept);
        return units;
    }
};

} // namespace

std::size_t TransformMethod::appendUnits(std::string_view rest, bool atEnd, std::size_t characters,
                                         std::string &out) const
{
    std::string piece;
    std::size_t used = 0;
    while (used < characters && used < rest.size()) {
        if (!atEnd && rest.size() - used < kLongestUnit)
            break;
        const std::string_view left = rest.substr(used);
        used += std::clamp<std::size_t>(nextUnit(left, piece), 1, left.size());
        out.append(piece, 0, piece.find('\0'));
    }
    return used;
}

int progressPercent(std::size_t done, std::size_t n)
{
    if (n == 0)
        return 0;
    // The quotient and the product in extended precision, then the product
    // rounded to a 32-bit float: that rounding is what makes 29 of 100 show
    // 29 where a truncated double would show 28.
    const long double product = static_cast<long double>(done) / static_cast<long double>(n) * 100.0L;
    const float rounded = static_cast<float>(product);
    return static_cast<int>(std::trunc(rounded));
}

std::size_t progressPassing(int shown, std::size_t n)
{
    if (n == 0 || shown >= 100)
        return n + 1;
    // Near the exact fraction; the float rounding moves the answer by a few
    // characters at most, found by stepping.
    std::size_t done = std::size_t(static_cast<long double>(n) * (shown + 1) / 100.0L);
    done = std::clamp<std::size_t>(done, 1, n);
    while (done > 1 && progressPercent(done - 1, n) > shown)
        --done;
    while (done <= n && progressPercent(done, n) <= shown)
        ++done;
    return done;
}

void runTransform(TransformEditor &editor, const TransformMethod &method)
{
    // The run's own text: commands run inside a pump may change the editor,
    // never the source. It is read a slice at a time into `codes`.
    constexpr std::size_t kSlice = 64 * 1024;
    const std::unique_ptr<TransformSource> source = editor.takeText();
    const std::size_t n = source->size();
    const std::size_t perInsertion = std::max<std::size_t>(editor.charactersPerInsertion(), 1);
    editor.expectCodes(method.longestResult(n));
    std::string codes;
    std::size_t at = 0;   // the next unit's start in `codes`
    std::size_t read = 0; // codes read from the source
    std::size_t done = 0; // codes the units have taken
    int lastShown = 0;
    std::size_t barMoves = progressPassing(lastShown, n); // `done` at which the bar moves next
    std::string piece;
    while (done < n) {
        while (codes.size() - at < kLongestUnit && read < n) {
            codes.erase(0, at);
            at = 0;
            const std::size_t before = codes.size();
            source->read(std::min(kSlice, n - read), codes);
            if (codes.size() == before)
                break;
            read += codes.size() - before;
        }
        std::string_view rest = std::string_view(codes).substr(at);
        // A source that gives less than it said ends the run early.
        if (rest.empty())
            break;
        std::size_t used = 0;
        if (perInsertion == 1) {
            // A method that claimed no characters, or more than are left,
            // would hang the run or read past its end.
            used = std::clamp<std::size_t>(method.nextUnit(rest, piece), 1, rest.size());
        } else {
            // Up to the unit that moves the bar at the latest.
            piece.clear();
            const std::size_t characters = std::min(perInsertion, barMoves - done);
            used = std::clamp<std::size_t>(method.appendUnits(rest, read >= n, characters, piece), 1, rest.size());
        }
        at += used;
        done += used;
        editor.insertAtSelection(piece);
        if (done >= barMoves) {
            const int percent = progressPercent(done, n);
            if (percent != lastShown) {
                editor.setProgress(percent);
                lastShown = percent;
            }
            barMoves = progressPassing(lastShown, n);
        }
        editor.processMessages();
    }
    editor.setProgress(0);
}

const TransformMethod &method1Encoding()
{
    static const Method1Encoding method;
    return method;
}

const TransformMethod &method1Decoding()
{
    static const Method1Decoding method;
    return method;
}

const TransformMethod &method2Mirror()
{
    static const Method2 method;
    return method;
}

} // namespace halvex
