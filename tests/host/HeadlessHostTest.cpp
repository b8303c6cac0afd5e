/*
 * Runs a tiny application without a window and drives it with text scripts, then checks the
 * journal, screenshots, JSON dumps and failure messages that result. The application delegate
 * builds a window around a navigation controller whose home screen is loaded from a nib that the
 * fixture writes to disk. Scripts take one of two ways: runHeadless reads a script file and
 * returns an exit status, while runScript feeds text to a runner on a manual clock. The journal is
 * shared by the whole process, so set-up has to clear it. Option parsing and line splitting are
 * tested at the end without an application.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Host.h"
#include "platform/host/ViewTree.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/support/FoundationState.h"
#include "tests/support/MainLoop.h"

namespace fs = std::filesystem;
using namespace ui;

namespace {

// --- a tiny application: a home screen (from a nib) with a button, a label and a scroll view;
// the button pushes a detail screen; another shows an alert ---

std::vector<std::string>& journal() {
    // Screens write here because the host creates them through a factory and the tests hold no
    // pointer to them. The static outlives each application instance, so entries remain readable
    // after a run.
    static std::vector<std::string> j;
    return j;
}

class DetailScreen : public ViewController {
public:
    std::string className() const override { return "DetailScreen"; }
    void viewDidLoad() override {
        setTitle("Detail");
        auto label = std::make_shared<Label>(Rect{20, 20, 280, 30});
        label->setText("Details here");
        view()->addSubview(label);
    }
};

class HomeScreen : public ViewController, public AlertViewDelegate, public ScrollViewDelegate {
public:
    using ViewController::ViewController;
    std::string className() const override { return "HomeScreen"; }
    const foundation::OutletTable& outletTable() const override {
        // The table is built on the first call and shared by later instances. The lambda runs at
        // once, so the captured pointer is used during that call alone. Starting from the base
        // class's table keeps its outlets reachable beside the one added here.
        static const foundation::OutletTable table = [this] {
            foundation::OutletTable t(&this->ViewController::outletTable());
            t.add("scroller", &HomeScreen::scroller);
            return t;
        }();
        return table;
    }
    const foundation::ActionTable& actionTable() const override {
        static const foundation::ActionTable table = [this] {
            foundation::ActionTable t(&this->ViewController::actionTable());
            // These names must match the selector strings in kHomeNib exactly, trailing colon
            // included, for a tapped button to find its method.
            t.add("goTapped:", &HomeScreen::goTapped);
            t.add("warnTapped:", &HomeScreen::warnTapped);
            t.add("lateTapped:", &HomeScreen::lateTapped);
            return t;
        }();
        return table;
    }
    void viewDidLoad() override {
        setTitle("Home");
        // The scroll view comes from the nib by way of the outlet table, so a screen built without
        // that nib has none to set up.
        if (scroller) {
            scroller->setContentSize(Size{320, 2000});
            zoomed = std::make_shared<View>(Rect{0, 0, 320, 2000});
            scroller->addSubview(zoomed);
            scroller->setMaximumZoomScale(4);
            // Because of shared_from_this, the screen must be owned by a shared pointer before its
            // view loads; the application delegate creates it with make_shared.
            scroller->setDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(shared_from_this()));
        }
    }
    // Names the view that a pinch scales. It is the tall content view made in viewDidLoad, and the
    // pinch test depends on it.
    ViewPtr viewForZoomingInScrollView(ScrollView&) override { return zoomed; }
    void goTapped(const foundation::ObjectPtr&) {
        journal().push_back("go");
        navigationController()->pushViewController(std::make_shared<DetailScreen>(), true);
    }
    void warnTapped(const foundation::ObjectPtr&) {
        // Buttons are numbered from the cancel title onward: OK is 0 and More is 1. Pressing More
        // in a script therefore puts "alert 1" in the journal.
        auto alert = std::make_shared<AlertView>("Careful", "Really?",
                                                 std::dynamic_pointer_cast<AlertViewDelegate>(shared_from_this()),
                                                 "OK", std::vector<std::string>{"More"});
        alert->show();
    }
    // An alert that needs half a second to pass on the application's clock.
    void lateTapped(const foundation::ObjectPtr&) {
        // The timer sits on the main run loop, which runScript replaces with a manual one, so the
        // alert appears once the script has moved the clock by 0.5 seconds. Its delegate is empty,
        // so pressing OK leaves the journal alone.
        foundation::RunLoop::main().after(0.5, [] { std::make_shared<AlertView>("Late", "", std::weak_ptr<AlertViewDelegate>(), "OK")->show(); });
    }
    void clickedButtonAtIndex(AlertView&, int index) override { journal().push_back("alert " + std::to_string(index)); }

    std::shared_ptr<ScrollView> scroller;
    ViewPtr zoomed;
};

class TinyDelegate : public ApplicationDelegate {
public:
    // The bundle is borrowed, not owned. The fixture holds it and must keep it alive for as long
    // as the home screen may load its nib.
    explicit TinyDelegate(const foundation::Bundle* bundle) : m_bundle(bundle) {}
    bool didFinishLaunchingWithOptions(Application&, const foundation::Dictionary&) override {
        // The window takes its size from the screen at launch, so the device has to be chosen
        // before this point.
        window = std::make_shared<Window>(Screen::mainScreen().bounds());
        nav = NavigationController::withRootViewController(std::make_shared<HomeScreen>("Home", m_bundle));
        window->addSubview(nav->view());
        window->makeKeyAndVisible();
        return true;
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> nav;

private:
    const foundation::Bundle* m_bundle;
};

// The scripts and checks lean on these numbers and names. Outlet names serve as @ targets and as
// keys in the dump, button titles serve as tap targets, and the red background is sampled from the
// screenshot. The view is 524 points high, which with the 44-point bar fills a 568-point screen.
const char* kHomeNib = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>objects</key><array>
  <dict><key>class</key><string>View</string><key>outlet</key><string>view</string>
    <key>frame</key><string>{{0, 0}, {320, 524}}</string><key>backgroundColor</key><string>1 0 0 1</string>
    <key>subviews</key><array>
      <dict><key>class</key><string>Button</string><key>outlet</key><string>goBtn</string>
        <key>frame</key><string>{{20, 20}, {120, 44}}</string><key>title</key><string>Go</string>
        <key>actions</key><array><dict><key>event</key><string>touchUpInside</string>
          <key>selector</key><string>goTapped:</string></dict></array></dict>
      <dict><key>class</key><string>Button</string><key>outlet</key><string>warnBtn</string>
        <key>frame</key><string>{{180, 20}, {120, 44}}</string><key>title</key><string>Warn</string>
        <key>actions</key><array><dict><key>event</key><string>touchUpInside</string>
          <key>selector</key><string>warnTapped:</string></dict></array></dict>
      <dict><key>class</key><string>Button</string><key>outlet</key><string>lateBtn</string>
        <key>frame</key><string>{{20, 120}, {120, 44}}</string><key>title</key><string>Late</string>
        <key>actions</key><array><dict><key>event</key><string>touchUpInside</string>
          <key>selector</key><string>lateTapped:</string></dict></array></dict>
      <dict><key>class</key><string>Label</string><key>outlet</key><string>hello</string>
        <key>frame</key><string>{{20, 80}, {280, 30}}</string><key>text</key><string>Hello from home</string></dict>
      <dict><key>class</key><string>ScrollView</string><key>outlet</key><string>scroller</string>
        <key>frame</key><string>{{0, 200}, {320, 300}}</string></dict>
    </array></dict>
</array></dict></plist>
)";

// The host sets the container home, the device and the main loop itself; the fixture puts them
// back, and the test's folder holds the tiny application's bundle and its home.
class HeadlessTest : public testsupport::FoundationTest {
protected:
    void SetUp() override {
        // The folder returned by dir() belongs to the base fixture, so its set-up comes before
        // anything is written there.
        FoundationTest::SetUp();
        fs::create_directories(dir() / "bundle");
        std::ofstream(dir() / "bundle" / "Home.nib") << kHomeNib;
        m_bundle = std::make_unique<foundation::Bundle>(dir() / "bundle");
        journal().clear();
        m_options.headless = true;
        m_options.home = dir() / "home";
    }
    void TearDown() override {
        // The application goes first, while the bundle its delegate borrows still exists. The
        // device is then put back because a script may have chosen another model or system
        // version, as the one that launches with version 6 does.
        Application::sharedApplication().reset();
        setDeviceProfile(defaultDeviceProfile(), 7);
        FoundationTest::TearDown();
    }
    ApplicationDelegateFactory factory() {
        // The lambda copies the plain pointer rather than the fixture, so the delegates it makes
        // are valid while m_bundle lives.
        auto* bundle = m_bundle.get();
        return [bundle] { return std::make_shared<TinyDelegate>(bundle); };
    }
    fs::path writeScript(const std::string& text) {
        fs::path p = dir() / "test.script";
        std::ofstream(p) << text;
        return p;
    }
    // Runs a script through a runner on a manual clock with a short expectation time-out.
    host::ScriptResult runScript(const std::string& text, double timeout = 0.3) {
        // Replacing the loop starts the clock again at zero, and the reset below drops the
        // application left by an earlier call. One test can thus run many scripts in a row without
        // one affecting the next.
        m_manualLoop.emplace(0);
        Application::sharedApplication().reset();
        Application::sharedApplication().setURLOpenerProgram("");
        host::ScriptRunner runner(m_options, factory(), m_out);
        runner.setExpectTimeout(timeout);
        // The second argument is the name that failure messages carry, as in "t.script:3:".
        return runner.run(text, "t.script");
    }
    testsupport::RealMainLoop m_mainLoop;  // replaces the one the host installs, after the test
    // Declared after m_mainLoop and therefore destroyed before it, so the two loops are undone in
    // the reverse of the order in which they were set up.
    std::optional<testsupport::ManualMainLoop> m_manualLoop;
    std::unique_ptr<foundation::Bundle> m_bundle;
    host::HostOptions m_options;
    std::ostringstream m_out;
};

TEST_F(HeadlessTest, ScriptDrivesTheApplicationEndToEnd) {
    auto shot = dir() / "home.png";
    auto dump = dir() / "tree.json";
    // A # starts a comment even after a command, and words with spaces work both bare and in
    // quotes. The one-second waits follow the animated push, the way back and the alert button, so
    // the next step meets a settled screen.
    m_options.script = writeScript(
        "# a tour of the tiny application\n"
        "launch\n"
        "expect-screen HomeScreen\n"
        "expect-text Hello from home\n"
        "screenshot " + shot.string() + "\n"
        "tap Go          # by title\n"
        "expect-screen DetailScreen\n"
        "wait 1\n"
        "expect-text \"Details here\"\n"
        "tap Home        # the back button\n"
        "wait 1\n"
        "expect-screen HomeScreen\n"
        "tap @warnBtn\n"
        "expect-alert Careful\n"
        "dump " + dump.string() + "\n"
        "alert-button More\n"
        "wait 1\n");
    EXPECT_EQ(host::runHeadless(m_options, factory()), 0);
    // "go" comes from the button that pushes the detail screen; the 1 is the index of More, after
    // OK at 0.
    EXPECT_EQ(journal(), (std::vector<std::string>{"go", "alert 1"}));

    auto image = Image::imageWithContentsOfFile(shot.string());
    ASSERT_TRUE(image);
    // The default device has 320 by 568 points at two pixels per point, which gives 640 by 1136.
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelHeight(), 1136);
    // The home screen's red background shows below the bar.
    Color c = image->colorAt(300, 1000);
    // Pixel (300, 1000) is point (150, 500), or 456 points down the home view once the 44-point
    // bar is taken off. That lies inside the scroll view, which spans 200 to 500, so red here also
    // means that the scroll view and its content draw no background of their own.
    EXPECT_NEAR(c.red(), 1, 0.01);
    EXPECT_NEAR(c.green(), 0, 0.01);

    std::ifstream in(dump);
    // With exceptions turned off, malformed text gives a discarded value, which the next line
    // turns into an ordinary test failure.
    auto json = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["screen"], "HomeScreen");
    ASSERT_EQ(json["alerts"].size(), 1u);
    EXPECT_EQ(json["alerts"][0]["title"], "Careful");
    EXPECT_EQ(json["alerts"][0]["buttons"], (nlohmann::json{"OK", "More"}));
    EXPECT_EQ(json["window"]["class"], "Window");
    // Find the Go button: its frame is in window points (below the 44-point bar).
    std::function<const nlohmann::json*(const nlohmann::json&)> find = [&](const nlohmann::json& node) -> const nlohmann::json* {
        if (node.value("outlet", "") == "goBtn") return &node;
        // The const subscript requires the key to be present, so the search relies on each dumped
        // view having a children array, even an empty one.
        for (auto& child : node["children"])
            if (auto f = find(child)) return f;
        return nullptr;
    };
    auto go = find(json["window"]);
    ASSERT_TRUE(go);
    EXPECT_EQ((*go)["class"], "Button");
    EXPECT_EQ((*go)["title"], "Go");
    EXPECT_EQ((*go)["enabled"], true);
    // The nib puts the button at (20, 20) within the home view; adding the 44-point bar moves its
    // top to 64 in the window.
    EXPECT_EQ((*go)["frame"], (nlohmann::json{20, 64, 120, 44}));
    EXPECT_EQ((*go)["hidden"], false);
}

TEST_F(HeadlessTest, FailuresNameTheLineAndExitNonZero) {
    struct Case {
        const char* script;
        const char* message;
    };
    for (auto c : {
             Case{"launch\n\nexpect-screen Nope\n", "t.script:3: expect-screen: expected screen Nope, but HomeScreen is shown"},
             Case{"launch\nfly away\n", "t.script:2: fly: unknown command"},
             Case{"tap Nowhere\n", "t.script:1: tap: no visible view shows \"Nowhere\""},
             Case{"expect-alert Careful\n", "t.script:1: expect-alert: no alert titled \"Careful\" (no alert on screen)"},
             Case{"tap Go\nwait 1\nexpect-text Hello from home\n", "t.script:3: expect-text: no visible text \"Hello from home\""},
             Case{"wait soon\n", "t.script:1: wait: bad number of seconds \"soon\""},
             Case{"launch --device watch\n", "t.script:1: launch: --device: unknown device \"watch\" (known: iphone-3.5, "
                                                 "iphone-3.5-retina, iphone-4in, ipad, ipad-retina)"},
             Case{"launch\nlaunch\n", "t.script:2: launch: the application is already running"},
             Case{"drag @goBtn 10\n", "t.script:1: drag: usage: drag @outlet DX DY"},
             Case{"wait 1e300\n", "t.script:1: wait: at most 86400 seconds (a day), not 1e300"},
             Case{"wait 86401\n", "t.script:1: wait: at most 86400 seconds (a day), not 86401"},
             // The expectation moves the clock only as far as its limit (0.3 s here).
             Case{"tap @lateBtn\nexpect-alert Late\n", "t.script:2: expect-alert: no alert titled \"Late\" (no alert on screen)"},
         }) {
        auto result = runScript(c.script);
        EXPECT_EQ(result.exitCode, 1) << c.script;
        EXPECT_EQ(result.message, c.message) << c.script;
    }
    // A script that runs and fails gives 1, whereas a script file that cannot be read gives 2, so
    // a caller can tell the two apart.
    m_options.script = dir() / "missing.script";
    EXPECT_EQ(host::runHeadless(m_options, factory()), 2);
}

TEST_F(HeadlessTest, DeviceChoiceSetsTheScreenshotSize) {
    auto shot = dir() / "small.png";
    // Options on the launch command replace those the runner was given. This model has 320 by 480
    // points at one pixel per point, hence the image size below.
    auto result = runScript("launch --device iphone-3.5 --system-version 6\nscreenshot " + shot.string() + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.message;
    auto image = Image::imageWithContentsOfFile(shot.string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 320);
    EXPECT_EQ(image->pixelHeight(), 480);
    EXPECT_EQ(Device::currentDevice().systemMajorVersion(), 6);
}

TEST_F(HeadlessTest, DragAndPinchReachTheScrollView) {
    auto dump = dir() / "scrolled.json";
    // Dragging up by 150 points moves the content offset down the page. The zoom factor of 2 stays
    // below the maximum of 4 set by the home screen, so it is reached exactly.
    auto result = runScript("launch\ndrag @scroller 0 -150\npinch @scroller 2\ndump " + dump.string() + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.message;
    // The runner is already gone, but the application stays up until the next reset, so its live
    // screen can be inspected.
    auto screen = std::dynamic_pointer_cast<HomeScreen>(host::visibleScreen());
    ASSERT_TRUE(screen);
    EXPECT_GT(screen->scroller->contentOffset().y, 50);
    EXPECT_DOUBLE_EQ(screen->scroller->zoomScale(), 2);

    // The dump tells where the scroll view stands.
    std::ifstream in(dump);
    auto json = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    std::function<const nlohmann::json*(const nlohmann::json&)> find = [&](const nlohmann::json& node) -> const nlohmann::json* {
        if (node.value("outlet", "") == "scroller") return &node;
        for (auto& child : node["children"])
            if (auto f = find(child)) return f;
        return nullptr;
    };
    auto scroller = find(json["window"]);
    ASSERT_TRUE(scroller);
    // The expected figures come from the live view, because the exact offset after a drag and a
    // zoom is not fixed by this test; the dump just has to agree with it.
    Point offset = screen->scroller->contentOffset();
    Size content = screen->scroller->contentSize();
    EXPECT_EQ((*scroller)["contentOffset"], (nlohmann::json{offset.x, offset.y}));
    EXPECT_EQ((*scroller)["contentSize"], (nlohmann::json{content.width, content.height}));
    EXPECT_EQ((*scroller)["zoomScale"], 2.0);
}

TEST_F(HeadlessTest, ExpectationsMoveTheManualClockOn) {
    // The alert shows half a second after the tap; waiting on the wall clock alone never sees it.
    auto result = runScript("tap @lateBtn\nexpect-alert Late\nalert-button OK\n", 3);
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

TEST_F(HeadlessTest, LongWaitsAndByteOrderMarkedScripts) {
    // A day of idle time passes in one go; the alert due half a second in still shows.
    auto result = runScript("\xEF\xBB\xBF# saved with a byte-order mark\nlaunch\ntap @lateBtn\nwait 86400\nalert-button OK\n");
    ASSERT_EQ(result.exitCode, 0) << result.message;
    EXPECT_NEAR(foundation::RunLoop::main().clock().now(), 86400, 1);
}

TEST_F(HeadlessTest, ScreenshotAndDumpReplaceOnlyRegularFiles) {
    auto fifo = dir() / "pipe.png";
    // Opening a pipe for writing normally blocks until someone reads from it, so the commands have
    // to check the file type before they open the target.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    auto folder = dir() / "folder.json";
    fs::create_directory(folder);
    for (const auto& [command, target] : {std::pair{"screenshot", fifo}, std::pair{"dump", fifo},
                                          std::pair{"screenshot", folder}, std::pair{"dump", folder}}) {
        auto result = runScript(std::string("launch\n") + command + " " + target.string() + "\n");
        EXPECT_EQ(result.exitCode, 1) << command << " " << target;
        EXPECT_NE(result.message.find("not a regular file"), std::string::npos) << result.message;
    }
    // Writing a temporary file and renaming it over the target would have turned the pipe into a
    // regular file, so its type is checked again afterwards.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(dir() / "folder.json"));
    // Nothing was left beside them either.
    for (auto& entry : fs::directory_iterator(dir()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(HostOptions, ParsesTheCommandLine) {
    auto ok = host::parseHostOptions({"--home", "/tmp/h", "--music-dir", "/tmp/m", "--device", "ipad-retina",
                                      "--system-version", "6", "--headless", "--script", "demo.script", "--real-time"});
    ASSERT_TRUE(ok.ok()) << ok.message();
    EXPECT_EQ(ok->home, fs::path("/tmp/h"));
    EXPECT_EQ(ok->musicDir, fs::path("/tmp/m"));
    EXPECT_EQ(ok->device, "ipad-retina");
    EXPECT_EQ(ok->systemVersion, 6);
    EXPECT_TRUE(ok->headless && ok->realTime);
    EXPECT_EQ(ok->script, fs::path("demo.script"));

    auto defaults = host::parseHostOptions(std::vector<std::string>{});
    ASSERT_TRUE(defaults.ok());
    // The screenshot size in the end-to-end test depends on this default, as that script names no
    // device.
    EXPECT_EQ(defaults->device, "iphone-4in");
    EXPECT_EQ(defaults->systemVersion, 7);

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Messages are matched in part. "7a" shows that the whole word must be a number, and 0 that
    // the version has a lower bound. A near miss such as --devce earns a suggestion, while --fast
    // resembles no option closely enough.
    for (auto& c : std::vector<Case>{{{"--device", "nokia"}, "unknown device \"nokia\""},
                                     {{"--system-version", "7a"}, "tonesmith: --system-version"},
                                     {{"--system-version", "0"}, "tonesmith: --system-version"},
                                     {{"--home"}, "tonesmith: --home"},
                                     {{"--fast"}, "tonesmith: unknown option --fast"},
                                     {{"--devce", "ipad"}, "tonesmith: unknown option --devce (did you mean --device?)"},
                                     {{"--script", "x"}, "--script requires --headless"}}) {
        auto r = host::parseHostOptions(c.args);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_NE(r.message().find(c.message), std::string::npos) << r.message();
    }
}

TEST(ScriptLines, QuotesGroupWords) {
    // The quotes themselves are dropped, while runs of blanks between words and at either end
    // produce no empty words.
    EXPECT_EQ(host::splitScriptLine("tap \"Save now\""), (std::vector<std::string>{"tap", "Save now"}));
    EXPECT_EQ(host::splitScriptLine("  drag @a  1 -2 "), (std::vector<std::string>{"drag", "@a", "1", "-2"}));
}

}  // namespace
