/*
 * Runs the built version-resource compiler as a child process on scripts and checks what it
 * produces. `compile` writes a script into a temporary directory and runs the compiler with an
 * input path and two output paths. It collects the compiler's combined output and exit status, and
 * reads the section file only after a clean exit. `valueOf` parses that section as a block tree
 * and returns the text at a backslash-separated path. The parameterized table feeds malformed
 * scripts and expects exit status 1 and a message that names the failing line of in.rc.
 */
#include "core/version/embedded.h"
#include "core/version/versionblock.h"

#include "testfiles.h"

#include <gtest/gtest.h>


#include <cstdio>
#include <cstring>
#include <string>

#include <sys/wait.h>

using halvex::version::VersionBlock;
using namespace testfiles;

namespace {

std::u16string valueOf(const Bytes &section, std::u16string_view path)
{
    // Placeholder strings instead of an assertion keep a failing `EXPECT_EQ` readable: the printed
    // value shows whether the section was short or lacked the magic, or whether the path was
    // absent.
    if (section.size() < halvex::version::embedded::kHeaderSize
        || std::memcmp(section.data(), halvex::version::embedded::kMagic, 4) != 0)
        return u"<no section>";
    // The block tree starts 12 bytes into the section, right after the magic and the rest of the
    // header.
    const VersionBlock tree(section.data() + 12, section.size() - 12);
    const auto block = tree.find(path);
    return block ? halvex::version::blockText(tree, *block) : u"<missing>";
}

struct Compiled
{
    int status = -1;
    std::string messages;
    Bytes section;
};

Compiled compile(const std::string &script)
{
    TempDir dir;
    const std::string base = dir.path();
    writeFile(base + "/in.rc", Bytes(script.begin(), script.end()));
    // `2>&1` sends the compiler's errors into the same pipe, so `messages` holds them for the
    // error-table checks.
    const std::string command = std::string(HALVEX_TEST_VERSION_COMPILER) + " " + base + "/in.rc " + base
                                + "/out.bin " + base + "/out.S 2>&1";
    Compiled result;
    FILE *run = popen(command.c_str(), "r");
    char buffer[512];
    while (run && std::fgets(buffer, sizeof buffer, run))
        result.messages += buffer;
    const int raw = run ? pclose(run) : -1;
    // A child killed by a signal, or a failed `popen`, gives -1, so no test can mistake it for
    // success.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (result.status == 0)
        result.section = readFile(base + "/out.bin");
    return result;
}

const char *const kHead = "1 VERSIONINFO\nFILEVERSION 1,2,3,4\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n"
                          "  BLOCK \"040904B0\"\n  BEGIN\n";
const char *const kTail = "  END\n END\nEND\n";

TEST(VersionCompiler, CompanyNameFromTheBuildSurvivesQuotingAndUtf8)
{
    // The build compiled a resource whose company name holds a quote, a
    // backslash and a non-ASCII letter (see CMakeLists.txt).
    const Bytes section = readFile(HALVEX_TEST_PROBE_SECTION_FILE);
    EXPECT_EQ(valueOf(section, u"StringFileInfo\\040904E4\\CompanyName"), u"Say \"M\u00fcller\" \\ Co");
    EXPECT_EQ(valueOf(section, u"StringFileInfo\\040904E4\\FileVersion"), u"1.0.0.0");
}

TEST(VersionCompiler, StringsAndNumbers)
{
    // Covers `L"..."` `\x` escapes giving UTF-16 units directly, narrow UTF-8 text including a
    // 4-byte sequence that must become a surrogate pair, doubled quotes with backslash escapes,
    // and an empty value followed by a line comment.
    const Compiled c = compile(std::string("LANGUAGE 7, 1\n") + kHead
                               + "   VALUE \"A\", L\"\\x00fc\\x20AC\"\n"
                                 "   VALUE \"B\", \"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\"\n"
                                 "   VALUE \"C\", \"say \"\"hi\"\" \\\\ \\\"\"\n"
                                 "   VALUE \"D\", \"\" // empty\n"
                               + kTail);
    ASSERT_EQ(c.status, 0) << c.messages;
    // Bytes 6 and 7 hold the language little-endian: `LANGUAGE 7, 1` packs sublanguage 1 shifted
    // left 10 bits with primary 7, giving 0x0407.
    EXPECT_EQ(c.section[6] | (c.section[7] << 8), 0x0407);
    EXPECT_EQ(valueOf(c.section, u"StringFileInfo\\040904B0\\A"), u"\u00fc\u20ac");
    EXPECT_EQ(valueOf(c.section, u"StringFileInfo\\040904B0\\B"), u"Gr\u00fc\u00dfe \U0001F600");
    // In a narrow string `""` yields one quote, `\\` a backslash and `\"` a quote.
    EXPECT_EQ(valueOf(c.section, u"StringFileInfo\\040904B0\\C"), u"say \"hi\" \\ \"");
    EXPECT_EQ(valueOf(c.section, u"StringFileInfo\\040904B0\\D"), u"");
}

struct BadScript
{
    const char *name;
    std::string script;
    const char *message; // after "in.rc:"
};

// Lets gtest show each case by its name instead of dumping the struct's bytes.
void PrintTo(const BadScript &c, std::ostream *os)
{
    *os << c.name;
}

class VersionCompilerErrors : public ::testing::TestWithParam<BadScript> {};

TEST_P(VersionCompilerErrors, NameTheLineAndStop)
{
    const Compiled c = compile(GetParam().script);
    EXPECT_EQ(c.status, 1);
    // The message must follow "in.rc:" directly, so the line number in it is checked too.
    EXPECT_NE(c.messages.find(std::string("in.rc:") + GetParam().message), std::string::npos) << c.messages;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionCompilerErrors,
    ::testing::Values(
        BadScript{"unterminated_string", std::string(kHead) + "   VALUE \"A\", \"open\n" + kTail, "8: unterminated string"},
        BadScript{"other_resource", "1 DIALOG\n", "1: only VERSIONINFO resources are understood"},
        BadScript{"two_resources", std::string(kHead) + kTail + kHead + kTail, "11: more than one VERSIONINFO"},
        BadScript{"no_resource", "LANGUAGE 9, 1\n", "2: no VERSIONINFO resource"},
        BadScript{"not_utf8", std::string(kHead) + "   VALUE \"A\", \"\xFF\"\n" + kTail, "8: text is not UTF-8"},
        BadScript{"wide_escape_in_narrow_string", std::string(kHead) + "   VALUE \"A\", \"\\xfc\"\n" + kTail,
                  "8: \\x above 0x7F needs an L\"...\" string"},
        BadScript{"missing_end", std::string(kHead), "8: missing END"},
        BadScript{"word_too_large", std::string(kHead) + "   VALUE \"A\", 70000\n" + kTail,
                  "8: number above 65535 without an L suffix"},
        BadScript{"version_part_too_large", "1 VERSIONINFO\nFILEVERSION 1,70000\nBEGIN\nEND\n",
                  "2: version part above 65535"},
        BadScript{"preprocessor", "#include <winver.h>\n", "1: preprocessor lines are not understood"},
        BadScript{"backslash_in_name", std::string(kHead) + "   VALUE \"A\\\\B\", \"x\"\n" + kTail,
                  "8: a name may not hold NUL or a backslash"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
