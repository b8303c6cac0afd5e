// The first minute in a real window, through SDL's events: the alerts of a first launch come one
// at a time, each answered by a key, and F2's restart on the next device is no launch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/host/HostOptions.h"
#include "platform/host/ViewTree.h"
#include "platform/host/WindowSupport.h"
#include "platform/ui/AlertView.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MainLoop.h"
#include "tests/support/WindowFixture.h"

namespace {

namespace fs = std::filesystem;
using windowtest::pushKey;

class WindowAlertsTest : public shelltest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) m_driver.emplace("SDL_VIDEODRIVER", "offscreen");
        fs::copy(fs::path(TONESMITH_SOURCE_DIR) / "tools/content-server/demo", contentDir(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(dir() / "music");
    }
    static bool onMenu() { return host::visibleScreenClass().rfind("MasterViewController", 0) == 0; }
    testsupport::ScopedEnv m_audio{"TONESMITH_AUDIO", "null"};
    std::optional<testsupport::ScopedEnv> m_driver;
    testsupport::RealMainLoop m_realTime;
};

// A first launch with a content server and a damaged song on the command line: the song's
// refusal, the hint and the server's welcome nag each come alone, in turn, as Return answers the
// one before; at no moment are two on screen.
TEST_F(WindowAlertsTest, AFirstLaunchShowsItsAlertsOneAtATime) {
    const fs::path song = dir() / "music" / "broken.mp3";
    std::ofstream(song) << std::string(20000, '\x5a');
    auto& app = ui::Application::sharedApplication();
    std::vector<std::string> seen;
    size_t mostOnScreen = 0;
    std::function<void()> watch = [&] {
        mostOnScreen = std::max(mostOnScreen, app.visibleAlerts().size());
        if (app.isLaunched()) foundation::RunLoop::main().after(0.005, watch);
    };
    auto next = [&](size_t n) {
        return [&, n] {
            if (app.visibleAlerts().size() != 1 || seen.size() != n) return false;
            // The nag comes with the server's answer: wait until it is at least queued.
            if (n == 0 && app.queuedAlerts().size() < 2) return false;
            seen.push_back(app.visibleAlerts()[0]->title());
            return true;
        };
    };
    windowtest::Steps steps;
    steps.then("watch", [&] { watch(); })
        .then("the first alert", next(0), [] { pushKey(SDLK_RETURN); })
        .then("the second alert", next(1), [] { pushKey(SDLK_RETURN); })
        .then("the third alert", next(2), [] { pushKey(SDLK_RETURN); })
        .then("none left", [&] { return app.visibleAlerts().empty() && app.queuedAlerts().empty(); },
              [] { pushKey(SDLK_q, KMOD_LCTRL); });
    steps.start(20);

    host::HostOptions options;
    options.musicDir = dir() / "music";
    options.files = {song};
    auto delegate = makeAppDelegate();
    if (host::runWindowHost(options, [&] { return delegate; }) != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(steps.failure, "");
    EXPECT_EQ(seen, (std::vector<std::string>{"Song cannot be read", "How it works", "Welcome to Tonesmith"}));
    EXPECT_EQ(mostOnScreen, 1u);
}

// F2 restarts the process on the next device with the same arguments; that run is the same
// session: the rate prompt is not told of a launch (so it neither counts one nor asks).
TEST_F(WindowAlertsTest, F2IsNoLaunch) {
    const std::vector<std::string> args = {"--home", (dir() / "home").string(), "--music-dir", (dir() / "music").string()};
    auto first = host::parseHostOptions(args);
    ASSERT_TRUE(first.ok());
    int launchesBefore = -1, launchesAfter = -1;
    bool secondOnMenu = false;
    auto runOnce = [&](const host::HostOptions& options, std::function<void()> onMenuAct, const host::RestartHandler& restart) {
        windowtest::Steps steps;
        steps.then("the menu", [] { return onMenu(); }, onMenuAct)
            .then("a moment on it", [] { return true; }, [] {});
        steps.start(20);
        auto delegate = makeAppDelegate();
        int status = host::runWindowHost(options, [&] { return delegate; }, restart);
        EXPECT_EQ(steps.failure, "");
        return status;
    };
    int status = runOnce(*first, [] { pushKey(SDLK_F2); }, [&](const std::string& device) {
        launchesBefore = m_doubles.ratePrompt->launches;
        ui::Application::sharedApplication().reset();
        auto again = host::parseHostOptions(host::relaunchArguments(args, device));
        EXPECT_TRUE(again.ok());
        if (!again.ok()) return 3;
        EXPECT_TRUE(again->deviceSwitch);
        return runOnce(*again, [&] {
            secondOnMenu = true;
            launchesAfter = m_doubles.ratePrompt->launches;
            pushKey(SDLK_q, KMOD_LCTRL);
        }, [](const std::string&) { return 4; });
    });
    if (status == 1) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(secondOnMenu);
    EXPECT_EQ(launchesBefore, 1);
    EXPECT_EQ(launchesAfter, 1) << "the restart on the next device is not a launch";
}

}  // namespace
