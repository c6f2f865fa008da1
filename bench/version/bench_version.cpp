// bench_version [HVX]: the version reader on an ELF file whose table holds a
// million section headers (64 MB), the version section next to last and, in
// a second file, none at all. Prints the median of 21 reads in this process
// and, given the path of hvx, of 21 runs of `hvx version FILE`, with the
// machine's load beside them.

#include "core/version/bytesource.h"
#include "core/version/programfile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits of v little-endian. put32 builds on this, so every multi-byte field in
// the file is little-endian, matching the ELF data byte set below.
void put16(Bytes &b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// VS_VERSION_INFO with its fixed part alone (version 1.0.0.0).
Bytes versionBlock()
{
    // The fields below are placed by byte offset, and everything not written stays zero.
    Bytes b(92, 0);
    put16(b, 0, 92);
    put16(b, 2, 52);
    const char16_t key[] = u"VS_VERSION_INFO";
    // Copies the 15 UTF-16 units of the key but not its terminator; the zero after it comes from
    // the zero-filled buffer.
    for (std::size_t i = 0; i < 15; ++i)
        put16(b, 6 + 2 * i, key[i]);
    put32(b, 40, 0xFEEF04BDu);
    put32(b, 44, 0x10000);
    put32(b, 48, 0x10000);
    put32(b, 56, 0x10000);
    return b;
}

// An ELF64 file of `count` sections, numbered the extended way; the version
// section is next to last when `named`, the name table last.
Bytes manySections(std::uint32_t count, bool named)
{
    const Bytes block = versionBlock();
    Bytes b(64, 0);
    // ELF identification: 64-bit class, little-endian data, current version. The rest of the
    // 64-byte file header is filled in at the end.
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 2, b[5] = 1, b[6] = 1;
    const std::size_t section = b.size();
    // The section starts with this 8-byte header and 4 bytes that receive the block's length at
    // section + 8, followed by the block itself.
    const char header[] = {'H', 'V', 'X', 'V', 12, 0, 0x09, 0x04};
    b.insert(b.end(), header, header + sizeof header);
    b.resize(b.size() + 4);
    put32(b, section + 8, static_cast<std::uint32_t>(block.size()));
    b.insert(b.end(), block.begin(), block.end());
    const std::size_t names = b.size();
    // sizeof includes the final terminator, giving 19 bytes, with ".hvxver" at offset 1 and
    // ".shstrtab" at offset 9.
    const char table[] = "\0.hvxver\0.shstrtab";
    b.insert(b.end(), table, table + sizeof table);
    // Pads so the header table starts on an 8-byte boundary.
    while (b.size() % 8)
        b.push_back(0);
    const std::size_t headers = b.size();
    // 1,000,000 entries of 64 bytes make the 64,000,000-byte table. Entries not set below stay all
    // zero.
    b.resize(headers + std::size_t{count} * 64, 0);
    const auto entry = [&](std::size_t index, std::uint32_t name, std::uint32_t type, std::size_t offset,
                           std::size_t size) {
        const std::size_t at = headers + index * 64;
        put32(b, at, name);
        put32(b, at + 4, type);
        // Only the low 32 bits of the 64-bit offset and size fields are written. The upper halves
        // stay zero from the resize.
        put32(b, at + 24, static_cast<std::uint32_t>(offset));
        put32(b, at + 32, static_cast<std::uint32_t>(size));
    };
    // Type 1 is program data and type 3 a string table. Without `named`, the version section takes
    // name offset 9, ".shstrtab", so no section is called ".hvxver".
    entry(count - 2, named ? 1 : 9, 1, section, names - section);
    entry(count - 1, 9, 3, names, sizeof table);
    // Because the count is too large for the header, e_shnum at 0x3C stays zero and the real count
    // sits in section 0's size field. Setting e_shstrndx to 0xFFFF sends a reader to section 0's
    // link field for the name table's index.
    put32(b, headers + 32, count);      // the count, in section 0
    put32(b, headers + 40, count - 1);  // the name table's index
    // Sets e_shoff, e_shentsize and e_shstrndx.
    put32(b, 0x28, static_cast<std::uint32_t>(headers));
    put16(b, 0x3A, 64);
    put16(b, 0x3E, 0xFFFF);
    return b;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Takes a copy so sorting leaves the caller's vector alone. With 21 runs this picks the 11th
    // smallest.
    return v[v.size() / 2];
}

double timed(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string load()
{
    // The first field of /proc/loadavg is the one-minute load average.
    std::ifstream f("/proc/loadavg");
    std::string one;
    f >> one;
    return one;
}

} // namespace

int main(int argc, char **argv)
{
    constexpr int kRuns = 21;
    const std::string dir = "/tmp";
    const std::string withVersion = dir + "/bench_version_" + std::to_string(::getpid()) + "_named";
    const std::string without = dir + "/bench_version_" + std::to_string(::getpid()) + "_none";
    // Both files are written before any timing starts, so building them is not counted.
    for (const auto &[path, named] : {std::pair{withVersion, true}, std::pair{without, false}}) {
        const Bytes bytes = manySections(1000000, named);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    std::printf("version reader, ELF64 with 1,000,000 section headers (64 MB, page cache), medians of %d (ms), "
                "load %s\n",
                kRuns, load().c_str());
    for (const auto &[path, label] : {std::pair{withVersion, "version section next to last"},
                                      std::pair{without, "no version section"}}) {
        std::vector<double> times;
        bool found = false;
        for (int i = 0; i < kRuns; ++i)
            times.push_back(timed([&] {
                const halvex::version::FileSource file(path.c_str());
                // found keeps the result of the last run, which is reported beside the median.
                found = halvex::version::readVersionResource(file).resource.has_value();
            }));
        std::printf("  %-32s read in this process %8.1f ms%s\n", label, median(times), found ? "" : " (none found)");
        // argv[1] is the path of the hvx executable that gets spawned.
        if (argc > 1) {
            times.clear();
            for (int i = 0; i < kRuns; ++i)
                times.push_back(timed([&] {
                    pid_t pid = 0;
                    posix_spawn_file_actions_t actions;
                    posix_spawn_file_actions_init(&actions);
                    // Sends the child's stdout and stderr to /dev/null so its output does not mix
                    // with the table printed here.
                    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
                    const char *args[] = {argv[1], "version", path.c_str(), nullptr};
                    // Each timing spans the spawn, the child's whole run and the wait for it.
                    if (posix_spawn(&pid, argv[1], &actions, nullptr, const_cast<char **>(args), environ) == 0)
                        ::waitpid(pid, nullptr, 0);
                    posix_spawn_file_actions_destroy(&actions);
                }));
            std::printf("  %-32s hvx version FILE     %8.1f ms\n", label, median(times));
        }
    }
    std::printf("  (the machine is shared with other builds: figures are noisy; load now %s)\n", load().c_str());
    // Removes both 64 MB files.
    std::remove(withVersion.c_str());
    std::remove(without.c_str());
    return 0;
}
