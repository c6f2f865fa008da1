/*
 * Tests VersionBlock, a reader over a raw version-resource tree given as a pointer and size.
 * check() validates the whole structure and reports a reason through BlockError. root, find and
 * children return Block records with offset, end, key, value position and size, and a text flag,
 * and blockText decodes a text value. Each tree comes from buildTree(sampleRoot()) and is then
 * patched at offsets recorded in Tree::at, which joins keys with '/' while find paths use
 * backslashes. The cases cover path matching, value kinds decided by position, tolerated length
 * errors, each rejection reason, every truncation, the nesting cap and trailing padding.
 */
#include "core/version/versionblock.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <functional>

using halvex::version::Block;
using halvex::version::BlockError;
using halvex::version::VersionBlock;
using namespace testfiles;

namespace {

// Returns "<missing>" when the path does not resolve, so the parameterized cases can compare one
// string for both found and absent values.
std::u16string textOf(const Bytes &bytes, std::u16string_view path)
{
    const VersionBlock tree(bytes.data(), bytes.size());
    const auto block = tree.find(path);
    if (!block)
        return u"<missing>";
    return halvex::version::blockText(tree, *block);
}

TEST(VersionBlock, SampleTreeIsSoundAndItsBlocksAreWhereTheyWereWritten)
{
    const Tree t = buildTree(sampleRoot());
    const VersionBlock tree(t.bytes.data(), t.bytes.size());
    BlockError error;
    ASSERT_TRUE(tree.check(&error)) << error.message();

    Block root;
    ASSERT_TRUE(tree.root(root));
    // The root is the whole buffer. Its value starts after 6 header bytes plus the 32-byte key
    // "VS_VERSION_INFO" with NUL, rounded up to 40, and is the 52-byte fixed-info structure.
    EXPECT_EQ(root.end, t.bytes.size());
    EXPECT_EQ(root.valueOffset, 40u); // 6 + 32 bytes of key, padded
    EXPECT_EQ(root.valueSize, 52u);
    EXPECT_FALSE(root.text);

    const auto table = tree.find(u"StringFileInfo\\040904E4");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->offset, t.at.at("StringFileInfo/040904E4"));
    std::vector<Block> strings;
    ASSERT_TRUE(tree.children(*table, strings));
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[0].key, u"FileVersion");
    EXPECT_EQ(strings[2].key, u"Comments");
    EXPECT_TRUE(strings[2].text);
    // valueSize is in bytes even for text: one NUL unit is 2 bytes.
    EXPECT_EQ(strings[2].valueSize, 2u); // the NUL of an empty value

    const auto translation = tree.find(u"\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    EXPECT_FALSE(translation->text);
    EXPECT_EQ(translation->valueSize, 4u);
}

struct PathCase
{
    const char *name;
    std::u16string path;
    std::u16string expected; // "<missing>" when the path must not resolve
};

// GoogleTest calls this to print a parameter, so failures show the case name instead of raw bytes.
void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.name;
}

class VersionBlockPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(VersionBlockPaths, ResolveWholeKeysIgnoringCase)
{
    const Tree t = buildTree(sampleRoot());
    EXPECT_EQ(textOf(t.bytes, GetParam().path), GetParam().expected);
}

// Keys match whole and ignore case, and empty path segments are skipped. Each segment must name a
// direct child, and a string value has no children to descend into.
INSTANTIATE_TEST_SUITE_P(
    Paths, VersionBlockPaths,
    ::testing::Values(PathCase{"leading_backslash", u"\\StringFileInfo\\040904E4\\FileVersion", u"1.0"},
                      PathCase{"no_leading_backslash", u"StringFileInfo\\040904E4\\FileVersion", u"1.0"},
                      PathCase{"lowercase", u"stringfileinfo\\040904e4\\productname", u"Sample"},
                      PathCase{"doubled_separators", u"\\\\StringFileInfo\\\\040904E4\\ProductName\\", u"Sample"},
                      PathCase{"empty_value", u"StringFileInfo\\040904E4\\Comments", u""},
                      PathCase{"prefix_of_key", u"StringFileInfo\\040904E4\\FileVer", u"<missing>"},
                      PathCase{"key_with_suffix", u"StringFileInfo\\040904E4\\FileVersionX", u"<missing>"},
                      PathCase{"other_table", u"StringFileInfo\\040904B0\\FileVersion", u"<missing>"},
                      PathCase{"skipped_level", u"StringFileInfo\\FileVersion", u"<missing>"},
                      PathCase{"below_a_string", u"StringFileInfo\\040904E4\\FileVersion\\x", u"<missing>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VersionBlock, ValueKindsFollowTheirPlaceNotOnlyTheirType)
{
    TreeNode root = sampleRoot();
    // A writer that marks the Strings 0 and Translation 1.
    for (TreeNode &s : root.children[0].children[0].children)
        s.type = 0;
    root.children[1].children[0].type = 1;
    const Tree t = buildTree(root);
    const VersionBlock tree(t.bytes.data(), t.bytes.size());
    ASSERT_TRUE(tree.check());
    const auto name = tree.find(u"StringFileInfo\\040904E4\\ProductName");
    ASSERT_TRUE(name);
    // Under StringFileInfo a value is read as text whatever its type word says, and Translation
    // stays binary.
    EXPECT_TRUE(name->text);
    EXPECT_EQ(halvex::version::blockText(tree, *name), u"Sample");
    const auto translation = tree.find(u"VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    EXPECT_FALSE(translation->text);
    EXPECT_EQ(translation->valueSize, 4u);
}

TEST(VersionBlock, StringCountedInBytesIsReadToItsBlockEnd)
{
    Tree t = buildTree(sampleRoot());
    // "Sample" + NUL is 7 units; a writer that counted bytes stores 14.
    put16(t.bytes, t.at.at("StringFileInfo/040904E4/ProductName") + 2, 14);
    const VersionBlock tree(t.bytes.data(), t.bytes.size());
    ASSERT_TRUE(tree.check());
    EXPECT_EQ(textOf(t.bytes, u"StringFileInfo\\040904E4\\ProductName"), u"Sample");
    EXPECT_EQ(textOf(t.bytes, u"StringFileInfo\\040904E4\\Comments"), u"");
}

TEST(VersionBlock, ValueWithoutNulEndsAtItsLength)
{
    TreeNode root = sampleRoot();
    TreeNode &version = root.children[0].children[0].children[0];
    // Removes the two NUL bytes, and the length of 3 units covers exactly "1.0", so the text must
    // stop at the stated length.
    version.value.resize(version.value.size() - 2); // drop the NUL
    version.valueLength = 3;
    const Tree t = buildTree(root);
    ASSERT_TRUE(VersionBlock(t.bytes.data(), t.bytes.size()).check());
    EXPECT_EQ(textOf(t.bytes, u"StringFileInfo\\040904E4\\FileVersion"), u"1.0");
    EXPECT_EQ(textOf(t.bytes, u"StringFileInfo\\040904E4\\ProductName"), u"Sample");
}

struct Damage
{
    const char *name;
    // Patches the built tree in place before it is read.
    std::function<void(Tree &)> apply;
    // The exact BlockError::reason text expected from check().
    const char *reason;
};

void PrintTo(const Damage &c, std::ostream *os)
{
    *os << c.name;
}

class DamagedBlocks : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedBlocks, AreRejectedWithTheReason)
{
    Tree t = buildTree(sampleRoot());
    GetParam().apply(t);
    const VersionBlock tree(t.bytes.data(), t.bytes.size());
    BlockError error;
    EXPECT_FALSE(tree.check(&error));
    EXPECT_EQ(error.reason, GetParam().reason);
    // Lookups on the damaged bytes stay inside them and simply fail or succeed.
    for (const char16_t *path : {u"\\", u"StringFileInfo\\040904E4\\FileVersion", u"VarFileInfo\\Translation",
                                 u"StringFileInfo\\040904E4\\Comments"})
        (void)tree.find(path);
}

std::size_t at(const Tree &t, const char *path)
{
    // std::map::at throws std::out_of_range for a path that buildTree never recorded.
    return t.at.at(path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedBlocks,
    ::testing::Values(
        Damage{"root_length_zero", [](Tree &t) { put16(t.bytes, 0, 0); }, "block of length 0"},
        Damage{"root_longer_than_data", [](Tree &t) { put16(t.bytes, 0, static_cast<std::uint32_t>(t.bytes.size() + 4)); },
               "version block longer than its data"},
        Damage{"root_shorter_than_header", [](Tree &t) { put16(t.bytes, 0, 4); }, "block shorter than its header"},
        Damage{"root_key_wrong", [](Tree &t) { put16(t.bytes, 6 + 2 * 14, 'X'); }, "root block is not VS_VERSION_INFO"},
        Damage{"child_length_zero", [](Tree &t) { put16(t.bytes, at(t, "StringFileInfo"), 0); }, "block of length 0"},
        Damage{"child_longer_than_parent",
               [](Tree &t) { put16(t.bytes, at(t, "StringFileInfo/040904E4/Comments"), 0x400); },
               "block longer than its parent"},
        Damage{"unterminated_key",
               [](Tree &t) {
                   // Comments ends after 6 of its 8 key characters.
                   put16(t.bytes, at(t, "StringFileInfo/040904E4/Comments"), 6 + 12);
               },
               "block key not terminated"},
        Damage{"binary_value_past_block",
               [](Tree &t) { put16(t.bytes, at(t, "VarFileInfo/Translation") + 2, 200); },
               "block value runs past the block"},
        Damage{"fixed_info_past_root", [](Tree &t) { put16(t.bytes, 2, 0xFFFF); }, "block value runs past the block"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VersionBlock, EveryTruncationIsRejected)
{
    const Tree t = buildTree(sampleRoot());
    // Every proper prefix fails, from size 0 up to one byte short of the full tree.
    for (std::size_t size = 0; size < t.bytes.size(); ++size) {
        const Bytes cut(t.bytes.begin(), t.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(VersionBlock(cut.data(), cut.size()).check()) << "cut at " << size;
    }
}

TEST(VersionBlock, NestingIsCapped)
{
    // The result is the root, then levels nested "level" blocks, then one text leaf.
    auto nested = [](int levels) {
        TreeNode inner = TreeNode::text(u"leaf", u"x");
        for (int i = 0; i < levels; ++i)
            inner = TreeNode::block(u"level", {inner});
        TreeNode root = TreeNode::binary(u"VS_VERSION_INFO", fixedInfo(1, 0, 0, 0));
        root.children = {inner};
        return buildTree(root);
    };
    // One level fewer than kMaxDepth passes and kMaxDepth levels fail, which pins the cap at that
    // boundary.
    const Tree deepest = nested(VersionBlock::kMaxDepth - 1);
    EXPECT_TRUE(VersionBlock(deepest.bytes.data(), deepest.bytes.size()).check());
    const Tree tooDeep = nested(VersionBlock::kMaxDepth);
    BlockError error;
    EXPECT_FALSE(VersionBlock(tooDeep.bytes.data(), tooDeep.bytes.size()).check(&error));
    EXPECT_EQ(error.reason, "version blocks nested too deeply");
}

TEST(VersionBlock, TrailingPaddingInsideAParentIsNotABlock)
{
    Tree t = buildTree(sampleRoot());
    // A writer that counts the root's final padding: up to 5 spare bytes.
    t.bytes.insert(t.bytes.end(), 4, 0);
    // The root length now counts the four extra zero bytes, and check() must not parse them as a
    // child block.
    put16(t.bytes, 0, static_cast<std::uint32_t>(t.bytes.size()));
    EXPECT_TRUE(VersionBlock(t.bytes.data(), t.bytes.size()).check());
}

} // namespace
