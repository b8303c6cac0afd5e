// The first minute in a real window, through SDL's events: the alerts of a first launch come one
// at a time, each answered by a key; F2's restart on the next device is no launch; the picker
// draws the row Up and Down stand on while its search field has the keyboard.
#include <gtest/gtest.h>

#include <cairo.h>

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
#include "platform/ui/Focus.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/Tools.h"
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

// Down in the picker, its search field editing: the row it stands on is drawn (a tinted band with
// the ring's colour), and Return picks that row.
TEST_F(WindowAlertsTest, ThePickerDrawsItsKeyboardRowWhileTheSearchFieldEdits) {
    fs::remove_all(contentDir());  // no nag on this launch
    fs::create_directories(contentDir());
    for (const char* title : {"Alpha Song", "Beta Song"}) {
        auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=5",
                                       "-metadata", std::string("title=") + title,
                                       (dir() / "music" / (std::string(title) + ".mp3")).string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    auto window = [] { return ui::Application::sharedApplication().keyWindow(); };
    auto tapText = [&](const std::string& text) {
        auto v = host::findViewByText(*window(), text);
        if (!v) v = host::findViewByOutlet(*window(), text);
        if (!v) return;
        ui::Rect b = v->bounds();
        window()->tap(v->convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr));
    };
    int ringPixels = -1;
    bool fieldEdits = false;
    windowtest::Steps steps;
    steps.then("the menu", [] { return onMenu() && ui::Application::sharedApplication().visibleAlerts().empty(); },
               [&] { tapText("Create Ringtone"); })
        .then("the hint", [] { return !ui::Application::sharedApplication().visibleAlerts().empty(); },
              [] { pushKey(SDLK_RETURN); })
        .then("the picker", [] { return host::visibleScreenClass() == "KTCreateRingtoneViewController"; },
              [&] { tapText("selectMusicBtn"); })
        .then("Down", [&] { return host::visibleScreenClass() == "MediaPickerController" && host::findViewByText(*window(), "Beta Song"); },
              [] { pushKey(SDLK_DOWN); pushKey(SDLK_DOWN); })
        .then("the row is drawn", [] { return !ui::keyboardRowRects().empty(); },
              [&] {
                  fieldEdits = ui::TextField::firstResponder() != nullptr;
                  ui::Rect row = ui::keyboardRowRects().front();
                  const double scale = ui::Screen::mainScreen().scale();
                  ui::Renderer renderer;
                  const auto& image = renderer.render(*window(), scale);
                  cairo_surface_flush(image->surface());
                  const unsigned char* data = cairo_image_surface_get_data(image->surface());
                  const int stride = cairo_image_surface_get_stride(image->surface());
                  ringPixels = 0;
                  // The ring's left edge, two pixels wide, down the row.
                  for (int y = int(row.y() * scale) + 4; y < int(row.maxY() * scale) - 4; ++y) {
                      std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + int(row.x() * scale + 1) * 4);
                      int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                      ringPixels += b > 200 && r < 120 && g > 100 && g < 180;
                  }
                  pushKey(SDLK_RETURN);
              })
        .then("Return picks it", [] { return host::visibleScreenClass() == "KTCreateRingtoneViewController"; },
              [] { pushKey(SDLK_q, KMOD_LCTRL); });
    steps.start(20);
    host::HostOptions options;
    options.musicDir = dir() / "music";
    auto delegate = makeAppDelegate();
    if (host::runWindowHost(options, [&] { return delegate; }) != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(steps.failure, "");
    EXPECT_TRUE(fieldEdits) << "the search field had the keyboard";
    EXPECT_GT(ringPixels, 20) << "the keyboard row's ring is drawn";
}

// Tab walks the create screen in reading order: the row of round buttons left to right (Music,
// Record, Play, Forward, Save, whatever their sizes), each row below the one before.
TEST_F(WindowAlertsTest, TabFollowsReadingOrderOnTheCreateScreen) {
    fs::remove_all(contentDir());  // no nag on this launch
    fs::create_directories(contentDir());
    auto window = [] { return ui::Application::sharedApplication().keyWindow(); };
    std::vector<std::pair<std::string, ui::Rect>> stops;
    int tabs = 0;
    windowtest::Steps steps;
    steps.then("the menu", [] { return onMenu() && ui::Application::sharedApplication().visibleAlerts().empty(); },
               [&] {
                   auto v = host::findViewByText(*window(), "Create Ringtone");
                   ui::Rect b = v->bounds();
                   window()->tap(v->convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr));
               })
        .then("the hint", [] { return !ui::Application::sharedApplication().visibleAlerts().empty(); },
              [] { pushKey(SDLK_RETURN); })
        .then("Tab", [] { return host::visibleScreenClass() == "KTCreateRingtoneViewController" &&
                                 ui::Application::sharedApplication().visibleAlerts().empty(); },
              [&] { tabs = int(ui::focusableViews(*ui::keyboardLayer()).size()); });
    // One Tab at a time, each stop read once the loop has handled the key.
    std::function<void()> next = [&] {
        if (auto focus = ui::focusedView())
            stops.push_back({focus->outletName().empty() ? focus->className() : focus->outletName(),
                             focus->convertRectToView(focus->bounds(), nullptr)});
        if (int(stops.size()) >= tabs) {
            pushKey(SDLK_q, KMOD_LCTRL);
            return;
        }
        pushKey(SDLK_TAB);
        foundation::RunLoop::main().after(0.05, next);
    };
    steps.then("each stop", [&] { next(); });
    steps.start(20);
    host::HostOptions options;
    options.musicDir = dir() / "music";
    auto delegate = makeAppDelegate();
    if (host::runWindowHost(options, [&] { return delegate; }) != 0) GTEST_SKIP() << "no video driver to open a window";
    ASSERT_GE(stops.size(), 5u);
    std::string order;
    for (auto& [name, frame] : stops) order += name + " ";
    for (size_t i = 1; i < stops.size(); ++i) {
        const ui::Rect a = stops[i - 1].second, b = stops[i].second;
        const bool sameRow = b.minY() < a.maxY() && a.minY() < b.maxY();
        if (sameRow) EXPECT_GT(b.minX(), a.minX()) << order;
        else EXPECT_GT(b.minY(), a.minY()) << order;
    }
    std::vector<std::string> round;
    for (auto& [name, frame] : stops)
        if (name == "selectMusicBtn" || name == "playBtn" || name == "saveMusicBtn") round.push_back(name);
    EXPECT_EQ(round, (std::vector<std::string>{"selectMusicBtn", "playBtn", "saveMusicBtn"})) << order;
}

}  // namespace
