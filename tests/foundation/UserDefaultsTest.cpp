/*
 * Exercises a preferences store backed by a property list file, together with the home folders and
 * locale codes around it. Values set on a store reach the file when synchronize is called, so
 * persistence is checked by writing through one object and reading through a second one built on
 * the same path. The container tests move the home folder and expect the shared store to follow.
 * Tests that depend on the locale override the environment variables for the length of a block, as
 * the machine's own settings would otherwise decide the result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/foundation/Container.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/Env.h"
#include "tests/support/TempDir.h"

using namespace foundation;

using testsupport::ScopedEnv;

TEST(UserDefaults, ValuesSurviveARestart) {
    testsupport::TempDir dir;
    // The fresh temporary folder has no Library or Preferences inside, so the successful
    // synchronize below also shows that missing parent folders get created.
    auto file = dir / "Library" / "Preferences" / "com.tonesmith.app.plist";
    {
        UserDefaults d(file);
        d.setBool(true, "ShowAlert");
        d.setInteger(-7, "_AT_UserDefaults_UserType");
        d.setDouble(2.5, "ratio");
        d.setString("DE", "_DIP_regionIdentifier");
        d.setObject(Value(Array{Value("a")}), "list");
        d.setString("gone", "removed");
        d.removeObjectForKey("removed");
        ASSERT_TRUE(d.synchronize());
        d.setString("unsaved", "late");  // never synchronised
    }
    // The first store is destroyed by now without a second synchronize, so a null for "late" shows
    // that destruction does not write pending values.
    UserDefaults again(file);
    EXPECT_TRUE(again.boolForKey("ShowAlert"));
    EXPECT_EQ(again.integerForKey("_AT_UserDefaults_UserType"), -7);
    EXPECT_DOUBLE_EQ(again.doubleForKey("ratio"), 2.5);
    EXPECT_EQ(again.stringForKey("_DIP_regionIdentifier"), "DE");
    EXPECT_EQ(again.arrayForKey("list"), Array{Value("a")});
    EXPECT_TRUE(again.objectForKey("removed").isNull());
    EXPECT_TRUE(again.objectForKey("late").isNull());
    EXPECT_FALSE(again.boolForKey("missing"));
    EXPECT_EQ(again.stringForKey("missing"), "");
}

TEST(UserDefaults, DamagedFileStartsEmptyAndIsRepairedBySynchronize) {
    testsupport::TempDir dir;
    auto file = dir / "prefs.plist";
    // The unnamed stream is closed at the end of this statement, so the cut-off text is on disk
    // before the store opens the file.
    std::ofstream(file) << "<plist><dict><key>broken";
    UserDefaults d(file);
    EXPECT_TRUE(d.objectForKey("broken").isNull());
    d.setBool(true, "ok");
    ASSERT_TRUE(d.synchronize());
    EXPECT_TRUE(UserDefaults(file).boolForKey("ok"));
}

TEST(UserDefaults, SynchronizeReportsAnUnwritableFile) {
    testsupport::TempDir dir;
    // A folder occupies the very path of the file, which makes the write fail even for a
    // privileged user, where a read-only permission might not.
    std::filesystem::create_directories(dir / "isafolder");
    UserDefaults d(dir / "isafolder");
    d.setBool(true, "x");
    EXPECT_FALSE(d.synchronize());
}

TEST(UserDefaults, PreferredLanguagesFromStoredListElseEnvironment) {
    testsupport::TempDir dir;
    UserDefaults d(dir / "p.plist");
    {
        ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "de_AT.UTF-8");
        EXPECT_EQ(d.preferredLanguages(), std::vector<std::string>{"de"});
        // The language taken from the environment also shows under the plain key, though nothing
        // was stored there. It is not kept: the next block gets "en" from the same store.
        EXPECT_EQ(d.arrayForKey("AppleLanguages"), Array{Value("de")});
    }
    {
        ScopedEnv all("LC_ALL", "C"), messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
        EXPECT_EQ(d.preferredLanguages(), std::vector<std::string>{"en"});
    }
    d.setObject(Value(Array{Value("fr"), Value("en")}), "AppleLanguages");
    EXPECT_EQ(d.preferredLanguages(), (std::vector<std::string>{"fr", "en"}));
}

TEST(Container, FoldersAndStandardDefaultsFollowTheHome) {
    testsupport::TempDir a, b;
    Container::setHome(a.path());
    for (auto p : {Container::documents(), Container::temporary(), Container::preferences()}) {
        EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
    }
    EXPECT_EQ(Container::documents(), a.path() / "Documents");
    // A chosen container keeps its caches inside, so a test or a second profile leaves no trace.
    EXPECT_EQ(Container::caches(), a.path() / "Library/Caches");
    EXPECT_TRUE(std::filesystem::is_directory(Container::caches()));
    UserDefaults::standardUserDefaults().setString("first", "where");
    ASSERT_TRUE(UserDefaults::standardUserDefaults().synchronize());
    EXPECT_TRUE(std::filesystem::exists(a.path() / "Library/Preferences/com.tonesmith.app.plist"));

    // With the other home the shared store lacks the value, and returning to the first home finds
    // it again from the file synchronised above.
    Container::setHome(b.path());
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("where"), "");
    Container::setHome(a.path());
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("where"), "first");
}

TEST(Container, CountryAndLanguageCodesFromTheLocale) {
    struct Case {
        const char* country;
        const char* lcAll;
        const char* lang;
        std::string expectCountry;
        std::string expectLanguage;
    };
    // A country override wins and is upper-cased, so gb gives GB while the language still comes
    // from LANG. LC_ALL outranks LANG, so fr_CA beats de_DE. The C locale and an empty environment
    // both end at US and en.
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "DE", "de"},
        {nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", "CA", "fr"},
        {"gb", nullptr, "de_DE.UTF-8", "GB", "de"},
        {nullptr, nullptr, "C", "US", "en"},
        {nullptr, nullptr, nullptr, "US", "en"},
    };
    for (const auto& c : cases) {
        ScopedEnv country("TONESMITH_COUNTRY", c.country), all("LC_ALL", c.lcAll), messages("LC_MESSAGES", nullptr),
            lang("LANG", c.lang);
        EXPECT_EQ(currentCountryCode(), c.expectCountry) << (c.lang ? c.lang : "-");
        EXPECT_EQ(currentLanguageCode(), c.expectLanguage) << (c.lang ? c.lang : "-");
    }
}
