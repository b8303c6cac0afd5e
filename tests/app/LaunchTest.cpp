// Launch and termination as the outside services and the root controller see them.
#include <gtest/gtest.h>

#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "chrome/Device.h"
#include "chrome/NavigationController.h"
#include "chrome/PortraitViewController.h"
#include "menu/MasterViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/app/AppTestSupport.h"

namespace {

// What a service sees of the application at the moment it is called.
std::string appState() {
    // Read without changing anything, so a double may call this in the middle of a launch. Each
    // part has an answer for "not there yet": no root controller, no navigation controller and no
    // key window all read as "no" and do not crash.
    auto& app = ui::Application::sharedApplication();
    std::string s = std::string("root=") + (BaseAppController::get() ? "yes" : "no");
    s += std::string(" statusBar=") + (app.isStatusBarHidden() ? "hidden" : "shown");
    auto nav = AppDelegate::getMainViewController();
    // The menu counts as present only when it is the top screen. The nav test comes first because
    // the main view controller is null early in the launch, and && then leaves topViewController()
    // uncalled.
    bool menu = nav && std::dynamic_pointer_cast<MasterViewController>(nav->topViewController()) != nullptr;
    s += std::string(" menu=") + (menu ? "yes" : "no");
    auto window = ui::Window::keyWindow();
    s += std::string(" visible=") + (window && window->isVisible() ? "yes" : "no");
    return s;
}

// Calls the recording base first, so the journal gets "offerWall.connect" and then the state line.
// The two leading spaces set state lines apart from service calls in the expected list.
class StateOfferWall : public outside::RecordingOfferWall {
public:
    void connect(const std::string& id, const std::string& key, const foundation::Dictionary& options) override {
        RecordingOfferWall::connect(id, key, options);
        journal("  " + appState());
    }
};
// Samples the state in appLaunched() only. The setters called before it stay with the recording
// base and add no state line, which is why four ratePrompt entries follow each other in the
// expected list.
class StateRatePrompt : public outside::RecordingRatePrompt {
public:
    void appLaunched(bool can) override {
        RecordingRatePrompt::appLaunched(can);
        journal("  " + appState());
    }
};
// Samples at configuration, where the expected list has root controller, menu and visible window
// in place. The delegate is passed on as a weak pointer, so recording it does not keep the
// application delegate alive.
class StateCrashReporter : public outside::RecordingCrashReporter {
public:
    void configureWithIdentifier(const std::string& beta, const std::string& live,
                                 std::weak_ptr<outside::CrashReporterDelegate> d) override {
        RecordingCrashReporter::configureWithIdentifier(beta, live, d);
        journal("  " + appState());
    }
};

class LaunchTest : public shelltest::AppTest {
protected:
    void SetUp() override {
        // Must run first: m_journal is read below, and the doubles set here have to replace those
        // already installed. In the other order the base set-up would put its own back over them.
        AppTest::SetUp();
        auto offerWall = std::make_shared<StateOfferWall>();
        auto rate = std::make_shared<StateRatePrompt>();
        auto crash = std::make_shared<StateCrashReporter>();
        // The casts give the three pointers one common type. Without them the braced list has no
        // single element type and the range for does not compile.
        for (outside::Journaled* j : {static_cast<outside::Journaled*>(offerWall.get()),
                                      static_cast<outside::Journaled*>(rate.get()),
                                      static_cast<outside::Journaled*>(crash.get())})
            j->setJournal(m_journal);
        // Members and shared slots must name the same objects: the application calls the shared
        // ones, and the tests read what was recorded through the members.
        m_offerWall = offerWall;
        m_ratePrompt = rate;
        m_crashReporter = crash;
        outside::OfferWall::setShared(offerWall);
        outside::RatePrompt::setShared(rate);
        outside::CrashReporter::setShared(crash);
    }
    // The journal without the hit service's and the event service's user-type bookkeeping.
    std::vector<std::string> journal() const {
        std::vector<std::string> out;
        // rfind(text, 0) can match only at position 0, so this is a "starts with" test. An entry
        // that merely contains the text further on is kept.
        for (const auto& e : m_journal->entries())
            if (e.rfind("analytics.setDebugLogEnabled", 0) != 0) out.push_back(e);
        return out;
    }
};

// Compares the whole list, so an extra, absent or reordered call fails just like a wrong state
// line. The three state lines show the launch advancing: nothing exists at first, then the status
// bar is hidden, then root controller, menu and window are all there before the crash reporter is
// configured.
TEST_F(LaunchTest, StartsServicesRootControllerAndMenuInOrder) {
    auto delegate = launch();
    const std::vector<std::string> expected = {
        "analytics.startSession",
        "offerWall.connect",
        "  root=no statusBar=shown menu=no visible=no",
        "ratePrompt.setAppId",
        "ratePrompt.setDaysUntilPrompt",
        "ratePrompt.setOpenInAppStore",
        "ratePrompt.setUsesUntilPrompt",
        "ratePrompt.appLaunched",
        "  root=no statusBar=hidden menu=no visible=no",
        "crashReporter.configure",
        "  root=yes statusBar=hidden menu=yes visible=yes",
        "crashReporter.setCrashManagerStatus",
        "crashReporter.start",
        "backend.setApplicationId",
    };
    EXPECT_EQ(journal(), expected);

    // The values handed over, in the forms of the build's settings.
    ASSERT_EQ(m_offerWall->connections.size(), 1u);
    // Only the form of the identifier is checked, not its value. The size assertion above ends the
    // test before connections[0] could be read from an empty list.
    EXPECT_TRUE(outside::OfferWall::isValidAppID(m_offerWall->connections[0].appID));
    EXPECT_EQ(m_offerWall->connections[0].options.at(outside::OfferWall::kOptionEnableLogging), foundation::Value(false));
    EXPECT_EQ(m_ratePrompt->days, 0);
    EXPECT_EQ(m_ratePrompt->uses, 4);
    EXPECT_TRUE(m_ratePrompt->openInAppStore);
    EXPECT_TRUE(m_ratePrompt->canPrompt);
    EXPECT_EQ(m_crashReporter->status, outside::CrashManagerStatus::AutoSend);
    // The recorder holds the delegate weakly, so lock() is needed to get at the pointer. The cast
    // turns the application delegate into its CrashReporterDelegate base, so both sides compare
    // the same part of the object.
    EXPECT_EQ(m_crashReporter->delegate.lock().get(), static_cast<outside::CrashReporterDelegate*>(delegate.get()));
    EXPECT_EQ(ui::Application::sharedApplication().lastStatusBarAnimation(), ui::StatusBarAnimation::None);

    // The interface after launch: the window fills the screen and shows the navigation controller,
    // whose bottom screen is the table menu; the banner lies on top of the navigation view.
    auto nav = delegate->navController();
    ASSERT_TRUE(nav);
    EXPECT_TRUE(std::dynamic_pointer_cast<NavigationController>(nav));
    EXPECT_EQ(delegate->window()->frame(), ui::Screen::mainScreen().bounds());
    EXPECT_EQ(nav->view()->superview(), delegate->window());
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->viewControllers()[0]->className(), "MasterViewController");
    auto banner = services::AdManager::sharedAdManager()->banner();
    ASSERT_TRUE(banner);
    EXPECT_EQ(nav->view()->subviews().back(), banner);
    EXPECT_EQ(AppController::get(), delegate->appController());
    EXPECT_FALSE(isIPad());
    // Remote notifications were asked for once the backend was configured.
    EXPECT_EQ(ui::Application::sharedApplication().enabledRemoteNotificationTypes() & 7u, 7u);
}

// The reminder is tried with and without user info. The event must be logged in both cases,
// between the offer wall's connection and the first rate prompt call.
TEST_F(LaunchTest, LaunchFromReminderReportsItsEventBeforeTheMenu) {
    struct Case {
        foundation::Dictionary userInfo;
        std::string message;
    };
    for (const Case& c : {Case{{{"flurry_event", "Come back 2"}}, "Come back 2"}, Case{{}, ""}}) {
        // The framework has already set the fixture up once, so each case tears it down and builds
        // a fresh one. Otherwise the second case would find the first one's events and journal
        // entries. The framework's own TearDown() then serves the last case.
        TearDown();
        SetUp();
        ui::LocalNotification reminder;
        reminder.alertBody = "Make a new ringtone";
        reminder.userInfo = c.userInfo;
        // The reminder travels in the launch options, as the cause of the launch, and not through
        // didReceiveLocalNotification(), which the next test uses.
        launch({{ui::UIApplicationLaunchOptionsLocalNotificationKey, reminder.toValue()}});
        auto j = journal();
        // Index of the first journal entry that begins with the prefix, or -1 when there is none.
        // The reengagement index is asserted to be 0 or more before it is compared with the
        // others.
        auto at = [&](const std::string& prefix) {
            for (size_t i = 0; i < j.size(); ++i)
                if (j[i].rfind(prefix, 0) == 0) return int(i);
            return -1;
        };
        int reengage = at("analytics.logEvent [All] Local push reengage");
        ASSERT_GE(reengage, 0);
        EXPECT_GT(reengage, at("offerWall.connect"));
        EXPECT_LT(reengage, at("ratePrompt.setAppId"));
        bool found = false;
        // The same event can be recorded more than once under bracketed prefixes such as "[All]",
        // hence find() and not equality. Every copy has to carry the message.
        for (const auto& e : m_events->events())
            if (e.name.find("Local push reengage") != std::string::npos) {
                found = true;
                EXPECT_EQ(e.parameters.at("Message"), foundation::Value(c.message));
            }
        EXPECT_TRUE(found);
    }
}

// A reminder that reaches an application already running goes straight to the delegate. It must
// not count as a reengagement even though its user info holds the same key as in the launch case.
TEST_F(LaunchTest, OrdinaryLaunchAndRunningReminderLogNoReengagement) {
    auto delegate = launch();
    ui::LocalNotification reminder;
    reminder.userInfo = {{"flurry_event", "Come back 1"}};
    delegate->didReceiveLocalNotification(ui::Application::sharedApplication(), reminder);
    for (const auto& name : eventNames()) EXPECT_EQ(name.find("Local push reengage"), std::string::npos) << name;
}

TEST_F(LaunchTest, TerminationRemovesBannerBeforeAnnouncingIt) {
    auto delegate = launch();
    // Without a banner at this point bannerGoneWhenPosted would come out true with nothing
    // removed, and the test would prove nothing.
    ASSERT_TRUE(services::AdManager::sharedAdManager()->banner());
    bool bannerGoneWhenPosted = false;
    const void* sender = nullptr;
    // The order can be seen only from inside the notification: after terminate() both things have
    // happened. The lambda writes to locals by reference, and the checks below count on delivery
    // before terminate() returns.
    auto observation = foundation::NotificationCenter::defaultCenter().addObserver(
        kNotificationTerminateApp, nullptr, [&](const foundation::Notification& n) {
            bannerGoneWhenPosted = services::AdManager::sharedAdManager()->banner() == nullptr;
            sender = n.object;
        });
    ui::Application::sharedApplication().terminate();
    EXPECT_TRUE(bannerGoneWhenPosted);
    EXPECT_EQ(sender, delegate.get());
}

TEST_F(LaunchTest, OrientationsAndUrlOpening) {
    auto delegate = launch();
    auto& app = ui::Application::sharedApplication();
    // 26 is 2 + 8 + 16, a mask of three orientations. One of them is the bit 2 that the menu and
    // SMPortraitViewController answer alone further down. Delegate and application must give the
    // same mask.
    EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(app, delegate->window().get()), 26u);
    EXPECT_EQ(app.supportedInterfaceOrientationsForWindow(delegate->window().get()), 26u);
    // The navigation controller follows its top screen: the menu is portrait only.
    EXPECT_EQ(delegate->navController()->supportedInterfaceOrientations(), 2u);
    EXPECT_EQ(std::make_shared<SMPortraitViewController>()->supportedInterfaceOrientations(), 2u);
    auto any = std::make_shared<ui::ViewController>();
    // Compared with the pushed screen's own answer and not with a number, so the check holds
    // whatever a plain view controller supports. It shows that the answer changes with the top
    // screen.
    delegate->navController()->pushViewController(any, false);
    EXPECT_EQ(delegate->navController()->supportedInterfaceOrientations(), any->supportedInterfaceOrientations());
    // No secondary delegate: URL opening answers NO.
    EXPECT_FALSE(delegate->openURL(app, *foundation::URL::fromString("tonesmith://open"), "com.example", {}));
}

TEST_F(LaunchTest, PadLaunchShowsTheGrid) {
    // The device has to be chosen before launch(), because the menu class and its nib are picked
    // while the launch runs.
    setDevice("ipad");
    auto delegate = launch();
    EXPECT_TRUE(isIPad());
    EXPECT_EQ(deviceSensitiveNibName("MasterViewController"), "MasterViewController-iPad");
    auto top = delegate->navController()->topViewController();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->className(), "MasterViewControllerIPad");
    EXPECT_EQ(top->nibName(), "MasterViewController-iPad");
    // Searches the captured log lines, so the message fails the test whenever during the launch it
    // was written, even if the right screen ended up on top.
    EXPECT_FALSE(logged("MasterViewControllerIPad is not available"));
}

using LaunchDeathTest = LaunchTest;

// The fixture goes by a name ending in DeathTest because GoogleTest runs such suites before the
// others, while few threads have been started.
TEST_F(LaunchDeathTest, MissingWindowOrNavigationControllerStopsTheLaunch) {
    // In this style the child process starts the test program anew and runs this test up to the
    // death statement. The default style forks in place, which is unreliable once other threads
    // exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches its pattern against what the child writes to standard error. The
    // capturing sink is therefore taken out, so that the assertion's text is not kept in a list in
    // memory.
    foundation::setLogSink({});
    auto& app = ui::Application::sharedApplication();
    auto noWindow = std::make_shared<AppDelegate>();
    EXPECT_DEATH(noWindow->didFinishLaunchingWithOptions(app, {}), "Assertion failure in AppDelegate: self.window != nil");
    auto noNav = std::make_shared<AppDelegate>();
    // With a window set the first check passes, and the launch gets as far as the check of the
    // navigation controller.
    noNav->setWindow(std::make_shared<ui::Window>());
    EXPECT_DEATH(noNav->didFinishLaunchingWithOptions(app, {}),
                 "Assertion failure in AppDelegate: self.navController != nil");
}

}  // namespace
