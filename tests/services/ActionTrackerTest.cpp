/*
 * Drives the tracker through its static calls and compares what two recording doubles received,
 * one for the event service and one for the hit service. The fixture's launch() stands for an
 * application start: it drops the shared tracker, installs fresh doubles and opens a session over
 * the same home directory, so a stored user type survives from one launch to the next. A test
 * calls launch() again to reach the Returning state. Opening the session is itself recorded, so
 * launch() clears those records before a test makes its own calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/foundation/Container.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/outside/Analytics.h"
#include "platform/ui/Application.h"
#include "services/ActionTracker.h"
#include "tests/support/FoundationState.h"
#include "tests/support/OutsideDoubles.h"

using foundation::Dictionary;
using outside::RecordedEvent;
using outside::RecordedHit;
using services::ActionTracker;
using services::SMActionTracker;

namespace {

class ActionTrackerTest : public testsupport::FoundationTest {
protected:
    void SetUp() override {
        // The base class goes first, because launch() builds the home directory from dir().
        FoundationTest::SetUp();
        launch();
    }
    void TearDown() override {
        // The tracker is released while the doubles it reports to are still installed, and the
        // base class is torn down last.
        ActionTracker::releaseSharedTracker();
        testsupport::removeOutsideDoubles();
        FoundationTest::TearDown();
    }

    // A launch of the application on the same container: fresh objects, stored defaults reread.
    void launch() {
        // The tracker settles its user type from the stored defaults when it is created. Keeping
        // the old object would carry the previous launch's state over and no second run could be
        // simulated.
        ActionTracker::releaseSharedTracker();
        // The path is the same at each call within a test, which is how the defaults written by
        // one launch are found by the next.
        foundation::Container::setHome(dir() / "home");
        m_events = std::make_shared<outside::RecordingEventAnalytics>();
        m_hits = std::make_shared<outside::RecordingHitAnalytics>();
        outside::EventAnalytics::setShared(m_events);
        outside::HitAnalytics::setShared(m_hits);
        ActionTracker::startSessionWithFlurryKey("Q7TR2KXW9MBD4HN6C8PZ", "HT-48213907-02", {});
        // Starting the session has just recorded two calls, the debug setting and the session
        // start. Without the clear they would head the exact lists compared below.
        m_events->clear();
    }

    // Gives the categories in the order they were sent. Calling it is also a check: a hit with
    // another tracking id, or with an action, label or value beside its category, fails the test.
    std::vector<std::string> hitCategories() const {
        std::vector<std::string> out;
        for (const auto& hit : m_hits->hits()) {
            EXPECT_EQ(hit.trackingId, "HT-48213907-02");
            EXPECT_FALSE(hit.action || hit.label || hit.value) << hit.category;
            out.push_back(hit.category);
        }
        return out;
    }
    // Reads the raw number behind the user type: 0 while nothing is stored, 1 for New, 2 for
    // Returning.
    static std::int64_t storedUserType() {
        return foundation::UserDefaults::standardUserDefaults().integerForKey("_AT_UserDefaults_UserType");
    }

    // Both pointers are replaced by launch(), so a copy taken before a relaunch no longer sees
    // what the tracker sends.
    std::shared_ptr<outside::RecordingEventAnalytics> m_events;
    std::shared_ptr<outside::RecordingHitAnalytics> m_hits;
};

TEST_F(ActionTrackerTest, StartSessionTurnsDebugOffStartsSessionAndSetsDefaultTracker) {
    // The session from SetUp is dropped and new local doubles are installed, so the recorded calls
    // begin with this start and none have been cleared.
    ActionTracker::releaseSharedTracker();
    auto events = std::make_shared<outside::RecordingEventAnalytics>();
    auto hits = std::make_shared<outside::RecordingHitAnalytics>();
    outside::EventAnalytics::setShared(events);
    outside::HitAnalytics::setShared(hits);
    Dictionary options{{"UIApplicationLaunchOptionsURLKey", "tonesmith://x"}};

    ActionTracker::startSessionWithFlurryKey("ABCDEFGHIJ0123456789", "XY-12345678-01", options);

    auto calls = events->calls();
    // Stops here on a wrong count, since the next lines index into the list. Debug logging has to
    // be switched off before the session starts, so the order of the two calls is checked as well.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (RecordedEvent{"setDebugLogEnabled", "off", {}, false}));
    EXPECT_EQ(calls[1], (RecordedEvent{"startSession", "ABCDEFGHIJ0123456789", options, false}));
    ASSERT_TRUE(hits->defaultTracker());
    EXPECT_EQ(hits->defaultTracker()->trackingId(), "XY-12345678-01");
}

// The two flags after the parameters are timed and include-user-type. Three messages result: one
// hit named [All], then an [All] and a [New] event, so the hit service never sees the user type.
TEST_F(ActionTrackerTest, DecoratedTimedEventOnFirstRunGoesOutThreeTimes) {
    ActionTracker::logEvent("Nag Screen", {}, true, true);

    EXPECT_EQ(hitCategories(), std::vector<std::string>{"[All] Nag Screen"});
    EXPECT_EQ(m_events->calls(), (std::vector<RecordedEvent>{{"logEvent", "[All] Nag Screen", {}, true},
                                                             {"logEvent", "[New] Nag Screen", {}, true}}));
    // Building the [New] prefix needed the user type, and that is what stored the 1.
    EXPECT_EQ(storedUserType(), 1);
}

TEST_F(ActionTrackerTest, UserTypeIsNewOnFirstRunAndReturningFromTheSecond) {
    // Nothing is stored until a decorated event or a user-type read needs it.
    ActionTracker::track("Plain");
    // This has to come before the userType() call, because reading the type stores it: 0 here, 1
    // two lines further down.
    EXPECT_EQ(storedUserType(), 0);
    EXPECT_EQ(ActionTracker::userType(), "New");
    EXPECT_EQ(storedUserType(), 1);

    // The second launch finds 1 in the defaults and moves it to 2 at once, before an event or a
    // read asks for it.
    launch();
    EXPECT_EQ(storedUserType(), 2) << "the new tracker stores Returning at creation";
    // IncludeUserType is a type of its own and selects the overload without a timed flag, so the
    // event is recorded as untimed.
    ActionTracker::logEvent("Help", Dictionary{{"From", "Menu"}}, ActionTracker::IncludeUserType(true));
    EXPECT_EQ(m_events->events().back(), (RecordedEvent{"logEvent", "[Returning] Help", {{"From", "Menu"}}, false}));
    EXPECT_EQ(ActionTracker::appTerminatedParamtersIncludingUserType(true),
              (Dictionary{{"Dismiss Type", "App Terminated"}, {"Action Rating", "Bad"}, {"User Type", "Returning"}}));
    EXPECT_EQ(ActionTracker::appTerminatedParamtersIncludingUserType(false),
              (Dictionary{{"Dismiss Type", "App Terminated"}, {"Action Rating", "Bad"}}));

    // A third launch finds 2 and stays at Returning; the value does not climb further.
    launch();
    EXPECT_EQ(ActionTracker::userType(), "Returning");
}

// 7 is neither of the two known values. The next launch treats it like a first run, and once the
// type has been read the stored number is 1 again, so the damage does not last.
TEST_F(ActionTrackerTest, DamagedStoredUserTypeCountsAsNew) {
    foundation::UserDefaults::standardUserDefaults().setInteger(7, "_AT_UserDefaults_UserType");
    launch();
    EXPECT_EQ(ActionTracker::userType(), "New");
    EXPECT_EQ(storedUserType(), 1);
}

// Runs each overload with the same event name and compares the recorded parameters, timed flag and
// prefix with the row. It all happens within one launch, so the decorated rows expect [New]
// throughout.
TEST_F(ActionTrackerTest, EachOverloadPassesItsFlags) {
    const Dictionary p{{"Key", "Value"}};
    using T = ActionTracker;
    struct Case {
        const char* what;
        // The call is stored and not made while the table is built, so that both doubles can be
        // cleared directly before it.
        std::function<void()> call;
        Dictionary parameters;
        bool timed;
        bool decorated;
    };
    // Timed and IncludeUserType are separate types, so a single flag cannot land in the wrong
    // position. The last row passes two plain bools instead. As an example, "name, timed, user"
    // must give [All] E and [New] E, both timed and without parameters.
    const std::vector<Case> cases = {
        {"name", [] { T::logEvent("E"); }, {}, false, false},
        {"name, user", [] { T::logEvent("E", T::IncludeUserType(true)); }, {}, false, true},
        {"name, parameters", [&] { T::logEvent("E", p); }, p, false, false},
        {"name, parameters, user", [&] { T::logEvent("E", p, T::IncludeUserType(true)); }, p, false, true},
        {"name, timed", [] { T::logEvent("E", T::Timed(true)); }, {}, true, false},
        {"name, timed, user", [] { T::logEvent("E", T::Timed(true), T::IncludeUserType(true)); }, {}, true, true},
        {"name, parameters, timed", [&] { T::logEvent("E", p, T::Timed(true)); }, p, true, false},
        {"core, nothing set", [&] { T::logEvent("E", p, false, false); }, p, false, false},
    };
    for (const auto& c : cases) {
        m_events->clear();
        m_hits->clear();
        c.call();
        std::vector<RecordedEvent> expected;
        if (c.decorated) {
            expected = {{"logEvent", "[All] E", c.parameters, c.timed}, {"logEvent", "[New] E", c.parameters, c.timed}};
        } else {
            expected = {{"logEvent", "E", c.parameters, c.timed}};
        }
        EXPECT_EQ(m_events->calls(), expected) << c.what;
        EXPECT_EQ(hitCategories(), std::vector<std::string>{c.decorated ? "[All] E" : "E"}) << c.what;
    }
}

// Both trackers drop an empty name before it reaches either service. They share one event double,
// so the names sent afterwards appear there in the order of the calls.
TEST_F(ActionTrackerTest, TrackSendsPlainEventsAndDropsEmptyNames) {
    ActionTracker::track("");
    SMActionTracker::track("");
    EXPECT_TRUE(m_events->calls().empty());
    EXPECT_TRUE(m_hits->hits().empty());

    ActionTracker::track("Text Tone - Saved");
    SMActionTracker::track("Help Button - Selected");
    EXPECT_EQ(m_events->calls(), (std::vector<RecordedEvent>{{"logEvent", "Text Tone - Saved", {}, false},
                                                             {"logEvent", "Help Button - Selected", {}, false}}));
    // The share module's tracker reports to the event service only.
    EXPECT_EQ(hitCategories(), std::vector<std::string>{"Text Tone - Saved"});
}

// Ending a decorated event sends two ends, matching the two names under which such an event is
// logged. Neither event was started here; the tracker passes the ends on all the same.
TEST_F(ActionTrackerTest, EndingATimedEventReachesTheEventServiceOnly) {
    ActionTracker::endTimedEvent("Info Page", {{"Click Through", "No"}}, true);
    ActionTracker::endTimedEvent("Plain", {});
    EXPECT_EQ(m_events->calls(), (std::vector<RecordedEvent>{{"endTimedEvent", "[All] Info Page", {{"Click Through", "No"}}, false},
                                                             {"endTimedEvent", "[New] Info Page", {{"Click Through", "No"}}, false},
                                                             {"endTimedEvent", "Plain", {}, false}}));
    EXPECT_TRUE(m_hits->hits().empty());
}

// The tracker keeps the event in a slot and logs it again when the application becomes active. The
// second logging has no prefix even though the first was decorated, and it empties the slot.
TEST_F(ActionTrackerTest, ReentryEventIsReloggedPlainOnceAtTheNextActivation) {
    const Dictionary p{{"Screen", "Create"}};
    ActionTracker::logTimedReentryEvent("Editor", p, true);
    EXPECT_EQ(m_events->calls(), (std::vector<RecordedEvent>{{"logEvent", "[All] Editor", p, true},
                                                             {"logEvent", "[New] Editor", p, true}}));
    m_events->clear();

    // The event is checked right after the post, without running a loop, so the tracker has to
    // react within the post itself.
    foundation::NotificationCenter::defaultCenter().post(ui::ApplicationDidBecomeActiveNotification);
    EXPECT_EQ(m_events->calls(), (std::vector<RecordedEvent>{{"logEvent", "Editor", p, true}}));

    m_events->clear();
    // With the slot empty, neither another activation nor an explicit end has anything to send.
    foundation::NotificationCenter::defaultCenter().post(ui::ApplicationDidBecomeActiveNotification);
    ActionTracker::endTimedReentryEvent();
    EXPECT_TRUE(m_events->calls().empty());
}

// The slot holds one event. Storing Second first ends First with the name, parameters and
// decoration it was stored with, and then logs Second.
TEST_F(ActionTrackerTest, NewReentryEventEndsTheStoredOne) {
    ActionTracker::logTimedReentryEvent("First", {{"n", "1"}}, true);
    m_events->clear();
    ActionTracker::logTimedReentryEvent("Second", {});
    EXPECT_EQ(m_events->calls(), (std::vector<RecordedEvent>{{"endTimedEvent", "[All] First", {{"n", "1"}}, false},
                                                             {"endTimedEvent", "[New] First", {{"n", "1"}}, false},
                                                             {"logEvent", "Second", {}, true}}));
    m_events->clear();
    // Second was stored undecorated, so a single plain end is sent.
    ActionTracker::endTimedReentryEvent();
    EXPECT_EQ(m_events->calls(), (std::vector<RecordedEvent>{{"endTimedEvent", "Second", {}, false}}));
    // The named variant ends exactly what it is given and leaves the stored slot alone.
    ActionTracker::logTimedReentryEvent("Third", {});
    m_events->clear();
    ActionTracker::endTimedReentryEvent("Other", {}, true);
    // Third must still be in the slot after Other was ended by name.
    EXPECT_EQ(ActionTracker::sharedTracker()->reentryEventName(), "Third");
}

}  // namespace
