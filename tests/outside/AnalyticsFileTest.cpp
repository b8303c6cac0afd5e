/*
 * Drives the two file-backed analytics writers against a test home folder and checks the JSON
 * lines they leave on disk. The tests record through the public calls, then parse the file back
 * with readLines and compare fields, so the written format itself is what they pin down. Events
 * and tracker hits go to separate files under Library/Analytics. Time comes from a clock the test
 * moves by hand, which makes durations exact.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/RunLoop.h"
#include "platform/outside/Analytics.h"
#include "tests/support/FoundationState.h"
#include "tests/support/MainLoop.h"

namespace {

// A missing file gives an empty vector, so callers check the size before indexing. A half-written
// or malformed line makes parse throw, which fails the test.
std::vector<nlohmann::json> readLines(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

class AnalyticsFileTest : public testsupport::FoundationTest {
protected:
    testsupport::ManualMainLoop m_loop{100};
};

TEST_F(AnalyticsFileTest, EventsAreAppendedAsJsonLinesInTheContainer) {
    outside::FileEventAnalytics events;
    EXPECT_EQ(events.path(), home() / "Library/Analytics/events.jsonl");

    events.setDebugLogEnabled(false);
    events.startSession("Q7TR2KXW9MBD4HN6C8PZ", {{"UIApplicationLaunchOptionsURLKey", "x"}});
    events.logEvent("Info Page", {{"Source", "Menu"}}, true);
    // Moved between the start and the end of the timed event, so its end line must carry a
    // duration of exactly 2.5.
    m_loop.clock()->advance(2.5);
    events.endTimedEvent("Info Page", {{"Click Through", "No"}});
    // An end without a matching start is still written, as lines[3], but has no duration to
    // report.
    events.endTimedEvent("Never Started", {});
    events.logEvent("Plain");

    auto lines = readLines(events.path());
    // Session start, timed event, its end, the unmatched end and the plain event make five lines;
    // the debug switch adds none. ASSERT stops here because the indexing below needs them.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]["type"], "startSession");
    EXPECT_EQ(lines[0]["key"], "Q7TR2KXW9MBD4HN6C8PZ");
    EXPECT_EQ(lines[0]["launchOptions"]["UIApplicationLaunchOptionsURLKey"], "x");

    EXPECT_EQ(lines[1]["type"], "event");
    EXPECT_EQ(lines[1]["name"], "Info Page");
    EXPECT_EQ(lines[1]["timed"], true);
    EXPECT_EQ(lines[1]["parameters"]["Source"], "Menu");
    EXPECT_EQ(lines[1]["session"], "Q7TR2KXW9MBD4HN6C8PZ");
    EXPECT_TRUE(lines[1]["time"].is_number());

    EXPECT_EQ(lines[2]["type"], "endTimedEvent");
    EXPECT_EQ(lines[2]["parameters"]["Click Through"], "No");
    EXPECT_DOUBLE_EQ(lines[2]["duration"].get<double>(), 2.5);
    EXPECT_FALSE(lines[3].contains("duration"));
    EXPECT_EQ(lines[4]["timed"], false);
    EXPECT_FALSE(lines[4].contains("parameters"));
}

TEST_F(AnalyticsFileTest, HitsGoToTheirOwnFileUnderTheDefaultTracker) {
    outside::FileHitAnalytics hits;
    auto tracker = hits.trackerWithTrackingId("HT-48213907-02");
    // Asking again with the same id must give the same tracker object, and asking for one does not
    // make it the default.
    EXPECT_EQ(hits.trackerWithTrackingId("HT-48213907-02"), tracker);
    EXPECT_FALSE(hits.defaultTracker());
    hits.setDefaultTracker(tracker);
    hits.defaultTracker()->sendEvent("[All] Nag Screen", std::nullopt, std::nullopt, std::nullopt);
    tracker->sendEvent("Category", std::string("Action"), std::string("Label"), 7LL);

    EXPECT_EQ(hits.path(), home() / "Library/Analytics/hits.jsonl");
    auto lines = readLines(hits.path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["trackingId"], "HT-48213907-02");
    EXPECT_EQ(lines[0]["category"], "[All] Nag Screen");
    // Reading an absent key of a non-const json object also yields null, so this holds whether the
    // writer leaves the fields out or writes null.
    EXPECT_TRUE(lines[0]["action"].is_null() && lines[0]["label"].is_null() && lines[0]["value"].is_null());
    EXPECT_EQ(lines[1]["action"], "Action");
    EXPECT_EQ(lines[1]["value"], 7);
}

TEST_F(AnalyticsFileTest, ContainerSwitchIsFollowed) {
    outside::FileEventAnalytics events;
    events.logEvent("First");
    auto other = home() / "other";
    foundation::Container::setHome(other);
    // The same writer object is used on both sides of the switch, so the path has to be worked out
    // again after it. One line in each file shows that the first event is neither moved nor
    // repeated.
    events.logEvent("Second");
    EXPECT_EQ(readLines(home() / "Library/Analytics/events.jsonl").size(), 1u);
    EXPECT_EQ(readLines(other / "Library/Analytics/events.jsonl").size(), 1u);
}

}  // namespace
