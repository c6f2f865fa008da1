#include "core/transformrun.h"

#include "core/hex.h"
#include "core/transforms.h"

#include <algorithm>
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
};

} // namespace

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

void runTransform(TransformEditor &editor, const TransformMethod &method)
{
    // The run's own text: commands run inside a pump may change the editor,
    // never the source. It is read a slice at a time into `codes`.
    constexpr std::size_t kSlice = 64 * 1024;
    const std::unique_ptr<TransformSource> source = editor.takeText();
    const std::size_t n = source->size();
    std::string codes;
    std::size_t at = 0;   // the next unit's start in `codes`
    std::size_t read = 0; // codes read from the source
    std::size_t done = 0; // codes the units have taken
    int lastShown = 0;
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
        // A method that claimed no characters, or more than are left, would
        // hang the run or read past its end.
        const std::size_t used = std::clamp<std::size_t>(method.nextUnit(rest, piece), 1, rest.size());
        at += used;
        done += used;
        editor.insertAtSelection(piece);
        const int percent = progressPercent(done, n);
        if (percent != lastShown) {
            editor.setProgress(percent);
            lastShown = percent;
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
