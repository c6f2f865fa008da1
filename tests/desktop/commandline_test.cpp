// The program's arguments as start-up reads them, before Qt sees any.

#include "program/commandline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Action = halvex::CommandLine::Action;

// One case: the arguments after the program's name, and the action, file and error message the
// parse must yield. An empty file or error means none.
struct Row
{
    const char *name;
    std::vector<const char *> arguments; // after the program's name
    Action action;
    std::string file;
    std::string error;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

class CommandLineTest : public ::testing::TestWithParam<Row>
{
};

TEST_P(CommandLineTest, ReadsTheArguments)
{
    const Row &row = GetParam();
    // parseCommandLine gets argv as main would, with the program's name as its first element, so
    // the rows list only what follows it.
    std::vector<const char *> argv{"halvex"};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    const halvex::CommandLine command = halvex::parseCommandLine(int(argv.size()), argv.data());
    EXPECT_EQ(command.action, row.action);
    EXPECT_EQ(command.file, row.file);
    EXPECT_EQ(command.error, row.error);
}

// The rows show the rules. After "--" every argument is a file. The first of help, version or an
// unknown option decides the action, and a file given before it is still kept. A second file is an
// error. Qt's own options are skipped together with their value, even a value that looks like an
// option, and an unknown option is named in the error.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        Row{"nothing", {}, Action::Run, "", ""},
        Row{"file", {"doc.hvx"}, Action::Run, "doc.hvx", ""},
        Row{"lone-dash-is-a-file", {"-"}, Action::Run, "-", ""},
        Row{"file-after-double-dash", {"--", "-notes.txt"}, Action::Run, "-notes.txt", ""},
        Row{"double-dash-then-help-is-a-file", {"--", "--help"}, Action::Run, "--help", ""},
        Row{"help", {"--help"}, Action::Help, "", ""},
        Row{"short-help", {"-h"}, Action::Help, "", ""},
        Row{"version", {"--version"}, Action::Version, "", ""},
        Row{"help-first-wins", {"--help", "--bogus"}, Action::Help, "", ""},
        Row{"version-after-file", {"doc.hvx", "--version"}, Action::Version, "doc.hvx", ""},
        Row{"unknown-first-wins", {"--bogus", "--help"}, Action::Usage, "", "unknown option '--bogus'"},
        Row{"unknown-short", {"-x"}, Action::Usage, "", "unknown option '-x'"},
        Row{"version-is-long-only", {"-v"}, Action::Usage, "", "unknown option '-v'"},
        Row{"two-files", {"a.hvx", "b.hvx"}, Action::Usage, "",
            "only one file can be opened, but 'b.hvx' is a second one"},
        Row{"qt-platform-and-its-value", {"-platform", "offscreen", "doc.hvx"}, Action::Run, "doc.hvx", ""},
        Row{"qt-option-with-two-dashes", {"--display", ":1", "doc.hvx"}, Action::Run, "doc.hvx", ""},
        Row{"qt-flag", {"-reverse", "doc.hvx"}, Action::Run, "doc.hvx", ""},
        Row{"qt-joined-value", {"-style=Fusion", "doc.hvx"}, Action::Run, "doc.hvx", ""},
        // A value that looks like an option is still the option's value.
        Row{"qt-value-like-an-option", {"-qwindowtitle", "--help"}, Action::Run, "", ""},
        Row{"qt-option-without-its-value", {"doc.hvx", "-platform"}, Action::Usage, "",
            "option '-platform' needs a value"},
        Row{"qt-flag-takes-no-joined-value", {"-reverse=1"}, Action::Usage, "", "unknown option '-reverse=1'"},
        Row{"not-a-qt-option-prefix", {"-platformx", "xcb"}, Action::Usage, "", "unknown option '-platformx'"}),
    [](const ::testing::TestParamInfo<Row> &info) {
        // Test names may hold only letters, digits and underscores, so the dashes in the row names
        // become underscores.
        std::string name = info.param.name;
        for (char &c : name) {
            if (c == '-')
                c = '_';
        }
        return name;
    });

TEST(CommandLineTexts, NameTheProjectVersionAndEveryOption)
{
    // The GNU layout: name, package and version, then copyright, licence
    // and credit as the build was configured.
    EXPECT_EQ(halvex::versionText(), "halvex (Halvex) " HALVEX_TEST_VERSION "\n"
                                     "Copyright (C) " HALVEX_TEST_COPYRIGHT "\n"
                                     "License: " HALVEX_TEST_LICENSE "\n\n" HALVEX_TEST_CREDIT ".\n");
    const std::string help = halvex::helpText();
    // rfind starting at position 0 can match only at the very start, so this checks that the help
    // text begins with the usage line.
    EXPECT_EQ(help.rfind(halvex::usageLine(), 0), 0u) << help;
    for (const char *option : {"--help", "-h", "--version", "FILE", "--"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

} // namespace
