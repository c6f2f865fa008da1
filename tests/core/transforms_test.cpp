/*
 * Checks two byte transforms: hexToByte, which reads a hexadecimal string as an int and gives 0
 * for anything it cannot read, and method2Mirror, which reflects a byte code within one of two
 * ranges. Hand-picked rows name the telling cases. Exhaustive loops compare every one- and
 * two-character string with a std::from_chars parser, and every byte with the mirror's formula.
 */
#include "core/transforms.h"

#include <gtest/gtest.h>

#include <charconv>

using namespace halvex;

TEST(HexToByte, TellingInputs)
{
    // A row whose string cannot be read expects 0, which is also what "00" gives, so a result of 0
    // alone cannot tell a failure from a zero.
    struct Row { const char *name; std::string pair; int value; };
    const Row rows[] = {
        {"upper", "41", 65},
        {"cr-upper", "0D", 13},
        {"cr-lower", "0d", 13},
        {"max-upper", "FF", 255},
        {"max-lower", "ff", 255},
        {"mixed-case", "aF", 175},
        {"zero", "00", 0},
        {"bad-low-digit", "4G", 0},
        {"bad-high-digit", "G4", 0},
        {"leading-blank", " 4", 0},
        {"trailing-blank", "4 ", 0},
        {"minus-sign", "-1", 0},
        {"plus-sign", "+1", 0},
        {"cr-lf", "\r\n", 0},
        {"dollar-prefix", "$1", 0},
        {"x-prefix", "x1", 0},
        {"superscript-two", "\xB2" "1", 0},
        {"nul-first", std::string("\0" "1", 2), 0},
        {"single-last", "7", 7},
        {"single-letter", "f", 15},
        {"single-bad", "g", 0},
        {"empty", "", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hexToByte(row.pair), row.value);
    }
}

// Every one- and two-code string against a strict hexadecimal parser.
TEST(HexToByte, AllPairsMatchAStrictParser)
{
    auto strict = [](const std::string &s) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
        // A string counts only when from_chars succeeds and consumes all of it. It takes no sign,
        // blank or prefix and fails on empty input, so each of those gives 0.
        return (ec == std::errc() && end == s.data() + s.size()) ? int(value) : 0;
    };
    int accepted = 0;
    for (int a = 0; a < 256; ++a) {
        const std::string single(1, char(a));
        ASSERT_EQ(hexToByte(single), strict(single)) << "code " << a;
        for (int b = 0; b < 256; ++b) {
            const std::string pair{char(a), char(b)};
            const int v = hexToByte(pair);
            ASSERT_EQ(v, strict(pair)) << "codes " << a << " " << b;
            accepted += v != 0;
        }
    }
    // Ten digits and six letters in either case make 22 readable characters per position, so 484
    // pairs, and "00" is the only one of them that reads as 0.
    EXPECT_EQ(accepted, 22 * 22 - 1); // every digit pair but "00"
}

TEST(HexToByte, LongerStringsWhileTheValueFits)
{
    EXPECT_EQ(hexToByte("7FFFFFFF"), 0x7FFFFFFF);
    // 0x80000000 is one past the largest int, so the value no longer fits and the result is 0.
    EXPECT_EQ(hexToByte("80000000"), 0);
    EXPECT_EQ(hexToByte("0000000041"), 0x41);
    EXPECT_EQ(hexToByte("123G"), 0);
}

TEST(Method2Mirror, AllCodes)
{
    for (int c = 0; c < 256; ++c) {
        int expected;
        // Codes 0 to 159 are reversed within that range, and 160 to 255 within theirs: 65 gives 94
        // and 160 gives 255. Line feed and carriage return pass through unchanged.
        if (c == 10 || c == 13)
            expected = c;
        else if (c <= 159)
            expected = 159 - c;
        else
            expected = 415 - c;
        EXPECT_EQ(method2Mirror(std::uint8_t(c)), expected) << "code " << c;
    }
}

TEST(Method2Mirror, TellingRows)
{
    struct Row { const char *name; int code; int result; };
    const Row rows[] = {
        {"line-feed", 10, 10},   {"carriage-return", 13, 13}, {"blank", 32, 127},
        {"digit-zero", 48, 111}, {"upper-a", 65, 94},          {"lower-a", 97, 62},
        {"tilde", 126, 33},      {"right-quote", 146, 13},     {"bullet", 149, 10},
        {"y-diaeresis", 159, 0}, {"nbsp", 160, 255},           {"last", 255, 160},
        {"nul", 0, 159},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(method2Mirror(std::uint8_t(row.code)), row.result);
    }
}

TEST(Method2Mirror, TwiceRestoresAllButThree)
{
    for (int c = 0; c < 256; ++c) {
        const int twice = method2Mirror(method2Mirror(std::uint8_t(c)));
        // 146 maps to 13 and 149 maps to 10, and both of those then map to themselves, so a second
        // pass cannot bring 146 or 149 back.
        if (c == 146)
            EXPECT_EQ(twice, 13);
        else if (c == 149)
            EXPECT_EQ(twice, 10);
        else
            EXPECT_EQ(twice, c) << "code " << c; // 159 comes back here; the run drops its 0
    }
}
