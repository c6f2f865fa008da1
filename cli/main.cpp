// hvx: the window's three transforms and its version reader as a command
// line filter. It links the core only, so it runs where there is no display.

#include "cli/versioncommand.h"

#include "core/io/filereplacement.h"
#include "core/programversion.h"
#include "core/stream/streamtransform.h"
#include "core/text/quote.h"
#include "core/writeall.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using halvex::io::FileError;
using halvex::stream::Options;
using halvex::stream::StreamError;
using halvex::stream::StreamTransform;
using halvex::stream::TextEncoding;
using halvex::stream::Verb;
using halvex::text::quoteName;

// The three exit statuses the help text promises.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "Usage: hvx encode [OPTION]... [FILE]...\n"
    "  or:  hvx decode [OPTION]... [FILE]...\n"
    "  or:  hvx mirror [OPTION]... [FILE]...\n"
    "  or:  hvx version [--json] FILE...\n"
    "  or:  hvx --help | --version\n"
    "Disguise a text and restore it with Halvex's transforms, giving exactly what\n"
    "the Halvex window gives for the same text.\n"
    "\n"
    "Commands:\n"
    "  encode    Method 1 encoding: each character as two uppercase hexadecimal digits\n"
    "  decode    Method 1 decoding: each pair of hexadecimal digits as its character;\n"
    "            a pair that is not hexadecimal vanishes\n"
    "  mirror    Method 2: each character except CR and LF becomes the one whose code\n"
    "            is 159 minus its own (modulo 256); the same command restores the text\n"
    "  version   print the version information of program files (ELF with Halvex's\n"
    "            version section, PE32, PE32+) as 'Name: value' lines\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input. Several FILEs are read in\n"
    "order as one stream.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE    write to FILE instead of standard output (- is standard\n"
    "                       output); FILE is replaced\n"
    "                       only when everything succeeded (a temporary file beside it,\n"
    "                       every write checked, synced, then renamed over it); FILE\n"
    "                       may be one of the inputs: it changes only once every\n"
    "                       input is read. A file with several links, or in a\n"
    "                       folder you may not write, is rewritten in place, its old\n"
    "                       content kept meanwhile in FILE.halvex-backup (see hvx(1))\n"
    "      --bytes          work on raw bytes: encode writes every byte as two digits,\n"
    "                       decode writes every pair's byte (00 included), mirror maps\n"
    "                       every byte except CR and LF; no line-break handling\n"
    "      --encoding=NAME  text mode: read and write text as NAME, utf-8 (the default)\n"
    "                       or windows-1252\n"
    "      --crlf           decode, mirror: write line breaks as CR LF instead of LF\n"
    "      --strict         decode: skip spaces, tabs and line breaks between digits and\n"
    "                       stop at any other character or an odd number of digits\n"
    "      --lossy          mirror: apply Method 2 also to text holding the characters\n"
    "                       it cannot give back (right single quote, bullet, Y with\n"
    "                       diaeresis)\n"
    "      --json           version: one JSON object per file\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "Text mode (the default) reads the text as the window holds it: NULs are dropped,\n"
    "a line break (LF, CR LF or a lone CR) counts as the two characters CR LF, and a\n"
    "byte order mark at the start of a file is skipped; a file that starts with a\n"
    "UTF-16 byte order mark is read as UTF-16. Characters without a\n"
    "Windows-1252 code stop encode and mirror with an error naming the line and the\n"
    "column; decode reads each as a character that is not a digit. Decoded and\n"
    "mirrored text is written as UTF-8 (or windows-1252) with LF line breaks. Encoded\n"
    "output has no line breaks; a final one is added only on a terminal.\n"
    "\n"
    "On a terminal, a long run over files of known size shows its progress on\n"
    "standard error.\n"
    "\n"
    "Long options may be abbreviated while unambiguous; -- ends the options.\n"
    "\n"
    "Exit status: 0 on success, 1 on a data or input/output error, 2 on a usage error.\n"
    "SIGINT, SIGTERM and SIGHUP leave the -o FILE as it was and end hvx by the signal.\n"
    "\n"
    "Examples:\n"
    "  hvx encode notes.txt > notes.hex     encode a text\n"
    "  hvx decode notes.hex                 and restore it\n"
    "  printf 'A' | hvx mirror              prints ^\n"
    "  hvx encode --bytes photo.jpg | hvx decode --bytes -o copy.jpg\n"
    "  hvx version --json /usr/lib/foo.dll\n";

// SIGINT, SIGTERM or SIGHUP while a file named with -o is written: the run
// stops at the next piece, the file is left as it was, and the program then
// ends by the same signal. The pipe wakes a read that waits for input.
volatile std::sig_atomic_t g_stopSignal = 0;
// The handler writes to end [1] and waitForInput polls end [0]; both ends are -1 when the pipe
// could not be made.
int g_stopPipe[2] = {-1, -1};

// Does only async-signal-safe work: it stores the signal and writes one byte so that a blocked
// poll wakes. It saves and restores errno, so the interrupted code sees its own. The pipe never
// blocks, so a failed write (full pipe, or no pipe) is ignored and the flag alone records the
// stop.
extern "C" void requestStop(int signal)
{
    const int saved = errno;
    g_stopSignal = signal;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], "", 1);
    errno = saved;
}

bool stopRequested()
{
    return g_stopSignal != 0;
}

void catchStopSignals()
{
    // Both ends close on exec and never block; when pipe2 fails, both are marked -1 so the rest of
    // the code leaves the pipe out.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_stopPipe[0] = g_stopPipe[1] = -1;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        // A signal the caller ignores (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        // The query above filled action, so it is reset before the handler is installed.
        action = {};
        action.sa_handler = requestStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: a waiting read returns
        ::sigaction(signal, &action, nullptr);
    }
}

// Ends the program by the signal that stopped it, as if it had not been
// caught, once the output file is as it was.
[[noreturn]] void endByStopSignal()
{
    // Restores the default action and unblocks the signal, then raises it, so the parent sees
    // death by that signal; _Exit with 128 plus the number runs only if raising did not end the
    // process.
    const int signal = g_stopSignal;
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

// Waits until `fd` has input or a stop was asked for; false on a stop.
bool waitForInput(int fd)
{
    // The second entry is the stop pipe; it is left out of the poll when the pipe could not be
    // made.
    pollfd fds[2] = {{fd, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
    while (!stopRequested()) {
        // poll returns when fd is readable or hung up, or when the pipe got a byte; only EINTR
        // retries, and only while no stop was asked for. Any other poll error returns true, so the
        // read that follows reports the error itself.
        if (::poll(fds, g_stopPipe[0] >= 0 ? 2 : 1, -1) >= 0 || errno != EINTR)
            return !stopRequested();
    }
    return false;
}

// An empty message prints only the hint, used when getopt_long has already described the error.
void usageError(const std::string &message)
{
    if (!message.empty())
        std::fprintf(stderr, "hvx: %s\n", message.c_str());
    std::fputs("Try 'hvx --help' for more information.\n", stderr);
}

// A file's error as GNU programs give it: "hvx: NAME: reason".
void reportFileError(const halvex::io::FileError &error)
{
    std::fprintf(stderr, "hvx: %s\n", error.message().c_str());
}

// The parsed command line. encodingGiven records that --encoding was written, since
// options.encoding holds a value either way and --bytes must refuse only an explicit one.
struct Command
{
    enum class Kind { Transform, Version, Help, ShowVersion } kind = Kind::Transform;
    Options options;
    bool encodingGiven = false;
    bool json = false;
    std::optional<std::string> output; // none: standard output
    std::vector<std::string> files;
};

// ASCII-only lower-casing, whatever the locale, for matching encoding names.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Long options without a short form.
enum : int { kBytes = 256, kEncoding, kCrlf, kStrict, kLossy, kJson, kVersion };

// Options without a short form use codes from 256 up, beyond any character getopt_long returns for
// a short option.
const option kOptions[] = {
    {"output", required_argument, nullptr, 'o'}, {"bytes", no_argument, nullptr, kBytes},
    {"encoding", required_argument, nullptr, kEncoding}, {"crlf", no_argument, nullptr, kCrlf},
    {"strict", no_argument, nullptr, kStrict}, {"lossy", no_argument, nullptr, kLossy},
    {"json", no_argument, nullptr, kJson}, {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0},
};

// The options before a command: --help and --version only.
const option kLeadingOptions[] = {
    {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0}};

// Gives the long name behind a code for messages; the result is empty for a code no entry has.
std::string optionName(int code)
{
    for (const option &o : kOptions)
        if (o.name && o.val == code)
            return std::string("--") + o.name;
    return {};
}

// GNU conventions through getopt_long: options anywhere after the command,
// long ones abbreviated while unambiguous, "--name=value" or "--name value",
// "-o FILE" or "-oFILE", "--" ends them. getopt_long writes its own
// messages (named "hvx"); the rest are written here.
std::optional<Command> parse(int argc, char **argv)
{
    Command cmd;
    // With no argument at all there is no command; "hvx" alone is a usage error with status 2.
    if (argc < 2) {
        usageError("missing command (encode, decode, mirror or version)");
        return std::nullopt;
    }
    std::vector<char *> args;
    // getopt_long may reorder what it scans, so it works on args, a copy of argv's pointers, and
    // argv stays as given.
    char program[] = "hvx";
    args.push_back(program);
    opterr = 1;
    // Setting optind to 0 asks glibc's getopt_long to reinitialise fully before scanning args.
    optind = 0;
    const std::string verb = argv[1];
    // A lone "-" is not an option and falls through to "unknown command". Anything else starting
    // with '-' may only be --help or --version; "+h" stops at the first non-option, and only the
    // first option's code is looked at. For example, "hvx --help encode" shows the help, while
    // "hvx --" gets -1 and reports a missing command.
    if (verb.size() > 1 && verb[0] == '-') {
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        const int code = getopt_long(int(args.size() - 1), args.data(), "+h", kLeadingOptions, nullptr);
        if (code == 'h' || code == kVersion) {
            cmd.kind = code == 'h' ? Command::Kind::Help : Command::Kind::ShowVersion;
            return cmd;
        }
        // For '?' getopt_long has already printed the reason, so only the hint follows.
        usageError(code == '?' ? "" : "missing command (encode, decode, mirror or version)");
        return std::nullopt;
    }
    if (verb == "encode") {
        cmd.options.verb = Verb::Encode;
    } else if (verb == "decode") {
        cmd.options.verb = Verb::Decode;
    } else if (verb == "mirror") {
        cmd.options.verb = Verb::Mirror;
    } else if (verb == "version") {
        cmd.kind = Command::Kind::Version;
    } else {
        usageError("unknown command '" + verb + "'");
        return std::nullopt;
    }
    // v is read here, once; for version, options.verb keeps its default and is never used.
    const bool transform = cmd.kind == Command::Kind::Transform;
    const Verb v = cmd.options.verb;
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    const int n = int(args.size() - 1);

    for (;;) {
        const int code = getopt_long(n, args.data(), "ho:", kOptions, nullptr);
        if (code == -1)
            break;
        if (code == '?') {
            usageError("");
            return std::nullopt;
        }
        // 'o' is named here by its long form for messages.
        const std::string name = code == 'o' ? "--output" : optionName(code);
        // Rejects an option that the chosen command does not take, naming both the option and the
        // command.
        const auto onlyFor = [&](bool allowed) -> bool {
            if (allowed)
                return true;
            usageError("option '" + name + "' does not apply to '" + verb + "'");
            return false;
        };
        // --help and --version win at once; any options after them are not checked.
        switch (code) {
        case 'h':
            cmd.kind = Command::Kind::Help;
            return cmd;
        case kVersion:
            cmd.kind = Command::Kind::ShowVersion;
            return cmd;
        case kJson:
            if (!onlyFor(!transform))
                return std::nullopt;
            cmd.json = true;
            break;
        case 'o':
            if (!onlyFor(transform))
                return std::nullopt;
            // An empty -o name, as from "--output=", is refused rather than passed on as a path.
            if (*optarg == '\0') {
                usageError("option '" + name + "' needs a file name");
                return std::nullopt;
            }
            // "-" is standard output, as it is standard input among the files.
            cmd.output = std::strcmp(optarg, "-") == 0 ? std::nullopt : std::optional<std::string>(optarg);
            break;
        case kBytes:
            if (!onlyFor(transform))
                return std::nullopt;
            cmd.options.bytes = true;
            break;
        case kEncoding: {
            if (!onlyFor(transform))
                return std::nullopt;
            // Matches encoding names case-insensitively: "UTF8" and "CP1252" are accepted as well.
            const std::string e = lower(optarg);
            if (e == "utf-8" || e == "utf8") {
                cmd.options.encoding = TextEncoding::Utf8;
            } else if (e == "windows-1252" || e == "cp1252") {
                cmd.options.encoding = TextEncoding::Windows1252;
            } else {
                usageError("unknown encoding '" + std::string(optarg) + "' (utf-8 or windows-1252)");
                return std::nullopt;
            }
            cmd.encodingGiven = true;
            break;
        }
        case kCrlf:
            if (!onlyFor(transform && v != Verb::Encode))
                return std::nullopt;
            cmd.options.crlf = true;
            break;
        case kStrict:
            if (!onlyFor(transform && v == Verb::Decode))
                return std::nullopt;
            cmd.options.strict = true;
            break;
        case kLossy:
            if (!onlyFor(transform && v == Verb::Mirror))
                return std::nullopt;
            cmd.options.lossy = true;
            break;
        default:
            usageError("");
            return std::nullopt;
        }
    }
    // getopt_long has moved every non-option to the end, so each argument from optind on is a
    // file, including those after "--".
    for (int i = optind; i < n; ++i)
        cmd.files.emplace_back(args[std::size_t(i)]);
    // Checked only after all options are read, so their order does not matter; only the first
    // clash found is named, with --encoding tested first.
    if (cmd.options.bytes && (cmd.encodingGiven || cmd.options.crlf || cmd.options.lossy)) {
        usageError(std::string("--bytes works on raw bytes; ")
                   + (cmd.encodingGiven ? "--encoding" : cmd.options.crlf ? "--crlf" : "--lossy")
                   + " applies to text only");
        return std::nullopt;
    }
    if (!transform && cmd.files.empty()) {
        usageError("'version' needs at least one FILE");
        return std::nullopt;
    }
    // A transform with no file reads standard input.
    if (transform && cmd.files.empty())
        cmd.files.push_back("-");
    return cmd;
}

// Where the output goes: standard output, or a file replaced as Save
// replaces it.
class Sink
{
public:
    explicit Sink(std::optional<std::string> path) : m_path(std::move(path)) {}

    // Standard output needs no opening. A path gets a FileReplacement, which is handed
    // stopRequested and opened before any input is read.
    bool open()
    {
        if (!m_path)
            return true;
        m_file = std::make_unique<halvex::io::FileReplacement>();
        m_file->setStopRequest(stopRequested);
        if (const auto error = m_file->open(*m_path)) {
            reportFileError(*error);
            return false;
        }
        return true;
    }

    // Writes everything or reports why not. A reader that went away ends
    // the program by SIGPIPE, as it ends cat.
    bool write(std::string_view bytes)
    {
        // An empty piece is never passed on.
        if (bytes.empty())
            return true;
        if (m_file) {
            if (const auto error = m_file->write(bytes)) {
                reportFileError(*error);
                return false;
            }
            return true;
        }
        // writeAll returns 0 on success or an errno value.
        if (const int code = halvex::writeAll(STDOUT_FILENO, bytes)) {
            std::fprintf(stderr, "hvx: write error: %s\n", std::strerror(code));
            return false;
        }
        return true;
    }

    bool commit()
    {
        if (!m_file)
            return true;
        if (const auto error = m_file->commit()) {
            // An error that follows a stop stays silent unless it names a backup file, which is
            // then reported.
            if (!stopRequested() || !error->backup.empty())
                reportFileError(*error);
            return false;
        }
        return true;
    }

    // Only standard output counts: a -o file gives false even when its path is a terminal.
    bool toTerminal() const { return !m_path && ::isatty(STDOUT_FILENO); }

private:
    std::optional<std::string> m_path;
    std::unique_ptr<halvex::io::FileReplacement> m_file;
};

// One line on standard error with the percent done and the speed, for a
// long run over inputs of known size, only when standard error is a
// terminal; it appears after two seconds and is cleared at the end.
class Progress
{
public:
    // Progress is disabled when total is 0, meaning some input was not a regular file or all
    // inputs were empty, and when standard error is not a terminal.
    explicit Progress(std::uint64_t total)
        : m_total(total), m_enabled(total > 0 && ::isatty(STDERR_FILENO)), m_start(Clock::now()),
          m_next(m_start + std::chrono::seconds(2))
    {
    }

    void update(std::uint64_t done)
    {
        if (!m_enabled)
            return;
        const auto now = Clock::now();
        if (now < m_next)
            return;
        // After the first line, redraws happen at most every 250 ms.
        m_next = now + std::chrono::milliseconds(250);
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        // Capped at 100 because inputs can grow after they were measured.
        const double percent = 100.0 * double(done) / double(m_total);
        // "\r" returns to the line's start and "\033[K" clears the rest, so each update overwrites
        // the last; for example, 300,000,000 bytes after 3 s shows 100.0 MB/s.
        std::fprintf(stderr, "\rhvx: %3.0f%% %.1f MB/s\033[K", percent > 100 ? 100.0 : percent,
                     double(done) / seconds / 1e6);
        m_shown = true;
    }

    // Erases the line only if one was drawn, so later messages start on a clean line.
    ~Progress()
    {
        if (m_shown)
            std::fputs("\r\033[K", stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    std::uint64_t m_total;
    bool m_enabled;
    bool m_shown = false;
    Clock::time_point m_start;
    Clock::time_point m_next;
};

// A MirrorLosses error carries no file name or position; any other error is prefixed with the
// quoted file and, when known, its line and column.
void reportStreamError(const std::string &file, const StreamError &error)
{
    std::string where = "hvx: ";
    if (error.kind != StreamError::Kind::MirrorLosses) {
        where += quoteName(file);
        if (error.hasPosition())
            where += ":" + std::to_string(error.position.line) + ":" + std::to_string(error.position.column);
        where += ": ";
    }
    std::fprintf(stderr, "%s%s\n", where.c_str(), error.detail().c_str());
}

int runTransform(const Command &cmd)
{
    Sink sink(cmd.output);

    // The total for the progress line, when every input is a regular file.
    std::uint64_t total = 0;
    // Every input must be a regular file for the total to count; one that cannot be stat'ed or is
    // not regular sets total to 0, which disables the progress line. "-" is measured through
    // standard input's descriptor.
    for (const std::string &file : cmd.files) {
        struct stat st;
        const bool known = file == "-" ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(file.c_str(), &st) == 0;
        if (!known || !S_ISREG(st.st_mode)) {
            total = 0;
            break;
        }
        total += static_cast<std::uint64_t>(st.st_size);
    }

    // The output is opened only after the inputs were measured, and before any of them is read.
    if (!sink.open())
        return kExitFailure;

    StreamTransform transform(cmd.options);
    Progress progress(total);
    std::uint64_t done = 0;
    std::string_view out;
    // Names the input that finish's error is blamed on: the last file read.
    std::string lastFile = "-";

    for (const std::string &file : cmd.files) {
        lastFile = file;
        int fd = STDIN_FILENO;
        if (file != "-") {
            fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                reportFileError(halvex::io::systemError(FileError::Operation::Open, file, errno));
                return kExitFailure;
            }
        }
        struct stat st;
        // A directory is refused with EISDIR as an open error; a regular file is read with a
        // sequential access hint.
        if (::fstat(fd, &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                reportFileError(halvex::io::systemError(FileError::Operation::Open, file, EISDIR));
                if (fd != STDIN_FILENO)
                    ::close(fd);
                return kExitFailure;
            }
            if (S_ISREG(st.st_mode))
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        // Only a pipe or a terminal can keep a read waiting past a stop.
        const bool mayWait = cmd.output && !(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
        // Called once per file, before its first chunk is fed.
        transform.beginInput();
        std::int64_t offset = 0;
        for (;;) {
            // Checks for a stop before every read. For a pipe or terminal with -o, the poll in
            // waitForInput also sees a signal that lands between this check and the read, through
            // the pipe byte.
            if (stopRequested() || (mayWait && !waitForInput(fd))) {
                if (fd != STDIN_FILENO)
                    ::close(fd);
                return kExitFailure;
            }
            // Reads straight into the transform's own buffer, at most kChunkSize bytes.
            char *const buffer = transform.readBuffer();
            const ssize_t n = ::read(fd, buffer, halvex::stream::kChunkSize);
            // An interrupted read retries; the stop check at the loop's top then catches a stop.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // offset gives the position in the file where the read failed.
                reportFileError(halvex::io::systemError(FileError::Operation::Read, file, errno, offset));
                if (fd != STDIN_FILENO)
                    ::close(fd);
                return kExitFailure;
            }
            if (n == 0)
                break;
            // Output the chunk produced is written even when feed failed, so the output holds
            // everything up to the fault; the stream error is then reported as well.
            const auto error = transform.feed(buffer, static_cast<std::size_t>(n), out);
            if (!sink.write(out) || error) {
                if (error)
                    reportStreamError(file, *error);
                if (fd != STDIN_FILENO)
                    ::close(fd);
                return kExitFailure;
            }
            offset += n;
            done += static_cast<std::uint64_t>(n);
            progress.update(done);
        }
        if (fd != STDIN_FILENO)
            ::close(fd);
    }
    // finish gives the output still held back and any error found at the end of the whole stream.
    const auto error = transform.finish(out);
    if (!sink.write(out))
        return kExitFailure;
    if (error) {
        reportStreamError(lastFile, *error);
        return kExitFailure;
    }
    // A terminal gets a final line break after the digits.
    if (cmd.options.verb == Verb::Encode && sink.toTerminal() && !sink.write("\n"))
        return kExitFailure;
    // A stop during the last writes still leaves the output uncommitted.
    if (stopRequested())
        return kExitFailure;
    // The file is committed only after every input was read and every write succeeded.
    return sink.commit() ? kExitOk : kExitFailure;
}

} // namespace

int main(int argc, char **argv)
{
    // A reader that goes away ends the run quietly, as it ends cat, whatever
    // the parent left the signal at.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // A blocked SIGPIPE inherited from the parent is unblocked too, or the default action would
    // not take effect.
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    // A file size limit is a write error like any other, not a silent end.
    std::signal(SIGXFSZ, SIG_IGN);

    const std::optional<Command> cmd = parse(argc, argv);
    if (!cmd)
        return kExitUsage;
    switch (cmd->kind) {
    case Command::Kind::Help:
        std::fputs(kHelp, stdout);
        // fflush catches a failed write to standard output, which then gives status 1.
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
    case Command::Kind::ShowVersion:
        std::fputs(halvex::versionInformation("hvx").c_str(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
    case Command::Kind::Version:
        return hvx::runVersion(cmd->files, cmd->json);
    case Command::Kind::Transform: {
        // The stop handlers are installed only with -o; output to standard output keeps the
        // default signal actions.
        if (cmd->output)
            catchStopSignals();
        const int status = runTransform(*cmd);
        // runTransform has returned and its Sink is destroyed, so the signal is raised only after
        // the output file was dealt with.
        if (stopRequested())
            endByStopSignal();
        return status;
    }
    }
    // Every kind returns above; this line only gives every path a return value.
    return kExitUsage;
}
