// The root controller: device test, analytics of the info page and nag screen, the entry points
// and the background hook.
#include <gtest/gtest.h>

#include "app/AppController.h"
#include "chrome/Category.h"
#include "chrome/Device.h"
#include "chrome/PortraitViewController.h"
#include "chrome/Screens.h"
#include "editor/screens/KTCreateRingtoneViewController.h"
#include "editor/screens/KTRecordRingtoneViewController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/Env.h"

namespace {

using shelltest::AppTest;

// A recorded call reduced to what the tests compare: call is the kind, with " timed" added for a
// timed event, and parameters comes without "User Type".
struct Logged {
    std::string call;
    std::string name;
    foundation::Dictionary parameters;
};

class RootControllerTest : public shelltest::AppTest {
protected:
    // Calls to the event service, each once: "[All] N" stands for N and the per-user-type copies
    // ("[New] N") are left out.
    std::vector<Logged> plainEvents() const {
        std::vector<Logged> out;
        for (const auto& c : m_events->calls()) {
            // Other calls to the recorder are skipped, so they do not shift the indexes by which
            // the tests address events.
            if (c.call != "logEvent" && c.call != "endTimedEvent") continue;
            std::string name = c.name;
            // "[All] Nag Screen" loses six characters, the space included, and becomes "Nag
            // Screen"; "[New] Nag Screen" is skipped; a name without a bracket passes unchanged.
            // This test has to come before the one for "[", which would match "[All] " too.
            if (name.rfind("[All] ", 0) == 0)
                name = name.substr(6);
            else if (name.rfind("[", 0) == 0)
                continue;
            // A copy, so the recorder keeps the full parameters. erase() does nothing when the key
            // is absent, and events without a user type pass through the same way.
            foundation::Dictionary parameters = c.parameters;
            parameters.erase("User Type");
            out.push_back({c.call + (c.timed ? " timed" : ""), name, parameters});
        }
        return out;
    }
};

// Makes the root controller by hand and not through launch(), so that the inner block decides how
// long it lives. The device is a pad throughout; only the existence of the root controller changes
// the answers.
TEST_F(RootControllerTest, DeviceTestFollowsTheRootControllerOnly) {
    setDevice("ipad-retina");
    // Before the root controller exists every device decision takes the iPhone branch.
    EXPECT_EQ(BaseAppController::get(), nullptr);
    EXPECT_FALSE(isIPad());
    EXPECT_EQ(deviceSensitiveNibName("KTRecordRingtoneViewController"), "KTRecordRingtoneViewController");
    {
        // The test's only owner of the controller. At the end of the block it is destroyed and
        // get() answers null again, which shows that BaseAppController keeps no owning reference.
        auto root = std::make_shared<AppController>();
        root->initWithWindow(std::make_shared<ui::Window>(), std::make_shared<ui::NavigationController>());
        EXPECT_EQ(BaseAppController::get(), root);
        EXPECT_TRUE(isIPad());
        EXPECT_EQ(deviceSensitiveNibName("KTRecordRingtoneViewController"),
                  "KTRecordRingtoneViewController-iPad");
    }
    // A destroyed root controller is no longer answered.
    EXPECT_EQ(BaseAppController::get(), nullptr);
    EXPECT_FALSE(isIPad());
}

TEST_F(RootControllerTest, InfoPageCallbacksBecomeAnalytics) {
    launch();
    auto root = AppController::get();
    // The launch logs events of its own. Clearing them makes index 0 the first event of the
    // callbacks below.
    m_events->clear();
    // The position goes in as the number 3 and is expected in the event's parameters as the text
    // "3". The two callbacks together give four calls, and each ending of the timed "Info Page"
    // says whether there was a click through.
    root->infoPageDidClickThrough(3);
    root->infoPageDidHitDismiss(nullptr);
    auto events = plainEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].name, "Info Page: Banner - Selected");
    EXPECT_EQ(events[1].call, "endTimedEvent");
    EXPECT_EQ(events[1].name, "Info Page");
    EXPECT_EQ(events[1].parameters, (foundation::Dictionary{{"Click Through", "Yes"}, {"Banner Position", "3"}}));
    EXPECT_EQ(events[2].name, "Info Page: Done Button - Selected");
    EXPECT_EQ(events[3].parameters, (foundation::Dictionary{{"Click Through", "No"}}));
}

TEST_F(RootControllerTest, NagDismissalWithoutPresentationReportsNothing) {
    launch();
    auto root = AppController::get();
    m_events->clear();
    // Nothing has been shown yet, so the dismissal must leave the list empty. That also lets the
    // sequence below begin at index 0 without another clear().
    root->nagScreenDidDismiss();
    EXPECT_TRUE(plainEvents().empty());

    // Show, OK and dismiss give five calls in all: the plain and the timed presentation, the OK,
    // and two more whose "Click Through" is first "Yes" and then "No".
    root->nagScreenDidShow();
    root->nagScreenDidClickOk();
    root->nagScreenDidDismiss();
    auto events = plainEvents();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].name, "Nag Screen - Presented");
    EXPECT_EQ(events[1].call, "logEvent timed");
    EXPECT_EQ(events[1].name, "Nag Screen");
    EXPECT_EQ(events[2].name, "Nag Screen - OKed");
    EXPECT_EQ(events[3].parameters, (foundation::Dictionary{{"Click Through", "Yes"}}));
    EXPECT_EQ(events[4].parameters, (foundation::Dictionary{{"Click Through", "No"}}));
    EXPECT_TRUE(root->didShowNag());
}

TEST_F(RootControllerTest, HelpButtonTargetsTheRootController) {
    launch();
    auto root = AppController::get();
    auto help = root->leftBarButtonItemForMainMenu();
    EXPECT_EQ(help->title(), "Help");
    EXPECT_EQ(help->style(), ui::BarButtonItemStyle::Plain);
    EXPECT_EQ(help->target(), root);
    EXPECT_EQ(help->action(), "didHitLeftButtonBarItem:");
    EXPECT_EQ(help->tintColor(), ui::Color::lightGrayColor());
    // Goes through the button's target and action, so it also proves that the selector text
    // checked above leads to a method of the root controller that presents the help module.
    help->sendAction();
    // The help module, full screen on a phone.
    auto module = root->rootNavigationController()->presentedViewController();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->className(), "SMShareViewController");
    EXPECT_EQ(module->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
}

// Runs the four menu entries against the real editor screens. Recording is reached by way of the
// create screen, so a record entry leaves menu, create and record on the stack (3), a create entry
// just the first two.
TEST_F(RootControllerTest, EntryPointsPushTheEditorOfTheirKind) {
    struct Case {
        const char* entry;
        bool textTone;
        bool record;
    };
    // Set before the launch and kept to the end of the test, because the real editor screens are
    // built in every round of the loop.
    testsupport::ScopedEnv audio("TONESMITH_AUDIO", "null");
    auto delegate = launch();
    auto nav = delegate->navController();
    for (const Case& c : {Case{"showCreateRingtone:", false, false}, Case{"showCreateTextTone:", true, false},
                          Case{"showRecordRingtone:", false, true}, Case{"showRecordTextTone:", true, true}}) {
        // The entry is called by its selector text and not as a C++ method, so a name that no
        // longer matches shows up here as false.
        EXPECT_TRUE(AppController::get()->performSelector(c.entry, nullptr)) << c.entry;
        // Lets work that the entry has put off to the main loop run before the stack is counted.
        m_mainLoop.advance(1);
        const auto& stack = nav->viewControllers();
        // An assertion and not an expectation, because stack[1] and stack[2] are read below and
        // must exist.
        ASSERT_EQ(stack.size(), c.record ? 3u : 2u) << c.entry;
        auto create = std::dynamic_pointer_cast<KTCreateRingtoneViewController>(stack[1]);
        ASSERT_TRUE(create) << c.entry;
        EXPECT_EQ(create->isTextTone(), c.textTone) << c.entry;
        if (c.record) {
            EXPECT_TRUE(std::dynamic_pointer_cast<KTRecordRingtoneViewController>(stack[2])) << c.entry;
        }
        EXPECT_FALSE(logged("KTCreateRingtoneViewController is not available")) << c.entry;
        // Back to the menu alone, without animation, so that the next case again starts from a
        // stack of one and the counts 2 and 3 hold.
        nav->popToRootViewControllerAnimated(false);
    }
}

// Stands in for the create screen through the slot the editor module fills.
class FakeCreateScreen : public PortraitViewController, public CreateScreen {
public:
    explicit FakeCreateScreen(bool textTone) : textTone(textTone) {}
    // The overrides only count or collect. Counters and a list, unlike flags, let a test tell one
    // call from two.
    void stopPlayMusic() override { ++stops; }
    void goToRecordScreen() override { ++recordings; }
    void openSongFile(const std::string& path) override { opened.push_back(path); }
    void openFileChooser() override { ++choosers; }
    bool textTone;
    std::vector<std::string> opened;
    int stops = 0;
    int recordings = 0;
    int choosers = 0;
};

class CreateSlotTest : public RootControllerTest {
protected:
    void SetUp() override {
        RootControllerTest::SetUp();
        // Keeps the screen it hands out, so the test can inspect the very object the application
        // pushed. The lambda captures this and therefore belongs to the running test's fixture. It
        // is set after the base set-up, so nothing done there can replace it.
        screenSlots().createScreen = [this](bool textTone) {
            m_made = std::make_shared<FakeCreateScreen>(textTone);
            return m_made;
        };
    }
    std::shared_ptr<FakeCreateScreen> m_made;
};

// The same four entries with the fake in the slot. A record entry asks the create screen to go on
// to the recorder; the fake counts the request and pushes nothing, so it stays on top in all four
// cases.
TEST_F(CreateSlotTest, EntryPointsPushTheCreateScreenOfTheirKind) {
    struct Case {
        const char* entry;
        bool textTone;
        int recordings;
    };
    auto delegate = launch();
    auto nav = delegate->navController();
    for (const Case& c : {Case{"showCreateRingtone:", false, 0}, Case{"showCreateTextTone:", true, 0},
                          Case{"showRecordRingtone:", false, 1}, Case{"showRecordTextTone:", true, 1}}) {
        EXPECT_TRUE(AppController::get()->performSelector(c.entry, nullptr)) << c.entry;
        ASSERT_TRUE(m_made) << c.entry;
        EXPECT_EQ(nav->topViewController(), m_made) << c.entry;
        EXPECT_EQ(m_made->textTone, c.textTone) << c.entry;
        EXPECT_EQ(m_made->recordings, c.recordings) << c.entry;
        nav->popToRootViewControllerAnimated(false);
        // Cleared so that the assertion at the start of the next case proves a new screen was made
        // and does not find the last one.
        m_made.reset();
    }
}

// A launch with a file (the command line, a file manager) starts on the ringtone editor with it,
// titled as the menu's entry would have it.
TEST_F(CreateSlotTest, ALaunchWithASongFileOpensItOnTheCreateScreen) {
    // The URL's percent escape has to be decoded on the way: "My%20Song.mp3" must reach the screen
    // as "My Song.mp3". The file need not exist, since the fake just notes the path.
    auto delegate = launch({{ui::UIApplicationLaunchOptionsURLKey, foundation::Value("file:///music/My%20Song.mp3")}});
    ASSERT_TRUE(m_made);
    EXPECT_EQ(delegate->navController()->topViewController(), m_made);
    EXPECT_FALSE(m_made->textTone);
    EXPECT_EQ(m_made->opened, std::vector<std::string>{"/music/My Song.mp3"});
    // Guards the next line, which reads the selector through this pointer.
    ASSERT_TRUE(AppController::get()->selectedCategory());
    EXPECT_EQ(AppController::get()->selectedCategory()->selector(), "showCreateRingtone:");
}

TEST_F(CreateSlotTest, BackgroundStopsThePreviewOnlyOnTheCreateScreen) {
    auto delegate = launch();
    auto& app = ui::Application::sharedApplication();
    delegate->applicationDidEnterBackground(app);  // menu visible: nothing to stop
    AppController::get()->showCreateRingtone(nullptr);
    ASSERT_TRUE(m_made);
    delegate->applicationDidEnterBackground(app);
    // The background was entered twice, but only the second time with the create screen on top,
    // hence one stop.
    EXPECT_EQ(m_made->stops, 1);
}

TEST_F(RootControllerTest, RemoteNotificationsReachTheBackend) {
    auto delegate = launch();
    auto& app = ui::Application::sharedApplication();
    delegate->didRegisterForRemoteNotificationsWithDeviceToken(app, foundation::Data{1, 2, 3});
    delegate->didReceiveRemoteNotification(app, {{"aps", foundation::Dictionary{{"alert", "Hello"}}}});
    // The token must arrive byte for byte, and registering it leads to a single save. The push is
    // counted separately and adds no save.
    EXPECT_EQ(m_backend->deviceToken, (foundation::Data{1, 2, 3}));
    EXPECT_EQ(m_backend->saves, 1);
    ASSERT_EQ(m_backend->pushes.size(), 1u);
}

TEST_F(RootControllerTest, NoBackendCredentialsNoRemoteNotifications) {
    {
        // The setting has to be in force while launch() runs. The inner block ends it right after,
        // before the results are checked.
        testsupport::ScopedEnv noApplicationID("TONESMITH_BACKENDAPPLICATIONID", "");
        launch();
    }
    EXPECT_TRUE(m_backend->applicationID.empty());
    // The counterpart of the ordinary launch, where the three lowest bits are set: here no
    // notification type was asked for at all.
    EXPECT_EQ(ui::Application::sharedApplication().enabledRemoteNotificationTypes(), 0u);
}

}  // namespace
