// The platform's settings table: a variable set to something not empty is
// the user's value; unset or empty, the table's default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "win/Settings.h"

namespace {

TEST(Settings, AValueSetWinsAndUnsetOrEmptyGivesTheDefault)
{
    // The name is taken from the table, so the test changes the very variable that ZoqGetSetting
    // looks up. The assertion after it pins the spelling users rely on.
    const char* const pszName = ZoqSettingInfo(ZOQ_SETTING_ALSA_DEVICE)->pszName;
    ASSERT_STREQ("ZOQAIN_ALSA_DEVICE", pszName);
    const struct {
        const char* pszValue;  // nullptr: unset
        const char* pszExpected;
        BOOL bSet;
    } cases[] = {{nullptr, "default", FALSE}, {"", "default", FALSE}, {"hw:1,0", "hw:1,0", TRUE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszValue != nullptr ? c.pszValue : "(unset)");
        if (c.pszValue != nullptr)
            setenv(pszName, c.pszValue, 1);
        else
            unsetenv(pszName);
        // The two calls have to agree: an empty variable counts as not set in both, even though it
        // exists in the environment.
        EXPECT_STREQ(c.pszExpected, ZoqGetSetting(ZOQ_SETTING_ALSA_DEVICE));
        EXPECT_EQ(c.bSet, ZoqIsSettingSet(ZOQ_SETTING_ALSA_DEVICE));
    }
    unsetenv(pszName);
    // Removed first, since the environment of the test run may hold it. Callers of a setting
    // without a default have to be ready for nullptr.
    unsetenv("ZOQAIN_VIRTUAL_OUTPUT");
    EXPECT_EQ(nullptr, ZoqGetSetting(ZOQ_SETTING_VIRTUAL_OUTPUT)) << "a setting without a default";
}

TEST(Settings, EveryRowIsNamedAndExplainedAndNoIdPastTheTableAnswers)
{
    for (int nId = 0; nId < ZOQ_SETTING_COUNT; ++nId) {
        const ZoqSetting* pSetting = ZoqSettingInfo(nId);
        // An ASSERT, because the lines below read through the pointer.
        ASSERT_NE(nullptr, pSetting);
        EXPECT_EQ(0, std::strncmp(pSetting->pszName, "ZOQAIN_", 7)) << pSetting->pszName;
        EXPECT_LT(10u, std::strlen(pSetting->pszMeaning)) << pSetting->pszName;
    }
    // The nearest ids outside the table, one at either end.
    for (int nId : {-1, static_cast<int>(ZOQ_SETTING_COUNT)}) {
        EXPECT_EQ(nullptr, ZoqSettingInfo(nId));
        EXPECT_EQ(nullptr, ZoqGetSetting(nId));
        EXPECT_FALSE(ZoqIsSettingSet(nId));
    }
}

// The table is the one reader of the environment: no other source of the
// libraries, the program or the Python binding calls getenv.
TEST(Settings, NoOtherSourceReadsTheEnvironment)
{
    namespace fs = std::filesystem;
    const fs::path top(ZOQ_SOURCE_DIR);
    std::set<std::string> readers;
    // The tests are left out on purpose of the search: this very file contains the word. A
    // directory that does not exist makes the iterator throw, so renaming one fails the test.
    for (const char* pszArea :
         {"platform", "component", "device", "files", "vector", "library", "tools", "python/src"}) {
        for (const auto& entry : fs::recursive_directory_iterator(top / pszArea)) {
            const std::string strExtension = entry.path().extension().string();
            if (strExtension != ".cpp" && strExtension != ".h")
                continue;
            std::ifstream in(entry.path());
            const std::string strText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A plain text search, so the word in a comment or inside a longer name counts as
            // well.
            if (strText.find("getenv") != std::string::npos)
                readers.insert(fs::relative(entry.path(), top).string());
        }
    }
    // Comparing whole sets makes a failure print the paths of the extra readers.
    EXPECT_EQ(std::set<std::string>{"platform/win/Settings.cpp"}, readers);
}

}  // namespace
