/*
 * Checks how a random choice of message becomes two scheduled local notifications and how an
 * opened notification is reported afterwards. Where a test needs a known order it replaces the
 * random source with a function of its own, then reads the result back from the shared
 * application's list of scheduled notifications. The body formatting is tested by itself with a
 * table of formats. The last test feeds payloads to the reengage logging and reads events and hits
 * from recording doubles.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/RunLoop.h"
#include "platform/outside/Analytics.h"
#include "platform/ui/Application.h"
#include "services/ActionTracker.h"
#include "services/LocalPushManager.h"
#include "tests/support/FoundationState.h"
#include "tests/support/OutsideDoubles.h"

using services::LocalPushManager;

namespace {

class LocalPushManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        // The scheduled list belongs to the shared application object, so leftovers from another
        // test would spoil the exact counts.
        ui::Application::sharedApplication().reset();
    }
    void TearDown() override {
        ui::Application::sharedApplication().reset();
        // Null puts the built-in source back. The functions installed by the tests capture local
        // variables and must not be called after the test has ended.
        LocalPushManager::setRandomSource(nullptr);
    }
    // Tells which message a notification holds by comparing its payload with the localized event
    // names: 1 or 2, and 0 when neither matches. A payload without the key makes at() throw, which
    // fails the test.
    static int messageNumber(const ui::LocalNotification& n) {
        const std::string event = n.userInfo.at("flurry_event").asString();
        if (event == foundation::NSLocalizedString("LP_Flurry_1")) return 1;
        if (event == foundation::NSLocalizedString("LP_Flurry_2")) return 2;
        return 0;
    }
};

TEST_F(LocalPushManagerTest, OneCallSchedulesBothMessagesTwoAndNineDaysAhead) {
    auto& app = ui::Application::sharedApplication();
    // Both starting messages are tried, so the order of the pair is covered in both directions.
    for (unsigned first : {0u, 1u}) {
        app.cancelAllLocalNotifications();
        // The second message is drawn until it differs: answer the same twice, then the other.
        int draws = 0;
        // With first = 0 the answers are 0, 0, 1: the first picks message 1, the second repeats it
        // and is rejected, the third gives message 2. That makes the three draws expected at the
        // end of the pass.
        LocalPushManager::setRandomSource([first, &draws](unsigned bound) {
            EXPECT_EQ(bound, 2u);
            return ++draws <= 2 ? first : 1 - first;
        });

        double now = app.currentDate().secondsSince1970;
        LocalPushManager::scheduleLocalPushesWithStringToAdd("Try it!");
        auto pending = app.scheduledLocalNotifications();
        ASSERT_EQ(pending.size(), 2u);
        EXPECT_EQ(messageNumber(pending[0]), static_cast<int>(first) + 1);
        EXPECT_EQ(messageNumber(pending[1]), 2 - static_cast<int>(first));
        // Two days are 2 * 86400 = 172800 seconds and nine days are 777600. One second of
        // tolerance covers the time that passes between reading the clock and scheduling.
        EXPECT_NEAR(pending[0].fireDate->secondsSince1970 - now, 172800, 1);
        EXPECT_NEAR(pending[1].fireDate->secondsSince1970 - now, 777600, 1);
        for (const auto& n : pending) {
            int number = messageNumber(n);
            std::string suffix = std::to_string(number);
            // The body is built again from the text with the same number as the payload's event,
            // so body, action and event must belong to one message.
            EXPECT_EQ(n.alertBody,
                      LocalPushManager::formatBody(foundation::NSLocalizedString("LP_Body_" + suffix), "Try it!"));
            EXPECT_NE(n.alertBody.find("Try it!"), std::string::npos);
            EXPECT_EQ(n.alertAction, foundation::NSLocalizedString("LP_Action_" + suffix));
            EXPECT_EQ(n.applicationIconBadgeNumber, 1);
            EXPECT_EQ(n.soundName, ui::LocalNotificationDefaultSoundName);
            EXPECT_FALSE(n.timeZone.empty());
            EXPECT_EQ(n.userInfo.size(), 1u);
        }
        EXPECT_EQ(draws, 3);
        // The source refers to this pass's draws counter, so it is taken out before the counter
        // goes out of scope.
        LocalPushManager::setRandomSource(nullptr);
    }
}

// The built-in random source is used here, so only what holds for any outcome is checked: a second
// call adds to the first, and the two messages within a pair differ.
TEST_F(LocalPushManagerTest, EveryCallAddsTwoWithDifferentMessages) {
    auto& app = ui::Application::sharedApplication();
    LocalPushManager::scheduleLocalPushesWithStringToAdd("a");
    LocalPushManager::scheduleLocalPushesWithStringToAdd("b");
    auto pending = app.scheduledLocalNotifications();
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_NE(messageNumber(pending[0]), messageNumber(pending[1]));
    EXPECT_NE(messageNumber(pending[2]), messageNumber(pending[3]));
    for (const auto& n : pending) EXPECT_NE(messageNumber(n), 0);
}

// A source that repeats one answer would keep a plain "draw until different" loop going forever.
// The manager has to give up after a limited number of draws and take the other message; the limit
// itself is left open below 100.
TEST_F(LocalPushManagerTest, RepeatingRandomSourceStillGivesBothMessages) {
    for (unsigned stuck : {0u, 1u}) {
        ui::Application::sharedApplication().cancelAllLocalNotifications();
        int draws = 0;
        LocalPushManager::setRandomSource([stuck, &draws](unsigned) {
            ++draws;
            return stuck;
        });
        LocalPushManager::scheduleLocalPushesWithStringToAdd("a");
        auto pending = ui::Application::sharedApplication().scheduledLocalNotifications();
        ASSERT_EQ(pending.size(), 2u);
        EXPECT_EQ(messageNumber(pending[0]), int(stuck) + 1);
        EXPECT_EQ(messageNumber(pending[1]), 2 - int(stuck));
        EXPECT_LT(draws, 100);
    }
}

// The id counts from zero and the keys from one, so 6 leads to the entries ending in 7. A missing
// key comes back as its own text, and as that holds no placeholder, the string "x" does not show.
TEST_F(LocalPushManagerTest, MissingStringTableEntryShowsTheKey) {
    // Message numbers beyond the table have no texts: the keys themselves are used.
    LocalPushManager::scheduleLocalPushWithID(6, "x", 10);
    auto pending = ui::Application::sharedApplication().scheduledLocalNotifications();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].alertBody, "LP_Body_7");
    EXPECT_EQ(pending[0].alertAction, "LP_Action_7");
    EXPECT_EQ(pending[0].userInfo.at("flurry_event").asString(), "LP_Flurry_7");
}

// The first plain placeholder takes the string and a later one stays as written, while the
// numbered form may repeat. A doubled percent sign becomes one. Other conversions, a second
// argument and a lone percent sign at the end are copied unchanged, so a faulty translation cannot
// make the formatter read an argument that does not exist.
TEST(LocalPushFormat, BodyFormatTakesTheCallersString) {
    struct Case {
        const char* format;
        const char* expected;
    };
    for (const auto& c : {Case{"Come back! %@", "Come back! X"}, Case{"%@ and %@", "X and %@"},
                          Case{"100%% free %@", "100% free X"}, Case{"no placeholder", "no placeholder"},
                          Case{"%d %s %n %@", "%d %s %n X"}, Case{"trailing %", "trailing %"},
                          // Translations may name the argument's position.
                          Case{"Back soon: %1$@", "Back soon: X"}, Case{"%1$@ / %1$@", "X / X"},
                          Case{"%2$@ %1$@", "%2$@ X"}}) {
        EXPECT_EQ(LocalPushManager::formatBody(c.format, "X"), c.expected) << c.format;
    }
}

class LocalPushReengage : public testsupport::FoundationTest {
protected:
    void TearDown() override {
        // The tracker is released here, while the doubles member still exists; members are
        // destroyed after TearDown().
        services::ActionTracker::releaseSharedTracker();
        FoundationTest::TearDown();
    }
    testsupport::OutsideDoubles doubles;
};

TEST_F(LocalPushReengage, EventNameFromPayloadOrEmptyMessage) {
    EXPECT_EQ(LocalPushManager::flurryEventFromUserInfo({{"flurry_event", "Reminder 1"}}), "Reminder 1");
    EXPECT_EQ(LocalPushManager::flurryEventFromUserInfo({}), std::nullopt);
    EXPECT_EQ(LocalPushManager::flurryEventFromUserInfo({{"other", "x"}}), std::nullopt);

    // A tracker left from earlier is dropped, so that the session below belongs to a new one
    // reporting to this fixture's doubles.
    services::ActionTracker::releaseSharedTracker();
    const auto& events = doubles.events;
    const auto& hits = doubles.hits;
    services::ActionTracker::startSessionWithFlurryKey("Q7TR2KXW9MBD4HN6C8PZ", "HT-48213907-02", {});
    events->clear();

    LocalPushManager::logReengageEventFromUserInfo({{"flurry_event", "Reminder 2"}});
    // A payload without an event name is still logged, with an empty Message. Reengagement is thus
    // counted even when its cause is unknown.
    LocalPushManager::logReengageEventFromUserInfo({});
    using E = outside::RecordedEvent;
    EXPECT_EQ(events->events(), (std::vector<E>{{"logEvent", "[All] Local push reengage", {{"Message", "Reminder 2"}}, false},
                                                {"logEvent", "[New] Local push reengage", {{"Message", "Reminder 2"}}, false},
                                                {"logEvent", "[All] Local push reengage", {{"Message", ""}}, false},
                                                {"logEvent", "[New] Local push reengage", {{"Message", ""}}, false}}));
    // One hit for each of the two calls, since the hit service receives the [All] name alone.
    ASSERT_EQ(hits->hits().size(), 2u);
    EXPECT_EQ(hits->hits()[0].category, "[All] Local push reengage");
}

}  // namespace
