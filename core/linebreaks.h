#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>

// The program's one line-break rule, for every text that enters the editor
// (typed, pasted, inserted by a transform, read from a file): NULs are dropped
// first, then CR LF, a lone CR and a lone LF each become one '\n'.
namespace halvex::linebreaks {

// Applies the rule to a text that arrives in pieces. A CR at the end of one
// piece and a LF at the start of the next are one break, and a NUL between a
// CR and a LF does not separate them.
class Normaliser
{
public:
    // Writes the normalised form of in[0, n) to `out`, which has room for n
    // units and may be `in` itself (the output never runs ahead of the
    // input). Returns the number of units written.
    template <typename Unit>
    std::size_t feed(const Unit *in, std::size_t n, Unit *out)
    {
        std::size_t o = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Unit c = in[i];
            if (c == 0)
                continue;
            if (c == Unit('\n') && afterCr_) {
                afterCr_ = false;
                continue;
            }
            afterCr_ = c == Unit('\r');
            out[o++] = afterCr_ ? Unit('\n') : c;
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
bool isNormal(QStringView text);

// The rule applied to one whole text.
QString normalised(QStringView text);

// The rule applied in place.
void normalise(QString &text);

} // namespace halvex::linebreaks
