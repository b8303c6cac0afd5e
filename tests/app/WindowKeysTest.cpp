// The editor from the keyboard in a real window: SDL key events through the window host reach the
// whole application (the create screen, its alerts and sheets, the navigation) as taps would.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "editor/screens/KTCreateRingtoneViewController.h"
#include "editor/sound/KTSoundManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/URL.h"
#include "platform/host/Host.h"
#include "platform/host/ViewTree.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "share/SMWebViewController.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Tools.h"
#include "tests/support/WindowFixture.h"

namespace {

namespace fs = std::filesystem;
using windowtest::pushKey;

// Both tests run the whole application inside the window host and drive it from a list of steps,
// each with a name, a condition to wait for and an action. The helpers here are what conditions
// and actions are built from: shows and alertTitled ask where the application is, tapText acts on
// it, and editor and tones give the results to compare. They read the running application on each
// call and keep nothing, because the steps are put together before the host has opened a window.
class WindowKeysTest : public shelltest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The folder has to exist before ffmpeg runs, since ffmpeg does not create the directory
        // of its output file.
        fs::create_directories(music());
        // The tests depend on the title and the length: the picker row and the song label are
        // recognised by "Night Drive", and the 120 seconds decide how far the strip can be zoomed
        // out.
        auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=120",
                                       "-metadata", "title=Night Drive", "-metadata", "artist=The Testers",
                                       (music() / "night.mp3").string()});
        // A fatal failure in SetUp keeps the test body from running, so a missing song is reported
        // here and not as a step that never comes true.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    void TearDown() override {
        // This setting belongs to the class and would outlive the test; emptying it keeps a later
        // test from looking for songs in this test's folder.
        media::MusicLibrary::setDefaultMusicFolder({});
        AppTest::TearDown();
    }
    fs::path music() const { return dir() / "music"; }

    static std::shared_ptr<ui::Window> window() { return ui::Application::sharedApplication().keyWindow(); }
    // Being the visible screen is not enough: an open alert or a running transition also gives
    // false. While "How it works" lies over the create screen,
    // shows("KTCreateRingtoneViewController") stays false, so the Space that follows is held back
    // until Return has closed the hint.
    static bool shows(const std::string& screen) {
        return host::visibleScreenClass() == screen && ui::Application::sharedApplication().visibleAlerts().empty() &&
               !ui::visibleViewController()->isBeingPresented() && !ui::visibleViewController()->isBeingDismissed();
    }
    // Looks through all the visible alerts, so the one asked for need not be on top.
    static bool alertTitled(const std::string& title) {
        for (auto& a : ui::Application::sharedApplication().visibleAlerts())
            if (a->title() == title) return true;
        return false;
    }
    // Visible text is tried first and the outlet name second, which lets a button be reached by a
    // name such as "selectMusicBtn". When neither is found nothing is tapped, and the fault shows
    // up as the next step's condition failing to come true. The tap goes straight to the window at
    // the view's centre, without passing through SDL.
    static void tapText(const std::string& text) {
        auto w = window();
        auto v = host::findViewByText(*w, text);
        if (!v) v = host::findViewByOutlet(*w, text);
        if (!v) return;
        ui::Rect b = v->bounds();
        w->tap(v->convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr));
    }
    // Null when another class of screen is visible. Conditions that use it therefore test shows()
    // first and rely on && to stop there.
    static std::shared_ptr<KTCreateRingtoneViewController> editor() {
        return std::dynamic_pointer_cast<KTCreateRingtoneViewController>(ui::visibleViewController());
    }
    // Counts the .m4r files directly in the documents folder. With the error_code form a folder
    // that does not exist gives an empty iteration, so the answer is 0 and not an exception.
    static int tones() {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(foundation::Container::documents(), ec))
            n += e.path().extension() == ".m4r";
        return n;
    }
};

// Each condition is also the check on the action before it: "Left nudges it back" can start only
// once the offset has grown, which is the proof that Right worked.
TEST_F(WindowKeysTest, SpacePlaysCtrlSSavesArrowsNudgeEscapeAndReturnAnswerAndCtrlQQuits) {
    testsupport::ScopedEnv audio("TONESMITH_AUDIO", "null");
    std::optional<testsupport::ScopedEnv> driver;
    // The offscreen driver is chosen only when the environment names neither a display nor a
    // driver; the optional leaves the variable alone otherwise.
    if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) driver.emplace("SDL_VIDEODRIVER", "offscreen");
    testsupport::RealMainLoop realTime;

    windowtest::Steps steps;
    double offset = 0;
    bool played = false, savedBeforeAlert = false;
    auto strip = [] { return editor()->waveScroll()->contentOffset().x; };
    steps.then("the menu", [] { return shows("MasterViewController"); }, [] { tapText("Create Ringtone"); })
        .then("Return confirms the hint", [] { return alertTitled("How it works"); }, [] { pushKey(SDLK_RETURN); })
        .then("Space without a song opens the picker", [] { return shows("KTCreateRingtoneViewController"); },
              [] { pushKey(SDLK_SPACE); })
        .then("Escape cancels the picker", [] { return shows("MediaPickerController"); }, [] { pushKey(SDLK_ESCAPE); })
        .then("the picker again", [] { return shows("KTCreateRingtoneViewController"); }, [] { tapText("selectMusicBtn"); })
        .then("a song", [] { return shows("MediaPickerController") && host::findViewByText(*window(), "Night Drive"); },
              [] { tapText("Night Drive"); })
        .then("Right nudges the strip",
              [] { return shows("KTCreateRingtoneViewController") && editor()->songNameLbl()->text() == "Night Drive"; },
              [&] {
                  auto scroll = editor()->waveScroll();
                  // The zoom is set without animation and before the offset is read, so the next
                  // comparison measures the key's movement and not the zoom's.
                  scroll->setZoomScale(4, false);
                  offset = strip();
                  pushKey(SDLK_RIGHT);
              })
        .then("Left nudges it back", [&] { return strip() > offset; },
              [&] {
                  // The baseline moves to where Right left the strip; the following strip() <
                  // offset then speaks for Left alone.
                  offset = strip();
                  pushKey(SDLK_LEFT);
              })
        .then("Space plays", [&] { return strip() < offset; }, [] { pushKey(SDLK_SPACE); })
        .then("Space stops", [] { return KTSoundManager::manager()->musicPlayed(); },
              [&] {
                  // Reached only after musicPlayed() was seen true, so the flag records that
                  // playing really began.
                  played = true;
                  pushKey(SDLK_SPACE);
              })
        .then("Ctrl+S saves", [] { return !KTSoundManager::manager()->musicPlayed(); }, [] { pushKey(SDLK_s, KMOD_LCTRL); })
        .then("Escape closes the saved alert", [] { return alertTitled("Tone saved"); },
              [&] {
                  // Counted while the alert is still up, which shows that the file is in place
                  // before the user is told so. The count after the run shows that closing the
                  // alert added no second one.
                  savedBeforeAlert = tones() == 1;
                  pushKey(SDLK_ESCAPE);
              })
        .then("Escape goes back", [] { return shows("KTCreateRingtoneViewController"); }, [] { pushKey(SDLK_ESCAPE); })
        .then("Ctrl+Q quits", [] { return shows("MasterViewController"); }, [] { pushKey(SDLK_q, KMOD_LCTRL); });
    // The steps must be started first, because runWindowHost returns only when the application has
    // ended, here through the Ctrl+Q step.
    steps.start(20);

    host::HostOptions options;
    options.musicDir = music();
    auto delegate = makeAppDelegate();
    int status = host::runWindowHost(options, [&] { return delegate; });
    // Without a window no step could run, so the test is skipped before the expectations below can
    // fail for that reason.
    if (status != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(steps.failure, "");
    EXPECT_TRUE(played);
    EXPECT_TRUE(savedBeforeAlert);
    EXPECT_EQ(tones(), 1);
    // Ctrl+Q has to end the application itself and not merely leave the host's loop.
    EXPECT_FALSE(ui::Application::sharedApplication().isLaunched());
}

// The wheel through SDL: over the picker's list, over the strip (where the markers' view lies on
// top of it: plain, shift and ctrl), and over a help page; the pointer resting on Play shows its name.
TEST_F(WindowKeysTest, TheWheelScrollsTheListTheStripAndTheHelpPageAndCtrlZoomsTheStripAnywhere) {
    testsupport::ScopedEnv audio("TONESMITH_AUDIO", "null");
    std::optional<testsupport::ScopedEnv> driver;
    if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) driver.emplace("SDL_VIDEODRIVER", "offscreen");
    testsupport::RealMainLoop realTime;
    // Enough songs for the picker's list to scroll.
    for (int i = 0; i < 14; ++i) fs::copy_file(music() / "night.mp3", music() / ("copy" + std::to_string(i) + ".mp3"));

    // The pointer argument only carries the type to look for and is never followed, so callers
    // pass a typed null. The walk is depth first and overwrites its result, so the last match
    // wins. A hidden view is not taken, but its subviews are still searched.
    auto find = [](auto* type, const char* outlet = nullptr) {
        using T = std::remove_pointer_t<decltype(type)>;
        std::shared_ptr<T> found;
        std::function<void(const ui::ViewPtr&)> walk = [&](const ui::ViewPtr& v) {
            if (auto t = std::dynamic_pointer_cast<T>(v); t && !t->isHidden() && (!outlet || t->outletName() == outlet))
                found = t;
            for (auto& sub : v->subviews()) walk(sub);
        };
        if (auto w = window()) walk(w);
        return found;
    };
    // Goes one conversion further than tapText: the centre in the application's coordinates
    // becomes the window point that the pushed SDL wheel and motion events take.
    auto centreOf = [](const ui::ViewPtr& v) {
        ui::Rect b = v->bounds();
        ui::Point p = v->convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr);
        return windowtest::windowPointFor(p.x, p.y);
    };
    auto strip = [] { return editor()->waveScroll(); };
    std::shared_ptr<ui::TableView> list;
    std::shared_ptr<ui::WebView> page;
    double offset = 0, listMoved = 0, pageMoved = 0, zoomedTo = 0;
    std::string tipText;
    windowtest::Steps steps;
    steps.then("the menu", [] { return shows("MasterViewController"); }, [] { tapText("Create Ringtone"); })
        .then("the hint", [] { return alertTitled("How it works"); }, [] { pushKey(SDLK_RETURN); })
        .then("the picker", [] { return shows("KTCreateRingtoneViewController"); }, [] { tapText("selectMusicBtn"); })
        .then("the wheel over the list",
              [&] {
                  // Looked up again at each check and kept outside the step, since the action and
                  // the next condition read the same list.
                  list = find((ui::TableView*)nullptr);
                  // The songs are in: a list always bounces, even before it has rows.
                  return shows("MediaPickerController") && list &&
                         list->contentSize().height > list->bounds().size.height;
              },
              [&] { windowtest::pushWheel(centreOf(list), 0, -2.5f); })
        .then("a song by the keys", [&] { return (listMoved = list->contentOffset().y) > 0; },
              [] {
                  // The row the keys choose does not matter: the 14 copies carry the same tags as
                  // the original, so the song label reads "Night Drive" for any of the 15.
                  pushKey(SDLK_DOWN);
                  pushKey(SDLK_RETURN);
              })
        .then("the wheel over the strip's markers' view",
              [] { return shows("KTCreateRingtoneViewController") && editor()->songNameLbl()->text() == "Night Drive"; },
              [&] {
                  offset = strip()->contentOffset().x;
                  windowtest::pushWheel(centreOf(editor()->waveView()), 0, -2);
              })
        .then("shift turns the wheel back", [&] { return strip()->contentOffset().x > offset; },
              [&] {
                  // A new baseline, so that the move back is measured from where the plain wheel
                  // left the strip.
                  offset = strip()->contentOffset().x;
                  // An SDL wheel event carries no modifiers of its own, so the keyboard state is
                  // set before the event is pushed. Each call replaces the whole state, which is
                  // how Shift is gone again in the ctrl step.
                  SDL_SetModState(KMOD_LSHIFT);
                  windowtest::pushWheel(centreOf(editor()->waveView()), 0, 1);
              })
        .then("ctrl zooms out there", [&] { return strip()->contentOffset().x < offset; },
              [&] {
                  SDL_SetModState(KMOD_LCTRL);
                  windowtest::pushWheel(centreOf(editor()->waveView()), 0, -30);
              })
        .then("the pointer rests on Play", [&] { return strip()->zoomScale() < 1; },
              [&] {
                  // The modifiers are released before the pointer moves and Escape is pressed, so
                  // neither is taken together with Ctrl.
                  SDL_SetModState(KMOD_NONE);
                  zoomedTo = strip()->zoomScale();
                  windowtest::pushMotion(centreOf(editor()->playBtn()));
              })
        .then("back to the menu",
              [&] {
                  // Null until a tip is up, which keeps the step waiting. The text is copied at
                  // once because the action leaves this screen.
                  auto tip = std::dynamic_pointer_cast<ui::Label>(window()->toolTipView());
                  if (tip) tipText = tip->text();
                  return tip != nullptr;
              },
              [&] { pushKey(SDLK_ESCAPE); })
        .then("a help page",
              [] { return shows("MasterViewController"); },
              [] {
                  // The page the help module shows, put up directly: the wheel is what is tried here.
                  auto help = SMWebViewController::initWithNibName("SMWebViewController");
                  // Asking for the view makes the controller load it; before that the webView
                  // outlet is not connected.
                  help->view();
                  auto file = foundation::Bundle::mainBundle().pathForResource("HelpRingtone.html");
                  if (file && help->webView())
                      help->webView()->loadRequest(foundation::URL::fileURL(fs::absolute(*file).string()));
                  ui::visibleViewController()->presentViewController(help, false);
              })
        .then("the wheel over the page",
              [&] {
                  // Waits for more than the view's presence: until the page is loaded and taller
                  // than its view, the wheel would have nothing to scroll.
                  page = find((ui::WebView*)nullptr, "webView");
                  return page && page->canScrollVertically();
              },
              [&] { windowtest::pushWheel(centreOf(page), 0, -3); })
        .then("quit", [&] { return (pageMoved = page->contentOffset().y) > 0; }, [] { pushKey(SDLK_q, KMOD_LCTRL); });
    steps.start(20);

    host::HostOptions options;
    options.musicDir = music();
    auto delegate = makeAppDelegate();
    int status = host::runWindowHost(options, [&] { return delegate; });
    // The modifier state is global to SDL. It is cleared before the possible skip, so a run that
    // stopped in the ctrl step does not leave Ctrl held for the next test.
    SDL_SetModState(KMOD_NONE);
    if (status != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(steps.failure, "");
    EXPECT_DOUBLE_EQ(listMoved, 2.5 * ui::ScrollView::kWheelStep);  // a touchpad's fraction kept
    // The whole two minutes fit at the widest: half the normal widest zoom.
    EXPECT_NEAR(zoomedTo, 0.5, 0.01);
    EXPECT_GT(pageMoved, 0);
    EXPECT_EQ(tipText, "Play");
}

}  // namespace
