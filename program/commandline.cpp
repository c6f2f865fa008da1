/*
 * Turns the program's arguments into a CommandLine: one file to open, a request for help or the
 * version, or a usage error with its message. Arguments are taken from left to right, and the
 * first one that decides the outcome ends the scan. So "a b --help" is a usage error about the
 * second file, while "--help a b" prints help. Options that Qt's own parsing takes out later are
 * recognised from fixed tables and skipped together with their values, so they reach QApplication
 * untouched.
 */
#include "program/commandline.h"

#include "core/programversion.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace halvex {

namespace {

// takesValue marks options whose next argument is their value and must be skipped with them.
struct QtOption
{
    std::string_view name;
    bool takesValue;
};

// The options QGuiApplication, QApplication and the xcb platform take out
// of the arguments, spelt with one dash or two.
constexpr QtOption kQtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true},      {"qwindowtitle", true},  {"title", true},
    {"qwindowicon", true}, {"icon", true},               {"session", true},       {"display", true},
    {"name", true},       {"style", true},              {"stylesheet", true},    {"reverse", false},
    {"testability", false}, {"nograb", false},          {"dograb", false},       {"sync", false},
    {"widgetcount", false},
};

// Qt reads these also as "-name=value".
constexpr std::string_view kQtJoinedOptions[] = {"style", "stylesheet", "qmljsdebugger"};

const QtOption *qtOption(std::string_view name)
{
    const auto found = std::find_if(std::begin(kQtOptions), std::end(kQtOptions),
                                    [name](const QtOption &option) { return option.name == name; });
    return found == std::end(kQtOptions) ? nullptr : found;
}

// True only when an '=' is present and the part before it is in kQtJoinedOptions. For
// "style=fusion" the key "style" is shorter than the name, so it matches; a bare "style" is left
// to the kQtOptions table, which then takes the next argument as its value.
bool isJoinedQtOption(std::string_view name)
{
    const std::string_view key = name.substr(0, name.find('='));
    return key.size() < name.size()
           && std::find(std::begin(kQtJoinedOptions), std::end(kQtJoinedOptions), key) != std::end(kQtJoinedOptions);
}

CommandLine usage(std::string error)
{
    CommandLine result;
    result.action = CommandLine::Action::Usage;
    result.error = std::move(error);
    return result;
}

} // namespace

CommandLine parseCommandLine(int argc, const char *const *argv)
{
    CommandLine result;
    bool haveFile = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A lone "-" is not an option and so becomes the file name. After "--", every argument is
        // a file, a second "--" included.
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            if (haveFile)
                return usage("only one file can be opened, but '" + std::string(argument) + "' is a second one");
            result.file = std::string(argument);
            haveFile = true;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            result.action = CommandLine::Action::Help;
            return result;
        }
        if (argument == "--version") {
            result.action = CommandLine::Action::Version;
            return result;
        }
        // Drops one dash, then a second if there is one, so "-display" and "--display" both look
        // up "display". "--version" was matched whole, so "-version" ends as an unknown option.
        std::string_view name = argument.substr(1);
        if (name.size() > 1 && name[0] == '-')
            name.remove_prefix(1);
        if (isJoinedQtOption(name))
            continue;
        if (const QtOption *option = qtOption(name)) {
            if (option->takesValue) {
                // The value is consumed even when it starts with a dash; a value missing at the
                // end is a usage error.
                if (i + 1 >= argc)
                    return usage("option '" + std::string(argument) + "' needs a value");
                ++i;
            }
            continue;
        }
        return usage("unknown option '" + std::string(argument) + "'");
    }
    return result;
}

std::string helpText()
{
    return usageLine()
           + "Disguise a text and restore it: an editor window with hexadecimal encoding (F5),\n"
             "decoding (F6) and a character mirror (F7).\n"
             "\n"
             "  FILE           open FILE once the window is shown, as File, Open does\n"
             "  -h, --help     print this help and exit\n"
             "      --version  print the version and exit\n"
             "  --             end the options; a following argument is the file\n"
             "\n"
             "The options of the Qt toolkit (-platform NAME, -display NAME, -style NAME, ...)\n"
             "are accepted too. Exit status: 0 when the window was closed, 2 for a usage error\n"
             "or when there is no display.\n";
}

std::string versionText()
{
    return versionInformation("halvex");
}

std::string usageLine()
{
    return "Usage: halvex [--help] [--version] [FILE]\n";
}

} // namespace halvex
