#include "../version/testfiles.h"

#include "core/transforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <chrono>
#include <csignal>
#include <regex>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Result
{
    int status = -1;    // exit status, or 128 + signal
    std::string out;
    std::string err;
};

std::string slurp(const fs::path &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const fs::path &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

class Scratch
{
public:
    Scratch()
    {
        char name[] = "/tmp/hvx-test-XXXXXX";
        m_dir = ::mkdtemp(name);
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path operator/(const std::string &name) const { return m_dir / name; }
    const fs::path &dir() const { return m_dir; }

private:
    fs::path m_dir;
};

// Runs a command with `input` on standard input (or `stdinPath`),
// standard output to `stdoutPath` (a file of its own by default), in the C
// locale so that language names are English.
Result runArgv(const std::vector<std::string> &argv, const std::string &input = {},
               const std::string &stdoutPath = {})
{
    Scratch io;
    spit(io / "in", input);
    const fs::path outPath = stdoutPath.empty() ? io / "out" : fs::path(stdoutPath);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open((io / "in").c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("LC_ALL", "C", 1);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (stdoutPath.empty())
        r.out = slurp(io / "out");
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
    int status = -1;
    std::string terminal; // all the terminal received
    std::string out;      // the pipe's bytes, when stdout is not the terminal
    std::string err;      // the file's bytes, when stderr is not the terminal
};

TerminalResult runOnTerminal(const std::vector<std::string> &argv, bool stdoutOnTerminal, bool stderrOnTerminal,
                             std::chrono::milliseconds stall = {})
{
    Scratch io;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return {};
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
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
    const auto readFrom = Clock::now() + stall;
    const auto deadline = start + std::chrono::seconds(60);
    bool terminalOpen = true, pipeOpen = true;
    char buffer[65536];
    while ((terminalOpen || pipeOpen) && Clock::now() < deadline) {
        const bool drain = Clock::now() >= readFrom;
        pollfd fds[2] = {{master, POLLIN, 0}, {outPipe[0], POLLIN, 0}};
        const nfds_t count = drain && pipeOpen ? 2 : 1;
        if (!terminalOpen)
            fds[0].fd = -1;
        ::poll(fds, count, 50);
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
    if (terminalOpen || pipeOpen) {
        ADD_FAILURE() << "the program did not end within 60 s";
        ::kill(pid, SIGKILL);
    }
    ::close(master);
    ::close(outPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = slurp(io / "err");
    return r;
}

} // namespace

// The window's cases through the real program.
TEST(HvxTransforms, TableOfCases)
{
    struct Row { const char *name; std::vector<std::string> args; std::string in; std::string out; int status; };
    const std::string all1252 = [] {
        std::string s;
        for (int c = 1; c < 256; ++c)
            if (c != '\r' && c != '\n')
                s.push_back(char(c));
        return s;
    }();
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
        SCOPED_TRACE(row.name);
        const Result r = hvx(row.args, row.in);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.err, "");
    }
    // Every code but the three Method 2 loses comes back through two runs.
    std::string keepable;
    for (const char c : all1252)
        if (c != '\x92' && c != '\x95' && c != '\x9F')
            keepable.push_back(c);
    const Result once = hvx({"mirror", "--encoding=windows-1252"}, keepable);
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(hvx({"mirror", "--encoding=windows-1252"}, once.out).out, keepable);
}

TEST(HvxTransforms, DataErrorsNameThePlace)
{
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
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(row.err, 0), 0u) << r.err;
    }
}

TEST(HvxTransforms, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> rows = {
        {}, {"frobnicate"}, {"encode", "--nope"}, {"encode", "-o"}, {"encode", "--strict"},
        {"decode", "--lossy"}, {"mirror", "--bytes", "--crlf"}, {"encode", "--encoding=latin-9"},
        {"version"}, {"version", "--bytes", "x"}, {"encode", "--bytes=yes"},
    };
    for (const auto &args : rows) {
        std::string joined;
        for (const auto &a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const Result r = hvx(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Try 'hvx --help'"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const Result help = hvx({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *word : {"encode", "decode", "mirror", "version", "--output", "--bytes", "--encoding", "--crlf",
                             "--strict", "--lossy", "--json", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    EXPECT_EQ(hvx({"--version"}).out.rfind("hvx (Halvex) ", 0), 0u);
}

// Several files are one stream, and a pair split between them is one pair.
TEST(HvxTransforms, FilesInOrderAsOneStream)
{
    Scratch dir;
    spit(dir / "a", "414");
    spit(dir / "b", "243");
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
    std::string raw(1 << 20 | 333, '\0');
    for (char &c : raw)
        c = char(rng());
    spit(dir / "raw", raw);
    std::string expected;
    halvex::encodeMethod1(raw, expected);
    const Result enc = hvx({"encode", "--bytes", (dir / "raw").string(), "-o", (dir / "hex").string()});
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(slurp(dir / "hex"), expected);
    const Result dec = hvx({"decode", "--bytes", (dir / "hex").string()});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_TRUE(dec.out == raw) << "the round trip changed the bytes";
    // Text mode over Windows-1252 bytes: the same as the whole buffer where
    // there are no line breaks to count.
    std::string noBreaks = raw;
    for (char &c : noBreaks)
        if (c == '\r' || c == '\n' || c == '\0')
            c = 'x';
    spit(dir / "text", noBreaks);
    halvex::mirrorMethod2(noBreaks, expected);
    const Result mir = hvx({"mirror", "--lossy", "--encoding=windows-1252", (dir / "text").string()});
    ASSERT_EQ(mir.status, 0) << mir.err;
    // 146 gives CR and 149 LF: each is a line break written as LF, and a
    // CR and the LF right after it are one.
    std::string joined;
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

TEST(HvxErrors, InputFiles)
{
    Scratch dir;
    const Result missing = hvx({"encode", (dir / "nothing").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "hvx: " + (dir / "nothing").string() + ": No such file or directory\n");

    const Result folder = hvx({"encode", dir.dir().string()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "hvx: " + dir.dir().string() + ": Is a directory\n");

    spit(dir / "bad.txt", "line\nxx\xFF");
    const Result bad = hvx({"encode", (dir / "bad.txt").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind("hvx: " + (dir / "bad.txt").string() + ": invalid UTF-8 at byte offset 7", 0), 0u)
        << bad.err;
}

TEST(HvxErrors, UnreadableFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run hvx as another user (setpriv)";
    Scratch dir;
    ::chmod(dir.dir().c_str(), 0755);
    spit(dir / "secret", "41");
    ::chmod((dir / "secret").c_str(), 0600);
    const Result r = runArgv({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", HVX_PROGRAM,
                              "decode", (dir / "secret").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hvx: " + (dir / "secret").string() + ": Permission denied\n");
}

TEST(HvxErrors, FailedWritesAreErrors)
{
    const Result full = hvx({"encode"}, "hello", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "hvx: write error: No space left on device\n");

    // A reader that goes away ends the run quietly.
    Scratch dir;
    spit(dir / "big", std::string(8 << 20, 'x'));
    const Result pipe = shell(std::string(HVX_PROGRAM) + " encode --bytes " + (dir / "big").string()
                              + " | head -c 10");
    EXPECT_EQ(pipe.out.substr(0, 10), "7878787878");
    EXPECT_EQ(pipe.err, "");
}

TEST(HvxErrors, OutputOntoAFullDiskKeepsTheOldFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    Scratch dir;
    const fs::path mnt = dir / "small";
    fs::create_directory(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount { fs::path p; ~Unmount() { ::umount(p.c_str()); } } unmount{mnt};

    spit(mnt / "out.hex", "old content");
    spit(dir / "in", std::string(100 * 1024, 'A'));
    const Result r = hvx({"encode", (dir / "in").string(), "-o", (mnt / "out.hex").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(mnt / "out.hex"), "old content");
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(mnt))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"out.hex"}) << "a temporary file was left";

    // A data error half way also keeps the old file.
    spit(dir / "mixed", std::string(200 * 1024, 'a') + "中");
    const Result data = hvx({"encode", (dir / "mixed").string(), "-o", (dir / "target").string()});
    EXPECT_EQ(data.status, 1);
    EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST(HvxErrors, OutputReplacesTheFileOnSuccess)
{
    Scratch dir;
    spit(dir / "target", "old");
    const Result r = hvx({"mirror", "-o", (dir / "target").string()}, "A");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "target"), "^");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir()), fs::directory_iterator()), 1);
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
    const Row rows[] = {
        {"encode", {"encode", (dir / "text").string()}, "41420D0A43\n", ""},
        {"encode-bytes", {"encode", "--bytes", (dir / "text").string()}, "41420A43\n", ""},
        {"decode-gets-none", {"decode", (dir / "hex").string()}, "AB\nC", ""},
        {"mirror-gets-none", {"mirror", "--bytes", (dir / "text").string()}, "^]\n\\", ""},
        {"encode-to-a-file", {"encode", "-o", out, (dir / "text").string()}, "", "41420D0A43"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(out);
        std::vector<std::string> argv = row.args;
        argv.insert(argv.begin(), HVX_PROGRAM);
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
    halvex::encodeMethod1(big, expected);
    const std::string file = (dir / "big").string();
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
        const TerminalResult r = runOnTerminal(row.argv, false, row.stderrOnTerminal, stall);
        EXPECT_EQ(r.status, 0) << r.err;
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
        EXPECT_EQ(r.terminal.substr(r.terminal.size() - clear.size()), clear);
        const std::string shown = r.terminal.substr(0, r.terminal.size() - clear.size());
        int lines = 0, last = -1;
        for (auto it = std::sregex_iterator(shown.begin(), shown.end(), line); it != std::sregex_iterator(); ++it) {
            ++lines;
            const int percent = std::stoi((*it)[1].str());
            EXPECT_GE(percent, last) << "the percentage went back";
            EXPECT_LE(percent, 100);
            last = percent;
        }
        EXPECT_GE(lines, 1) << "no progress line in: " << shown;
        EXPECT_EQ(std::regex_replace(shown, line, ""), "") << "something else on the terminal";
    }
}


TEST(HvxVersion, ProgramFiles)
{
    // hvx carries the program's own version resource.
    const Result own = hvx({"version", HVX_PROGRAM});
    EXPECT_EQ(own.status, 0) << own.err;
    for (const char *line : {"Format: ELF64\n", "Fixed file version: 1.0.0.0\n", "Translation: 040904E4\n",
                             "Language: English (United States)\n", "FileVersion: 1.0.0.0\n", "ProductName: Halvex\n",
                             "ProductVersion: 1.0.0.0\n", "Comments: \n", "CompanyName: " HALVEX_TEST_COMPANY_NAME "\n"})
        EXPECT_NE(own.out.find(line), std::string::npos) << line << own.out;
#ifdef HALVEX_PROGRAM
    const Result window = hvx({"version", HALVEX_PROGRAM});
    EXPECT_EQ(window.status, 0) << window.err;
    EXPECT_NE(window.out.find("ProductName: Halvex\n"), std::string::npos) << window.out;
#endif

    const auto zlib = testfiles::zlibCopies();
    if (!zlib)
        GTEST_SKIP() << "libz-mingw-w64 is not installed";
    for (const auto &[path, format] : {std::pair{zlib->pe32, "PE32"}, std::pair{zlib->pe32Plus, "PE32+"}}) {
        SCOPED_TRACE(path);
        const Result r = hvx({"version", "--json", path});
        EXPECT_EQ(r.status, 0) << r.err;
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
    EXPECT_EQ(r.err, "hvx: " + (dir / "plain.txt").string() + ": no version information\nhvx: " + *none
                         + ": no version information\nhvx: " + (dir / "missing").string()
                         + ": No such file or directory\n");
}
