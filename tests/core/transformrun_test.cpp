/*
 * Exercises runTransform on a RecordingEditor with each method, checking the text left behind, the
 * progress bar writes, the pumps and the exact order of editor calls. The same results are checked
 * against each method's bulk reference function. The kMethods table pairs each unit method with
 * its bulk form so that table rows and random texts can drive both, and run() gives the text left
 * after a whole run. progressPercent and progressPassing are tested on their own first and then
 * through the bar writes. A batching editor subclass checks that taking many units per insertion
 * changes nothing visible except the number of pumps.
 */
#include "core/transformrun.h"
#include "tests/core/referencetransforms.h"
#include "core/transforms.h"
#include "recordingeditor.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

using namespace halvex;

namespace {

using Strings = std::vector<std::string>;

// Pairs a unit-at-a-time transform with its bulk reference form, so that one expected result
// checks both.
struct Method
{
    const char *name;
    const TransformMethod &unitMethod;
    // The tests pass a buffer that still holds earlier output and expect it to hold only the new
    // result afterwards.
    void (*bulk)(std::string_view, std::string &);
};

// EdgeCases picks rows from this table by index: 0 encodes, 1 decodes and 2 mirrors.
const Method kMethods[] = {
    {"encode-method-1", method1Encoding(), reference::encodeMethod1},
    {"decode-method-1", method1Decoding(), reference::decodeMethod1},
    {"method-2", method2Mirror(), reference::mirrorMethod2},
};

// Runs the method over the text in a fresh RecordingEditor and returns whatever text the editor
// holds afterwards.
std::string run(const TransformMethod &method, std::string text)
{
    RecordingEditor editor(std::move(text), false);
    runTransform(editor, method);
    return editor.text;
}

// Gives 1 to 100; with the final 0 that the caller appends, this is the expected bar for 100 and
// for 200 characters.
std::vector<int> upTo100()
{
    std::vector<int> v(100);
    std::iota(v.begin(), v.end(), 1);
    return v;
}

} // namespace

// Rows sit where rounding decides the result: 289999999 of 1000000000 must give 29, but 2899999 of
// 10000000 must stay at 28. An n of 0 must give 0 rather than fail.
TEST(ProgressPercent, TellingValues)
{
    struct Row { const char *name; std::size_t done; std::size_t n; int percent; };
    const Row rows[] = {
        {"exact-fraction-29-of-100", 29, 100, 29}, // a truncated double gives 28
        {"57-of-100", 57, 100, 57},
        {"third", 1, 3, 33},
        {"two-thirds", 2, 3, 66},
        {"whole", 3, 3, 100},
        {"half-a-percent", 1, 200, 0},
        {"one-percent", 2, 200, 1},
        {"last-but-one-of-200", 199, 200, 99},
        {"float-rounds-up-to-whole", 289999999, 1000000000, 29},
        {"float-keeps-fraction", 2899999, 10000000, 28},
        {"n-of-zero", 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(progressPercent(row.done, row.n), row.percent);
    }
}

// For every length up to 1000 the percent must never fall and never pass 100, and it must land on
// exactly 100 at the last unit.
TEST(ProgressPercent, ClimbsToExactly100ForEveryLength)
{
    for (std::size_t n = 1; n <= 1000; ++n) {
        int last = 0;
        for (std::size_t done = 1; done <= n; ++done) {
            const int p = progressPercent(done, n);
            ASSERT_GE(p, last) << done << " of " << n;
            ASSERT_LE(p, 100) << done << " of " << n;
            last = p;
        }
        ASSERT_EQ(last, 100) << "n " << n;
    }
}

// The bar is written only when the percent changes, followed by a final reset to 0, so 200
// characters still give 100 writes. Mirroring turns 'A' (65) into '^' (94), and each character
// costs one insert and one pump.
TEST(TransformRun, BarWritesForTellingLengths)
{
    struct Row { const char *name; std::size_t n; std::vector<int> bar; };
    std::vector<int> to100 = upTo100();
    to100.push_back(0);
    const Row rows[] = {
        {"empty", 0, {0}},
        {"one-character", 1, {100, 0}},
        {"three", 3, {33, 66, 100, 0}},
        {"hundred", 100, to100},
        {"two-hundred", 200, to100},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingEditor editor(std::string(row.n, 'A'));
        runTransform(editor, method2Mirror());
        EXPECT_EQ(editor.barWrites, row.bar);
        EXPECT_EQ(editor.inserts, row.n);
        EXPECT_EQ(editor.pumps, int(row.n));
        EXPECT_EQ(editor.text, std::string(row.n, '^'));
    }
}

// With 200 units the percent rises every second unit, so the bar writes come after inserts 2, 4, …
// 200.
TEST(TransformRun, BarMovesAfterEverySecondCharacterOf200)
{
    RecordingEditor editor(std::string(200, 'x'));
    runTransform(editor, method1Encoding());
    std::vector<std::size_t> expected;
    for (std::size_t i = 2; i <= 200; i += 2)
        expected.push_back(i);
    expected.push_back(200); // the reset to 0 after the last unit
    EXPECT_EQ(editor.insertsAtBarWrite, expected);
}

// The bar counts consumed source characters: "41" is 2 of 3, which gives 66, and the lone trailing
// "4" becomes code 4 at 100.
TEST(TransformRun, DecodeCountsConsumedCharacters)
{
    RecordingEditor editor("414");
    runTransform(editor, method1Decoding());
    EXPECT_EQ(editor.barWrites, (std::vector<int>{66, 100, 0}));
    EXPECT_EQ(editor.text, std::string("A\x04"));
}

// Encode inserts each pair at the caret, which has moved 2 past the previous pair. Even an empty
// source is read, cleared and ends with the bar reset.
TEST(TransformRun, OrderOfCalls)
{
    struct Row { const char *name; const TransformMethod &method; std::string source; Strings calls; };
    const Row rows[] = {
        {"encode", method1Encoding(), "AB",
         {"read", "clear", "insert 41@0", "bar 50", "pump", "insert 42@2", "bar 100", "pump", "bar 0"}},
        {"decode-line-broken-pair", method1Decoding(), "4\r\n142",
         {"read", "clear", "insert \\x00@0", "bar 33", "pump", "insert \\x00@0", "bar 66", "pump",
          "insert B@0", "bar 100", "pump", "bar 0"}},
        {"mirror-drops-159", method2Mirror(), "\x9F" "A",
         {"read", "clear", "insert \\x00@0", "bar 50", "pump", "insert ^@0", "bar 100", "pump", "bar 0"}},
        {"empty", method1Encoding(), "", {"read", "clear", "bar 0"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingEditor editor(row.source);
        runTransform(editor, row.method);
        EXPECT_EQ(editor.calls, row.calls);
    }
}

// The edge cases of each method, through the run and through the bulk form.
TEST(TransformRun, EdgeCases)
{
    // The rows fix the decoding rules: lowercase digits count, CR LF is skipped, non-hex
    // characters are dropped, "00" yields nothing, and an odd last digit becomes its own code. The
    // mirror rows keep CR LF and follow 159 minus the code, as ' ' (32) gives 127 and code 159
    // gives nothing.
    struct Row { const char *name; int method; std::string source; std::string result; };
    const Row rows[] = {
        {"encode-line-break", 0, "AB\r\nC", "41420D0A43"},
        {"encode-empty", 0, "", ""},
        {"encode-low-and-high-codes", 0, std::string("\x00\x0F\xFF", 3), "000FFF"},
        {"decode-line-break", 1, "41420D0A43", "AB\r\nC"},
        {"decode-odd-digit-count", 1, "414", "A\x04"},
        {"decode-lowercase", 1, "6a", "j"},
        {"decode-cr-lf-between-pairs", 1, "41\r\n42", "AB"},
        {"decode-cr-lf-split-pair", 1, "4\r\n142", "B"},
        {"decode-no-hex-at-all", 1, "Not hex!", ""},
        {"decode-zero-pair", 1, "00", ""},
        {"decode-zero-single", 1, "410", "A"},
        {"decode-empty", 1, "", ""},
        {"mirror-a", 2, "A", "^"},
        {"mirror-two-lines", 2, "ab\r\ncd", ">=\r\n<;"},
        {"mirror-blank", 2, " ", "\x7F"},
        {"mirror-159-vanishes", 2, "A\x9F" "A", "^^"},
        {"mirror-empty", 2, "", ""},
    };
    // Starts non-empty so that any bulk form that appends instead of replacing fails on the first
    // row.
    std::string out = "left over from an earlier call";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Method &m = kMethods[row.method];
        EXPECT_EQ(run(m.unitMethod, row.source), row.result);
        m.bulk(row.source, out);
        EXPECT_EQ(out, row.result);
    }
}

// The run reads its text a slice at a time; a pair of digits or a CR LF
// that two slices split must come out as from the whole text, and the bar
// must move as it does for the whole text.
TEST(TransformRun, TextReadInSlices)
{
    // A fixed seed keeps the texts the same on every run. The hand-picked texts come first: a pair
    // split by CR LF, an odd digit count, code 159 and one plain character.
    std::mt19937 random(7);
    const std::string alphabet = "0123456789ABCDEFabcxyz\r\n \x9F\x92\x95\xFF";
    std::vector<std::string> texts = {"4\r\n142", "414", std::string(1, '\x9F'), "A"};
    for (int i = 0; i < 20; ++i) {
        std::string text(std::size_t(random() % 300), ' ');
        for (char &c : text)
            c = alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    for (const Method &m : kMethods) {
        for (const std::string &text : texts) {
            RecordingEditor whole(text, false);
            runTransform(whole, m.unitMethod);
            // A run whose reads are capped at this many characters must match the uncapped run in
            // text, bar and pump count.
            for (const std::size_t limit : {1, 2, 3, 7}) {
                SCOPED_TRACE(std::string(m.name) + " slices of " + std::to_string(limit) + ": "
                             + RecordingEditor::printable(text));
                RecordingEditor sliced(text, false);
                sliced.sliceLimit = limit;
                runTransform(sliced, m.unitMethod);
                EXPECT_EQ(sliced.text, whole.text);
                EXPECT_EQ(sliced.barWrites, whole.barWrites);
                EXPECT_EQ(sliced.pumps, whole.pumps);
            }
        }
    }
}

// After "4142" the caret is moved between the two pairs, so "43" goes in at 2 and "44" follows it
// at 4, giving "41434442". The calls list shows each insertion position.
TEST(TransformRun, CaretMovedDuringRun)
{
    RecordingEditor editor("ABCD");
    editor.onPump = [](RecordingEditor &e, int pump) {
        if (pump == 2) // "4142" so far: a click between the two pairs
            e.select(2, 2);
    };
    runTransform(editor, method1Encoding());
    EXPECT_EQ(editor.text, "41434442");
    const Strings calls = {"read", "clear", "insert 41@0", "bar 25", "pump", "insert 42@2", "bar 50", "pump",
                           "insert 43@2", "bar 75", "pump", "insert 44@4", "bar 100", "pump", "bar 0"};
    EXPECT_EQ(editor.calls, calls);
}

// Mirroring "abcd" alone gives ">=<;". With ">" selected at pump 2, the next piece "<" replaces it
// and ";" follows, leaving "<;=".
TEST(TransformRun, SelectionMadeDuringRunIsReplaced)
{
    RecordingEditor editor("abcd");
    editor.onPump = [](RecordingEditor &e, int pump) {
        if (pump == 2) // ">=" so far: the first character selected
            e.select(0, 1);
    };
    runTransform(editor, method2Mirror());
    EXPECT_EQ(editor.text, "<;=");
}

// Typing lands at the caret, so later pieces go after it. Clearing the text does not stop the run,
// which still produces "43" from the source it read at the start. A nested decode turns "41" into
// "A" and writes its own bar values 100 and 0 between the outer run's 33 and 66.
TEST(TransformRun, CommandsExecutedInsideAPump)
{
    struct Row
    {
        const char *name;
        std::string source;
        int atPump;
        std::function<void(RecordingEditor &)> command;
        std::string result;
        std::vector<int> bar;
    };
    const Row rows[] = {
        {"typing-lands-before-later-pieces", "AB", 1, [](RecordingEditor &e) { e.type("xy"); },
         "41xy42", {50, 100, 0}},
        {"clear-keeps-the-source", "ABC", 2,
         [](RecordingEditor &e) { e.select(0, e.text.size()); e.type(""); },
         "43", {33, 66, 100, 0}},
        {"select-all-then-paste", "ABC", 1,
         [](RecordingEditor &e) { e.select(0, e.text.size()); e.type("P"); },
         "P4243", {33, 66, 100, 0}},
        // F6 during an F5 run: the nested run decodes what is there so far
        // and the outer run goes on at the caret the nested one left.
        {"nested-decode", "ABC", 1, [](RecordingEditor &e) { runTransform(e, method1Decoding()); },
         "A4243", {33, 100, 0, 66, 100, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingEditor editor(row.source);
        // Makes the command run at most once, even if onPump sees the same pump number again.
        bool done = false;
        editor.onPump = [&](RecordingEditor &e, int pump) {
            if (pump == row.atPump && !done) {
                done = true;
                row.command(e);
            }
        };
        runTransform(editor, method1Encoding());
        EXPECT_EQ(editor.text, row.result);
        EXPECT_EQ(editor.barWrites, row.bar);
    }
}

// Every code an editor text can hold (never 0).
TEST(TransformRun, Method2TwiceRestoresAllCodesButThree)
{
    // 159 mirrors to 0 and is dropped. 146 and 149 mirror to 13 and 10, which the second pass
    // keeps as CR and LF rather than mirroring back.
    std::string all(255, '\0');
    std::iota(all.begin(), all.end(), '\1');
    std::string expected;
    for (int c = 1; c < 256; ++c) {
        if (c == 146)
            expected += '\r';
        else if (c == 149)
            expected += '\n';
        else if (c != 159)
            expected += char(c);
    }
    EXPECT_EQ(run(method2Mirror(), run(method2Mirror(), all)), expected);
}

TEST(TransformRun, DecodingAnEncodingGivesTheSourceBack)
{
    // All 256 codes encode to 512 uppercase digits, from "00" through "FF".
    std::string all(256, '\0');
    std::iota(all.begin(), all.end(), '\0');
    const std::string encoded = run(method1Encoding(), all);
    EXPECT_EQ(encoded.size(), 512u);
    EXPECT_EQ(encoded.substr(0, 8), "00010203");
    EXPECT_EQ(encoded.substr(504), "FCFDFEFF");
    EXPECT_EQ(run(method1Decoding(), encoded), all.substr(1)); // the editor never holds code 0
}

namespace {

// AnyCode draws uniform bytes. HexHeavy draws from a hex-weighted alphabet that includes CR LF,
// junk and a NUL. Encoded is a real encoding, cut to size and lightly damaged.
enum class Kind { AnyCode, HexHeavy, Encoded };

std::string randomText(std::mt19937 &rng, Kind kind, std::size_t size)
{
    static const std::string hexish = std::string("0123456789abcdefABCDEF0000\r\n\r\nGg x-+$\x9F\xB2\xFF") + '\0';
    std::string text(size, '\0');
    switch (kind) {
    case Kind::AnyCode:
        for (char &c : text)
            c = char(rng() & 0xFF);
        break;
    case Kind::HexHeavy:
        for (char &c : text)
            c = hexish[rng() % hexish.size()];
        break;
    case Kind::Encoded: {
        // Encoding size/2+1 bytes gives at least size+1 digits, so the resize always cuts the
        // text, which may split a pair.
        std::string raw(size / 2 + 1, '\0');
        for (char &c : raw)
            c = char(rng() & 0xFF);
        reference::encodeMethod1(raw, text);
        text.resize(size);
        // Roughly one position in fifty is overwritten with CR, LF, 'Z' or code 159, so the size
        // stays the same.
        for (std::size_t i = 0; i < size / 50; ++i) // a few line breaks and junk codes
            text[rng() % size] = "\r\nZ\x9F"[rng() % 4];
        break;
    }
    }
    return text;
}

} // namespace

// The bulk forms, reusing one output buffer, against the run on random texts.
TEST(TransformRun, BulkFunctionsAgreeWithTheRun)
{
    // The sizes sit around powers of two plus 65537. The one reused buffer checks that each bulk
    // call replaces the previous output.
    std::mt19937 rng(20260101);
    const std::size_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 16, 17, 255, 256, 257, 1001, 4096, 65537};
    std::string out;
    for (const Kind kind : {Kind::AnyCode, Kind::HexHeavy, Kind::Encoded}) {
        for (const std::size_t size : sizes) {
            const std::string text = randomText(rng, kind, size);
            for (const Method &m : kMethods) {
                SCOPED_TRACE(testing::Message() << m.name << " kind " << int(kind) << " size " << size);
                m.bulk(text, out);
                ASSERT_EQ(out, run(m.unitMethod, text));
            }
        }
    }
}

TEST(ProgressPassing, IsWhereThePercentageFirstPassesTheShownOne)
{
    // Against a scan of every `done`, for lengths around 100 and powers of
    // two where the float rounding decides, and large ones far from them.
    const std::size_t lengths[] = {1, 2, 3, 7, 99, 100, 101, 199, 200, 201, 1000, 4096, 65537, 1000003};
    for (const std::size_t n : lengths) {
        int shown = 0;
        // Holds the last `done` at which the percent changed; requiring it to be above 0 proves
        // each length moved the bar at least once.
        std::size_t expected = 0;
        for (std::size_t done = 1; done <= n; ++done) {
            const int p = progressPercent(done, n);
            if (p != shown) {
                ASSERT_EQ(progressPassing(shown, n), done) << "n " << n << " shown " << shown;
                shown = p;
                expected = done;
            }
        }
        // Once 100 is shown nothing passes it, so the answer is one past the last unit.
        EXPECT_EQ(progressPassing(100, n), n + 1) << n;
        EXPECT_GT(expected, 0u);
    }
    // 64 MiB and the largest text the editor holds: the answer is the
    // first `done` above, the one before it is not.
    for (const std::size_t n : {std::size_t(64) << 20, std::size_t(0x7FFFFFF0)}) {
        for (const int shown : {0, 28, 29, 57, 99}) {
            // Checking both `at` and `at - 1` pins the answer as the first `done` above the shown
            // value, not just some later one.
            const std::size_t at = progressPassing(shown, n);
            EXPECT_GT(progressPercent(at, n), shown) << n;
            EXPECT_LE(progressPercent(at - 1, n), shown) << n;
        }
    }
}

namespace {

// A recording editor that takes the pieces of many units at once, and notes
// the text as it stood at each bar write.
class BatchingEditor : public RecordingEditor
{
public:
    // perInsertion is reported as charactersPerInsertion, so a run may hand over that many units'
    // pieces in one insertion.
    BatchingEditor(std::string initial, std::size_t perInsertion)
        : RecordingEditor(std::move(initial), false), perInsertion_(perInsertion)
    {
    }
    std::size_t charactersPerInsertion() const override { return perInsertion_; }
    void setProgress(int position) override
    {
        // Records the text before each bar move, so the test can require batched pieces to be
        // inserted by then, just as they are one unit at a time.
        textAtBarWrite.push_back(text);
        RecordingEditor::setProgress(position);
    }
    std::vector<std::string> textAtBarWrite;

private:
    std::size_t perInsertion_;
};

} // namespace

// Pieces handed over many units at a time leave the text a unit at a time
// leaves, and the bar shows the same values with the same text before each.
TEST(TransformRun, UnitsTakenInBatchesGiveTheSameTextAndBar)
{
    std::mt19937 rng(20261217);
    const std::size_t sizes[] = {0, 1, 2, 3, 5, 100, 199, 200, 201, 1001, 65537, 200003};
    for (const Kind kind : {Kind::AnyCode, Kind::HexHeavy, Kind::Encoded}) {
        for (const std::size_t size : sizes) {
            const std::string text = randomText(rng, kind, size);
            for (const Method &m : kMethods) {
                BatchingEditor one(text, 1);
                runTransform(one, m.unitMethod);
                for (const std::size_t batch : {std::size_t(2), std::size_t(3), std::size_t(4096)}) {
                    SCOPED_TRACE(testing::Message() << m.name << " kind " << int(kind) << " size " << size
                                                    << " batch " << batch);
                    BatchingEditor many(text, batch);
                    // Reads of at most 1000 characters make batches straddle slice edges.
                    many.sliceLimit = 1000; // units across the slices' edges
                    runTransform(many, m.unitMethod);
                    ASSERT_EQ(many.text, one.text);
                    ASSERT_EQ(many.barWrites, one.barWrites);
                    ASSERT_EQ(many.textAtBarWrite, one.textAtBarWrite);
                    // For large texts with batches of 4096 the run must pump under a tenth as
                    // often as one unit at a time, so batching has a visible effect.
                    if (size > 10000 && batch == 4096) {
                        ASSERT_LT(many.pumps, one.pumps / 10);
                    }
                }
            }
        }
    }
}

// A selection made during a run is replaced by the next insertion also when
// the pieces come in batches, even by an empty one (a vanished pair).
TEST(TransformRun, BatchedRunReplacesASelectionMadeDuringIt)
{
    // At pump 1 "A" has been decoded, then "keep this" is typed and "keep" (1 to 5) is selected.
    // The empty piece from "zz" replaces the selection, and the final "A" goes in at the caret,
    // giving "AA this".
    BatchingEditor editor("41zz41", 4096);
    editor.onPump = [](RecordingEditor &e, int pump) {
        if (pump == 1) {
            e.type("keep this");
            e.select(1, 5);
        }
    };
    runTransform(editor, method1Decoding());
    EXPECT_EQ(editor.text, std::string("AA this"));
}
