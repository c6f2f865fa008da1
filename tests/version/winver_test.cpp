/*
 * Exercises the Windows version-information API (`GetFileVersionInfoSizeA`, `GetFileVersionInfoA`,
 * `VerQueryValueA`/`W`, `VerLanguageNameA`/`W`) against several sources: the test's own
 * executable, a DLL built with MinGW tools when they exist, files without version data, and trees
 * assembled in memory. Callers first ask for a size, then fill a buffer of that size, then query
 * paths in the filled buffer. `versionInfo`, `queryA` and `queryW` wrap that sequence. The last
 * two tests check how a string table is chosen and read for the About box, using trees built with
 * `buildTree` and passed through `fillVersionInfo`.
 */
#include "core/version/stringtable.h"
#include "core/version/winver.h"

#include "testfiles.h"

#include <gtest/gtest.h>


#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace halvex::winver;
using namespace testfiles;

namespace {

// The whole sequence a caller runs: size, fill.
std::vector<std::uint8_t> versionInfo(const std::string &file)
{
    // Starts nonzero so the check below proves the size call writes 0 into the handle.
    DWORD handle = 0xDEAD;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0)
        return {};
    std::vector<std::uint8_t> block(size);
    // Passes back the handle just set to 0 and the exact size reported.
    EXPECT_TRUE(GetFileVersionInfoA(file.c_str(), handle, size, block.data()));
    return block;
}

std::optional<std::string> queryA(const std::vector<std::uint8_t> &block, const char *path)
{
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path, &value, &length))
        return std::nullopt;
    const std::string text(static_cast<const char *>(value));
    // The length counts the NUL, except for a value stored without any unit.
    EXPECT_TRUE(length == text.size() + 1 || (length == 0 && text.empty())) << path;
    return text;
}

// The length counts `char16_t` units and may include the terminator, so the text is cut at its
// first NUL.
std::optional<std::u16string> queryW(const void *block, const char16_t *path)
{
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block, path, &value, &length))
        return std::nullopt;
    std::u16string text(static_cast<const char16_t *>(value), length);
    return text.substr(0, text.find(u'\0'));
}

TEST(WinVer, OwnFileFixedPart)
{
    const auto block = versionInfo(ownExecutable());
    ASSERT_FALSE(block.empty());
    void *value = nullptr;
    UINT length = 0;
    // The path "\" returns the fixed part, whose length must equal the struct size.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(FixedFileInfo));
    FixedFileInfo info;
    // Copying out avoids reading the struct in place at whatever alignment the buffer gives.
    std::memcpy(&info, value, sizeof info);
    EXPECT_EQ(info.signature, kFixedFileInfoSignature);
    EXPECT_EQ(info.structVersion, 0x00010000u);
    // The high word is the major part and the low word the minor, so 0x00010000 with a zero low
    // half reads as version 1.0.0.0.
    EXPECT_EQ(info.fileVersionMS, 0x00010000u);
    EXPECT_EQ(info.fileVersionLS, 0u);
    EXPECT_EQ(info.productVersionMS, 0x00010000u);
    EXPECT_EQ(info.productVersionLS, 0u);
    EXPECT_EQ(info.fileFlagsMask, 0x3Fu);
    EXPECT_EQ(info.fileFlags, 0u);
    EXPECT_EQ(info.fileOS, 0x4u);
    EXPECT_EQ(info.fileType, 0x1u);
    EXPECT_EQ(info.fileSubtype, 0u);
}

TEST(WinVer, OwnFileTranslationAndStrings)
{
    const auto block = versionInfo(ownExecutable());
    ASSERT_FALSE(block.empty());
    void *value = nullptr;
    UINT length = 0;
    // Translation holds little-endian 16-bit pairs of language then code page; 0x04E4 is 1252,
    // matching the table key 040904E4.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    const auto *pair = static_cast<const std::uint8_t *>(value);
    EXPECT_EQ(pair[0] | (pair[1] << 8), 0x0409);
    EXPECT_EQ(pair[2] | (pair[3] << 8), 0x04E4);

    const std::string table = "StringFileInfo\\040904E4\\";
    EXPECT_EQ(queryA(block, (table + "FileVersion").c_str()), "1.0.0.0");
    EXPECT_EQ(queryA(block, (table + "ProductVersion").c_str()), "1.0.0.0");
    EXPECT_EQ(queryA(block, (table + "ProductName").c_str()), "Halvex");
    EXPECT_EQ(queryA(block, (table + "CompanyName").c_str()), HALVEX_TEST_COMPANY_NAME);
    for (const char *empty : {"FileDescription", "InternalName", "LegalCopyright", "LegalTrademarks",
                              "OriginalFilename", "Comments"})
        EXPECT_EQ(queryA(block, (table + empty).c_str()), "") << empty;
    // Lookup ignores case in both table key and value name, and accepts a leading backslash.
    EXPECT_EQ(queryA(block, "\\StringFileInfo\\040904e4\\productname"), "Halvex");
    // A name that is only a prefix of a stored name does not match.
    EXPECT_EQ(queryA(block, (table + "Product").c_str()), std::nullopt);
    EXPECT_EQ(queryA(block, "\\StringFileInfo\\040904B0\\ProductName"), std::nullopt);
}

TEST(WinVer, FilesWithoutVersionInformation)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path();
    writeFile(base + "/empty", {});
    writeFile(base + "/text", Bytes(200, 'a'));
    ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0600), 0);
    // A missing path, a directory, an empty file, plain text, a FIFO, a shell binary and the empty
    // string must each report size 0, reset the handle to 0 and refuse to fill.
    for (const std::string &file : {base + "/missing", base, base + "/empty", base + "/text", base + "/fifo",
                                    std::string("/bin/sh"), std::string()}) {
        DWORD handle = 7;
        EXPECT_EQ(GetFileVersionInfoSizeA(file.c_str(), &handle), 0u) << file;
        EXPECT_EQ(handle, 0u);
        std::vector<std::uint8_t> block(4096);
        EXPECT_FALSE(GetFileVersionInfoA(file.c_str(), 0, 4096, block.data())) << file;
    }
    // A null file name together with a null handle pointer still yields 0.
    EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);
}

TEST(WinVer, BufferSmallerThanTheSizeIsRefused)
{
    const std::string self = ownExecutable();
    const DWORD size = GetFileVersionInfoSizeA(self.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> block(size);
    // A buffer one byte shorter than the reported size is refused, as is a null buffer of the full
    // size; only the exact buffer succeeds.
    EXPECT_FALSE(GetFileVersionInfoA(self.c_str(), 0, size - 1, block.data()));
    EXPECT_FALSE(GetFileVersionInfoA(self.c_str(), 0, size, nullptr));
    EXPECT_TRUE(GetFileVersionInfoA(self.c_str(), 0, size, block.data()));
}

TEST(WinVer, TextOutsideTheCodePage)
{
    const auto dll = builtDll("tables");
    // `builtDll` returns nothing when the MinGW tools are absent, and then the test is skipped
    // rather than failed.
    if (!dll)
        GTEST_SKIP() << kNoMingwTools;
    const auto block = versionInfo(*dll);
    ASSERT_FALSE(block.empty());
    // 8-bit: Windows-1252 codes, '?' for the Cyrillic letter and for the
    // surrogate pair as a whole.
    EXPECT_EQ(queryA(block, "StringFileInfo\\040704b0\\FileDescription"), "Gr\xFC\xDF" "e \x80 ? ?" "!");
    // The table key is given in upper case here and in lower case above; both reach the same
    // table.
    EXPECT_EQ(queryA(block, "StringFileInfo\\040704B0\\CompanyName"), "M\xFCller & S\xF6hne");
    EXPECT_EQ(queryA(block, "StringFileInfo\\040704B0\\LegalCopyright"), "\xA9 2024");
    // UTF-16: as stored.
    EXPECT_EQ(queryW(block.data(), u"StringFileInfo\\040704B0\\FileDescription"),
              u"Gr\u00fc\u00dfe \u20ac \u0416 \U0001F600!");
    // A path given in 8 bits is read as Windows-1252 too.
    EXPECT_EQ(queryA(block, "StringFileInfo\\040704B0\\ProductVersion"), "2.5");
}

TEST(WinVer, SeveralTranslations)
{
    const auto dll = builtDll("tables");
    if (!dll)
        GTEST_SKIP() << kNoMingwTools;
    const auto block = versionInfo(*dll);
    ASSERT_FALSE(block.empty());
    void *value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "VarFileInfo\\Translation", &value, &length));
    // Eight bytes are two language/code-page pairs: 0x0407 with 1200, then 0x0409 with 1252.
    ASSERT_EQ(length, 8u);
    const auto *p = static_cast<const std::uint8_t *>(value);
    EXPECT_EQ(std::vector<int>({p[0] | p[1] << 8, p[2] | p[3] << 8, p[4] | p[5] << 8, p[6] | p[7] << 8}),
              std::vector<int>({0x0407, 1200, 0x0409, 1252}));
    // The first table's key comes back in the lower case it was stored with.
    EXPECT_EQ(firstChildKey(block.data(), u"StringFileInfo"), u"040704b0");
}

TEST(WinVer, RawTreeAnswersUnicodeQueriesOnly)
{
    // A tree straight from `buildTree` answers UTF-16 queries, but the 8-bit query fails until the
    // data goes through `fillVersionInfo`.
    const Tree t = buildTree(sampleRoot());
    Bytes raw = t.bytes;
    raw.resize(raw.size() + 64, 0); // room a careless reader might run into
    EXPECT_EQ(queryW(raw.data(), u"StringFileInfo\\040904E4\\ProductName"), u"Sample");
    void *value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueA(raw.data(), "StringFileInfo\\040904E4\\ProductName", &value, &length));

    // `versionInfoSize` allows more room than the raw tree. Filling copies the tree unchanged to
    // the start of that room, which the last check compares byte for byte.
    std::vector<std::uint8_t> filled(versionInfoSize(t.bytes.size()));
    ASSERT_TRUE(fillVersionInfo(t.bytes.data(), t.bytes.size(), filled.data(), static_cast<DWORD>(filled.size())));
    EXPECT_EQ(queryA(filled, "StringFileInfo\\040904E4\\ProductName"), "Sample");
    EXPECT_EQ(Bytes(filled.begin(), filled.begin() + static_cast<std::ptrdiff_t>(t.bytes.size())), t.bytes);
}

TEST(WinVer, FixedPartMissingOrWithoutSignature)
{
    TreeNode root = sampleRoot();
    // With no value the root has no fixed part: the "\" query fails, yet strings below it are
    // still found.
    root.value.clear();
    root.valueLength = 0;
    Tree none = buildTree(root);
    void *value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(none.bytes.data(), u"\\", &value, &length));
    EXPECT_EQ(queryW(none.bytes.data(), u"StringFileInfo\\040904E4\\FileVersion"), u"1.0");

    Tree unsigned_ = buildTree(sampleRoot());
    // Byte 40 is past the root's 6 header bytes and its 34-byte key VS_VERSION_INFO with NUL.
    // Overwriting that word must make the fixed-part query fail.
    put32(unsigned_.bytes, 40, 0x12345678);
    EXPECT_FALSE(VerQueryValueW(unsigned_.bytes.data(), u"\\", &value, &length));
}

TEST(WinVer, DamagedBlocksCannotBeFilled)
{
    Tree t = buildTree(sampleRoot());
    // `t.at` maps a block name to its offset; zeroing the 16-bit length there damages the tree,
    // and filling must refuse it.
    put16(t.bytes, t.at.at("StringFileInfo"), 0);
    std::vector<std::uint8_t> filled(versionInfoSize(t.bytes.size()));
    EXPECT_FALSE(fillVersionInfo(t.bytes.data(), t.bytes.size(), filled.data(), static_cast<DWORD>(filled.size())));
}

struct LanguageCase
{
    const char *name;
    DWORD id;
    const char *locale;
    const char *expected; // Windows-1252
};

void PrintTo(const LanguageCase &c, std::ostream *os)
{
    *os << c.name;
}

class LanguageNames : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageNames, AsWindowsWordsThem)
{
    const LocaleGuard locale(GetParam().locale);
    char buffer[256];
    // Prefilling with 'x' makes `EXPECT_STREQ` prove a terminating NUL was written.
    std::memset(buffer, 'x', sizeof buffer);
    const DWORD n = VerLanguageNameA(GetParam().id, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, GetParam().expected);
    // The returned count excludes the NUL.
    EXPECT_EQ(n, std::strlen(GetParam().expected));
}

// Zero, 0x0400, unknown ids and values above 16 bits all give "Language Neutral". Names follow the
// locale's language, with accents in Windows-1252 (0xC9 for É). An unknown locale falls back to
// English.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageNames,
    ::testing::Values(LanguageCase{"english_us", 0x0409, "C", "English (United States)"},
                      LanguageCase{"german", 0x0407, "C", "German (Germany)"},
                      LanguageCase{"japanese", 0x0411, nullptr, "Japanese (Japan)"},
                      LanguageCase{"neutral", 0x0000, "C", "Language Neutral"},
                      LanguageCase{"user_default", 0x0400, "C", "Language Neutral"},
                      LanguageCase{"unknown_id", 0x7FFF, "C", "Language Neutral"},
                      LanguageCase{"not_a_word", 0x10409, "C", "Language Neutral"},
                      LanguageCase{"in_german", 0x0409, "de_DE.UTF-8", "Englisch (Vereinigte Staaten)"},
                      LanguageCase{"in_french_with_accent", 0x0409, "fr_FR@euro", "anglais (\xC9tats-Unis)"},
                      LanguageCase{"in_unknown_language", 0x0409, "xx_YY", "English (United States)"},
                      LanguageCase{"posix", 0x0407, "POSIX", "German (Germany)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LanguageNames, UserLanguageComesFromLcAllBeforeLang)
{
    const LocaleGuard clean(nullptr);
    // All three variables are set at once, then removed one by one: LC_ALL wins over LC_MESSAGES,
    // which wins over LANG.
    setenv("LANG", "fr_FR.UTF-8", 1);
    setenv("LC_MESSAGES", "es_ES.UTF-8", 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    char buffer[256];
    VerLanguageNameA(0x0407, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Deutsch (Deutschland)");
    unsetenv("LC_ALL");
    VerLanguageNameA(0x0407, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "alem\xE1n (Alemania)");
    unsetenv("LC_MESSAGES");
    VerLanguageNameA(0x0407, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "allemand (Allemagne)");
}

TEST(LanguageNames, SmallBuffersAndUnicode)
{
    const LocaleGuard locale("C");
    char small[8];
    // Eight bytes hold seven characters and the NUL, and the return counts the seven written.
    EXPECT_EQ(VerLanguageNameA(0x0409, small, sizeof small), 7u);
    EXPECT_STREQ(small, "English");
    // A null buffer of size 0 reports the full length: "English (United States)" is 23 characters.
    EXPECT_EQ(VerLanguageNameA(0x0409, nullptr, 0), 23u);
    char untouched = 'x';
    // A real buffer of size 0 returns 0 and is left untouched.
    EXPECT_EQ(VerLanguageNameA(0x0409, &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');

    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    char16_t wide[64];
    const DWORD n = VerLanguageNameW(0x0409, wide, 64);
    EXPECT_EQ(std::u16string(wide, n), u"\u0430\u043d\u0433\u043b\u0438\u0439\u0441\u043a\u0438\u0439 "
                                       u"(\u0421\u043e\u0435\u0434\u0438\u043d\u0435\u043d\u043d\u044b\u0435 "
                                       u"\u0428\u0442\u0430\u0442\u044b)");
    std::string expected;
    // The 8-bit variant turns each unit outside ASCII into '?'. The Russian name has 10, 11 and 5
    // Cyrillic letters in its three words, giving the pattern checked last.
    for (DWORD i = 0; i < n; ++i)
        expected.push_back(wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?');
    char narrow[64];
    EXPECT_EQ(VerLanguageNameA(0x0409, narrow, 64), n);
    EXPECT_EQ(std::string(narrow), expected);
    EXPECT_EQ(expected, std::string(10, '?') + " (" + std::string(11, '?') + " " + std::string(5, '?') + ")");
}

} // namespace

// The table the About box and `hvx version` show: the first translation's,
// otherwise the first table, whose first four digits give the language.
TEST(StringTable, TheTranslationsTableElseTheFirst)
{
    using halvex::version::chooseStringTable;
    // Builds a StringFileInfo holding one table under the given key, with one FileVersion value.
    const auto table = [](std::u16string key) {
        return TreeNode::block(u"StringFileInfo", {TreeNode::block(std::move(key), {TreeNode::text(u"FileVersion", u"1.0")})});
    };
    // Builds a VarFileInfo whose Translation carries the given raw bytes.
    const auto translation = [](Bytes pairs) {
        return TreeNode::block(u"VarFileInfo", {TreeNode::binary(u"Translation", std::move(pairs))});
    };
    struct Row
    {
        const char *name;
        std::vector<TreeNode> children;
        std::optional<std::u16string> key;
        unsigned language;
        unsigned codePage;
        bool fromTranslation;
    };
    // Pair bytes 09 04 E4 04 read little-endian as 0x0409 and 0x04E4, giving the key 040904E4. A
    // two-byte Translation holds no full pair, so the first table is used with code page 0. A key
    // whose first four characters are not all hex digits gives language 0.
    const Row rows[] = {
        {"translation", {table(u"040904E4"), translation({0x09, 0x04, 0xE4, 0x04})}, u"040904E4", 0x409, 1252, true},
        // The translation names the table in upper case, whatever the
        // table's own spelling; the first of several pairs counts.
        {"first-of-two-translations", {table(u"040704b0"), translation({0x07, 0x04, 0xB0, 0x04, 0x09, 0x04, 0xE4, 0x04})},
         u"040704B0", 0x407, 1200, true},
        {"short-translation-ignored", {table(u"040704b0"), translation({0x09, 0x04})}, u"040704b0", 0x407, 0, false},
        {"first-table", {table(u"040704b0")}, u"040704b0", 0x407, 0, false},
        {"key-of-two-digits", {table(u"12")}, u"12", 0, 0, false},
        {"key-not-hexadecimal", {table(u"zz0409")}, u"zz0409", 0, 0, false},
        {"key-with-a-prefix", {table(u"0x1204b0")}, u"0x1204b0", 0, 0, false},
        {"no-table-no-translation", {}, std::nullopt, 0, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TreeNode root = TreeNode::binary(u"VS_VERSION_INFO", fixedInfo(1, 0, 0, 0));
        root.children = row.children;
        const Tree t = buildTree(root);
        std::vector<std::uint8_t> filled(versionInfoSize(t.bytes.size()));
        ASSERT_TRUE(fillVersionInfo(t.bytes.data(), t.bytes.size(), filled.data(), static_cast<DWORD>(filled.size())));
        const auto chosen = chooseStringTable(filled.data());
        ASSERT_EQ(chosen.has_value(), row.key.has_value());
        if (!chosen)
            continue;
        EXPECT_EQ(chosen->key, *row.key);
        EXPECT_EQ(chosen->language, row.language);
        EXPECT_EQ(chosen->codePage, row.codePage);
        EXPECT_EQ(chosen->fromTranslation, row.fromTranslation);
    }
}

// The strings the About box shows, by the box's names and not by position:
// values of the chosen table only, a value cut at its first NUL, a name the
// table lacks left empty.
TEST(StringTable, AboutStringsByName)
{
    using halvex::version::kAboutKeys;
    // The Translation picks 040904E4, so ProductName from the other table must stay absent.
    // `productversion` still counts as ProductVersion, FileVersion is cut at its NUL to "1.0", and
    // Comments is present but empty. That differs from the absent names, which compare false.
    TreeNode root = TreeNode::binary(u"VS_VERSION_INFO", fixedInfo(1, 0, 0, 0));
    root.children = {
        TreeNode::block(u"StringFileInfo",
                        {TreeNode::block(u"040704B0", {TreeNode::text(u"ProductName", u"Andere")}),
                         TreeNode::block(u"040904E4", {TreeNode::text(u"productversion", u"2.0"),
                                                       TreeNode::text(u"Unknown", u"x"),
                                                       TreeNode::text(u"FileVersion", std::u16string(u"1.0\0tail", 8)),
                                                       TreeNode::text(u"Comments", u"")})}),
        TreeNode::block(u"VarFileInfo", {TreeNode::binary(u"Translation", {0x09, 0x04, 0xE4, 0x04})}),
    };
    const Tree t = buildTree(root);
    std::vector<std::uint8_t> filled(versionInfoSize(t.bytes.size()));
    ASSERT_TRUE(fillVersionInfo(t.bytes.data(), t.bytes.size(), filled.data(), static_cast<DWORD>(filled.size())));
    const auto about = halvex::version::aboutStrings(filled.data());
    ASSERT_TRUE(about.table);
    EXPECT_EQ(about.language(), 0x409u);
    EXPECT_TRUE(about.any());
    for (std::size_t i = 0; i < kAboutKeys.size(); ++i) {
        SCOPED_TRACE(std::string(kAboutKeys[i].begin(), kAboutKeys[i].end()));
        if (kAboutKeys[i] == u"FileVersion")
            EXPECT_EQ(about.values[i], std::u16string(u"1.0"));
        else if (kAboutKeys[i] == u"ProductVersion")
            EXPECT_EQ(about.values[i], std::u16string(u"2.0"));
        else if (kAboutKeys[i] == u"Comments")
            EXPECT_EQ(about.values[i], std::u16string());
        else
            EXPECT_FALSE(about.values[i]);
    }
    // In the C locale the language name comes out in English.
    const LocaleGuard locale("C");
    EXPECT_EQ(halvex::version::aboutLanguageName(about.language()), u"English (United States)");
}
