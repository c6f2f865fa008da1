/*
 * Tests TProjInfo, a QObject component whose string properties describe a program file's version
 * information. setEXEName picks the file, ReadInfo fills the properties and the AllItems list from
 * it, and ReadStrings fills a caller's list in the same order. The tests check the meta-object
 * property order, parent ownership, that only paths of existing files are kept, repeat reads, and
 * that a failed read changes nothing. They also check per-key clearing, table choice by
 * translation, and localized language names. The fixture's LocaleGuard clears the locale variables
 * around each test, so language names are English unless a test sets LC_ALL itself.
 */
#include "components/GetVerInfo.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QPointer>
#include <QTemporaryDir>

using namespace testfiles;

namespace {

// Every string property, in declaration order, as one list.
QStringList properties(const TProjInfo &info)
{
    // Twelve entries without AllItems, with EXEName at index 0; NothingFoundChangesNothing relies
    // on that index when it patches its expected list.
    return {info.EXEName(),         info.FileVersion(),     info.FileDescription(), info.LegalCopyright(),
            info.Comments(),        info.CompanyName(),     info.InternalName(),    info.LegalTrademarks(),
            info.OriginalFilename(), info.ProductName(),    info.ProductVersion(),  info.Language()};
}

// Each test gets a fresh LocaleGuard, and its destructor restores the environment, so the setenv
// in LanguageNameFollowsTheUsersLanguage does not leak into later tests.
class ProjInfo : public ::testing::Test
{
protected:
    // Language names in English whatever the machine's locale.
    LocaleGuard locale{"C"};
};

TEST_F(ProjInfo, PublishesThePropertiesInOrder)
{
    TProjInfo info;
    const QMetaObject *meta = info.metaObject();
    QStringList names;
    // Starting at propertyOffset skips the properties inherited from QObject, such as objectName,
    // so only TProjInfo's own declarations are listed.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    // Thirteen names, AllItems included; the properties helper leaves out AllItems because it is a
    // list rather than a string.
    EXPECT_EQ(names, QStringList({"EXEName", "FileVersion", "FileDescription", "LegalCopyright", "Comments",
                                  "CompanyName", "InternalName", "LegalTrademarks", "OriginalFilename",
                                  "ProductName", "ProductVersion", "Language", "AllItems"}));
    // Ten keys: EXEName and Language are absent because they are not read from the string table.
    EXPECT_EQ(TProjInfo::VersionKeys(),
              QStringList({"FileVersion", "FileDescription", "LegalCopyright", "Comments", "CompanyName",
                           "InternalName", "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion"}));
    // The keys name properties, each reachable through the meta-object.
    for (const QString &key : TProjInfo::VersionKeys()) {
        // setProperty returns true only when the name matches a declared property; an unknown name
        // would create a dynamic property and return false.
        ASSERT_TRUE(info.setProperty(key.toLatin1(), key)) << key.toStdString();
        EXPECT_EQ(info.property(key.toLatin1()).toString(), key);
    }
}

TEST_F(ProjInfo, NewComponentIsEmptyAndOwned)
{
    QObject owner;
    QPointer<TProjInfo> info = new TProjInfo(&owner);
    EXPECT_EQ(info->Owner(), &owner);
    // Twelve empty strings, one for each string property.
    EXPECT_EQ(properties(*info), QStringList(12, QString()));
    EXPECT_TRUE(info->AllItems().isEmpty());
}

TEST_F(ProjInfo, OwnerDeletesIt)
{
    QPointer<TProjInfo> info;
    {
        QObject owner;
        info = new TProjInfo(&owner);
    }
    // QPointer becomes null once the QObject it watches is destroyed, so this shows that the owner
    // deleted the component.
    EXPECT_TRUE(info.isNull());
}

TEST_F(ProjInfo, ExeNameKeepsOnlyExistingFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TProjInfo info;
    const QString self = QString::fromStdString(ownExecutable());
    // Each rejected path is preceded by a valid one, so the assertions show that a rejected path
    // clears EXEName rather than leaving the previous value.
    info.setEXEName(self);
    EXPECT_EQ(info.EXEName(), self);
    info.setEXEName(dir.filePath("does-not-exist"));
    EXPECT_EQ(info.EXEName(), QString());
    info.setEXEName(self);
    info.setEXEName(dir.path()); // a directory is no file
    EXPECT_EQ(info.EXEName(), QString());
    info.setEXEName(QString());
    EXPECT_EQ(info.EXEName(), QString());
}

TEST_F(ProjInfo, ReadsTheProgramsOwnFile)
{
    TProjInfo info;
    info.setEXEName(QString::fromStdString(ownExecutable()));
    info.ReadInfo();
    EXPECT_EQ(info.FileVersion(), "1.0.0.0");
    EXPECT_EQ(info.ProductVersion(), "1.0.0.0");
    EXPECT_EQ(info.ProductName(), "Halvex");
    EXPECT_EQ(info.CompanyName(), HALVEX_TEST_COMPANY_NAME);
    EXPECT_EQ(info.InternalName(), "");
    EXPECT_EQ(info.Comments(), "");
    EXPECT_EQ(info.Language(), "English (United States)");
    // Eleven items: the ten VersionKeys values in order, then the language. The empty strings show
    // that keys present with empty values are still listed.
    const QStringList expected = {"1.0.0.0", "", "", "", HALVEX_TEST_COMPANY_NAME, "", "", "", "Halvex",
                                  "1.0.0.0", "English (United States)"};
    EXPECT_EQ(info.AllItems(), expected);

    // The stale entry must be replaced, so ReadStrings clears the list before filling it.
    TStrings list = {"stale"};
    info.ReadStrings(list);
    EXPECT_EQ(list, expected);
}

TEST_F(ProjInfo, ReadingTwiceIsReadingOnce)
{
    TProjInfo info;
    info.setEXEName(QString::fromStdString(ownExecutable()));
    info.ReadInfo();
    const QStringList once = properties(info);
    const TStrings items = info.AllItems();
    info.ReadInfo();
    EXPECT_EQ(properties(info), once);
    EXPECT_EQ(info.AllItems(), items);
    // Ten found keys plus the language.
    EXPECT_EQ(items.size(), 11);
}

TEST_F(ProjInfo, NothingFoundChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sixty-four bytes with no version resource, used next to a path that does not exist.
    writeFile(dir.filePath("plain").toStdString(), Bytes(64, 'x'));

    TProjInfo info;
    info.setEXEName(QString::fromStdString(ownExecutable()));
    info.ReadInfo();
    const QStringList before = properties(info);
    const TStrings items = info.AllItems();

    for (const QString &file : {dir.filePath("plain"), dir.filePath("missing")}) {
        info.setEXEName(file);
        QStringList expected = before;
        // setEXEName keeps the plain file's path but clears a missing one, so the expected EXEName
        // is whatever the setter kept, while the other eleven properties stay as they were.
        expected[0] = info.EXEName();
        TStrings list = {"stale"};
        info.ReadStrings(list);
        // The "stale" entry is gone, so ReadStrings empties the list even when nothing is found.
        EXPECT_TRUE(list.isEmpty());
        info.ReadInfo();
        EXPECT_EQ(properties(info), expected);
        EXPECT_EQ(info.AllItems(), items);
    }
}

TEST_F(ProjInfo, ZlibMissingNamesLeaveTheirPropertiesEmpty)
{
    const auto zlib = zlibCopies();
    if (!zlib)
        GTEST_SKIP() << "package libz-mingw-w64 is not installed";
    for (const std::string &path : {zlib->pe32, zlib->pe32Plus}) {
        SCOPED_TRACE(path);
        TProjInfo info;
        // A value from another file must not survive a read that lacks it.
        info.setCompanyName("stale company");
        info.setEXEName(QString::fromStdString(path));
        info.ReadInfo();
        EXPECT_EQ(info.FileVersion(), "1.2.13");
        EXPECT_EQ(info.FileDescription(), "zlib data compression library");
        EXPECT_EQ(info.LegalCopyright(), "(C) 1995-2022 Jean-loup Gailly & Mark Adler");
        EXPECT_EQ(info.Comments(), "For more information visit http://www.zlib.net/");
        EXPECT_EQ(info.CompanyName(), "");
        EXPECT_EQ(info.InternalName(), "zlib1.dll");
        EXPECT_EQ(info.LegalTrademarks(), "");
        EXPECT_EQ(info.OriginalFilename(), "zlib1.dll");
        EXPECT_EQ(info.ProductName(), "zlib");
        EXPECT_EQ(info.ProductVersion(), "1.2.13");
        EXPECT_EQ(info.Language(), "English (United States)");
        // The list holds what was found, in VersionKeys order, then the language.
        EXPECT_EQ(info.AllItems(),
                  QStringList({"1.2.13", "zlib data compression library", "(C) 1995-2022 Jean-loup Gailly & Mark Adler",
                               "For more information visit http://www.zlib.net/", "zlib1.dll", "zlib1.dll", "zlib",
                               "1.2.13", "English (United States)"}));
    }
}

TEST_F(ProjInfo, FirstTranslationPicksTheTableWhateverItsCase)
{
    const auto dll = builtDll("tables");
    if (!dll)
        GTEST_SKIP() << kNoMingwTools;
    TProjInfo info;
    info.setEXEName(QString::fromStdString(*dll));
    info.ReadInfo();
    EXPECT_EQ(info.FileVersion(), "2.5.0.17");
    EXPECT_EQ(info.CompanyName(), QString::fromUtf8("M\u00fcller & S\u00f6hne"));
    EXPECT_EQ(info.FileDescription(), QString::fromUtf8("Gr\u00fc\u00dfe \u20ac \u0416 \U0001F600!"));
    EXPECT_EQ(info.LegalCopyright(), QString::fromUtf8("\u00a9 2024"));
    EXPECT_EQ(info.InternalName(), "");
    EXPECT_EQ(info.Comments(), "");        // not in the table
    EXPECT_EQ(info.LegalTrademarks(), ""); // not in the table
    EXPECT_EQ(info.OriginalFilename(), "tables.dll");
    EXPECT_EQ(info.ProductName(), "Tabellen");
    // The key is found although its case differs from "ProductVersion".
    EXPECT_EQ(info.ProductVersion(), "2.5"); // stored as "productversion"
    EXPECT_EQ(info.Language(), "German (Germany)");
    // Eight found keys plus the language.
    EXPECT_EQ(info.AllItems().size(), 9);
}

TEST_F(ProjInfo, WithoutTranslationTheFirstTableIsRead)
{
    const auto dll = builtDll("notrans");
    if (!dll)
        GTEST_SKIP() << kNoMingwTools;
    TProjInfo info;
    info.setEXEName(QString::fromStdString(*dll));
    TStrings list;
    info.ReadStrings(list);
    // Two found strings, then the language name.
    EXPECT_EQ(list, QStringList({"3.0 (ja)", QString::fromUtf8("\u30c6\u30b9\u30c8"), "Japanese (Japan)"}));
}

TEST_F(ProjInfo, TranslationNamingAMissingTableFindsNothing)
{
    const auto dll = builtDll("mismatch");
    if (!dll)
        GTEST_SKIP() << kNoMingwTools;
    TProjInfo info;
    info.setFileVersion("kept");
    info.setEXEName(QString::fromStdString(*dll));
    TStrings list;
    info.ReadStrings(list);
    EXPECT_TRUE(list.isEmpty());
    info.ReadInfo();
    // When the translation names no existing table, ReadInfo leaves properties untouched, unlike a
    // successful read that clears missing keys.
    EXPECT_EQ(info.FileVersion(), "kept");
    EXPECT_TRUE(info.AllItems().isEmpty());
}

TEST_F(ProjInfo, LanguageNameFollowsTheUsersLanguage)
{
    // Overrides the LC_ALL value the fixture set; the fixture's destructor undoes this.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    TProjInfo info;
    info.setEXEName(QString::fromStdString(ownExecutable()));
    info.ReadInfo();
    EXPECT_EQ(info.Language(), "Englisch (Vereinigte Staaten)");
}

} // namespace
