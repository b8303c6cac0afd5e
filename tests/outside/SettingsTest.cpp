/*
 * Checks the settings that ship with the application and the order in which a value is looked up:
 * an environment variable first, then the property list, then the caller's fallback. The tests
 * read the file straight from the source tree, and the last one compares it with what the main
 * bundle provides. Environment changes are made through scoped objects, so they are undone when a
 * block or test ends.
 */
#include <gtest/gtest.h>

#include <regex>

#include "BuildFolders.h"
#include "platform/outside/Settings.h"
#include "tests/support/Env.h"

using outside::Settings;
namespace keys = outside::settings;

namespace {

const std::string kShipped = std::string(TONESMITH_SOURCE_DIR) + "/resources/Settings.plist";

TEST(Settings, ShippedIdentifiersHaveTheirForms) {
    Settings settings(kShipped);
    struct Case {
        const char* key;
        const char* form;
    };
    for (const auto& c : {
             Case{keys::kEventAnalyticsKey, "[A-Z0-9]{20}"},
             Case{keys::kHitAnalyticsTrackingId, "[A-Z]{2}-[0-9]{8}-[0-9]{2}"},
             Case{keys::kOfferWallAppId, "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"},
             Case{keys::kOfferWallSecretKey, "[A-Za-z0-9]{20}"},
             Case{keys::kRatePromptAppId, "[0-9]{9}"},
             Case{keys::kCrashReporterBetaId, "[0-9a-f]{32}"},
             Case{keys::kCrashReporterLiveId, "[0-9a-f]{32}"},
             Case{keys::kBackendApplicationId, "[A-Za-z0-9]{40}"},
             Case{keys::kBackendClientKey, "[A-Za-z0-9]{40}"},
             Case{keys::kAdUnitId, ".{11}[0-9]{16}/[0-9]{10}"},
             // An installed copy talks to no server until one is set: whoever listens on a port
             // of this machine must not feed it pages, links or pictures.
             Case{keys::kContentServer, ""},
             Case{keys::kAdServer, ""},
             Case{keys::kVideoServer, ""},
             Case{keys::kInstructionVideo, ""},
             Case{keys::kStorePage, ""},
         }) {
        std::string value = settings.stringForKey(c.key);
        // regex_match has to cover the whole value, so an empty form accepts nothing but an empty
        // value. For the server entries that makes this a check that none is set.
        EXPECT_TRUE(std::regex_match(value, std::regex(c.form))) << c.key << " = \"" << value << "\"";
    }
    // The parts of the form add up to the same length: 11 + 16 + 1 + 10 = 38.
    EXPECT_EQ(settings.stringForKey(keys::kAdUnitId).size(), 38u);
    // The fallback of 9 differs from the expected 0.5, so a missing key could not pass unnoticed.
    EXPECT_DOUBLE_EQ(settings.doubleForKey(keys::kReachabilityTimeout, 9), 0.5);
}

TEST(Settings, EnvironmentOverridesEveryKey) {
    // Made before the overrides exist and used again after they are gone, so the environment must
    // be consulted at each lookup and not copied when the object is built.
    Settings settings(kShipped);
    EXPECT_EQ(Settings::environmentName("ContentServer"), "TONESMITH_CONTENTSERVER");

    // Whatever the caller's environment says, the shipped value shows once the override goes.
    testsupport::ScopedEnv none("TONESMITH_CONTENTSERVER", nullptr);
    {
        testsupport::ScopedEnv server("TONESMITH_CONTENTSERVER", "http://127.0.0.1:9999");
        testsupport::ScopedEnv newKey("TONESMITH_NEWKEY", "from environment");
        EXPECT_EQ(settings.stringForKey(keys::kContentServer), "http://127.0.0.1:9999");
        // The file has no such key, so an override can also add a setting; once the block ends,
        // hasKey() denies it again.
        EXPECT_EQ(settings.stringForKey("NewKey"), "from environment");
        EXPECT_TRUE(settings.hasKey("NewKey"));
    }
    EXPECT_EQ(settings.stringForKey(keys::kContentServer), "");
    EXPECT_FALSE(settings.hasKey("NewKey"));

    testsupport::ScopedEnv badTimeout("TONESMITH_REACHABILITYTIMEOUT", "not a number");
    // An override that is no number gives the caller's fallback, here 2. The 0.5 from the file
    // does not come back in its place.
    EXPECT_DOUBLE_EQ(settings.doubleForKey(keys::kReachabilityTimeout, 2), 2);
}

TEST(Settings, MissingOrMalformedFileGivesFallbacks) {
    Settings missing("/nonexistent/Settings.plist");
    EXPECT_EQ(missing.stringForKey(keys::kAdServer, "fallback"), "fallback");
    EXPECT_FALSE(missing.hasKey(keys::kAdServer));

    // This source file exists and can be read but is no property list, which sets the case apart
    // from the missing file above.
    Settings malformed(std::string(TONESMITH_SOURCE_DIR) + "/tests/outside/SettingsTest.cpp");
    EXPECT_EQ(malformed.stringForKey(keys::kAdServer, "fallback"), "fallback");
}

TEST(Settings, SharedReadsTheMainBundle) {
    // The bundle's copy has to agree with the source tree on this id; a bundle without its
    // settings file would give an empty text here.
    EXPECT_EQ(Settings::shared().stringForKey(keys::kRatePromptAppId), Settings(kShipped).stringForKey(keys::kRatePromptAppId));
}

}  // namespace
