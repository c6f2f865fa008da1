#include "core/linebreaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using halvex::linebreaks::Normaliser;

struct BreakCase
{
    const char *name;
    std::u16string input;
    std::u16string expected;
};

const std::vector<BreakCase> &breakCases()
{
    static const std::vector<BreakCase> cases = {
        {"empty", u"", u""},
        {"no-break", u"abc", u"abc"},
        {"lf", u"a\nb", u"a\nb"},
        {"cr-lf", u"a\r\nb", u"a\nb"},
        {"lone-cr", u"a\rb", u"a\nb"},
        {"cr-cr-lf", u"a\r\r\nb", u"a\n\nb"},
        {"lf-cr", u"a\n\rb", u"a\n\nb"},
        {"lf-lf", u"\n\n", u"\n\n"},
        {"nul-dropped", std::u16string(u"a\0b", 3), u"ab"},
        {"cr-nul-lf-one-break", std::u16string(u"a\r\0\nb", 5), u"a\nb"},
        {"cr-nul-nul-lf", std::u16string(u"\r\0\0\n", 4), u"\n"},
        {"trailing-cr", u"ab\r", u"ab\n"},
        {"only-nuls", std::u16string(u"\0\0", 2), u""},
        {"utf16-as-bytes", std::u16string(u"\r\0\n\0", 4), u"\n"},
    };
    return cases;
}

TEST(LineBreaks, WholeTextTable)
{
    for (const BreakCase &c : breakCases()) {
        std::u16string inPlace = c.input;
        Normaliser normaliser;
        inPlace.resize(normaliser.feed(inPlace.data(), inPlace.size(), inPlace.data()));
        EXPECT_EQ(inPlace, c.expected) << c.name;
        EXPECT_EQ(halvex::linebreaks::isNormal(c.input), c.input == c.expected) << c.name;
    }
}

// Every split of every case into two pieces, and one unit at a time, gives
// what the whole text gives: a CR and a LF in two pieces are one break.
TEST(LineBreaks, PiecesGiveTheWholeResult)
{
    for (const BreakCase &c : breakCases()) {
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            Normaliser normaliser;
            std::u16string out(c.input.size(), u'?');
            std::size_t n = normaliser.feed(c.input.data(), cut, out.data());
            n += normaliser.feed(c.input.data() + cut, c.input.size() - cut, out.data() + n);
            out.resize(n);
            EXPECT_EQ(out, c.expected) << c.name << " cut at " << cut;
        }
        Normaliser single;
        std::u16string out;
        for (char16_t unit : c.input) {
            char16_t written = 0;
            if (single.feed(&unit, 1, &written) == 1)
                out.push_back(written);
        }
        EXPECT_EQ(out, c.expected) << c.name << " unit by unit";
    }
}

// The way out of the editor: each '\n' becomes CR LF, nothing else changes
// (a lone CR cannot be in a normal text, so none is made up here).
TEST(LineBreaks, BreaksLeaveAsCrLf)
{
    const struct
    {
        const char *name;
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {"empty", u"", u""},
        {"no-break", u"abc", u"abc"},
        {"inner", u"a\nb", u"a\r\nb"},
        {"first-and-last", u"\nab\n", u"\r\nab\r\n"},
        {"only-breaks", u"\n\n\n", u"\r\n\r\n\r\n"},
        {"surrogate-pair-beside-a-break", u"\U0001F600\n\U0001F600", u"\U0001F600\r\n\U0001F600"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(halvex::linebreaks::crLfSize(c.text), c.expected.size()) << c.name;
        std::u16string out(c.expected.size() + 1, u'#');
        char16_t *end = halvex::linebreaks::writeCrLf(c.text, out.data());
        EXPECT_EQ(std::size_t(end - out.data()), c.expected.size()) << c.name;
        EXPECT_EQ(out, c.expected + u'#') << c.name << ": wrote past the end";
        // Back through the line-break rule: the text it came from.
        std::u16string back = c.expected;
        Normaliser normaliser;
        back.resize(normaliser.feed(back.data(), back.size(), back.data()));
        EXPECT_EQ(back, c.text) << c.name;
    }
}

TEST(LineBreaks, BytesFollowTheSameRule)
{
    std::string bytes("x\r\0\ny\rz\r", 8);
    Normaliser normaliser;
    bytes.resize(normaliser.feed(bytes.data(), bytes.size(), bytes.data()));
    EXPECT_EQ(bytes, "x\ny\nz\n");
    EXPECT_TRUE(normaliser.afterCr());
}

} // namespace
