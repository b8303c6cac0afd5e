// The window host as a desktop user meets it: keys as commands along the field, alert, screen
// chain; the device screen letterboxed in a resizable window; the window size remembered; F2
// restarting on the next device.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Container.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Host.h"
#include "platform/host/HostOptions.h"
#include "platform/host/WindowSupport.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/WindowFixture.h"

namespace fs = std::filesystem;
using namespace ui;
using windowtest::pushKey;

namespace {

TEST(WindowSupport, LetterboxKeepsTheAspectCentredAndBarsAreNoScreen) {
    struct Case {
        double cw, ch, dw, dh;
        Rect area;
    };
    // The smaller of the two ratios sets the scale. For 900 x 568 these are 1.41 and 0.5, so the
    // content is 320 x 568 with (900 - 320) / 2 = 290 on each side. For 320 x 1000 they are 0.5
    // and 0.88, so (1000 - 568) / 2 = 216 is left above and below.
    const Case cases[] = {
        {640, 1136, 640, 1136, Rect{0, 0, 640, 1136}},  // exact
        {640, 1136, 900, 568, Rect{290, 0, 320, 568}},  // wide window: bars left and right
        {640, 1136, 320, 1000, Rect{0, 216, 320, 568}}, // tall window: bars above and below
        {768, 1024, 1536, 2048, Rect{0, 0, 1536, 2048}}, // HiDPI drawable twice the size
    };
    for (const auto& c : cases) {
        auto box = host::Letterbox::fit(c.cw, c.ch, c.dw, c.dh);
        EXPECT_EQ(box.area, c.area) << c.dw << "x" << c.dh;
    }
    // The content covers x from 290 up to but not including 610. The point inside it is 160 from
    // the left edge and 284 down, and dividing by the scale of 0.5 gives 320 and 568.
    auto box = host::Letterbox::fit(640, 1136, 900, 568);
    EXPECT_FALSE(box.toContent({289, 300}));        // the left bar
    EXPECT_FALSE(box.toContent({610, 300}));        // the right bar's first column
    auto p = box.toContent({290 + 160, 284});
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->x, 320);
    EXPECT_DOUBLE_EQ(p->y, 568);
    // A drawable without size has no content, so even its origin maps to nothing.
    EXPECT_FALSE(host::Letterbox::fit(640, 1136, 0, 0).toContent({0, 0}));
}

TEST(WindowSupport, RelaunchReplacesTheDeviceAndKeepsEverythingElse) {
    using V = std::vector<std::string>;
    struct Case {
        V args, expected;
    };
    // The old device is dropped in both spellings, as two arguments or joined with an equals sign.
    // The others keep their order, and the new device goes to the end.
    const Case cases[] = {
        {{}, {"--device", "ipad"}},
        {{"--home", "/h", "--music-dir", "/m"}, {"--home", "/h", "--music-dir", "/m", "--device", "ipad"}},
        {{"--device", "iphone-3.5", "--home", "/h"}, {"--home", "/h", "--device", "ipad"}},
        {{"--device=iphone-3.5", "--system-version", "6"}, {"--system-version", "6", "--device", "ipad"}},
        // A folder named like the option is a value, not the option.
        {{"--home", "--device x"}, {"--home", "--device x", "--device", "ipad"}},
    };
    // Taken by value because the flag is added to the expected list.
    for (auto c : cases) {
        // Every restart says it is a device switch, once.
        c.expected.push_back(host::kDeviceSwitchFlag);
        EXPECT_EQ(host::relaunchArguments(c.args, "ipad"), c.expected);
        // A second pass over the result must change nothing, or the arguments would grow with each
        // restart.
        EXPECT_EQ(host::relaunchArguments(host::relaunchArguments(c.args, "ipad"), "ipad"), c.expected);
    }

    // F2 walks every profile and comes back.
    std::string device = defaultDeviceProfile().name;
    std::vector<std::string> seen;
    // Each step starts from the name the last one returned. As many steps as there are profiles
    // must end on the default one again.
    for (size_t i = 0; i < deviceProfiles().size(); ++i) seen.push_back(device = host::nextDeviceName(device));
    EXPECT_EQ(device, defaultDeviceProfile().name);
    EXPECT_EQ(seen.front(), "ipad");
    // This device gets the bare name as its title, while the iPad is named after a dash, written
    // here as its UTF-8 bytes.
    EXPECT_EQ(host::windowTitle("iphone-4in"), "Tonesmith");
    EXPECT_EQ(host::windowTitle("ipad"), "Tonesmith \xE2\x80\x94 iPad");
}

class WindowMemoryTest : public testsupport::FoundationTest {};

TEST_F(WindowMemoryTest, SizesAreKeptPerDeviceAndABadFileIsForgotten) {
    host::WindowMemory memory;
    memory.sizes["iphone-4in"] = {400, 700};
    memory.sizes["ipad"] = {600, 800};
    memory.device = "ipad";
    ASSERT_TRUE(memory.save());
    EXPECT_TRUE(fs::exists(foundation::Container::preferences() / "tonesmith.window.plist"));
    auto back = host::WindowMemory::load();
    EXPECT_EQ(back.device, "ipad");
    EXPECT_EQ(back.sizes["iphone-4in"].width, 400);
    EXPECT_EQ(back.sizes["ipad"].height, 800);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(foundation::Container::preferences()), fs::directory_iterator()), 1);

    // The temporary stream closes at the end of the statement, so the cut-off text is on disk
    // before load reads it. Loading then gives an empty memory and does not fail.
    std::ofstream(host::WindowMemory::file(), std::ios::trunc) << "<plist><dict><key>Sizes";
    auto broken = host::WindowMemory::load();
    EXPECT_TRUE(broken.sizes.empty());
    EXPECT_TRUE(broken.device.empty());

    // The width of 5000 is cut to the 1920 available, and the height of 40 is raised to the least
    // allowed, 160.
    auto clamped = host::clampWindowSize({5000, 40}, 1920, 1050);
    EXPECT_EQ(clamped.width, 1920);
    EXPECT_EQ(clamped.height, 160);
}

// A navigation controller over a screen that records the keys it hears; a pushed screen with a
// text field; alerts and a presented sheet with a Done button come and go on the way.
class Recorder : public ViewController {
public:
    // Every key is recorded, but only ctrl+s and space count as handled. Anything else, such as
    // Escape, returns false and goes on to the parent controller.
    bool handleKeyCommand(const KeyCommand& command) override {
        heard.push_back(command.name());
        return command.is("ctrl+s") || command.is("space");
    }
    std::vector<std::string> heard;
};

class Sheet : public ViewController {
public:
    TS_CLASS_NAME(Sheet)
    const foundation::ActionTable& actionTable() const override {
        // Built on the first call and shared by every Sheet, so the action gets its object as an
        // argument and must not capture one.
        static const foundation::ActionTable table = [] {
            foundation::ActionTable t;
            t.add("done:", [](foundation::Object& self, const foundation::ObjectPtr&) {
                // The cast holds because only a Sheet hands out this table.
                auto& sheet = static_cast<Sheet&>(self);
                ++sheet.doneTaps;
                sheet.dismissViewControllerAnimated(false);
            });
            return t;
        }();
        return table;
    }
    int doneTaps = 0;
};

// Keeps the button indexes in the order they were pressed: 0 is the cancel button, "Later", and 1
// is "Rate".
class AlertRecorder : public AlertViewDelegate {
public:
    void clickedButtonAtIndex(AlertView&, int index) override { clicked.push_back(index); }
    std::vector<int> clicked;
};

// Walks the keys through field, screen, alert and sheet in one run of the host. A step queues its
// keys, and the condition of the step after it waits for their effect, so no step depends on a
// fixed delay.
class KeysDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(Application&, const foundation::Dictionary&) override {
        window = std::make_shared<Window>(Screen::mainScreen().bounds());
        root = std::make_shared<Recorder>();
        nav = NavigationController::withRootViewController(root);
        window->addSubview(nav->view());
        window->makeKeyAndVisible();
        pushed = std::make_shared<Recorder>();
        // From here the pushed screen is on top and root lies below it, so what each one hears is
        // told apart by its own list.
        nav->pushViewController(pushed, false);
        field = TextField::create(Rect{20, 80, 280, 32});
        pushed->view()->addSubview(field);
        alerts = std::make_shared<AlertRecorder>();
        steps.then("typing keys stay in the field", [this] {
                 // Ctrl+S is queued last of the three and is the only one the screen should hear.
                 // Once it has been heard, which the next step waits for, Space and Left have been
                 // handled too.
                 field->becomeFirstResponder();
                 pushKey(SDLK_SPACE);
                 pushKey(SDLK_LEFT);
                 pushKey(SDLK_s, KMOD_LCTRL);
             })
            .then("escape leaves the field and the pushed screen",
                  [this] { return !pushed->heard.empty(); },
                  [] { pushKey(SDLK_ESCAPE); })
            .then("return presses an alert's preferred button", [this] { return nav->viewControllers().size() == 1; },
                  [this] {
                      auto alert = std::make_shared<AlertView>("Rate?", "", alerts, "Later", std::vector<std::string>{"Rate"});
                      // Makes Return press "Rate", so the first index recorded is 1.
                      alert->setPreferredButtonIndex(1);
                      alert->show();
                      pushKey(SDLK_SPACE);  // an alert is modal: the screen below hears nothing
                      pushKey(SDLK_RETURN);
                  })
            .then("escape cancels an alert", [this] { return Application::sharedApplication().visibleAlerts().empty(); },
                  [this] {
                      // This alert sets no preferred button, and Escape has to answer with the
                      // cancel button, index 0.
                      auto alert = std::make_shared<AlertView>("Rate?", "", alerts, "Later", std::vector<std::string>{"Rate"});
                      alert->show();
                      pushKey(SDLK_ESCAPE);
                  })
            .then("escape presses a sheet's Done", [this] { return Application::sharedApplication().visibleAlerts().empty(); },
                  [this] {
                      // Kept in a member because the last step and the test read doneTaps after
                      // the sheet is gone. The last step's condition uses this pointer, so that
                      // step must stay after this one.
                      sheet = std::make_shared<Sheet>();
                      auto sheetNav = NavigationController::withRootViewController(sheet);
                      // Escape has to find this button by itself. Pressing it sends "done:" to the
                      // sheet, whose action table counts the tap and dismisses it.
                      sheet->navigationItem()->setRightBarButtonItem(
                          std::make_shared<BarButtonItem>("Done", BarButtonItemStyle::Done, sheet, "done:"));
                      root->presentViewController(sheetNav, false);
                      pushKey(SDLK_ESCAPE);
                  })
            .then("ctrl+q quits", [this] { return sheet->doneTaps > 0; }, [] { pushKey(SDLK_q, KMOD_RCTRL); });
        // Started only once the whole chain has been set up.
        steps.start();
        return true;
    }
    void applicationWillTerminate(Application&) override { terminated = true; }

    windowtest::Steps steps;
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<Recorder> root, pushed;
    std::shared_ptr<Sheet> sheet;
    std::shared_ptr<TextField> field;
    std::shared_ptr<AlertRecorder> alerts;
    bool terminated = false;
};

using WindowKeys = WindowHostTest;

TEST_F(WindowKeys, KeysGoToTheFieldThenTheAlertThenTheScreenAndItsParents) {
    auto delegate = std::make_shared<KeysDelegate>();
    // The delegate is shared with the host, so the test can read its records after the window has
    // closed.
    int status = host::runWindowHost(host::HostOptions{}, [delegate] { return delegate; });
    if (status != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(delegate->steps.failure, "");
    // Space and Left went to the field; Ctrl+S went past it to the screen, and Escape, after
    // ending the editing, through the screen to its navigation controller.
    EXPECT_EQ(delegate->pushed->heard, (std::vector<std::string>{"ctrl+s", "escape"}));
    EXPECT_FALSE(delegate->field->isFirstResponder());
    // Root was the top screen when the alerts took Space, Return and Escape, so an empty list
    // shows that none of these got past them.
    EXPECT_TRUE(delegate->root->heard.empty());
    // Return on the first alert gave 1, Escape on the second gave 0.
    EXPECT_EQ(delegate->alerts->clicked, (std::vector<int>{1, 0}));
    EXPECT_EQ(delegate->sheet->doneTaps, 1);
    EXPECT_FALSE(delegate->sheet->presentingViewController());
    EXPECT_TRUE(delegate->terminated);
    EXPECT_FALSE(Application::sharedApplication().isLaunched());
}

// One full-screen-wide button low on the screen; clicks are placed in window coordinates.
class ResizeDelegate : public ApplicationDelegate {
public:
    // With true the run resizes the window and clicks in it. With false it only notes the size it
    // started with and quits.
    explicit ResizeDelegate(bool resize) : m_resize(resize) {}
    bool didFinishLaunchingWithOptions(Application&, const foundation::Dictionary&) override {
        window = std::make_shared<Window>(Screen::mainScreen().bounds());
        // Spans y from 300 to 400 in points, so the clicks below aim at 350, its middle.
        button = std::make_shared<Button>(Rect{0, 300, 320, 100});
        button->addAction([this](Control&) { ++presses; }, ControlEvent::TouchUpInside);
        window->addSubview(button);
        window->makeKeyAndVisible();
        // Read at launch, before a step can resize the window, so it is the size the host itself
        // chose.
        SDL_GetWindowSize(windowtest::hostWindow(), &startWidth, &startHeight);
        if (!m_resize) {
            steps.then("quit", [] { windowtest::pushQuit(); });
        } else {
            // The new size may not be in force when the call returns, so the next step waits until
            // the window reports it.
            steps.then("resize", [] { SDL_SetWindowSize(windowtest::hostWindow(), 900, 500); })
                .then("click a bar, then the button",
                      [] {
                          int w = 0, h = 0;
                          SDL_GetWindowSize(windowtest::hostWindow(), &w, &h);
                          return w == 900 && h == 500;
                      },
                      [] {
                          // 640 x 1136 pixels in 900 x 500: 282 wide from x = 309.
                          const double s = 500.0 / 1136;
                          // Points become pixels by the factor 2 and window units by s: 350 * 2 *
                          // 0.44 is about 308. At x = 100 this is left of the content, on the bar,
                          // though level with the button.
                          windowtest::pushClick(100, 350 * 2 * s);
                          // Half the content's width is 320 * s, about 141, which puts x at 449.
                          // This click comes after the one on the bar, so by the time a press is
                          // counted the bar click has been handled as well.
                          windowtest::pushClick(int(309 + 320 * s), int(350 * 2 * s));
                      })
                .then("quit", [this] { return presses > 0; }, [] { windowtest::pushQuit(); });
        }
        steps.start();
        return true;
    }
    windowtest::Steps steps;
    std::shared_ptr<Window> window;
    std::shared_ptr<Button> button;
    int presses = 0;
    int startWidth = 0, startHeight = 0;

private:
    bool m_resize;
};

TEST_F(WindowKeys, TheScreenIsLetterboxedInAResizedWindowWhoseSizeIsRemembered) {
    auto first = std::make_shared<ResizeDelegate>(true);
    if (host::runWindowHost(host::HostOptions{}, [first] { return first; }) != 0)
        GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(first->steps.failure, "");
    EXPECT_EQ(first->presses, 1);  // the click on the bar was no tap

    // Only the application starts over. The preferences stay in place, and the second run must
    // find the size there.
    Application::sharedApplication().reset();
    auto second = std::make_shared<ResizeDelegate>(false);
    // The first run has shown that a window can be opened, so a failure here is a real one and no
    // reason to skip.
    ASSERT_EQ(host::runWindowHost(host::HostOptions{}, [second] { return second; }), 0);
    // The second run never resizes its window, so 900 x 500 can only come from what the first one
    // saved.
    EXPECT_EQ(second->startWidth, 900);
    EXPECT_EQ(second->startHeight, 500);
}

// Notes the title it came up with, then presses F2. It needs no quit step, because F2 ends the
// run.
class SwitchDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(Application&, const foundation::Dictionary&) override {
        window = std::make_shared<Window>(Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        // Copied into a string at once, since SDL's pointer is of no use after the window is
        // destroyed. It is read before F2, so it names the device this run started on.
        title = SDL_GetWindowTitle(windowtest::hostWindow());
        steps.then("f2", [] { pushKey(SDLK_F2); });
        steps.start();
        return true;
    }
    void applicationWillTerminate(Application&) override { terminated = true; }
    windowtest::Steps steps;
    std::shared_ptr<Window> window;
    std::string title;
    bool terminated = false;
};

TEST_F(WindowKeys, F2TerminatesThenRestartsOnTheNextDeviceWhichIsRemembered) {
    auto delegate = std::make_shared<SwitchDelegate>();
    std::vector<std::string> restarts;
    bool windowGone = false;
    // The host calls this with the name of the next device and returns its result as its own
    // status. The 7 differs from the 0 of a plain end and the 1 that skips the test, so it can
    // only have come from here.
    int status = host::runWindowHost(host::HostOptions{}, [delegate] { return delegate; }, [&](const std::string& device) {
        restarts.push_back(device);
        // A missing window at this point shows that the old one is closed before the restart
        // begins.
        windowGone = windowtest::hostWindow() == nullptr;
        return 7;
    });
    if (status == 1) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(status, 7);
    EXPECT_EQ(delegate->title, "Tonesmith");
    EXPECT_EQ(restarts, (std::vector<std::string>{"ipad"}));
    // The application is told that it ends, just as when the user quits.
    EXPECT_TRUE(delegate->terminated);
    EXPECT_TRUE(windowGone);
    EXPECT_EQ(host::WindowMemory::load().device, "ipad");

    // Started again without --device, the window host comes up on the remembered device; a
    // device on the command line wins.
    Application::sharedApplication().reset();
    auto again = std::make_shared<SwitchDelegate>();
    // This run presses F2 as well. Its callback returns 0 and starts nothing, so the host simply
    // ends.
    host::runWindowHost(host::HostOptions{}, [again] { return again; }, [](const std::string&) { return 0; });
    EXPECT_EQ(again->title, "Tonesmith \xE2\x80\x94 iPad");
    Application::sharedApplication().reset();
    auto chosen = std::make_shared<SwitchDelegate>();
    host::HostOptions options;
    options.device = "iphone-3.5";
    // Marks the device as picked on the command line, which lets it win over the remembered one.
    options.deviceChosen = true;
    host::runWindowHost(options, [chosen] { return chosen; }, [](const std::string&) { return 0; });
    EXPECT_EQ(chosen->title, "Tonesmith \xE2\x80\x94 iPhone 3.5-inch");
}

}  // namespace
