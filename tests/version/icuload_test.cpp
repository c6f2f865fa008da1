// The reader names languages in English without ICU and opens ICU's library
// only when a name is wanted in another language. This program links the
// reader alone, so whatever ICU is in it was opened by the reader.

#include "core/version/languagename.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

bool icuLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libicuuc") != std::string::npos;
}

TEST(LanguageNameLoading, IcuOnlyForOtherLanguages)
{
    ASSERT_FALSE(icuLoaded());
    EXPECT_EQ(halvex::version::languageName(0x0409, "en"), u"English (United States)");
    EXPECT_EQ(halvex::version::languageName(0x0411, "en_US"), u"Japanese (Japan)");
    EXPECT_EQ(halvex::version::languageName(0x0000, "en"), u"Language Neutral");
    EXPECT_FALSE(icuLoaded());

    EXPECT_EQ(halvex::version::languageName(0x0407, "de_DE"), u"Deutsch (Deutschland)");
    EXPECT_TRUE(icuLoaded());
}

} // namespace
