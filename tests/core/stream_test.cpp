#include "core/stream/kernels.h"
#include "tests/core/referencetransforms.h"
#include "core/stream/streamtransform.h"

#include "core/codepage.h"
#include "core/linebreaks.h"
#include "core/qt/text.h"
#include "core/rtf/plaintext.h"
#include "core/transformrun.h"
#include "core/transforms.h"
#include "recordingeditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

using namespace halvex;
using namespace halvex::stream;

namespace {

// Runs every test body once per kernel build this processor has.
class IsaGuard
{
public:
    explicit IsaGuard(Isa isa) : m_saved(activeIsa()) { selectIsa(isa); }
    ~IsaGuard() { selectIsa(m_saved); }

private:
    Isa m_saved;
};

const std::size_t kChunkSizes[] = {1, 2, 3, 7, kChunkSize};

std::string randomBytes(std::mt19937 &rng, std::size_t n, std::string_view alphabet = {})
{
    std::string s(n, '\0');
    for (char &c : s)
        c = alphabet.empty() ? char(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
    return s;
}

// The byte-mode rules, one pair or byte at a time, from the window's own
// functions: a pair that is not hexadecimal vanishes, 00 stays.
std::string decodeBytesReference(std::string_view in)
{
    std::string out;
    auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t i = 0; i < in.size(); i += 2) {
        const std::string_view pair = in.substr(i, 2);
        bool ok = true;
        for (char c : pair)
            ok = ok && digit(c);
        if (ok)
            out.push_back(char(hexToByte(pair)));
    }
    return out;
}

std::string mirrorBytesReference(std::string_view in)
{
    std::string out;
    for (char c : in)
        out.push_back(char(method2Mirror(std::uint8_t(c))));
    return out;
}

std::string toUtf8(const QString &s)
{
    return s.toStdString();
}

// What the window leaves in its editor for a text typed or opened there
// (after the editor's line-break rule), as UTF-8 with LF breaks: the run
// driven by the recording editor, the pieces put back through the same
// rule, as the editor's insertion does.
std::string windowResult(Verb verb, const QString &typed)
{
    const QString text = qt::normalised(typed);
    cp1252::CrLfReader reader(qt::view(text), verb == Verb::Decode ? std::optional<char>('?') : std::nullopt);
    std::string codes;
    if (!reader.read(std::size_t(text.size()), codes))
        return "<no code>";
    RecordingEditor editor(codes, false);
    runTransform(editor, verb == Verb::Encode   ? method1Encoding()
                         : verb == Verb::Decode ? method1Decoding()
                                                : method2Mirror());
    if (verb == Verb::Encode)
        return editor.text;
    return toUtf8(qt::normalised(qt::fromCodes(editor.text)));
}

// A random text of characters of every code, the three kinds of line
// break, NULs and (for decoding) hexadecimal digits and characters the
// code page lacks.
QString randomText(std::mt19937 &rng, std::size_t n, bool withHex, bool withUncoded)
{
    QString s;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned pick = rng() % 16;
        if (pick == 0)
            s += QStringLiteral("\r\n");
        else if (pick == 1)
            s += QChar(u'\r');
        else if (pick == 2)
            s += QChar(u'\n');
        else if (pick == 3)
            s += QChar(u'\0');
        else if (withHex && pick < 10)
            s += QChar(u"0123456789ABCDEFabcdef"[rng() % 22]);
        else if (withUncoded && pick == 10)
            s += (rng() % 2) ? QString(QChar(u'中')) : QString::fromUtf8("\U0001F600");
        else
            s += QChar(cp1252::toUnicode(std::uint8_t(rng() & 0xFF)));
    }
    return s;
}

} // namespace

TEST(StreamKernels, EveryPathMatchesTheWholeBufferFunctions)
{
    std::mt19937 rng(12345);
    std::vector<std::string> inputs;
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(char(c));
    inputs.push_back(all);
    for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 200, 4099})
        inputs.push_back(randomBytes(rng, n));
    // Hexadecimal texts with the odd fault: a bad digit, a "00", a 159.
    for (std::size_t n : {32, 64, 66, 130, 1000}) {
        std::string hex = randomBytes(rng, n, "0123456789ABCDEFabcdef");
        inputs.push_back(hex);
        hex[rng() % n] = 'G';
        inputs.push_back(hex);
        hex = randomBytes(rng, n, "0123456789ABCDEFabcdef");
        hex.replace((rng() % (n / 2)) * 2, 2, "00");
        inputs.push_back(hex);
        std::string high = randomBytes(rng, n);
        high[rng() % n] = char(159);
        inputs.push_back(high);
    }

    for (const Isa isa : availableIsas()) {
        SCOPED_TRACE(isaName(isa));
        IsaGuard guard(isa);
        for (const std::string &in : inputs) {
            SCOPED_TRACE("length " + std::to_string(in.size()));
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(in.data());
            std::string expected, got(2 * in.size() + 64, '\0');

            reference::encodeMethod1(in, expected);
            hexEncode(bytes, in.size(), got.data());
            EXPECT_EQ(got.substr(0, 2 * in.size()), expected) << "encode";

            const std::size_t pairs = in.size() / 2;
            const std::string_view even(in.data(), 2 * pairs);
            reference::decodeMethod1(even, expected);
            std::size_t n = hexDecode(in.data(), pairs, reinterpret_cast<std::uint8_t *>(got.data()), false);
            EXPECT_EQ(got.substr(0, n), expected) << "decode";
            n = hexDecode(in.data(), pairs, reinterpret_cast<std::uint8_t *>(got.data()), true);
            EXPECT_EQ(got.substr(0, n), decodeBytesReference(even)) << "decode keeping zeros";

            reference::mirrorMethod2(in, expected);
            n = mirror(bytes, in.size(), reinterpret_cast<std::uint8_t *>(got.data()), false);
            EXPECT_EQ(got.substr(0, n), expected) << "mirror";
            n = mirror(bytes, in.size(), reinterpret_cast<std::uint8_t *>(got.data()), true);
            EXPECT_EQ(got.substr(0, n), mirrorBytesReference(in)) << "mirror keeping zeros";

            std::size_t special = 0;
            while (special < in.size()) {
                const auto c = std::uint8_t(in[special]);
                if (c == 0 || c == '\n' || c == '\r' || c >= 0x80)
                    break;
                ++special;
            }
            EXPECT_EQ(findSpecial(bytes, in.size()), special) << "findSpecial";
        }
    }
}

// The special byte at every position of a block, for the vector paths'
// masks.
TEST(StreamKernels, FindSpecialAtEveryPosition)
{
    for (const Isa isa : availableIsas()) {
        SCOPED_TRACE(isaName(isa));
        IsaGuard guard(isa);
        for (const std::uint8_t special : {0x00, 0x0A, 0x0D, 0x80, 0xFF}) {
            for (std::size_t at = 0; at < 70; ++at) {
                std::string s(70, 'x');
                s[at] = char(special);
                ASSERT_EQ(findSpecial(reinterpret_cast<const std::uint8_t *>(s.data()), s.size()), at)
                    << "code " << int(special) << " at " << at;
            }
        }
    }
}

// Every length through four 32-byte blocks and a tail, from every start
// within a 64-byte line, input and output misaligned differently: each
// vector encoder gives the scalar one's digits and writes exactly 2n bytes,
// nothing before its output or after it.
TEST(StreamKernels, EncodeEqualsScalarAtEveryLengthAndAlignment)
{
    std::mt19937 rng(2024);
    constexpr std::size_t kMaxLength = 129, kStarts = 64, kGuard = 64;
    const std::string source = randomBytes(rng, kMaxLength + kStarts);
    for (const Isa isa : availableIsas()) {
        SCOPED_TRACE(isaName(isa));
        for (std::size_t start = 0; start < kStarts; ++start) {
            for (std::size_t n = 0; n <= kMaxLength; ++n) {
                const auto *in = reinterpret_cast<const std::uint8_t *>(source.data() + start);
                std::string expected(2 * n, '\0'), got(kGuard + 2 * n + kGuard, '\x5A');
                {
                    IsaGuard scalar(Isa::Scalar);
                    hexEncode(in, n, expected.data());
                }
                {
                    IsaGuard guard(isa);
                    // The output starts at another misalignment than the input.
                    hexEncode(in, n, got.data() + kGuard - start % 17);
                }
                const std::string where = "length " + std::to_string(n) + " from " + std::to_string(start);
                const std::size_t at = kGuard - start % 17;
                ASSERT_EQ(got.substr(at, 2 * n), expected) << where;
                ASSERT_EQ(got.substr(0, at), std::string(at, '\x5A')) << where << ": wrote before its output";
                ASSERT_EQ(got.substr(at + 2 * n), std::string(got.size() - at - 2 * n, '\x5A'))
                    << where << ": wrote past its output";
            }
        }
    }
}

// Byte mode transforms a chunk in the buffer it was read to: encoding reads
// from n bytes behind its output's start, decoding and Method 2 write over
// their input. Each path, at every length through four blocks and a tail,
// gives what the scalar path gives between separate buffers.
TEST(StreamKernels, InPlaceEqualsSeparateBuffersAtEveryLength)
{
    std::mt19937 rng(31);
    constexpr std::size_t kMaxLength = 129;
    const std::string raw = randomBytes(rng, kMaxLength);
    std::string hex = randomBytes(rng, 2 * kMaxLength, "0123456789ABCDEFabcdef");
    hex.replace(40, 2, "00");
    hex[101] = 'G';
    for (const Isa isa : availableIsas()) {
        SCOPED_TRACE(isaName(isa));
        for (std::size_t n = 0; n <= kMaxLength; ++n) {
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(raw.data());
            std::string expected(2 * n, '\0'), decoded(n, '\0'), mirrored(n, '\0');
            std::size_t decodedLength = 0, mirroredLength = 0;
            {
                IsaGuard scalar(Isa::Scalar);
                hexEncode(bytes, n, expected.data());
                decodedLength = hexDecode(hex.data(), n, reinterpret_cast<std::uint8_t *>(decoded.data()), false);
                mirroredLength = mirror(bytes, n, reinterpret_cast<std::uint8_t *>(mirrored.data()), false);
            }
            IsaGuard guard(isa);
            const std::string where = "length " + std::to_string(n);

            std::string buffer(2 * n, '\0');
            std::copy(raw.begin(), raw.begin() + std::ptrdiff_t(n), buffer.begin() + std::ptrdiff_t(n));
            hexEncode(reinterpret_cast<const std::uint8_t *>(buffer.data() + n), n, buffer.data());
            ASSERT_EQ(buffer, expected) << where << ": encode";

            buffer = hex.substr(0, 2 * n);
            auto *b = reinterpret_cast<std::uint8_t *>(buffer.data());
            ASSERT_EQ(buffer.substr(0, hexDecode(buffer.data(), n, b, false)), decoded.substr(0, decodedLength))
                << where << ": decode";

            buffer = raw.substr(0, n);
            b = reinterpret_cast<std::uint8_t *>(buffer.data());
            ASSERT_EQ(buffer.substr(0, mirror(b, n, b, false)), mirrored.substr(0, mirroredLength))
                << where << ": mirror";
        }
    }
}

// The characters next to the digits' ranges, and their high-bit twins, at
// every place of a vector block of digits: each one must make its pair
// vanish, and only its pair.
TEST(StreamKernels, DecodeRejectsTheNeighboursOfDigitsAtEveryPosition)
{
    const char neighbours[] = {'/', ':', '@', 'G', '`', 'g', '\0', ' ', char(0xB0), char(0xB9), char(0xC1),
                               char(0xE6), char(0x80), char(0xFF)};
    std::mt19937 rng(99);
    const std::string digits = randomBytes(rng, 160, "0123456789ABCDEFabcdef");
    for (const Isa isa : availableIsas()) {
        SCOPED_TRACE(isaName(isa));
        IsaGuard guard(isa);
        for (const char bad : neighbours) {
            for (std::size_t at = 0; at < digits.size(); ++at) {
                std::string in = digits;
                in[at] = bad;
                std::string got(in.size(), '\0');
                const std::size_t n =
                    hexDecode(in.data(), in.size() / 2, reinterpret_cast<std::uint8_t *>(got.data()), true);
                const std::string where = "code " + std::to_string(std::uint8_t(bad)) + " at " + std::to_string(at);
                ASSERT_EQ(n, in.size() / 2 - 1) << where;
                ASSERT_EQ(got.substr(0, n), decodeBytesReference(in)) << where;
            }
        }
    }
}

// Full chunks, as the command line reads them, go through readBuffer() and
// are transformed in place; larger ones are fed from the caller's buffer.
// Both give the reference result, with a carried digit at every chunk's end.
TEST(StreamCarryOver, ByteModeInPlaceAndFromOutside)
{
    std::mt19937 rng(4242);
    const std::string raw = randomBytes(rng, 3 * kChunkSize + 5);
    std::string encoded;
    reference::encodeMethod1(raw, encoded);
    // An odd count of characters before every chunk boundary.
    const std::string hex = "A" + encoded;
    for (const std::size_t chunk : {kChunkSize, kChunkSize - 1, kChunkSize + 1}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        Options o;
        o.bytes = true;
        o.verb = Verb::Encode;
        EXPECT_TRUE(transformAll(o, raw, chunk).output == encoded) << "encode";
        o.verb = Verb::Decode;
        EXPECT_TRUE(transformAll(o, encoded, chunk).output == raw) << "decode";
        EXPECT_TRUE(transformAll(o, hex, chunk).output == decodeBytesReference(hex)) << "decode, pairs across chunks";
        o.verb = Verb::Mirror;
        EXPECT_TRUE(transformAll(o, raw, chunk).output == mirrorBytesReference(raw)) << "mirror";
    }
}

// Byte mode: any split of the input gives the whole-buffer result.
TEST(StreamCarryOver, ByteModeAtEveryChunkSize)
{
    std::mt19937 rng(777);
    for (int round = 0; round < 20; ++round) {
        const std::size_t n = rng() % 3000;
        const std::string raw = randomBytes(rng, n);
        const std::string hex = randomBytes(rng, n, "0123456789ABCDEFabcdef0g \n");
        std::string encoded;
        reference::encodeMethod1(raw, encoded);
        for (const std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE("chunk " + std::to_string(chunk));
            Options o;
            o.bytes = true;
            o.verb = Verb::Encode;
            EXPECT_EQ(transformAll(o, raw, chunk).output, encoded);
            o.verb = Verb::Decode;
            EXPECT_EQ(transformAll(o, encoded, chunk).output, raw) << "round trip";
            // A last single digit is read alone, as the window reads it.
            std::string expected = decodeBytesReference(hex);
            EXPECT_EQ(transformAll(o, hex, chunk).output, expected);
            o.verb = Verb::Mirror;
            EXPECT_EQ(transformAll(o, raw, chunk).output, mirrorBytesReference(raw));
        }
    }
}

// One core: on random texts of every code, text mode gives what the
// window's run leaves in the editor, at every chunk size and on every path.
TEST(StreamCarryOver, TextModeEqualsTheWindowsRun)
{
    std::mt19937 rng(2024);
    for (const Isa isa : availableIsas()) {
        SCOPED_TRACE(isaName(isa));
        IsaGuard guard(isa);
        for (int round = 0; round < 12; ++round) {
            for (const Verb verb : {Verb::Encode, Verb::Decode, Verb::Mirror}) {
                const QString text = randomText(rng, 1 + rng() % 400, verb == Verb::Decode, verb == Verb::Decode);
                const std::string expected = windowResult(verb, text);
                Options o;
                o.verb = verb;
                o.lossy = true;
                for (const std::size_t chunk : kChunkSizes) {
                    SCOPED_TRACE("verb " + std::to_string(int(verb)) + " chunk " + std::to_string(chunk));
                    const StreamResult r = transformAll(o, text.toStdString(), chunk);
                    ASSERT_FALSE(r.error) << r.error->detail();
                    ASSERT_EQ(r.output, expected);
                }
                // The same text as Windows-1252 bytes where it has codes.
                if (verb != Verb::Decode) {
                    o.encoding = TextEncoding::Windows1252;
                    const std::string bytes = cp1252::encode(qt::view(text)).bytes;
                    const std::string expected1252 = cp1252::encode(qt::view(QString::fromStdString(expected))).bytes;
                    for (const std::size_t chunk : kChunkSizes)
                        ASSERT_EQ(transformAll(o, bytes, chunk).output,
                                  verb == Verb::Encode ? expected : expected1252)
                            << "windows-1252, chunk " << chunk;
                }
            }
        }
    }
}

// A file that starts with a UTF-16 byte order mark is read as the window's
// Open reads it: as UTF-16 in either byte order, an unpaired surrogate or an
// odd last byte as U+FFFD. The window's own reader gives the text, the run
// on it the expected result, at every chunk size (the mark split too).
TEST(StreamCarryOver, Utf16TextEqualsTheWindowsOpenAndRun)
{
    std::mt19937 rng(16);
    const std::string tails[] = {"", std::string("\x3D", 1), std::string("\x00\xD8", 2),
                                 std::string("\x00\xDC\x41\x00", 4)};
    for (int round = 0; round < 40; ++round) {
        for (const Verb verb : {Verb::Encode, Verb::Decode, Verb::Mirror}) {
            const QString text = randomText(rng, rng() % 200, verb == Verb::Decode, round % 3 == 0);
            for (const bool little : {true, false}) {
                std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
                for (const QChar c : text) {
                    const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
                    bytes += little ? std::string{low, high} : std::string{high, low};
                }
                std::string tail = tails[rng() % std::size(tails)];
                if (!little && tail.size() >= 2)
                    for (std::size_t i = 0; i + 1 < tail.size(); i += 2)
                        std::swap(tail[i], tail[i + 1]);
                bytes += tail;
                const QString opened = rtf::readPlainText(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
                const std::string expected = windowResult(verb, opened);
                Options o;
                o.verb = verb;
                o.lossy = true;
                for (const std::size_t chunk : kChunkSizes) {
                    SCOPED_TRACE("round " + std::to_string(round) + " verb " + std::to_string(int(verb)) + " chunk "
                                 + std::to_string(chunk) + (little ? " LE" : " BE"));
                    const StreamResult r = transformAll(o, bytes, chunk);
                    if (expected == "<no code>") {
                        ASSERT_TRUE(r.error);
                        EXPECT_EQ(r.error->kind, StreamError::Kind::NoCode);
                    } else {
                        ASSERT_FALSE(r.error) << r.error->detail();
                        ASSERT_EQ(r.output, expected);
                    }
                }
            }
        }
    }
}

// Lines of plain ASCII take a shortcut: copied as codes (a LF as CR LF), or
// mirrored straight through by Method 2 on text. The stop at every place of
// a vector block, the breaks before it counted, the bytes written those of
// the reference.
TEST(StreamKernels, PlainLinesStopAtTheFirstOtherByte)
{
    for (const Isa isa : availableIsas()) {
        SCOPED_TRACE(isaName(isa));
        IsaGuard guard(isa);
        for (const std::uint8_t other : {0x00, 0x09, 0x0D, 0x1F, 0x80, 0xC3, 0xFF}) {
            const bool stopsCopy = other == 0x00 || other == 0x0D || other >= 0x80;
            for (std::size_t at = 0; at <= 70; ++at) {
                std::string s(70, 'a');
                for (std::size_t k = 0; k < s.size(); ++k)
                    s[k] = k % 9 == 4 ? '\n' : char(0x20 + (k * 7) % 96);
                if (at < s.size())
                    s[at] = char(other);
                const auto *in = reinterpret_cast<const std::uint8_t *>(s.data());
                const std::string where = "code " + std::to_string(other) + " at " + std::to_string(at);
                auto checkBreaks = [&](const PlainLines &r, const std::string &prefix) {
                    ASSERT_EQ(r.breaks, std::size_t(std::count(prefix.begin(), prefix.end(), '\n'))) << where;
                    if (r.breaks > 0) {
                        ASSERT_EQ(r.lastBreak, prefix.rfind('\n')) << where;
                    }
                };

                std::string got(2 * s.size(), '\0');
                const PlainLines mirrored = mirrorPlainLines(in, s.size(), reinterpret_cast<std::uint8_t *>(got.data()));
                const std::size_t length = std::min(at, s.size());
                ASSERT_EQ(mirrored.length, length) << where;
                std::string prefix = s.substr(0, length);
                ASSERT_EQ(got.substr(0, length), mirrorBytesReference(prefix)) << where;
                checkBreaks(mirrored, prefix);

                const PlainLines copied = copyPlainLines(in, s.size(), reinterpret_cast<std::uint8_t *>(got.data()));
                const std::size_t copyLength = stopsCopy ? length : s.size();
                ASSERT_EQ(copied.length, copyLength) << where;
                prefix = s.substr(0, copyLength);
                std::string codes;
                for (const char c : prefix)
                    codes += c == '\n' ? std::string("\r\n") : std::string(1, c);
                ASSERT_EQ(got.substr(0, codes.size()), codes) << where;
                checkBreaks(copied, prefix);
            }
        }
    }
}

// Text mode Method 2 on lines of plain text with the odd other character
// (a tab, a letter of two bytes, a lone CR, CR LF, a NUL, the quote that
// becomes a break) at random places and splits: what the window gives, and
// an error after such lines at the right line and column.
TEST(StreamCarryOver, MirrorTextOnPlainLinesEqualsTheWindowsRun)
{
    const QString odd[] = {QStringLiteral("\t"), QStringLiteral("\u00e9"), QStringLiteral("\r"), QStringLiteral("\r\n"),
                           QString(QChar(u'\0')), QStringLiteral("\u2019"), QStringLiteral("\u2019\n")};
    std::mt19937 rng(31);
    for (const Isa isa : availableIsas()) {
        SCOPED_TRACE(isaName(isa));
        IsaGuard guard(isa);
        for (int round = 0; round < 30; ++round) {
            QString text;
            qsizetype line = 1, column = 1;
            const int pieces = int(rng() % 12);
            for (int k = 0; k < pieces; ++k) {
                const int length = int(rng() % 90);
                for (int c = 0; c < length; ++c)
                    text += QChar(char16_t(0x20 + rng() % 96));
                text += rng() % 3 ? QStringLiteral("\n") : odd[rng() % std::size(odd)];
            }
            Options o;
            o.verb = Verb::Mirror;
            o.lossy = true;
            const std::string expected = windowResult(Verb::Mirror, text);
            for (const std::size_t chunk : {std::size_t(1), std::size_t(5), std::size_t(33), std::size_t(100), kChunkSize}) {
                SCOPED_TRACE("round " + std::to_string(round) + " chunk " + std::to_string(chunk));
                ASSERT_EQ(transformAll(o, text.toStdString(), chunk).output, expected);
            }
            // A character without a code after the lines.
            const QString normal = qt::normalised(text);
            for (const QChar ch : normal) {
                if (ch == u'\n') {
                    ++line;
                    column = 1;
                } else {
                    ++column;
                }
            }
            const StreamResult bad = transformAll(o, (text + QStringLiteral("\u4e2d")).toStdString(), 64);
            ASSERT_TRUE(bad.error);
            EXPECT_EQ(bad.error->kind, StreamError::Kind::NoCode);
            EXPECT_EQ(bad.error->position.line, line);
            EXPECT_EQ(bad.error->position.column, column);
        }
    }
}

TEST(StreamCarryOver, CrLfOutputAndLineBreaksSplitByChunks)
{
    struct Row { const char *name; Verb verb; std::string in; bool crlf; std::string out; };
    const Row rows[] = {
        {"encode-lone-cr", Verb::Encode, "A\rB", false, "410D0A42"},
        {"encode-cr-nul-lf-is-one-break", Verb::Encode, std::string("A\r\0\nB", 5), false, "410D0A42"},
        {"encode-lf-cr-is-two-breaks", Verb::Encode, "\n\r", false, "0D0A0D0A"},
        {"decode-0d0a-one-break", Verb::Decode, "410D0A42", false, "A\nB"},
        {"decode-0d-then-0a-one-break-crlf", Verb::Decode, "0D0A", true, "\r\n"},
        {"decode-lone-0d-crlf", Verb::Decode, "0D41", true, "\r\nA"},
        {"decode-0a0d-two-breaks", Verb::Decode, "0A0D", false, "\n\n"},
        {"mirror-quote-then-bullet-one-break", Verb::Mirror, "’•", false, "\n"},
        {"mirror-keeps-breaks-crlf", Verb::Mirror, "A\nA", true, "^\r\n^"},
    };
    for (const Row &row : rows) {
        for (const std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(std::string(row.name) + " chunk " + std::to_string(chunk));
            Options o;
            o.verb = row.verb;
            o.crlf = row.crlf;
            o.lossy = true;
            const StreamResult r = transformAll(o, row.in, chunk);
            ASSERT_FALSE(r.error) << r.error->detail();
            EXPECT_EQ(r.output, row.out);
        }
    }
}

// Errors name the same place however the input was split.
TEST(StreamErrors, PlacesDoNotDependOnChunks)
{
    using Kind = StreamError::Kind;
    struct Row { const char *name; Options o; std::string in; Kind kind; std::uint64_t offset; qsizetype line, column; };
    Options encode, strict, strictBytes, mirror;
    strict.verb = strictBytes.verb = Verb::Decode;
    strict.strict = strictBytes.strict = true;
    strictBytes.bytes = true;
    mirror.verb = Verb::Mirror;
    const Row rows[] = {
        {"bad-lead-byte", encode, "ab\xFF", Kind::InvalidUtf8, 2, 0, 0},
        {"bad-continuation", encode, "ab\xC3(", Kind::InvalidUtf8, 2, 0, 0},
        {"overlong", encode, "\xC0\x80", Kind::InvalidUtf8, 0, 0, 0},
        {"surrogate", encode, "x\xED\xA0\x80", Kind::InvalidUtf8, 1, 0, 0},
        {"truncated-at-end", encode, "abc\xE2\x82", Kind::InvalidUtf8, 3, 0, 0},
        {"no-code-after-crlf", encode, "ab\r\nc中", Kind::NoCode, 0, 2, 2},
        {"no-code-after-lone-cr", encode, "é\rx😀", Kind::NoCode, 0, 2, 2},
        {"mirror-no-code", mirror, "a\nb\nxy中", Kind::NoCode, 0, 3, 3},
        {"strict-bad-letter", strict, "41 42\r\n4G", Kind::NotHexDigit, 0, 2, 2},
        {"strict-no-code", strict, "41\n中", Kind::NotHexDigit, 0, 2, 1},
        {"strict-odd-digits", strict, "41\t4\n", Kind::OddDigitCount, 0, 1, 4},
        {"strict-bytes-nul", strictBytes, std::string("4142\n\0", 6), Kind::NotHexDigit, 0, 2, 1},
        {"strict-bad-digit-before-invalid-utf8", strict, "J*\x9F", Kind::NotHexDigit, 0, 1, 1},
        {"half-a-utf16-mark", encode, "\xFF", Kind::InvalidUtf8, 0, 0, 0},
        {"utf16-mark-byte-then-text", encode, "\xFEx", Kind::InvalidUtf8, 0, 0, 0},
        {"utf16le-no-code-after-crlf", encode, std::string("\xFF\xFE" "a\0\r\0\n\0b\0\x2D\x4E", 12), Kind::NoCode, 0, 2, 2},
        {"utf16be-strict-bad-digit", strict, std::string("\xFE\xFF\0" "4\0" "1\0\n\0x", 10), Kind::NotHexDigit, 0, 2, 1},
        {"utf16-odd-last-byte", encode, std::string("\xFF\xFE" "a\0b", 5), Kind::NoCode, 0, 1, 2},
    };
    for (const Row &row : rows) {
        for (const std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(std::string(row.name) + " chunk " + std::to_string(chunk));
            const StreamResult r = transformAll(row.o, row.in, chunk);
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->kind, row.kind);
            if (row.kind == Kind::InvalidUtf8) {
                EXPECT_EQ(r.error->offset, row.offset);
            } else {
                EXPECT_EQ(r.error->position.line, row.line);
                EXPECT_EQ(r.error->position.column, row.column);
            }
        }
    }
}

TEST(StreamErrors, MirrorLossesAreCountedAndStopTheOutput)
{
    Options o;
    o.verb = Verb::Mirror;
    const std::string text = "it’s • a ’ Ÿ";
    for (const std::size_t chunk : kChunkSizes) {
        SCOPED_TRACE(chunk);
        const StreamResult r = transformAll(o, text, chunk);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind, StreamError::Kind::MirrorLosses);
        EXPECT_EQ(r.error->losses.quotes, 2u);
        EXPECT_EQ(r.error->losses.bullets, 1u);
        EXPECT_EQ(r.error->losses.ys, 1u);
        // Nothing from the chunk with the first loss on.
        EXPECT_EQ(r.output.find('\n'), std::string::npos);
    }
    o.lossy = true;
    EXPECT_EQ(transformAll(o, "’•Ÿa", 3).output, "\n>");
}
