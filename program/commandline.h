#pragma once

#include <string>

namespace halvex {

// What the program was asked to do by its arguments.
struct CommandLine
{
    enum class Action {
        Run,     // open the window, and `file` in it when one is named
        Help,    // print helpText() and end
        Version, // print versionText() and end
        Usage,   // print `error` and usageLine(), and end with status 2
    };
    Action action = Action::Run;
    std::string file;
    std::string error;
};

// Reads the program's arguments from left to right: --help or --version
// acts at once, an argument Halvex does not know is a usage error. Qt's own
// options (-platform NAME, -display NAME, -style NAME, -reverse, ...) are
// let through for QApplication, with their values; "--" ends the options.
CommandLine parseCommandLine(int argc, const char *const *argv);

std::string helpText();
std::string versionText();
std::string usageLine();

} // namespace halvex
