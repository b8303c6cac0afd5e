/*
 * Drives the shared application through launch, background and foreground, notifications, links
 * and the status bar, and checks the answers of the device profiles. A recording delegate keeps
 * what it is told, as event names or as the values passed in, and the tests compare that record.
 * Local notifications follow the manual clock, while the opener program and the registrar's thread
 * run in real time, so those tests wait with a limit. The application is one object for the whole
 * process, so the fixtures put back what a test changes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/foundation/NotificationCenter.h"
#include "tests/ui/ControllerSupport.h"

using namespace ui;
using uitest::Events;
namespace fs = std::filesystem;

namespace {

// Lifecycle calls go into one list so that their order can be compared. Notifications, tokens and
// failures are kept as values, since tests look at their contents.
class Recorder : public ApplicationDelegate {
public:
    Events events;
    foundation::Dictionary options;
    std::vector<LocalNotification> received;
    foundation::Data token;
    std::string failure;
    // Noted when the token arrives, so a test can tell on which thread the delegate was called.
    std::thread::id tokenThread;

    bool didFinishLaunchingWithOptions(Application&, const foundation::Dictionary& o) override {
        options = o;
        events.push_back("didFinishLaunching");
        return true;
    }
    void applicationDidBecomeActive(Application&) override { events.push_back("didBecomeActive"); }
    void applicationWillResignActive(Application&) override { events.push_back("willResignActive"); }
    void applicationDidEnterBackground(Application&) override { events.push_back("didEnterBackground"); }
    void applicationWillEnterForeground(Application&) override { events.push_back("willEnterForeground"); }
    void applicationWillTerminate(Application&) override { events.push_back("willTerminate"); }
    void applicationDidReceiveMemoryWarning(Application&) override { events.push_back("memoryWarning"); }
    void didReceiveLocalNotification(Application&, const LocalNotification& n) override { received.push_back(n); }
    void didRegisterForRemoteNotificationsWithDeviceToken(Application&, const foundation::Data& t) override {
        token = t;
        tokenThread = std::this_thread::get_id();
    }
    void didFailToRegisterForRemoteNotificationsWithError(Application&, const foundation::Error& e) override {
        failure = e.message;
    }
};

class ApplicationTest : public uitest::ControllerTest {
protected:
    // The application gets a factory for its delegate; this one hands back the recorder made here,
    // so the test and the application share the same object. Options are empty unless a test
    // passes some.
    std::shared_ptr<Recorder> launch(const foundation::Dictionary& options = {}) {
        auto recorder = std::make_shared<Recorder>();
        Application::sharedApplication().launch([recorder] { return recorder; }, options);
        return recorder;
    }
    Application& app() { return Application::sharedApplication(); }
    // An opener program a case installs is not left to open the next test's links.
    void TearDown() override {
        // Done before the base class tears down the rest of the platform state.
        app().setURLOpenerProgram("");
        ControllerTest::TearDown();
    }
};

// The device a case switches to is not left to the next test.
class DeviceProfiles : public ::testing::Test {
protected:
    // These tests use no window, so the fixture only has to put the default profile back.
    void TearDown() override { setDeviceProfile(defaultDeviceProfile()); }
};

TEST_F(ApplicationTest, LifecycleEventsReachTheDelegateInOrder) {
    auto d = launch();
    app().enterBackground();
    app().enterBackground();  // no second report
    app().enterForeground();
    app().receiveMemoryWarning();
    app().terminate();
    // Leaving takes two reports, willResignActive before didEnterBackground, and coming back takes
    // two more. The second enterBackground adds nothing between them.
    EXPECT_EQ(d->events, (Events{"didFinishLaunching", "didBecomeActive", "willResignActive", "didEnterBackground",
                                 "willEnterForeground", "didBecomeActive", "memoryWarning", "willTerminate"}));
}

TEST_F(ApplicationTest, LocalNotificationsFireOnTheRunLoopClock) {
    auto d = launch();
    LocalNotification n;
    // Counted from the application's own date, so that advancing the manual loop by five seconds
    // makes it due.
    n.fireDate = foundation::Date{app().currentDate().secondsSince1970 + 5};
    n.alertBody = "Come back";
    n.alertAction = "Open";
    n.soundName = LocalNotificationDefaultSoundName;
    n.userInfo["flurry_event"] = "LP_Flurry_1";
    app().scheduleLocalNotification(n);
    // Scheduling an equal notification again adds a second entry; the two are not merged, and both
    // are delivered below.
    app().scheduleLocalNotification(n);
    EXPECT_EQ(app().scheduledLocalNotifications().size(), 2u);

    advance(4.9);
    EXPECT_TRUE(d->received.empty());
    // The clock stands at 4.9 seconds, and this brings it to 5.1, just past the fire date.
    advance(0.2);
    ASSERT_EQ(d->received.size(), 2u);
    EXPECT_EQ(d->received[0].alertBody, "Come back");
    EXPECT_EQ(d->received[0].userInfo.at("flurry_event").asString(), "LP_Flurry_1");
    // Without a repeat interval a notification leaves the schedule once it has fired.
    EXPECT_TRUE(app().scheduledLocalNotifications().empty());

    // Cancelled ones never fire.
    app().scheduleLocalNotification(n);  // already due: fires on the next turn
    LocalNotification later = n;
    later.fireDate = foundation::Date{app().currentDate().secondsSince1970 + 60};
    app().scheduleLocalNotification(later);
    // The loop has had no turn since the overdue one was scheduled, so it can still be cancelled
    // along with the later one.
    app().cancelAllLocalNotifications();
    // Two minutes reach well past the later fire date, 60 seconds ahead, so a notification that
    // survived would show up.
    advance(120);
    EXPECT_EQ(d->received.size(), 2u);
}

TEST_F(ApplicationTest, RepeatingNotificationStaysScheduledWithItsNextDate) {
    auto d = launch();
    LocalNotification n;
    double start = app().currentDate().secondsSince1970;
    n.fireDate = foundation::Date{start + 10};
    n.repeatInterval = CalendarUnit::Day;
    app().scheduleLocalNotification(n);
    advance(11);
    ASSERT_EQ(d->received.size(), 1u);
    auto pending = app().scheduledLocalNotifications();
    ASSERT_EQ(pending.size(), 1u);
    // The next date is one day of 86400 seconds after the fire date, not after the moment of
    // delivery, so a late turn of the loop does not shift the series.
    EXPECT_DOUBLE_EQ(pending[0].fireDate->secondsSince1970, start + 10 + 86400);
}

TEST_F(ApplicationTest, LaunchOptionsCarryTheNotificationThatLaunched) {
    LocalNotification n;
    n.fireDate = foundation::Date{1000};
    n.alertBody = "Body";
    n.alertAction = "Action";
    n.applicationIconBadgeNumber = 1;
    n.userInfo["flurry_event"] = "event";
    n.repeatInterval = CalendarUnit::Week;
    // The launch options carry a notification as a plain value, so the trip there and back must
    // keep the fields set above.
    auto back = LocalNotification::fromValue(n.toValue());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, n);
    // A value of another kind gives an empty result, which callers have to check before use.
    EXPECT_FALSE(LocalNotification::fromValue(foundation::Value("not a notification")));

    foundation::Dictionary options;
    options[UIApplicationLaunchOptionsLocalNotificationKey] = n.toValue();
    auto d = launch(options);
    auto launchedBy = LocalNotification::fromValue(d->options[UIApplicationLaunchOptionsLocalNotificationKey]);
    ASSERT_TRUE(launchedBy);
    EXPECT_EQ(launchedBy->userInfo.at("flurry_event").asString(), "event");
}

TEST_F(ApplicationTest, OpenURLPassesTheURLAsOneArgumentWithoutAShell) {
    // The local name hides the fixture's method, hence the explicit this.
    const fs::path& dir = this->dir();
    fs::path script = dir / "opener";
    fs::path out = dir / "args";
    {
        std::ofstream s(script);
        // The script writes how many arguments it got and the first of them. It writes to a
        // temporary name and then renames it, so once the output file exists it is complete and
        // the loop below cannot read half of it.
        s << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << out.string() << ".tmp'\nmv '" << out.string()
          << ".tmp' '" << out.string() << "'\n";
    }
    // A newly written file is not executable by default, and the opener has to be started as a
    // program.
    fs::permissions(script, fs::perms::owner_all);
    app().setURLOpenerProgram(script.string());

    // Through a shell, ";touch$IFS..." would run a second command.
    std::string tricky = "http://example.com/video?rel=0&x=1;touch$IFS" + (dir / "pwned").string() + "&y='a'(b)";
    auto url = foundation::URL::fromString(tricky);
    ASSERT_TRUE(url) << "the URL must parse";
    EXPECT_TRUE(app().openURL(*url));
    // The script runs in its own process, outside the manual clock, so this waits in real time: at
    // most 500 rounds of 10 milliseconds, about five seconds.
    for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    // One argument, then the URL as the parser gives it back. A URL split into words would give a
    // higher count.
    EXPECT_EQ(got.str(), "1|" + url->absoluteString());
    // The file would exist if a shell had run the touch command inside the URL.
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    ASSERT_EQ(app().openedURLs().size(), 1u);
    EXPECT_EQ(app().openedURLs()[0], *url);

    app().setURLOpenerProgram((dir / "does-not-exist").string());
    EXPECT_FALSE(app().openURL(*foundation::URL::fromString("https://example.com/")));
    EXPECT_EQ(app().openedURLs().size(), 1u) << "a URL that could not be opened is not recorded";
}

TEST_F(ApplicationTest, CanOpenURLAnswersByScheme) {
    struct Case {
        const char* url;
        bool openable;
    };
    for (auto c : {Case{"http://example.com/", true}, Case{"https://example.com/a", true}, Case{"file:///tmp/x.html", true},
                   Case{"mailto:someone@example.com", false}, Case{"itms-apps://itunes.example.com/app", false},
                   Case{"javascript:alert(1)", false}}) {
        auto url = foundation::URL::fromString(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(app().canOpenURL(*url), c.openable) << c.url;
        EXPECT_EQ(app().openURL(*url), c.openable) << c.url;  // the opener is off in tests
    }
    // Of the six cases the http, https and file URLs are opened and recorded; the refused ones
    // leave no entry.
    EXPECT_EQ(app().openedURLs().size(), 3u);
}

TEST_F(ApplicationTest, RemoteRegistrationReportsTokenOrFailureOnTheMainThread) {
    auto d = launch();
    app().registerForRemoteNotificationTypes(RemoteNotificationType::Badge | RemoteNotificationType::Sound |
                                             RemoteNotificationType::Alert);
    EXPECT_EQ(app().enabledRemoteNotificationTypes(), 7u);
    // The failure is not expected until the main run loop has had a turn.
    foundation::RunLoop::main().runOnce();
    EXPECT_FALSE(d->failure.empty()) << "without a registrar registration fails";

    std::thread worker;
    // The thread is stored outside the registrar so that the test can join it. The callback is
    // copied into the thread, because the registrar returns before the thread has to have called
    // it.
    app().setRemoteNotificationRegistrar([&worker](unsigned, Application::TokenCallback done) {
        worker = std::thread([done] { done(foundation::Data{0xde, 0xad}); });
    });
    app().registerForRemoteNotificationTypes(7);
    // The token is given on the worker but stored by the delegate on this thread, so the condition
    // can read it without a lock. The wait ends after five seconds if no token comes.
    foundation::RunLoop::main().runUntil([&] { return !d->token.empty(); }, 5);
    // A thread still joinable when it is destroyed ends the program, so it is joined before the
    // checks.
    worker.join();
    EXPECT_EQ(d->token, (foundation::Data{0xde, 0xad}));
    EXPECT_EQ(d->tokenThread, std::this_thread::get_id());
}

TEST_F(ApplicationTest, StatusBarAndOrientationAnswers) {
    app().setStatusBarHidden(true, StatusBarAnimation::None);
    EXPECT_TRUE(app().isStatusBarHidden());
    EXPECT_EQ(Screen::mainScreen().applicationFrame(), Screen::mainScreen().bounds());
    app().setStatusBarHidden(false, StatusBarAnimation::Fade);
    EXPECT_EQ(app().lastStatusBarAnimation(), StatusBarAnimation::Fade);
    // The visible bar takes 20 points from the top of the 568-point screen, which leaves 548.
    // Hidden, it takes none, as checked above.
    EXPECT_EQ(Screen::mainScreen().applicationFrame(), (Rect{0, 20, 320, 548}));
    EXPECT_EQ(app().supportedInterfaceOrientationsForWindow(nullptr), 26u);
}

TEST_F(DeviceProfiles, NamesGiveBoundsScaleAndIdiom) {
    struct Case {
        const char* name;
        Rect bounds;
        double scale;
        UserInterfaceIdiom idiom;
    };
    // Bounds are in points, so a retina profile has the same bounds as its plain twin and differs
    // in scale alone.
    for (auto c : {Case{"iphone-3.5", {0, 0, 320, 480}, 1, UserInterfaceIdiom::Phone},
                   Case{"iphone-3.5-retina", {0, 0, 320, 480}, 2, UserInterfaceIdiom::Phone},
                   Case{"iphone-4in", {0, 0, 320, 568}, 2, UserInterfaceIdiom::Phone},
                   Case{"ipad", {0, 0, 768, 1024}, 1, UserInterfaceIdiom::Pad},
                   Case{"ipad-retina", {0, 0, 768, 1024}, 2, UserInterfaceIdiom::Pad}}) {
        auto p = deviceProfileNamed(c.name);
        ASSERT_TRUE(p) << c.name;
        // The second argument is the major system version; 6 is reported as "6.0" below.
        setDeviceProfile(*p, 6);
        EXPECT_EQ(Screen::mainScreen().bounds(), c.bounds) << c.name;
        EXPECT_EQ(Screen::mainScreen().scale(), c.scale) << c.name;
        EXPECT_EQ(Device::currentDevice().userInterfaceIdiom(), c.idiom) << c.name;
        EXPECT_EQ(Device::currentDevice().systemVersion(), "6.0");
    }
    // An unknown name gives no profile instead of falling back to the default.
    EXPECT_FALSE(deviceProfileNamed("iphone-5s"));
}

}  // namespace
