/*
 * End-to-end tests that start the hvx program as a child process and check its standard output,
 * standard error, exit status and the files it leaves behind. Three helpers fork and exec it.
 * runArgv feeds a string on standard input and collects output from files in a Scratch folder.
 * runOnTerminal puts output on a raw pseudo-terminal and on a pipe it can leave unread for a
 * while. runAndKill sends a signal at a chosen moment. A test sets the global file size limit just
 * before a run and restores it right after, and each child reads it between fork and exec.
 * Expected results come from reference whole-buffer transforms, program files built by testfiles,
 * strace records and the quoting that cat prints; tests skip when root, strace, a tmpfs mount or
 * the built files are not available.
 */
#include "../version/testfiles.h"

#include "core/text/quote.h"
#include "core/transforms.h"
#include "tests/core/referencetransforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <chrono>
#include <csignal>
#include <map>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What one child run gives back. The status is -1 only until runArgv fills it in; a signal number
// n becomes 128 + n, so a run ended by SIGTERM (15) reports 143.
struct Result
{
    int status = -1;    // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Binary mode keeps CR, NUL and high bytes unchanged. A file that cannot be opened streams
// nothing, so the result is an empty string rather than an error.
std::string slurp(const fs::path &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Truncates any existing content, so tests also use it to put a file back to its "old" state
// between runs.
void spit(const fs::path &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// A fresh folder under /tmp for one test or one run, removed with everything in it when the object
// goes out of scope.
class Scratch
{
public:
    Scratch()
    {
        // mkdtemp replaces the six X characters in place, so the name must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/hvx-test-XXXXXX";
        m_dir = ::mkdtemp(name);
    }
    ~Scratch()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Only builds the path; nothing is created until a caller writes to it.
    fs::path operator/(const std::string &name) const { return m_dir / name; }
    const fs::path &dir() const { return m_dir; }

private:
    fs::path m_dir;
};

// A file size limit for the next command's process (with SIGXFSZ at its
// default, which ends a process that writes past it), or none.
rlim_t g_childFileSizeLimit = RLIM_INFINITY;

// Runs a command with `input` on standard input (or `stdinPath`),
// standard output to `stdoutPath` (a file of its own by default), in the C
// locale so that language names are English.
Result runArgv(const std::vector<std::string> &argv, const std::string &input = {},
               const std::string &stdoutPath = {})
{
    // Each run gets its own in, out and err files. They are read back before the Scratch removes
    // them when runArgv returns.
    Scratch io;
    spit(io / "in", input);
    // With a stdoutPath the child writes there instead and r.out stays empty; the caller reads or
    // inspects that file itself, as with /dev/full or a file under a size limit.
    const fs::path outPath = stdoutPath.empty() ? io / "out" : fs::path(stdoutPath);
    const pid_t pid = ::fork();
    // The child only rearranges descriptors and the environment, then replaces itself with the
    // program. _exit on failure skips the test process's atexit handlers and inherited stdio
    // buffers.
    if (pid == 0) {
        // Opened in the child only, so the parent holds no copy of these descriptors; O_TRUNC
        // empties an output file a caller passed in.
        const int in = ::open((io / "in").c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("LC_ALL", "C", 1);
        // The limit applies only when a test has set it, and only in the child. A failed setrlimit
        // exits with 126, which a test can tell apart from the 127 of a failed exec.
        if (g_childFileSizeLimit != RLIM_INFINITY) {
            std::signal(SIGXFSZ, SIG_DFL);
            // The soft and hard limits are equal, so the program cannot raise its own limit back.
            rlimit limit{g_childFileSizeLimit, g_childFileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        // execvp takes char pointers, hence the const_cast. The strings in argv live until exec
        // replaces the process image.
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        // execvp needs the list to end with a null pointer.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // waitpid blocks until the child ends, so the output files are complete when they are read.
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    // A normal exit keeps its code, for example 2 for a usage error; otherwise the terminating
    // signal is reported as 128 plus its number.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (stdoutPath.empty())
        r.out = slurp(io / "out");
    // Standard error always goes to the scratch file, whatever stdoutPath is.
    r.err = slurp(io / "err");
    return r;
}

Result hvx(std::vector<std::string> args, const std::string &input = {}, const std::string &stdoutPath = {})
{
    args.insert(args.begin(), HVX_PROGRAM);
    return runArgv(args, input, stdoutPath);
}

Result shell(const std::string &command)
{
    return runArgv({"/bin/sh", "-c", command});
}


// A run with standard output and/or standard error on a pseudo-terminal in
// raw mode (so that what the program writes arrives unchanged). Standard
// output that is not on the terminal goes to a pipe that the test leaves
// unread for `stall`, which holds the program up for that long; standard
// error that is not on the terminal goes to a file.
struct TerminalResult
{
    // Same encoding as Result::status: the exit code, or 128 plus the signal number.
    int status = -1;
    std::string terminal; // all the terminal received
    std::string out;      // the pipe's bytes, when stdout is not the terminal
    std::string err;      // the file's bytes, when stderr is not the terminal
};

// The parent reads the terminal master and the pipe in one poll loop until both reach end of file
// or 60 seconds pass. The pipe is left out of the loop until `stall` has passed, so a program
// writing a lot to standard output blocks meanwhile.
TerminalResult runOnTerminal(const std::vector<std::string> &argv, bool stdoutOnTerminal, bool stderrOnTerminal,
                             std::chrono::milliseconds stall = {})
{
    Scratch io;
    int master = -1, slave = -1;
    // The slave end becomes the program's terminal; everything it writes there is read from the
    // master.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return {};
    }
    // cfmakeraw also turns off output processing, so a "\n" the program writes is not turned into
    // "\r\n"; the exact terminal strings expected later depend on this.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    int outPipe[2];
    // O_CLOEXEC keeps both pipe ends out of the program except where dup2 installs the write end
    // as descriptor 1, so the pipe reaches end of file once the program ends.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard input is /dev/null, so a program that reads it sees an empty input at once
        // instead of waiting.
        const int null = ::open("/dev/null", O_RDONLY);
        const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 0);
        ::dup2(stdoutOnTerminal ? slave : outPipe[1], 1);
        ::dup2(stderrOnTerminal ? slave : err, 2);
        ::close(master);
        ::close(slave);
        ::setenv("LC_ALL", "C", 1);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(slave);
    ::close(outPipe[1]);

    TerminalResult r;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Before this moment only the terminal is polled and read; the pipe fills up and holds the
    // writer back.
    const auto readFrom = Clock::now() + stall;
    const auto deadline = start + std::chrono::seconds(60);
    bool terminalOpen = true, pipeOpen = true;
    char buffer[65536];
    while ((terminalOpen || pipeOpen) && Clock::now() < deadline) {
        const bool drain = Clock::now() >= readFrom;
        pollfd fds[2] = {{master, POLLIN, 0}, {outPipe[0], POLLIN, 0}};
        // poll looks at the first `count` entries only, so the pipe is not watched before the
        // stall ends or after it is closed.
        const nfds_t count = drain && pipeOpen ? 2 : 1;
        // poll ignores a negative descriptor, so a terminal already at its end is not reported
        // again.
        if (!terminalOpen)
            fds[0].fd = -1;
        ::poll(fds, count, 50);
        // Any event, including a hang-up, leads to a read. A return of 0 or -1 marks that side
        // finished; the existing note names the EIO case for the master.
        if (terminalOpen && fds[0].revents != 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            // EIO: every slave descriptor is closed, the program has ended.
            if (n <= 0)
                terminalOpen = false;
            else
                r.terminal.append(buffer, std::size_t(n));
        }
        if (count == 2 && fds[1].revents != 0) {
            const ssize_t n = ::read(outPipe[0], buffer, sizeof buffer);
            if (n <= 0)
                pipeOpen = false;
            else
                r.out.append(buffer, std::size_t(n));
        }
    }
    // Only a run past the deadline is killed; either way waitpid below reaps the child.
    if (terminalOpen || pipeOpen) {
        ADD_FAILURE() << "the program did not end within 60 s";
        ::kill(pid, SIGKILL);
    }
    ::close(master);
    ::close(outPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Standard error is read from its file after the child is reaped; when it was on the terminal
    // that file stays empty.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = slurp(io / "err");
    return r;
}

} // namespace

// The window's cases through the real program.
TEST(HvxTransforms, TableOfCases)
{
    // One row per run: arguments, the bytes on standard input, the exact standard output and the
    // exit status.
    struct Row { const char *name; std::vector<std::string> args; std::string in; std::string out; int status; };
    // Every byte value from 1 to 255 except CR and LF, 253 bytes in all; it is used after the
    // table, for the mirror round trip.
    const std::string all1252 = [] {
        std::string s;
        for (int c = 1; c < 256; ++c)
            if (c != '\r' && c != '\n')
                s.push_back(char(c));
        return s;
    }();
    // Each row runs once with its input on standard input. The rows show, for example, that encode
    // gives "AB\nC", "AB\r\nC" and "AB\rC" the same digits 41420D0A43, so any line break becomes
    // one 0D0A pair. For decode, "4\r\n142" gives only "B" because "4" and "1" on either side of
    // the break do not make a pair. Odd input such as "414" ends with a lone digit that becomes
    // byte 0x04.
    const Row rows[] = {
        {"encode-two-lines", {"encode"}, "AB\nC", "41420D0A43", 0},
        {"encode-crlf-input", {"encode"}, "AB\r\nC", "41420D0A43", 0},
        {"encode-lone-cr", {"encode"}, "AB\rC", "41420D0A43", 0},
        {"encode-drops-nul", {"encode"}, std::string("A\0B", 3), "4142", 0},
        {"encode-empty", {"encode"}, "", "", 0},
        {"encode-utf8-bom-skipped", {"encode"}, "\xEF\xBB\xBF" "A", "41", 0},
        {"encode-euro-sign", {"encode"}, "€", "80", 0},
        {"encode-1252-input", {"encode", "--encoding", "windows-1252"}, "\x80\xFF", "80FF", 0},
        {"encode-bytes-no-line-breaks", {"encode", "--bytes"}, std::string("\n\r\0\xFF", 4), "0A0D00FF", 0},
        {"decode-two-lines", {"decode"}, "41420D0A43", "AB\nC", 0},
        {"decode-crlf-output", {"decode", "--crlf"}, "41420D0A43", "AB\r\nC", 0},
        {"decode-odd-length", {"decode"}, "414", "A\x04", 0},
        {"decode-lowercase", {"decode"}, "6a", "j", 0},
        {"decode-lines-of-pairs", {"decode"}, "41\r\n42", "AB", 0},
        {"decode-split-pair-across-break", {"decode"}, "4\r\n142", "B", 0},
        {"decode-lf-counts-as-crlf", {"decode"}, "4\n142", "B", 0},
        {"decode-not-hex-at-all", {"decode"}, "hello, world", "", 0},
        {"decode-non-hex-pairs-vanish", {"decode"}, "4G41-1 442", "AB", 0},
        {"decode-00-vanishes", {"decode"}, "410042", "AB", 0},
        {"decode-uncoded-char-is-not-a-digit", {"decode"}, "中4142", "\x14\x02", 0},
        {"decode-high-code-as-utf8", {"decode"}, "E980", "é€", 0},
        {"decode-high-code-as-1252", {"decode", "--encoding=windows-1252"}, "E980", "\xE9\x80", 0},
        {"decode-bytes-keeps-00", {"decode", "--bytes"}, "410042", std::string("A\0B", 3), 0},
        {"decode-strict-skips-white-space", {"decode", "--strict"}, "41 42\t43\r\n44\n", "ABCD", 0},
        {"mirror-a", {"mirror"}, "A", "^", 0},
        {"mirror-twice", {"mirror"}, "^", "A", 0},
        {"mirror-blank-and-line-break", {"mirror"}, "a b\nc", ">\x7F=\n<", 0},
        {"mirror-lossy", {"mirror", "--lossy"}, "’•Ÿ", "\n", 0},
        {"mirror-bytes-every-code", {"mirror", "--bytes"}, std::string("\x9F\x0D\x0A\x92", 4),
         std::string("\x00\x0D\x0A\x0D", 4), 0},
        {"mirror-1252-round-trip-of-all-codes", {"mirror", "--encoding", "windows-1252"}, "", "", 0},
    };
    for (const Row &row : rows) {
        // SCOPED_TRACE adds the row's name to any failure inside this iteration.
        SCOPED_TRACE(row.name);
        const Result r = hvx(row.args, row.in);
        EXPECT_EQ(r.out, row.out);
        // The captured standard error is printed with a wrong status to show why.
        EXPECT_EQ(r.status, row.status) << r.err;
        // Every row here is a success case, so nothing at all may appear on standard error.
        EXPECT_EQ(r.err, "");
    }
    // Every code but the three Method 2 loses comes back through two runs.
    std::string keepable;
    // Drops the three codes named in the comment above, leaving 250 of the 253 bytes.
    for (const char c : all1252)
        if (c != '\x92' && c != '\x95' && c != '\x9F')
            keepable.push_back(c);
    // The first mirror run must succeed without --lossy, since no code it cannot restore is left.
    const Result once = hvx({"mirror", "--encoding=windows-1252"}, keepable);
    ASSERT_EQ(once.status, 0) << once.err;
    // Mirroring the first output again must give the input back byte for byte, so mirror undoes
    // itself on these codes.
    EXPECT_EQ(hvx({"mirror", "--encoding=windows-1252"}, once.out).out, keepable);
}

TEST(HvxTransforms, DataErrorsNameThePlace)
{
    // Here each row gives only the expected start of standard error.
    struct Row { const char *name; std::vector<std::string> args; std::string in; std::string err; };
    const Row rows[] = {
        {"encode-no-code", {"encode"}, "ab\nc中", "hvx: -:2:2: the character U+4E2D '中' has no Windows-1252 code\n"},
        {"mirror-no-code", {"mirror"}, "😀", "hvx: -:1:1: the character U+1F600 '😀' has no Windows-1252 code\n"},
        {"invalid-utf8", {"encode"}, "abc\xC3(", "hvx: -: invalid UTF-8 at byte offset 3"},
        {"strict-bad-digit", {"decode", "--strict"}, "41\n4x", "hvx: -:2:2: not a hexadecimal digit: U+0078 'x'\n"},
        {"strict-odd", {"decode", "--strict"}, "41 4", "hvx: -:1:4: an odd number of hexadecimal digits"},
        {"mirror-losses",
         {"mirror"},
         "it’s • ’",
         "hvx: the text holds 3 characters that Method 2 cannot restore: 2 \"’\" (right single quotation mark): "
         "each becomes a line break; 1 \"•\" (bullet): each becomes a line break (--lossy applies Method 2 "
         "anyway)\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Result r = hvx(row.args, row.in);
        // Every data error in these rows must end the run with exit status 1.
        EXPECT_EQ(r.status, 1);
        // rfind with position 0 checks only that standard error begins with the row's text; rows
        // such as invalid-utf8 give no line break because more may follow.
        EXPECT_EQ(r.err.rfind(row.err, 0), 0u) << r.err;
    }
}

TEST(HvxTransforms, UsageErrorsExitWithTwo)
{
    // Each row is a bad command line: no verb, an unknown verb or option, a missing or unwanted
    // option argument, an option the verb does not take, an unknown encoding, or version without a
    // file.
    const std::vector<std::vector<std::string>> rows = {
        {}, {"frobnicate"}, {"encode", "--nope"}, {"encode", "-o"}, {"encode", "--strict"},
        {"decode", "--lossy"}, {"mirror", "--bytes", "--crlf"}, {"encode", "--encoding=latin-9"},
        {"version"}, {"version", "--bytes", "x"}, {"encode", "--bytes=yes"},
    };
    for (const auto &args : rows) {
        // The arguments joined with blanks name the row in a failure; the empty row shows as an
        // empty trace.
        std::string joined;
        for (const auto &a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const Result r = hvx(args);
        // Usage errors use status 2, apart from the 1 of data errors, and print the --help hint.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Try 'hvx --help'"), std::string::npos) << r.err;
        // Nothing may reach standard output when the command line is rejected.
        EXPECT_EQ(r.out, "");
    }
    // --help succeeds and must mention every verb, every option and the section on exit status.
    const Result help = hvx({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *word : {"encode", "decode", "mirror", "version", "--output", "--bytes", "--encoding", "--crlf",
                             "--strict", "--lossy", "--json", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    // Only the start of the version text is checked here; GnuConventions checks the whole text.
    EXPECT_EQ(hvx({"--version"}).out.rfind("hvx (Halvex) ", 0), 0u);
}

// GNU conventions: long options abbreviated while unambiguous, options
// after the files, "--" ending them, "-" as standard output for -o, and
// --version in the GNU layout.
TEST(HvxTransforms, GnuConventions)
{
    Scratch dir;
    // A file whose name starts with a dash, for the rows that pass it after "--".
    spit(dir / "-x", "A");
    // Every row must succeed with no message; only standard output is compared.
    struct Row { const char *name; std::vector<std::string> args; std::string in; std::string out; };
    // For example, "--str" and "--enc=cp1252" are taken as --strict and --encoding, and the
    // --bytes that comes after the file name "-" still applies to it.
    const Row rows[] = {
        {"abbreviated-long-options", {"decode", "--str", "--enc=cp1252"}, "41 E9", "A\xE9"},
        {"abbreviation-with-separate-value", {"decode", "--encod", "windows-1252"}, "E9", "\xE9"},
        {"option-after-the-files", {"encode", "-", "--bytes"}, "\n", "0A"},
        {"double-dash-ends-options", {"encode", "--", (dir / "-x").string()}, "", "41"},
        {"output-dash-is-standard-output", {"encode", "-o", "-"}, "A", "41"},
        {"output-equals-dash", {"encode", "--output=-"}, "A", "41"},
        {"joined-short-output", {"encode", "-o-"}, "A", "41"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Result r = hvx(row.args, row.in);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, "");
    }
    // A relative name that starts with a dash is a file after "--".
    const Result dashed = shell("cd '" + dir.dir().string() + "' && " HVX_PROGRAM " encode -- -x");
    // This runs through /bin/sh from inside the folder, so only the bare name "-x" follows "--".
    // HVX_PROGRAM is a string literal that joins the command at compile time.
    EXPECT_EQ(dashed.out, "41");

    const Result unknown = hvx({"encode", "--nope"});
    // The exact text of an unknown option, with the hint on a second line.
    EXPECT_EQ(unknown.err, "hvx: unrecognized option '--nope'\nTry 'hvx --help' for more information.\n");
    // A long option that takes no argument is refused when given one after "=".
    const Result argument = hvx({"mirror", "--lossy=yes"});
    EXPECT_EQ(argument.err,
              "hvx: option '--lossy' doesn't allow an argument\nTry 'hvx --help' for more information.\n");

    // The full option, an abbreviation, and --version after a verb must all print the same text.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--version"}, {"--vers"}, {"encode", "--version"}}) {
        const Result version = hvx(args);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "hvx (Halvex) " HALVEX_TEST_VERSION "\nCopyright (C) " HALVEX_TEST_COPYRIGHT
                               "\nLicense: " HALVEX_TEST_LICENSE "\n\n" HALVEX_TEST_CREDIT ".\n");
    }
}

// Names are bytes: a name that is not UTF-8 is read as it is and shows in
// messages quoted as coreutils quotes it.
TEST(HvxErrors, NamesThatAreNotUtf8)
{
    Scratch dir;
    // A file name holding byte 0xFF, which is not valid UTF-8 on its own.
    const std::string odd = (dir / "in\xFF.txt").string();
    spit(odd, "A\n\xE4\xB8\xAD");
    // The expected quoted form: plain parts in single quotes and the byte as an octal escape
    // inside $'...', as in '/tmp/x/in'$'\377''.txt'.
    const std::string quoted = "'" + dir.dir().string() + "/in'$'\\377''.txt'";

    // With --bytes the content is taken as raw bytes, so the name alone must not stop the read.
    const Result read = hvx({"encode", "--bytes", odd});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "410AE4B8AD");

    const Result data = hvx({"encode", odd});
    EXPECT_EQ(data.status, 1);
    EXPECT_EQ(data.err, "hvx: " + quoted + ":2:1: the character U+4E2D '\xE4\xB8\xAD' has no Windows-1252 code\n");

    // A name with byte 0x01 that does not exist is quoted the same way, with the byte as \001.
    const Result missing = hvx({"decode", (dir / "no\x01pe").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "hvx: '" + dir.dir().string() + "/no'$'\\001''pe': No such file or directory\n");
}

// The name given to -o and to version is bytes too, to the file system and
// back in messages.
TEST(HvxErrors, OutputAndVersionNamesThatAreNotUtf8)
{
    Scratch dir;
    const std::string out = (dir / "out\xFF.hex").string();
    // -o with a name holding byte 0xFF must create exactly that name.
    const Result written = hvx({"encode", "-o", out}, "A");
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(slurp(out), "41");
    // One entry in the folder means the name was used as given and no temporary file was left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir()), fs::directory_iterator()), 1);

    // The same file is not a program, so version fails; only the start of the message, with the
    // quoted name, is checked.
    const Result version = hvx({"version", (dir / "out\xFF.hex").string()});
    EXPECT_EQ(version.status, 1);
    EXPECT_EQ(version.err.rfind("hvx: '" + dir.dir().string() + "/out'$'\\377''.hex': ", 0), 0u) << version.err;
}

// Several files are one stream, and a pair split between them is one pair.
TEST(HvxTransforms, FilesInOrderAsOneStream)
{
    Scratch dir;
    // A pair split between files: "414", then "2" from standard input, then "243" make the stream
    // 4142243, read as 41 42 24 and a lone 3, which gives "AB$" and byte 0x03.
    spit(dir / "a", "414");
    spit(dir / "b", "243");
    // "-" stands for standard input, which is read in its place among the files.
    const Result r = hvx({"decode", (dir / "a").string(), "-", (dir / "b").string()}, "2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "AB$\x03");
}

// A megabyte of random bytes at the real chunk size, against the
// whole-buffer functions, and back.
TEST(HvxTransforms, LargeInputAgainstTheWholeBufferFunctions)
{
    Scratch dir;
    std::mt19937 rng(99);
    // 1 << 20 | 333 is 1,048,909 bytes, so the size is not a power of two and the last part of the
    // input is a partial one.
    std::string raw(1 << 20 | 333, '\0');
    for (char &c : raw)
        c = char(rng());
    spit(dir / "raw", raw);
    std::string expected;
    // The reference whole-buffer encoding of the same bytes gives the digits expected from the
    // program.
    reference::encodeMethod1(raw, expected);
    // Output goes to a file through -o, so the check also covers writing the named file.
    const Result enc = hvx({"encode", "--bytes", (dir / "raw").string(), "-o", (dir / "hex").string()});
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(slurp(dir / "hex"), expected);
    const Result dec = hvx({"decode", "--bytes", (dir / "hex").string()});
    ASSERT_EQ(dec.status, 0) << dec.err;
    // EXPECT_TRUE on a comparison avoids printing a megabyte of bytes on a mismatch.
    EXPECT_TRUE(dec.out == raw) << "the round trip changed the bytes";
    // Text mode over Windows-1252 bytes: the same as the whole buffer where
    // there are no line breaks to count.
    std::string noBreaks = raw;
    // Replacing CR, LF and NUL with 'x' leaves text with no line breaks and no NUL, so the program
    // and mirrorMethod2 should agree apart from the codes mirrored into CR or LF.
    for (char &c : noBreaks)
        if (c == '\r' || c == '\n' || c == '\0')
            c = 'x';
    spit(dir / "text", noBreaks);
    // The reference output overwrites `expected`, which is not needed after the encode check
    // above.
    reference::mirrorMethod2(noBreaks, expected);
    // --lossy is needed because the random bytes include codes that mirror does not restore
    // without it.
    const Result mir = hvx({"mirror", "--lossy", "--encoding=windows-1252", (dir / "text").string()});
    ASSERT_EQ(mir.status, 0) << mir.err;
    // 146 gives CR and 149 LF: each is a line break written as LF, and a
    // CR and the LF right after it are one.
    std::string joined;
    // Rebuilds what the program writes from the reference output: for example "x\r\ny\rz" becomes
    // "x\ny\nz", since a CR with the LF right after it is one break and a lone CR is a break too.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == '\r') {
            joined += '\n';
            if (i + 1 < expected.size() && expected[i + 1] == '\n')
                ++i;
        } else {
            joined += expected[i];
        }
    }
    EXPECT_TRUE(mir.out == joined);
}

// Sorted entry names, so that a comparison does not depend on the order the file system lists them
// in.
std::vector<std::string> entriesOf(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HvxErrors, InputFiles)
{
    Scratch dir;
    // A missing input gives the system's reason after the name, with exit status 1.
    const Result missing = hvx({"encode", (dir / "nothing").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "hvx: " + (dir / "nothing").string() + ": No such file or directory\n");

    // Both encode and version name a folder with the system's "Is a directory".
    for (const char *verb : {"encode", "version"}) {
        SCOPED_TRACE(verb);
        const Result folder = hvx({verb, dir.dir().string()});
        EXPECT_EQ(folder.status, 1);
        EXPECT_EQ(folder.err, "hvx: " + dir.dir().string() + ": Is a directory\n");
    }

    // "line\n" is 5 bytes and "xx" 2 more, so byte 0xFF is at offset 7, the offset the message
    // must give.
    spit(dir / "bad.txt", "line\nxx\xFF");
    const Result bad = hvx({"encode", (dir / "bad.txt").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind("hvx: " + (dir / "bad.txt").string() + ": invalid UTF-8 at byte offset 7", 0), 0u)
        << bad.err;
}

// A file the user may not read, as input or for version, or may not write,
// as -o: the system's reason after the name, and the file as it was.
TEST(HvxErrors, FilesTheUserMayNotReadOrWrite)
{
    // setpriv can switch to another user only when the test runs as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run hvx as another user (setpriv)";
    Scratch dir;
    ::chmod(dir.dir().c_str(), 0777);
    spit(dir / "secret", "41");
    ::chmod((dir / "secret").c_str(), 0600);
    spit(dir / "theirs", "old");
    ::chmod((dir / "theirs").c_str(), 0644);
    spit(dir / "in", "A");
    ::chmod((dir / "in").c_str(), 0644);
    const std::string secret = (dir / "secret").string();
    const std::string theirs = (dir / "theirs").string();
    struct Row { const char *name; std::vector<std::string> args; std::string err; };
    const Row rows[] = {
        {"input", {"decode", secret}, "hvx: " + secret + ": Permission denied\n"},
        {"version", {"version", secret}, "hvx: " + secret + ": Permission denied\n"},
        {"output", {"encode", "-o", theirs, (dir / "in").string()}, "hvx: " + theirs + ": Permission denied\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // setpriv runs hvx as nobody with group nogroup and no extra groups, so permissions are
        // checked against that user.
        std::vector<std::string> argv{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", HVX_PROGRAM};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const Result r = runArgv(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
    }
    // The output that could not be written must leave the old content in place.
    EXPECT_EQ(slurp(dir / "theirs"), "old");
    // Only the three files made here may remain; a temporary file left behind would show up in
    // this list.
    EXPECT_EQ(entriesOf(dir.dir()), (std::vector<std::string>{"in", "secret", "theirs"}));
}

// Every way -o can fail before a byte is written: the name (quoted where
// it must be) and the reason, exit 1, and nothing made or changed.
TEST(HvxErrors, OutputThatCannotBeMade)
{
    Scratch dir;
    spit(dir / "in", "A");
    spit(dir / "file", "old");
    fs::create_directory(dir / "folder");
    // A named pipe, to reach the "not a regular file" case of -o.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const std::string d = dir.dir().string();
    struct Row { const char *name; std::string output; std::string err; };
    // The rows cover a missing folder, a folder that is a file, a target that is a folder, a
    // target that is not a regular file, and a name with a blank, which the message must quote.
    const Row rows[] = {
        {"folder-missing", d + "/gone/out", "hvx: " + d + "/gone/out: cannot create its temporary file: No such file or directory\n"},
        {"folder-is-a-file", d + "/file/out", "hvx: " + d + "/file/out: cannot create its temporary file: Not a directory\n"},
        {"target-is-a-folder", d + "/folder", "hvx: " + d + "/folder: Is a directory\n"},
        {"not-a-regular-file", d + "/fifo", "hvx: " + d + "/fifo: not a regular file\n"},
        {"name-quoted", d + "/gone/my out", "hvx: '" + d + "/gone/my out': cannot create its temporary file: No such file or directory\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Result r = hvx({"encode", "-o", row.output, (dir / "in").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, row.err);
    }
    // No failed case may change the existing file.
    EXPECT_EQ(slurp(dir / "file"), "old");
    // No case may leave anything behind: no new file and no temporary one.
    EXPECT_EQ(entriesOf(dir.dir()), (std::vector<std::string>{"fifo", "file", "folder", "in"}));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(HvxErrors, FailedWritesAreErrors)
{
    // Writes to /dev/full fail with ENOSPC. version is pointed at the program itself so that it
    // has output to write.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"encode"}, {"version", HVX_PROGRAM}}) {
        SCOPED_TRACE(args[0]);
        const Result full = hvx(args, "hello", "/dev/full");
        EXPECT_EQ(full.status, 1);
        // The message has no file name, since the failing output is standard output.
        EXPECT_EQ(full.err, "hvx: write error: No space left on device\n");
    }

    // A reader that goes away ends the run quietly.
    Scratch dir;
    // 8 MiB of input gives far more output than head takes before it exits and closes the pipe.
    spit(dir / "big", std::string(8 << 20, 'x'));
    const Result pipe = shell(std::string(HVX_PROGRAM) + " encode --bytes " + (dir / "big").string()
                              + " | head -c 10");
    // Only the first ten digits reach the test; the shell's exit status is not checked.
    EXPECT_EQ(pipe.out.substr(0, 10), "7878787878");
    // The closed pipe must not produce any message from hvx.
    EXPECT_EQ(pipe.err, "");
}

TEST(HvxErrors, OutputOntoAFullDiskKeepsTheOldFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    Scratch dir;
    const fs::path mnt = dir / "small";
    fs::create_directory(mnt);
    // A 64 KiB tmpfs fills up long before the encoded output does.
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // The Unmount object is declared after the Scratch, so it is destroyed first on every way out
    // of the test, and the tmpfs is gone before the folder is removed.
    struct Unmount { fs::path p; ~Unmount() { ::umount(p.c_str()); } } unmount{mnt};

    spit(mnt / "out.hex", "old content");
    // 100 KiB of 'A' encodes to 200 KiB of digits, more than the tmpfs holds.
    spit(dir / "in", std::string(100 * 1024, 'A'));
    const Result r = hvx({"encode", (dir / "in").string(), "-o", (mnt / "out.hex").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(mnt / "out.hex"), "old content");
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(mnt))
        left.push_back(entry.path().filename().string());
    // The failed save must leave exactly the old file and no temporary file beside it.
    EXPECT_EQ(left, std::vector<std::string>{"out.hex"}) << "a temporary file was left";

    // A data error half way also keeps the old file.
    spit(dir / "mixed", std::string(200 * 1024, 'a') + "中");
    const Result data = hvx({"encode", (dir / "mixed").string(), "-o", (dir / "target").string()});
    EXPECT_EQ(data.status, 1);
    // The target did not exist before this run and must not exist after it.
    EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST(HvxErrors, OutputReplacesTheFileOnSuccess)
{
    Scratch dir;
    spit(dir / "target", "old");
    // The table above has mirror turning "A" into "^"; here it must replace the old content of the
    // target.
    const Result r = hvx({"mirror", "-o", (dir / "target").string()}, "A");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "target"), "^");
    // A single entry shows that no temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir()), fs::directory_iterator()), 1);
}

// A file that is both an input and the output is read whole before it
// changes, with one name or with two.
TEST(HvxOutput, FileThatIsInputAndOutput)
{
    struct Row { const char *name; std::vector<std::string> args; std::string in; std::string out; };
    // More than 3 MiB, so the input cannot be read in one small piece before the output starts.
    const std::string text = "line one\nline two\n" + std::string(3 << 20, 'x');
    const std::string hex = hvx({"encode"}, text).out;
    // Each byte gives two digits, and each of the two LFs becomes 0D0A, which adds two more digits
    // per line break: 2 × size + 4.
    ASSERT_EQ(hex.size(), text.size() * 2 + 4);
    const Row rows[] = {
        {"encode", {"encode"}, text, hex},
        {"decode", {"decode"}, hex, text},
        {"mirror", {"mirror"}, text, hvx({"mirror"}, text).out},
        {"decode-twice", {"decode", "FILE"}, "4142", "ABAB"},
    };
    for (const Row &row : rows) {
        for (const bool twoLinks : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (twoLinks ? ", two links" : ", one link"));
            Scratch dir;
            const fs::path file = dir / "file";
            spit(file, row.in);
            // A second hard link makes the output be written into the same file: both names must
            // show the new content and the link count must stay at 2.
            if (twoLinks)
                fs::create_hard_link(file, dir / "other");
            std::vector<std::string> args = row.args;
            args.push_back(file.string());
            for (std::string &arg : args)
                if (arg == "FILE")
                    arg = file.string();
            // The output is the same file as the input, named with -o after the inputs.
            args.insert(args.end(), {"-o", file.string()});
            const Result r = hvx(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(slurp(file) == row.out) << slurp(file).size() << " bytes, not " << row.out.size();
            if (twoLinks) {
                EXPECT_TRUE(slurp(dir / "other") == row.out);
                EXPECT_EQ(fs::hard_link_count(file), 2u);
            }
            // Only the file and its second name may remain.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir()), fs::directory_iterator()), twoLinks ? 2 : 1);
        }
    }
}

// A file in a folder the user may not write is rewritten in place by way of
// the cache folder, and may be the input too; nothing is left behind.
TEST(HvxOutput, FileInAFolderNotWritable)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run hvx as another user (setpriv)";
    Scratch dir;
    ::chmod(dir.dir().c_str(), 0755);
    fs::create_directory(dir / "theirs");
    fs::create_directory(dir / "cache");
    spit(dir / "theirs" / "notes", "AB\nC");
    // The file and the cache folder are given to another owner so that the run under setpriv can
    // write them while still being kept from creating files in their folders.
    ASSERT_EQ(::chown((dir / "theirs" / "notes").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((dir / "cache").c_str(), 65534, 65534), 0);
    const std::string notes = (dir / "theirs" / "notes").string();
    // env sets XDG_CACHE_HOME for hvx, pointing it at the cache folder prepared here.
    const Result r = runArgv({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env",
                              "XDG_CACHE_HOME=" + (dir / "cache").string(), HVX_PROGRAM, "encode", "-o", notes, notes});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(notes), "41420D0A43");
    // The folder that cannot be written holds only the file, with its new content.
    EXPECT_EQ(entriesOf(dir / "theirs"), std::vector<std::string>{"notes"});
    // The halvex folder under the cache must exist and be empty once the run ends.
    EXPECT_EQ(entriesOf(dir / "cache" / "halvex"), std::vector<std::string>{});
}

// A file size limit is a write error: exit 1 and a message, the old file kept.
TEST(HvxErrors, FileSizeLimitIsAWriteError)
{
    Scratch dir;
    spit(dir / "in", std::string(10000, 'A'));
    // A second link makes the "linked" row rewrite the file in place instead of making a new one.
    spit(dir / "linked", "old content");
    fs::create_hard_link(dir / "linked", dir / "link2");
    struct Row { const char *name; std::string output; std::string message; };
    const Row rows[] = {
        {"standard-output", "", "hvx: write error: File too large\n"},
        {"new-file", "new", "hvx: " + (dir / "new").string() + ": write error at byte 4096: File too large\n"},
        {"file-rewritten-in-place", "linked",
         "hvx: " + (dir / "linked").string() + ": write error at byte 4096: File too large\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"encode", (dir / "in").string()};
        if (!row.output.empty())
            args.insert(args.end(), {"-o", (dir / row.output).string()});
        // The limit affects only the next child. It is cleared again right after the run, so later
        // runs in the same test process have no limit.
        g_childFileSizeLimit = 4096;
        // For the standard-output row, standard output goes to a file in the folder, so the size
        // limit applies to it.
        const Result r = hvx(args, "", row.output.empty() ? (dir / "stdout").string() : std::string());
        g_childFileSizeLimit = RLIM_INFINITY;
        EXPECT_EQ(r.status, 1);
        // Standard output gets no name and no byte count; a named output gives the byte where
        // writing stopped, 4096, the size of the limit.
        EXPECT_EQ(r.err, row.message);
    }
    // The new file is not created when its write fails.
    EXPECT_FALSE(fs::exists(dir / "new"));
    // The old content of the rewritten file is still there under its other name.
    EXPECT_EQ(slurp(dir / "link2"), "old content");
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(dir.dir()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // "stdout" remains because runArgv creates it for the first row; nothing else may be added.
    EXPECT_EQ(left, (std::vector<std::string>{"in", "link2", "linked", "stdout"}));
}

// Writes failing once the target is being rewritten in place: the old
// content comes back; when writing it back fails too, the message names the
// backup that holds it, both names quoted. strace fails the system calls.
TEST(HvxErrors, FailedRewriteInPlaceNamesTheBackup)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace (package strace) is needed";
    Scratch dir;
    const fs::path out = dir / "my out";
    spit(dir / "in", "a text to encode\n");
    const std::string old = "the old content\n";
    // LeakSanitizer, in a sanitized build, refuses to run under a tracer.
    const char *sanitizer = std::getenv("ASAN_OPTIONS");
    // Keeps any ASAN_OPTIONS already set and adds detect_leaks=0.
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
    // strace's -E sets this variable for the traced program only; the rest is the hvx command
    // line.
    const std::vector<std::string> args{"-E", noLeakCheck, HVX_PROGRAM, "encode", (dir / "in").string(),
                                        "-o", out.string()};
    // Puts the target back to the old content and removes any backup before each run.
    const auto reset = [&] {
        fs::remove(dir / "my out.halvex-backup");
        spit(out, old);
    };
    reset();
    // The hard link makes hvx rewrite the file in place, the case where a backup can appear.
    fs::create_hard_link(out, dir / "other");

    // The rewrite is the last write of a save that succeeds.
    std::vector<std::string> count{"strace", "-f", "-qq", "-e", "trace=pwrite64", "-o", (dir / "trace").string()};
    count.insert(count.end(), args.begin(), args.end());
    ASSERT_EQ(runArgv(count).status, 0);
    const std::string trace = slurp(dir / "trace");
    fs::remove(dir / "trace");
    long writes = 0;
    // Counts each "pwrite64(" in the record, which gives one per call.
    for (std::size_t at = trace.find("pwrite64("); at != std::string::npos; at = trace.find("pwrite64(", at + 1))
        ++writes;
    // At least three writes must happen for "the last write" to be the rewrite and not the only
    // write.
    ASSERT_GE(writes, 3);

    struct Row { const char *name; std::string when; bool restored; };
    // strace's when=N fails only the N-th call, the final rewrite, so restoring the old content
    // can still succeed. when=N+ fails that call and every later one, so restoring fails as well.
    for (const Row &row : {Row{"restored", std::to_string(writes), true},
                           Row{"not-restored", std::to_string(writes) + "+", false}}) {
        SCOPED_TRACE(row.name);
        reset();
        std::vector<std::string> argv{"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                      "inject=pwrite64:error=ENOSPC:when=" + row.when};
        argv.insert(argv.end(), args.begin(), args.end());
        const Result r = runArgv(argv);
        EXPECT_EQ(r.status, 1);
        // The name is quoted because of its blank, and the failed write is at byte 0.
        const std::string message = "hvx: '" + out.string() + "': write error at byte 0: No space left on device";
        if (row.restored) {
            EXPECT_EQ(r.err, message + "\n");
            // After the restore, the other link shows the old content and no backup is left.
            EXPECT_EQ(slurp(dir / "other"), old);
            EXPECT_EQ(entriesOf(dir.dir()), (std::vector<std::string>{"in", "my out", "other"}));
        } else {
            // When the restore fails too, the message adds where the old content is kept, the
            // output name plus ".halvex-backup".
            EXPECT_EQ(r.err, message + "; the old content is kept in '" + out.string() + ".halvex-backup'\n");
            EXPECT_EQ(slurp(dir / "my out.halvex-backup"), old);
            EXPECT_EQ(entriesOf(dir.dir()),
                      (std::vector<std::string>{"in", "my out", "my out.halvex-backup", "other"}));
        }
    }
}

// hvx started with standard input from a pipe the test holds; killed by
// `signal` after `delay`.
struct Killed
{
    // Status as in Result, 128 plus the signal when the program was killed; err is what hvx wrote
    // to standard error.
    int status = 0;
    std::string err;
};

// Standard output is not redirected; only standard error is captured.
Killed runAndKill(const std::vector<std::string> &args, int signal, std::chrono::microseconds delay,
                  const std::string &input = {}, bool holdInput = false,
                  const std::function<bool()> &waitFor = {})
{
    Scratch io;
    int in[2];
    if (::pipe(in) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in[0], 0);
        ::dup2(err, 2);
        ::close(in[0]);
        ::close(in[1]);
        ::setenv("LC_ALL", "C", 1);
        std::vector<char *> argv{const_cast<char *>(HVX_PROGRAM)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    // A blocking write returns only once the pipe has taken all the input, so with large input hvx
    // has already read most of it.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) != ssize_t(input.size()))
        ADD_FAILURE() << "cannot feed hvx";
    // Closing ends the input. Holding it keeps hvx waiting for more, so the signal arrives while
    // it is still reading.
    if (!holdInput)
        ::close(in[1]);
    // The delay counts from the moment `waitFor` holds, when given.
    if (waitFor) {
        siginfo_t info{};
        // WNOWAIT with WNOHANG checks whether hvx has already ended without reaping it, so the
        // loop stops if it ends before `waitFor` holds; si_pid stays 0 while it runs.
        while (!waitFor() && ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    // Without `waitFor`, the delay counts from the end of feeding the input.
    std::this_thread::sleep_for(delay);
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A held input is closed only after hvx has ended, so end of input never reaches it before the
    // signal.
    if (holdInput)
        ::close(in[1]);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(io / "err")};
}


// SIGINT and SIGTERM while hvx waits for input: the file named with -o is
// as it was, nothing is left beside it, and hvx ends by the signal.
TEST(HvxSignals, InterruptedOutputKeepsTheOldFile)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const bool twoLinks : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (twoLinks ? ", two links" : ", one link"));
            Scratch dir;
            spit(dir / "out", "old content");
            if (twoLinks)
                fs::create_hard_link(dir / "out", dir / "other");
            // 2 MiB on a held input, and the signal after 300 ms, while hvx is still waiting for
            // more input.
            const Killed k = runAndKill({"encode", "-o", (dir / "out").string()}, signal,
                                        std::chrono::milliseconds(300), std::string(2 << 20, 'a'), true);
            // The status must be that of death by the signal, not an exit code.
            EXPECT_EQ(k.status, 128 + signal) << k.err;
            // The signal must end hvx without any message.
            EXPECT_EQ(k.err, "");
            EXPECT_EQ(slurp(dir / "out"), "old content");
            // Besides the target and its second link, nothing may remain, such as a temporary file
            // or backup.
            EXPECT_EQ(entriesOf(dir.dir()), twoLinks ? (std::vector<std::string>{"other", "out"})
                                                     : std::vector<std::string>{"out"});
        }
    }
}

// Killed at moments spread over a save in place of a large file: the old or
// the new content is whole, in the file or (SIGKILL only) in the backup
// under its documented name; SIGINT and SIGTERM leave no backup.
TEST(HvxSignals, KilledDuringARewriteInPlaceKeepsAWholeContent)
{
    Scratch dir;
    const fs::path out = dir / "out.hex";
    const fs::path backup = dir / "out.hex.halvex-backup";
    // A 12 MiB input and a 20 MiB old output, so a save lasts long enough to be interrupted at
    // many points.
    const std::string input = std::string(12 << 20, 'a') + "the end\n";
    spit(dir / "in", input);
    const std::string old = std::string(20 << 20, 'o') + "the old end\n";
    // The encoded output of the input, the content a finished save must give.
    const std::string fresh = hvx({"encode", (dir / "in").string()}).out;
    const std::vector<std::string> args{"encode", (dir / "in").string(), "-o", out.string()};
    spit(out, old);
    // A second link makes each save a rewrite in place.
    fs::create_hard_link(out, dir / "other");

    // How long a whole save takes here (the quickest of three), to spread
    // the moments over it.
    auto whole = std::chrono::microseconds::max();
    // The fastest of three timed saves is the base that every delay below is spread over.
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(hvx(args).status, 0);
        whole = std::min(whole, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start));
        // Each timed run replaced the content, so the old content is written back.
        spit(out, old);
    }
    // One more save confirms that the expected new content is what a save produces.
    ASSERT_EQ(hvx(args).status, 0);
    ASSERT_TRUE(slurp(out) == fresh);

    // Moments over the whole run, and moments over the rewrite itself,
    // counted from when the file's first bytes change.
    const auto rewriting = [&] {
        char head[16] = {};
        const int fd = ::open(out.c_str(), O_RDONLY);
        const bool changed = fd >= 0 && ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head)
                          && std::string(head, sizeof head) != old.substr(0, sizeof head);
        ::close(fd);
        return changed;
    };
    std::map<std::string, int> seen;
    // One run killed after `delay`, then the file and any backup are classified as old, new, old
    // in the backup only, or lost.
    const auto trial = [&](int signal, std::chrono::microseconds delay, bool fromRewrite) {
        SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delay.count()) + " us"
                     + (fromRewrite ? " from the rewrite's start" : ""));
        spit(out, old);
        fs::remove(backup);
        const Killed k = runAndKill(args, signal, delay, {}, false,
                                    fromRewrite ? std::function<bool()>(rewriting) : nullptr);
        const std::string now = slurp(out);
        const bool backedUp = fs::exists(backup);
        // A file that is neither old nor new counts as saved only when a backup holds the whole
        // old content.
        const char *state = now == old ? "old in the file" : now == fresh ? "new in the file"
                          : backedUp && slurp(backup) == old ? "old in the backup only" : "lost";
        ++seen[std::string(strsignal(signal)) + ", " + state];
        EXPECT_NE(std::string(state), "lost") << now.size() << " bytes";
        // SIGINT and SIGTERM must leave no backup, and must either end hvx by the signal or arrive
        // after a complete, successful save.
        if (signal != SIGKILL) {
            EXPECT_FALSE(backedUp);
            EXPECT_TRUE(k.status == 128 + signal || (k.status == 0 && now == fresh)) << k.status << k.err;
            EXPECT_EQ(k.err, "");
        }
        // A backup left by SIGKILL must hold the whole old content.
        if (backedUp) {
            EXPECT_TRUE(slurp(backup) == old) << "a backup that is not whole";
        }
        // Only the input, the second link and the target may remain, plus the backup when there is
        // one.
        std::vector<std::string> expected{"in", "other", "out.hex"};
        if (backedUp)
            expected.push_back("out.hex.halvex-backup");
        EXPECT_EQ(entriesOf(dir.dir()), expected);
    };
    struct Run { int signal; int moments; bool fromRewrite; };
    for (const Run run : {Run{SIGKILL, 20, false}, Run{SIGKILL, 16, true}, Run{SIGTERM, 6, false},
                          Run{SIGTERM, 6, true}, Run{SIGINT, 6, true}}) {
        // Over the whole run the moments are whole × (m + 1) / n: with an 800 ms save and 20
        // moments, every 40 ms up to 800. From the rewrite's start they are whole × m / n / 8:
        // with 16 moments, from 0 in steps of 6.25 ms up to 93.75 ms.
        for (int moment = 0; moment < run.moments; ++moment)
            trial(run.signal, run.fromRewrite ? whole * moment / run.moments / 8 : whole * (moment + 1) / run.moments,
                  run.fromRewrite);
    }
    // The rewrite is short: on a busy machine the moments above may all miss
    // it, so a few more try right at its start.
    int extra = 0;
    // Up to 40 more SIGKILL runs, at 0 to 1750 µs after the rewrite starts in steps of 250 µs,
    // until one leaves the old content in the backup only. The key must match the text trial
    // builds from strsignal for SIGKILL.
    for (; extra < 40 && seen["Killed, old in the backup only"] == 0; ++extra)
        trial(SIGKILL, std::chrono::microseconds(extra % 8 * 250), true);
    // The counts are printed for a person to read; only the final expectation below fails the
    // test.
    std::printf("%d more kills at the rewrite's start\n", extra);
    std::printf("a whole save: %lld ms\n", static_cast<long long>(whole.count() / 1000));
    for (const auto &[state, count] : seen)
        std::printf("%s: %d times\n", state.c_str(), count);
    EXPECT_GT(seen["Killed, old in the backup only"], 0) << "no kill fell into the rewrite";
}

// Encoded output ends with a line break only on a terminal, so that the
// prompt does not follow the digits; a file named with -o never gets one.
TEST(HvxTerminal, LineBreakAfterEncodedOutputOnlyOnATerminal)
{
    Scratch dir;
    spit(dir / "text", "AB\nC");
    spit(dir / "hex", "41420D0A43");
    const std::string out = (dir / "out").string();
    struct Row { const char *name; std::vector<std::string> args; std::string terminal; std::string file; };
    // With --bytes the LF stays one byte, 0A, so "AB\nC" gives 41420A43. Decode and mirror output
    // gets no line break added, and a file named with -o gets none either, leaving the terminal
    // empty.
    const Row rows[] = {
        {"encode", {"encode", (dir / "text").string()}, "41420D0A43\n", ""},
        {"encode-bytes", {"encode", "--bytes", (dir / "text").string()}, "41420A43\n", ""},
        {"decode-gets-none", {"decode", (dir / "hex").string()}, "AB\nC", ""},
        {"mirror-gets-none", {"mirror", "--bytes", (dir / "text").string()}, "^]\n\\", ""},
        {"encode-to-a-file", {"encode", "-o", out, (dir / "text").string()}, "", "41420D0A43"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A file left by an earlier row must not count as output of this one.
        fs::remove(out);
        std::vector<std::string> argv = row.args;
        argv.insert(argv.begin(), HVX_PROGRAM);
        // Standard output on the terminal and standard error in a file, so the terminal holds only
        // the program's output.
        const TerminalResult r = runOnTerminal(argv, true, false);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.terminal, row.terminal);
        EXPECT_EQ(r.err, "");
        if (!row.file.empty()) {
            EXPECT_EQ(slurp(out), row.file);
        }
    }
}

// A run held up past two seconds (its reader waits) shows its progress on
// a terminal and clears the line at the end; nothing when standard error
// is not a terminal or the size of an input is unknown.
TEST(HvxTerminal, ProgressLineOnlyOnATerminalAndForKnownSizes)
{
    Scratch dir;
    std::mt19937 rng(7);
    std::string big(1 << 20, '\0');
    for (char &c : big)
        c = char(rng() & 0xFF);
    spit(dir / "big", big);
    std::string expected;
    reference::encodeMethod1(big, expected);
    const std::string file = (dir / "big").string();
    // 2.6 s of stall, longer than the two seconds after which progress is shown.
    const auto stall = std::chrono::milliseconds(2600);
    const std::string program = HVX_PROGRAM;

    struct Row { const char *name; std::vector<std::string> argv; bool stderrOnTerminal; bool progress; };
    const Row rows[] = {
        {"file-stderr-on-terminal", {program, "encode", "--bytes", file}, true, true},
        {"stderr-to-a-file", {program, "encode", "--bytes", file}, false, false},
        // Standard input from a pipe: the total is unknown.
        {"input-from-a-pipe", {"/bin/sh", "-c", "cat '" + file + "' | exec '" + program + "' encode --bytes"}, true,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Standard output always goes to the pipe, left unread for the stall; only standard error
        // varies.
        const TerminalResult r = runOnTerminal(row.argv, false, row.stderrOnTerminal, stall);
        EXPECT_EQ(r.status, 0) << r.err;
        // Stopping the writer for a while must not change the output.
        EXPECT_TRUE(r.out == expected) << "the output differs from the whole-buffer encoding";
        EXPECT_EQ(r.err, "");
        if (!row.progress) {
            EXPECT_EQ(r.terminal, "");
            continue;
        }
        // "\rhvx:  12% 0.4 MB/s" and erase to the end of the line, once or
        // more, then a carriage return and an erase that clear it.
        const std::regex line("\rhvx: +([0-9]+)% [0-9]+\\.[0-9] MB/s\x1b\\[K");
        const std::string clear = "\r\x1b[K";
        ASSERT_GT(r.terminal.size(), clear.size()) << r.terminal;
        // The last bytes must be a CR and an erase, which leave an empty line behind.
        EXPECT_EQ(r.terminal.substr(r.terminal.size() - clear.size()), clear);
        const std::string shown = r.terminal.substr(0, r.terminal.size() - clear.size());
        int lines = 0, last = -1;
        // Counts the lines shown; each percentage must not fall and must stay at most 100.
        for (auto it = std::sregex_iterator(shown.begin(), shown.end(), line); it != std::sregex_iterator(); ++it) {
            ++lines;
            const int percent = std::stoi((*it)[1].str());
            EXPECT_GE(percent, last) << "the percentage went back";
            EXPECT_LE(percent, 100);
            last = percent;
        }
        EXPECT_GE(lines, 1) << "no progress line in: " << shown;
        // Removing every progress line must leave nothing, so nothing else was written to the
        // terminal.
        EXPECT_EQ(std::regex_replace(shown, line, ""), "") << "something else on the terminal";
    }
}


TEST(HvxVersion, ProgramFiles)
{
    // hvx carries the program's own version resource.
    const Result own = hvx({"version", HVX_PROGRAM});
    // The program's own file is ELF, and the listed lines of its version resource must all appear.
    EXPECT_EQ(own.status, 0) << own.err;
    for (const char *line : {"Format: ELF64\n", "Fixed file version: 1.0.0.0\n", "Translation: 040904E4\n",
                             "Language: English (United States)\n", "FileVersion: 1.0.0.0\n", "ProductName: Halvex\n",
                             "ProductVersion: 1.0.0.0\n", "Comments: \n", "CompanyName: " HALVEX_TEST_COMPANY_NAME "\n"})
        EXPECT_NE(own.out.find(line), std::string::npos) << line << own.out;
#ifdef HALVEX_PROGRAM
    // Checked only in builds that define HALVEX_PROGRAM.
    const Result window = hvx({"version", HALVEX_PROGRAM});
    EXPECT_EQ(window.status, 0) << window.err;
    EXPECT_NE(window.out.find("ProductName: Halvex\n"), std::string::npos) << window.out;
#endif

    // Copies of a zlib DLL in both formats; without them the rest of this test is skipped.
    const auto zlib = testfiles::zlibCopies();
    if (!zlib)
        GTEST_SKIP() << "libz-mingw-w64 is not installed";
    for (const auto &[path, format] : {std::pair{zlib->pe32, "PE32"}, std::pair{zlib->pe32Plus, "PE32+"}}) {
        SCOPED_TRACE(path);
        const Result r = hvx({"version", "--json", path});
        EXPECT_EQ(r.status, 0) << r.err;
        // The JSON is compared whole: fixed versions, translation, language code and name, and the
        // string table in the order given.
        EXPECT_EQ(r.out, "{\"file\":\"" + path + "\",\"format\":\"" + format
                             + "\",\"fixedFileVersion\":\"1.2.13.0\",\"fixedProductVersion\":\"1.2.13.0\","
                               "\"translation\":\"040904E4\",\"language\":1033,\"languageName\":\"English "
                               "(United States)\",\"strings\":{\"FileVersion\":\"1.2.13\",\"FileDescription\":"
                               "\"zlib data compression library\",\"LegalCopyright\":\"(C) 1995-2022 Jean-loup "
                               "Gailly & Mark Adler\",\"Comments\":\"For more information visit "
                               "http://www.zlib.net/\",\"InternalName\":\"zlib1.dll\",\"OriginalFilename\":"
                               "\"zlib1.dll\",\"ProductName\":\"zlib\",\"ProductVersion\":\"1.2.13\"}}\n");
    }
}

TEST(HvxVersion, WindresDllsAndFilesWithoutVersion)
{
    const auto tables = testfiles::builtDll("tables");
    const auto none = testfiles::builtDll("noversion");
    if (!tables || !none)
        GTEST_SKIP() << testfiles::kNoMingwTools;
    Scratch dir;
    spit(dir / "plain.txt", "not a program");
    // Four files in one run: a DLL with version data, a text file, a DLL without a version
    // resource and a missing file; any failure makes the status 1.
    const Result r = hvx({"version", *tables, (dir / "plain.txt").string(), *none, (dir / "missing").string()});
    EXPECT_EQ(r.status, 1);
    // The first translation's table, German, with text outside Windows-1252
    // as it is stored.
    EXPECT_EQ(r.out, "File: " + *tables
                         + "\nFormat: PE32+\nFixed file version: 2.5.0.17\nFixed product version: 2.5.0.0\n"
                           "Translation: 040704B0\nLanguage: German (Germany)\nFileVersion: 2.5.0.17\n"
                           "FileDescription: Grüße € Ж 😀!\nLegalCopyright: © 2024\nCompanyName: Müller & Söhne\n"
                           "InternalName: \nOriginalFilename: tables.dll\nProductName: Tabellen\n"
                           "ProductVersion: 2.5\n");
    // One line per failure, in the order the files were named, each with its own reason; the good
    // file's output is unaffected.
    EXPECT_EQ(r.err, "hvx: " + (dir / "plain.txt").string() + ": no version information (not a program file)\nhvx: "
                         + *none + ": no version information (PE file without a version resource)\nhvx: "
                         + (dir / "missing").string() + ": No such file or directory\n");
}

// Without a translation the first table is shown, and a key too short to
// hold a language names none: the language the About box gives too.
TEST(HvxVersion, FirstTableWithoutATranslation)
{
    using testfiles::TreeNode;
    Scratch dir;
    struct Row { const char *name; std::u16string key; std::string json; };
    const Row rows[] = {
        {"german-table", u"040704b0", "\"translation\":\"040704b0\",\"language\":1031,"},
        {"key-of-two-digits", u"12", "\"translation\":\"12\",\"language\":0,"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A version tree with a StringFileInfo block and no translation, under the row's key,
        // holding one ProductName string.
        TreeNode root = TreeNode::binary(u"VS_VERSION_INFO", testfiles::fixedInfo(3, 1, 0, 0));
        root.children = {TreeNode::block(
            u"StringFileInfo", {TreeNode::block(row.key, {TreeNode::text(u"ProductName", u"Probe")})})};
        const fs::path file = dir / (std::string(row.name) + ".dll");
        // The tree is placed in a built PE file written to the scratch folder.
        testfiles::writeFile(file.string(), testfiles::buildPe(false, testfiles::buildTree(root).bytes).bytes);
        const Result r = hvx({"version", "--json", file.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        // The row expects language 1031 for the long key and 0 for the two-digit key.
        EXPECT_NE(r.out.find(row.json), std::string::npos) << r.out;
        // The first and only table is shown even without a translation.
        EXPECT_NE(r.out.find("\"strings\":{\"ProductName\":\"Probe\"}"), std::string::npos) << r.out;
    }
}

namespace {

// The reason a damaged file gives, after the message's fixed part.
struct DamagedFile
{
    // The case name, which is also the name of the file written in the scratch folder.
    const char *name;
    // Builds the whole damaged file. It is called during the loop, so lambdas that capture `block`
    // by reference need it to outlive the array.
    std::function<testfiles::Bytes()> make;
    const char *reason; // the start of the reason
};

} // namespace

TEST(HvxVersion, DamagedFilesGiveTheirReason)
{
    using namespace testfiles;
    // A valid version tree that the cases below place in PE or ELF images before damaging one
    // field.
    const Bytes block = buildTree(sampleRoot()).bytes;
    // Each case writes a value into one field of an otherwise valid image and expects the start of
    // its reason.
    const DamagedFile cases[] = {
        {"text", [] { return Bytes{'h', 'e', 'l', 'l', 'o'}; }, "not a program file"},
        {"empty", [] { return Bytes{}; }, "not a program file"},
        {"resource_loop",
         [&] {
             PeImage pe = buildPe(true, block);
             put32(pe.bytes, pe.typeEntry + 4, 0x80000000u);
             return pe.bytes;
         },
         "resource directory loops at offset 0x"},
        {"pe_section_table_past_end",
         [&] {
             PeImage pe = buildPe(false, block);
             put16(pe.bytes, 0x40 + 6, 0xFFFF);
             return pe.bytes;
         },
         "PE section table runs past the end of the file at offset 0x"},
        {"elf_section_table_past_end",
         [&] {
             ElfImage elf = buildElf(true, block);
             put16(elf.bytes, 0x3C, 0xFF00);
             return elf.bytes;
         },
         "ELF section headers outside the file at offset 0x"},
        {"damaged_block",
         [&] {
             ElfImage elf = buildElf(false, block);
             put16(elf.bytes, elf.section + 12, 0);
             return elf.bytes;
         },
         "damaged version resource: block of length 0 at offset 0x"},
        {"million_sections_none_named",
         [&] {
             ElfImage elf = buildElfWithSections(true, block, 1000000);
             put32(elf.bytes, elf.versionHeader, 9);
             return elf.bytes;
         },
         "ELF file without a version section"},
    };
    Scratch dir;
    for (const DamagedFile &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        writeFile(file.string(), c.make());
        const Result r = hvx({"version", file.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The message's fixed part is "no version information (" followed by the reason.
        const std::string start = "hvx: " + file.string() + ": no version information (" + c.reason;
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
        // The reason must close the parenthesis at the end of the only line.
        EXPECT_EQ(r.err.substr(r.err.size() - 2), ")\n") << r.err;
        // Exactly one line break means the damaged file produced a single message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    // What is not a file of any kind keeps the system's words.
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A folder, a named pipe and an empty name, all in one run.
    const Result r = hvx({"version", dir.dir().string(), fifo.string(), ""});
    EXPECT_EQ(r.status, 1);
    // The empty name is quoted as '' and given the system's reason.
    EXPECT_EQ(r.err, "hvx: " + dir.dir().string() + ": Is a directory\nhvx: " + fifo.string()
                         + ": no version information (not a regular file)\nhvx: '': No such file or directory\n");
}

// Each file is opened once, for all that is shown of it (the system's
// record of the calls, from strace, is the witness).
TEST(HvxVersion, EachFileIsOpenedOnce)
{
    using namespace testfiles;
    Scratch dir;
    const fs::path pe = dir / "one.dll";
    const fs::path elf = dir / "one.elf";
    writeFile(pe.string(), buildPe(true, buildTree(sampleRoot()).bytes).bytes);
    writeFile(elf.string(), buildElf(true, buildTree(sampleRoot()).bytes).bytes);
    const fs::path log = dir / "calls";
    // LeakSanitizer, in a sanitized build, refuses to run under a tracer.
    const char *sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
    // strace records every open and openat into the log, and -E gives hvx the changed
    // ASAN_OPTIONS.
    const Result r = runArgv({"strace", "-f", "-qq", "-e", "trace=open,openat", "-o", log.string(), "-E", noLeakCheck,
                              HVX_PROGRAM, "version", pe.string(), elf.string()});
    // 127 means strace could not be started; a failure that mentions ptrace means tracing is not
    // allowed here.
    if (r.status == 127 || (r.status != 0 && r.err.find("ptrace") != std::string::npos))
        GTEST_SKIP() << "strace cannot run here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    // The sample tree's ProductName shows that the files were read.
    EXPECT_NE(r.out.find("ProductName: Sample\n"), std::string::npos) << r.out;
    const std::string calls = slurp(log);
    for (const fs::path &file : {pe, elf}) {
        std::size_t opens = 0;
        // Counts the path in double quotes, the form strace uses for a string argument, once per
        // open call.
        for (std::size_t at = 0; (at = calls.find("\"" + file.string() + "\"", at)) != std::string::npos; ++at)
            ++opens;
        EXPECT_EQ(opens, 1u) << file << "\n" << calls;
    }
}

// A million section headers: one pass over a table read in a few large
// reads. The time is printed, not checked (the machine is shared).
TEST(HvxVersion, MillionSectionsAnswerAtOnce)
{
    using namespace testfiles;
    Scratch dir;
    const fs::path file = dir / "many";
    // A built ELF file with a million section headers, around the version tree.
    writeFile(file.string(), buildElfWithSections(true, buildTree(sampleRoot()).bytes, 1000000).bytes);
    const auto start = std::chrono::steady_clock::now();
    const Result r = hvx({"version", file.string()});
    // The time includes starting the process, since it covers the whole hvx run.
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Format: ELF64\nFixed file version: 1.0.0.0\n"), std::string::npos) << r.out;
    std::printf("hvx version on 1,000,000 section headers (64 MB): %.0f ms\n", ms);
}

// A name is bytes: one that is not UTF-8 is read, printed as it is, escaped
// in JSON and quoted in messages as coreutils quotes it.
TEST(HvxVersion, NamesThatAreNotUtf8)
{
    using namespace testfiles;
    Scratch dir;
    // A file name with bytes 0xFF and 0xFE, which are not valid UTF-8.
    const std::string name = (dir / "prog\xff\xfe.dll").string();
    writeFile(name, buildPe(false, buildTree(sampleRoot()).bytes).bytes);
    Result r = hvx({"version", name});
    EXPECT_EQ(r.status, 0) << r.err;
    // Plain output prints the name's bytes unchanged.
    EXPECT_EQ(r.out.rfind("File: " + name + "\nFormat: PE32\n", 0), 0u) << r.out;
    r = hvx({"version", "--json", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"file\":\"" + dir.dir().string() + "/prog\\udcff\\udcfe.dll\",", 0), 0u) << r.out;

    const std::string missing = (dir / "missing\xff").string();
    // The name ends with an "é" followed by a lone 0xC3 byte.
    const std::string text = (dir / "text \xc3\xa9\xc3").string();
    writeFile(text, Bytes{'x'});
    r = hvx({"version", missing, text});
    EXPECT_EQ(r.status, 1);
    // The quoted form keeps the valid "é" as it is and escapes only the last byte, as $'\303'.
    EXPECT_EQ(r.err, "hvx: '" + dir.dir().string() + "/missing'$'\\377': No such file or directory\nhvx: '"
                         + dir.dir().string() + "/text \xc3\xa9'$'\\303': no version information (not a program file)\n");
}

// Names quoted as coreutils quotes them in its messages (cat, in a UTF-8
// locale, here being the judge).
TEST(QuoteName, AsCoreutilsQuotesFileNames)
{
    // cat must be able to run in the C.UTF-8 locale for its messages to serve as the reference.
    if (runArgv({"env", "LC_ALL=C.UTF-8", "cat", "--version"}).status != 0)
        GTEST_SKIP() << "no cat to compare with";
    Scratch dir;
    // Names with shell-special characters, quotes, blanks, control bytes and bytes above 127,
    // alone and mixed.
    const std::string names[] = {
        "plain.txt", "a b", "a'b", "a'b c", "a'$b", "'", "a\"b", "a\377b", "\377", "\377\376", "a\377",
        "a\nb", "a\tb", "a\x1b" "b", "a\x7f" "b", "\x01", "#a", "a#", "~x", "a~", "{", "a{b", "}", "a:b", "x=y",
        "a$b", "a*b", "a?b", "a[b", "a]b", "a\\b", "a^b", "a`b", "a|b", "a,b", "a@b", "a%b", "a+b", "-x",
        "\303\251t\303\251", "a\302\205b", "a\342\200\250b", "a\355\240\200b", "a\364\220\200\200b", "a\303b",
        "a\314\201b", "a\357\273\277b", "a\356\200\200b", "a\360\237\230\200b", "a\357\277\276b", "a\302\240b",
        "\377a'b", "a'b\tc", "a'b\377", "a'\377", "a'\377b", "'\377", "\377'", "a\377'", "a b'\377", "a'b\t",
        "a'b\tc\t", "a\377b'c\377", "x'y\302\205",
    };
    for (const std::string &name : names) {
        // cat on a missing path prints "cat: ", the quoted name, then the system's reason.
        const Result r = runArgv({"env", "LC_ALL=C.UTF-8", "cat", "--", (dir / name).string()});
        const std::string prefix = "cat: ";
        const std::string suffix = ": No such file or directory\n";
        ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        ASSERT_GE(r.err.size(), prefix.size() + suffix.size());
        // Removing the fixed prefix and suffix leaves cat's quoted form of the whole path.
        const std::string quoted = r.err.substr(prefix.size(), r.err.size() - prefix.size() - suffix.size());
        EXPECT_EQ(halvex::text::quoteName((dir / name).string()), quoted) << r.err;
    }
    // The empty name quotes as two single quotes.
    EXPECT_EQ(halvex::text::quoteName(""), "''");
}

// Whatever the bytes, a shell reads a quoted name back as the name.
TEST(QuoteName, ShellReadsTheNameBack)
{
    // A fixed seed, so every run draws the same 500 names.
    std::mt19937 random(1717);
    std::uniform_int_distribution<int> length(1, 12);
    // Bytes start at 1 because a NUL cannot be part of a command-line argument.
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> pick(0, 3);
    const std::string common = "a'$ \\\"\t\n:#~{}";
    std::vector<std::string> names;
    std::string script;
    for (int i = 0; i < 500; ++i) {
        std::string name;
        for (int n = length(random); n > 0; --n)
            name.push_back(pick(random) == 0 ? common[static_cast<std::size_t>(byte(random)) % common.size()]
                                             : static_cast<char>(byte(random)));
        names.push_back(name);
        // printf writes each name followed by a NUL, so names holding line breaks can still be
        // told apart.
        script += "printf '%s\\0' " + halvex::text::quoteName(name) + "\n";
    }
    Scratch dir;
    spit(dir / "names.sh", script);
    // bash reads the $'...' form that the quoting produces.
    const Result r = runArgv({"bash", (dir / "names.sh").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> read;
    std::size_t start = 0;
    // Splits the output at each NUL; the names themselves hold none.
    for (std::size_t nul; (nul = r.out.find('\0', start)) != std::string::npos; start = nul + 1)
        read.push_back(r.out.substr(start, nul - start));
    // One name read back for each name written, compared in the same order.
    ASSERT_EQ(read.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(read[i], names[i]) << halvex::text::quoteName(names[i]);
}
