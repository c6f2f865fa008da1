#include "core/textcheck.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct CheckCase
{
    const char *name;
    std::u16string text;
    std::optional<char32_t> bad; // the first character without a code
    std::ptrdiff_t line = 0;
    std::ptrdiff_t column = 0;
    // Method 2's losses before it (or in the whole text)
    std::uint64_t quotes = 0;
    std::uint64_t bullets = 0;
    std::uint64_t ys = 0;
};

void PrintTo(const CheckCase &row, std::ostream *out)
{
    *out << row.name;
}

class TextChecks : public testing::TestWithParam<CheckCase>
{
};

// The same answer from slices of one, two and three units as from the text
// in one piece: a pair, a line break or a loss on a slice's edge is not
// missed or counted twice.
TEST_P(TextChecks, SameAnswerInEverySlice)
{
    const CheckCase &row = GetParam();
    for (const std::size_t slice : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(64 * 1024)}) {
        SCOPED_TRACE(testing::Message() << "slices of " << slice);
        const halvex::TextCheck check = halvex::checkText(row.text, slice);
        ASSERT_EQ(check.encodable(), !row.bad.has_value());
        if (row.bad) {
            EXPECT_EQ(check.unencodable->character, *row.bad);
            EXPECT_EQ(check.unencodable->at.line, row.line);
            EXPECT_EQ(check.unencodable->at.column, row.column);
        } else {
            EXPECT_EQ(check.losses.quotes, row.quotes);
            EXPECT_EQ(check.losses.bullets, row.bullets);
            EXPECT_EQ(check.losses.ys, row.ys);
        }
    }
}

const std::u16string kQuote = u"\u2019";
const std::u16string kBullet = u"\u2022";
const std::u16string kY = u"\u0178";

INSTANTIATE_TEST_SUITE_P(
    Table, TextChecks,
    testing::Values(
        CheckCase{"empty", std::u16string(), std::nullopt},
        CheckCase{"latin-1-and-1252", std::u16string(u"abc \u00e9\u20ac\n\u0152"), std::nullopt},
        CheckCase{"losses-of-each-kind", kQuote + std::u16string(u"a\n") + kBullet + kBullet + std::u16string(u"\n") + kY,
                  std::nullopt, 0, 0, 1, 2, 1},
        CheckCase{"losses-side-by-side", kQuote + kQuote + kQuote, std::nullopt, 0, 0, 3, 0, 0},
        CheckCase{"bad-at-start", std::u16string(u"\u263a"), U'\u263a', 1, 1},
        CheckCase{"bad-on-third-line", std::u16string(u"ab\ncd\nef\u4e2dg"), U'\u4e2d', 3, 3},
        CheckCase{"bad-after-crlf", std::u16string(u"ab\r\ncd\u0100"), U'\u0100', 2, 3},
        CheckCase{"astral-pair-is-one-character", std::u16string(u"x\n\u00e9\U0001F600"),
                  U'\U0001F600', 2, 2},
        CheckCase{"first-of-two-bad", std::u16string(u"a\u0101b\u0102"), U'\u0101', 1, 2}),
    [](const testing::TestParamInfo<CheckCase> &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (c == '-')
                c = '_';
        return name;
    });

} // namespace
