// Every input is read twice: as a program file (PE or ELF, by its first
// bytes) and as a bare VS_VERSIONINFO block. Whatever tree is found is
// walked, copied into a version-information block and queried by every path
// it holds, as the About box's reader would.

#include "core/version/bytesource.h"
#include "core/version/languagename.h"
#include "core/version/programfile.h"
#include "core/version/stringtable.h"
#include "core/version/versionblock.h"
#include "core/version/winver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace halvex::version;
using namespace halvex::winver;

namespace {

// Paths of every block below `block`, as the queries name them.
void collectPaths(const VersionBlock &tree, const Block &block, const std::u16string &path,
                  std::vector<std::u16string> &paths)
{
    paths.push_back(path);
    std::vector<Block> kids;
    if (!tree.children(block, kids))
        return;
    for (const Block &kid : kids)
        collectPaths(tree, kid, path + u'\\' + kid.key, paths);
}

void queryAll(const std::vector<std::uint8_t> &info, const std::vector<std::u16string> &paths)
{
    for (const std::u16string &path : paths) {
        void *value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(info.data(), path.c_str(), &value, &length) && length > 0) {
            // Touch the value so the sanitizer sees a pointer outside the block.
            volatile std::uint8_t sink = static_cast<const std::uint8_t *>(value)[0];
            (void)sink;
        }
        std::string narrow;
        for (char16_t ch : path)
            narrow.push_back(ch < 0x80 && ch != 0 ? static_cast<char>(ch) : '?');
        if (VerQueryValueA(info.data(), narrow.c_str(), &value, &length) && length > 0) {
            const auto *bytes = static_cast<const std::uint8_t *>(value);
            volatile std::size_t n = std::strlen(reinterpret_cast<const char *>(bytes));
            (void)n;
        }
    }
    (void)firstChildKey(info.data(), u"StringFileInfo");
}

void exerciseTree(const std::uint8_t *data, std::size_t size)
{
    const VersionBlock tree(data, size);
    for (const char16_t *path : {u"\\", u"\\VarFileInfo\\Translation", u"StringFileInfo\\040904E4\\FileVersion"})
        (void)tree.find(path);
    BlockError error;
    if (!tree.check(&error)) {
        (void)error.message();
        return;
    }
    Block root;
    if (!tree.root(root))
        __builtin_trap(); // check() passed, so the root must parse
    std::vector<std::u16string> paths;
    collectPaths(tree, root, u"", paths);
    tree.forEach([&](const Block &b) {
        if (b.text)
            (void)blockText(tree, b);
    });

    std::vector<std::uint8_t> info(versionInfoSize(root.end));
    if (!fillVersionInfo(data, root.end, info.data(), static_cast<DWORD>(info.size())))
        __builtin_trap(); // a sound tree must always fill
    queryAll(info, paths);
    // What the About box and `hvx version` read from it.
    const AboutStrings about = aboutStrings(info.data());
    (void)about.any();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const MemorySource file(data, size);
    const ReadResult read = readVersionResource(file);
    if (read.resource) {
        // Exactly the root's bytes, so an over-read runs off the heap block.
        const std::vector<std::uint8_t> &block = read.resource->block;
        exerciseTree(block.data(), block.size());
        (void)languageName(read.resource->language, "en");
    }

    // The same bytes as a bare block, in a buffer of exactly their size.
    const std::vector<std::uint8_t> copy(data, data + size);
    exerciseTree(copy.data(), copy.size());
    return 0;
}
