// The editor from the keyboard in a real window: SDL key events through the window host reach the
// whole application (the create screen, its alerts and sheets, the navigation) as taps would.
#include <gtest/gtest.h>

#include <cmath>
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

// Runs the whole application in this process behind a real window host and works it with SDL
// events. A test lists steps, each a condition to wait for and an action; the condition usually
// looks for the effect of the action before it, so the order of steps is the order of events.
// runInWindow starts the steps and then blocks in the host until a step's Ctrl+Q ends it. The
// editor and its views can be read only while it runs, so steps copy what they see into the test's
// locals, which are checked after the host returns. A host that cannot start skips the test.
class WindowKeysTest : public shelltest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        fs::create_directories(music());
        // The tests find the song by this title. Its length matters too: the widest zoom the wheel
        // test expects follows from 120 seconds.
        auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=120",
                                       "-metadata", "title=Night Drive", "-metadata", "artist=The Testers",
                                       (music() / "night.mp3").string()});
        // A fatal failure in SetUp keeps the test body from running, so no test goes looking for a
        // song that was never made.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    void TearDown() override {
        // The default music folder is static and outlives the fixture, so it is cleared here;
        // otherwise the next test would begin with this one's folder.
        media::MusicLibrary::setDefaultMusicFolder({});
        AppTest::TearDown();
    }
    fs::path music() const { return dir() / "music"; }
    // Runs the application in a window on the music folder while `steps` drive it; the host's
    // exit status (not 0: no video driver).
    int runInWindow(windowtest::Steps& steps) {
        // Has to come before the host is run, which returns only once the application has quit.
        steps.start(20);
        host::HostOptions options;
        options.musicDir = music();
        auto delegate = makeAppDelegate();
        int status = host::runWindowHost(options, [&] { return delegate; });
        // SDL's modifier state is global. A run that ended while a step had ctrl or shift set
        // would otherwise hand it to the next test's keys and wheel.
        SDL_SetModState(KMOD_NONE);
        return status;
    }

    static std::shared_ptr<ui::Window> window() { return ui::Application::sharedApplication().keyWindow(); }
    static bool shows(const std::string& screen) {
        // A screen counts only at rest: on top, with no alert over it, and neither arriving nor
        // leaving, so that the next key or tap goes to it. The class is compared first, so the
        // controller is only dereferenced once the expected screen is there.
        return host::visibleScreenClass() == screen && ui::Application::sharedApplication().visibleAlerts().empty() &&
               !ui::visibleViewController()->isBeingPresented() && !ui::visibleViewController()->isBeingDismissed();
    }
    static bool alertTitled(const std::string& title) {
        for (auto& a : ui::Application::sharedApplication().visibleAlerts())
            if (a->title() == title) return true;
        return false;
    }
    static void tapText(const std::string& text) {
        auto w = window();
        // The visible text is tried first and the outlet name second, so one helper takes both
        // "Create Ringtone" and "selectMusicBtn".
        auto v = host::findViewByText(*w, text);
        if (!v) v = host::findViewByOutlet(*w, text);
        // Nothing is reported here; a tap that found no view shows up as the next step waiting in
        // vain.
        if (!v) return;
        ui::Rect b = v->bounds();
        // A null target view converts to the window's coordinates, which is what the window's tap
        // takes.
        w->tap(v->convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr));
    }
    static std::shared_ptr<KTCreateRingtoneViewController> editor() {
        // Null while another screen is on top, so the steps that dereference it come after one
        // that waited for the create screen.
        return std::dynamic_pointer_cast<KTCreateRingtoneViewController>(ui::visibleViewController());
    }
    static int tones() {
        int n = 0;
        // With the error code, a documents folder that does not exist yet gives an empty walk and
        // a count of 0 instead of an exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(foundation::Container::documents(), ec))
            n += e.path().extension() == ".m4r";
        return n;
    }
};

TEST_F(WindowKeysTest, SpacePlaysCtrlSSavesArrowsNudgeEscapeAndReturnAnswerAndCtrlQQuits) {
    testsupport::ScopedEnv audio("TONESMITH_AUDIO", "null");
    // Declared outside the condition so that the setting lasts until the test ends. The offscreen
    // driver is chosen only when there is neither a display nor a driver already named in the
    // environment.
    std::optional<testsupport::ScopedEnv> driver;
    if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) driver.emplace("SDL_VIDEODRIVER", "offscreen");
    testsupport::RealMainLoop realTime;

    windowtest::Steps steps;
    double offset = 0;
    bool played = false, savedBeforeAlert = false;
    auto strip = [] { return editor()->waveScroll()->contentOffset().x; };
    // The name of a step tells what its action does, and the condition beside it what has to be
    // true first. Space comes twice: with no song it opens the picker, with one it plays.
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
                  // Not animated, so the offset read next already belongs to the new zoom and can
                  // serve as the mark for the nudge.
                  scroll->setZoomScale(4, false);
                  offset = strip();
                  pushKey(SDLK_RIGHT);
              })
        .then("Left nudges it back", [&] { return strip() > offset; },
              [&] {
                  // The mark is taken again after the move to the right, so the next step waits
                  // for a real move to the left from here, not for a return to the first position.
                  offset = strip();
                  pushKey(SDLK_LEFT);
              })
        .then("Space plays", [&] { return strip() < offset; }, [] { pushKey(SDLK_SPACE); })
        .then("Space stops", [] { return KTSoundManager::manager()->musicPlayed(); },
              [&] {
                  played = true;
                  pushKey(SDLK_SPACE);
              })
        .then("Ctrl+S saves", [] { return !KTSoundManager::manager()->musicPlayed(); }, [] { pushKey(SDLK_s, KMOD_LCTRL); })
        .then("Escape closes the saved alert", [] { return alertTitled("Tone saved"); },
              [&] {
                  // Counted while the alert is still up: the tone must be on disk by the time the
                  // user is told it is saved.
                  savedBeforeAlert = tones() == 1;
                  pushKey(SDLK_ESCAPE);
              })
        .then("Escape goes back", [] { return shows("KTCreateRingtoneViewController"); }, [] { pushKey(SDLK_ESCAPE); })
        .then("Ctrl+Q quits", [] { return shows("MasterViewController"); }, [] { pushKey(SDLK_q, KMOD_LCTRL); });
    // Comes before the other checks: without a window the steps never ran, and their results would
    // read as failures.
    if (runInWindow(steps) != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(steps.failure, "");
    EXPECT_TRUE(played);
    EXPECT_TRUE(savedBeforeAlert);
    // Counted again at the end: closing the alert and leaving the editor neither add a tone nor
    // remove the saved one.
    EXPECT_EQ(tones(), 1);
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

    // The pointer argument only carries the type to look for and its value is never used, so
    // callers pass a null pointer cast to the wanted class.
    auto find = [](auto* type, const char* outlet = nullptr) {
        using T = std::remove_pointer_t<decltype(type)>;
        std::shared_ptr<T> found;
        // A std::function, because a lambda cannot call itself by name. The walk does not stop at
        // a match, so the last one in depth-first order is returned, which among siblings is the
        // one added later.
        std::function<void(const ui::ViewPtr&)> walk = [&](const ui::ViewPtr& v) {
            if (auto t = std::dynamic_pointer_cast<T>(v); t && !t->isHidden() && (!outlet || t->outletName() == outlet))
                found = t;
            for (auto& sub : v->subviews()) walk(sub);
        };
        if (auto w = window()) walk(w);
        return found;
    };
    auto centreOf = [](const ui::ViewPtr& v) {
        ui::Rect b = v->bounds();
        ui::Point p = v->convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr);
        // Mouse events carry positions in the SDL window, so the application's coordinates are
        // converted before they are pushed.
        return windowtest::windowPointFor(p.x, p.y);
    };
    auto strip = [] { return editor()->waveScroll(); };
    // Kept outside the steps: a condition finds the view, and the action and the condition of the
    // next step work on that same one.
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
                  // Looked up again at each try, since the picker and its table do not exist yet
                  // when the step begins to wait.
                  list = find((ui::TableView*)nullptr);
                  // The songs are in: a list always bounces, even before it has rows.
                  return shows("MediaPickerController") && list &&
                         list->contentSize().height > list->bounds().size.height;
              },
              [&] { windowtest::pushWheel(centreOf(list), 0, -2.5f); })
        .then("a song by the keys", [&] { return (listMoved = list->contentOffset().y) > 0; },
              [] {
                  // The copies carry the tags of night.mp3, so whichever row the keys land on, the
                  // editor then shows "Night Drive".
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
                  offset = strip()->contentOffset().x;
                  // An SDL wheel event has no modifier field of its own, so shift is set in SDL's
                  // global state. It stays set until another step changes it.
                  SDL_SetModState(KMOD_LSHIFT);
                  windowtest::pushWheel(centreOf(editor()->waveView()), 0, 1);
              })
        .then("ctrl zooms out there", [&] { return strip()->contentOffset().x < offset; },
              [&] {
                  SDL_SetModState(KMOD_LCTRL);
                  // Far more turns than needed, so the zoom runs into its lower limit. The strip
                  // shows 60 seconds at zoom 1, so for this song of 120 the limit is 60 / 120 =
                  // 0.5.
                  windowtest::pushWheel(centreOf(editor()->waveView()), 0, -30);
              })
        .then("the pointer rests on Play", [&] { return strip()->zoomScale() < 1; },
              [&] {
                  // Ctrl is let go before the pointer moves, so that the Escape pushed later is a
                  // plain one.
                  SDL_SetModState(KMOD_NONE);
                  zoomedTo = strip()->zoomScale();
                  windowtest::pushMotion(centreOf(editor()->playBtn()));
              })
        .then("back to the menu",
              [&] {
                  // The text is copied while the tip is up. Until there is one the cast gives null
                  // and the step goes on waiting.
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
                  // Asking for the view loads it, which has to happen before the web view inside
                  // it can be used.
                  help->view();
                  auto file = foundation::Bundle::mainBundle().pathForResource("HelpRingtone.html");
                  // If the page or the web view is not there nothing is loaded, and the next step,
                  // which waits for a page that can scroll, reports it.
                  if (file && help->webView())
                      help->webView()->loadRequest(foundation::URL::fileURL(fs::absolute(*file).string()));
                  ui::visibleViewController()->presentViewController(help, false);
              })
        .then("the wheel over the page",
              [&] {
                  // Waits until the page is laid out and taller than its view; a wheel turn sent
                  // earlier would have nothing to move.
                  page = find((ui::WebView*)nullptr, "webView");
                  return page && page->canScrollVertically();
              },
              [&] { windowtest::pushWheel(centreOf(page), 0, -3); })
        .then("quit", [&] { return (pageMoved = page->contentOffset().y) > 0; }, [] { pushKey(SDLK_q, KMOD_LCTRL); });
    if (runInWindow(steps) != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(steps.failure, "");
    // The offset was stored by the first look that found it above 0, so the exact match also shows
    // that the whole turn arrives at once and not in animated parts.
    EXPECT_DOUBLE_EQ(listMoved, 2.5 * ui::ScrollView::kWheelStep);  // a touchpad's fraction kept
    // The whole two minutes fit at the widest: half the normal widest zoom.
    EXPECT_NEAR(zoomedTo, 0.5, 0.01);
    EXPECT_GT(pageMoved, 0);
    EXPECT_EQ(tipText, "Play");
}

// A three-minute song in the window: it opens seen whole; the wheel with ctrl and the + and -
// keys zoom in and out over the strip, deep enough that the markers lie off screen, and the
// segment keeps its times throughout; Escape first lets go of the selected marker; every move
// of the segment (keys on a marker, the strip nudged) is one step of Ctrl+Z.
TEST_F(WindowKeysTest, ZoomingKeepsTheSegmentCtrlZStepsBackAndEscapeLetsGoOfTheMarkerFirst) {
    testsupport::ScopedEnv audio("TONESMITH_AUDIO", "null");
    testsupport::RealMainLoop realTime;
    // Three minutes against the 60 seconds seen at zoom 1: the song fits whole only at a zoom of a
    // third, well below the usual 1.
    auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=220:duration=180",
                                   "-metadata", "title=Long Song", (music() / "long.mp3").string()});
    ASSERT_EQ(r.status, 0) << r.err;

    auto segment = [] { return std::pair{editor()->segmentStartMs(), editor()->segmentEndMs()}; };
    auto zoom = [] { return editor()->waveScroll()->zoomScale(); };
    // Takes a share of the visible strip's width, so 0.2 lies near its left edge and 0.5 in the
    // middle. The zooms are made at different points to show that the segment does not depend on
    // where the pointer is.
    auto stripPoint = [](double fraction) {
        auto wave = editor()->waveView();
        ui::Point p = wave->convertPointToView(ui::Point{wave->bounds().width() * fraction, wave->bounds().midY()}, nullptr);
        return windowtest::windowPointFor(p.x, p.y);
    };
    // Sends one event for each turn, with the sign giving the direction: in for positive, out for
    // negative. Ctrl stays set afterwards, so a step that goes on to plain keys has to clear it
    // first.
    auto wheel = [](SDL_Point at, int turns) {
        SDL_SetModState(KMOD_LCTRL);
        for (int i = 0; i < std::abs(turns); ++i) windowtest::pushWheel(at, 0, turns > 0 ? 1.f : -1.f);
    };
    auto keys = [](SDL_Keycode key, int times, Uint16 mod = KMOD_NONE) {
        for (int i = 0; i < times; ++i) pushKey(key, mod);
    };
    std::pair<double, double> opened;
    double openedZoom = 0, deepest = 0;
    std::vector<std::pair<double, double>> seen;  // the segment after each run of zooms
    bool markersOffScreen = false, wholeAgain = false, stayedOnEscape = false;
    std::vector<std::pair<double, double>> undone;
    windowtest::Steps steps;
    steps.then("the menu", [] { return shows("MasterViewController"); }, [] { tapText("Create Ringtone"); })
        .then("the hint", [] { return alertTitled("How it works"); }, [] { pushKey(SDLK_RETURN); })
        .then("the picker", [] { return shows("KTCreateRingtoneViewController"); }, [] { tapText("selectMusicBtn"); })
        .then("the long song", [] { return shows("MediaPickerController") && host::findViewByText(*window(), "Long Song"); },
              [] { tapText("Long Song"); })
        .then("ctrl+wheel in over the strip's left",
              [] { return shows("KTCreateRingtoneViewController") && editor()->songNameLbl()->text() == "Long Song"; },
              [&] {
                  // Taken before the first zoom; the segments seen later are all measured against
                  // this one.
                  opened = segment();
                  openedZoom = zoom();
                  wheel(stripPoint(0.2), 12);
              })
        .then("ctrl+wheel out over its middle", [&] { return zoom() > openedZoom * 3; },
              [&] {
                  seen.push_back(segment());
                  wheel(stripPoint(0.5), -6);
              })
        .then("in to the deepest over the middle", [&] { return zoom() < openedZoom * 2; },
              [&] {
                  seen.push_back(segment());
                  // More turns than the range holds. The next step waits for exactly the maximum,
                  // so the zoom has to stop there.
                  wheel(stripPoint(0.5), 40);
              })
        .then("minus and plus", [&] { return zoom() == editor()->waveScroll()->maximumZoomScale(); },
              [&] {
                  SDL_SetModState(KMOD_NONE);
                  seen.push_back(segment());
                  deepest = zoom();
                  auto wave = editor()->waveView();
                  // One marker outside the visible strip is enough. This is the case that matters
                  // for the times, since a marker's place on screen can then no longer be read as
                  // a point within the view.
                  markersOffScreen = wave->secondButton()->center().x > wave->bounds().width() ||
                                     wave->firstButton()->center().x < 0;
                  // Three steps out and eight in would end beyond the deepest zoom, so it has to
                  // stop at the limit again, where the next step looks for it.
                  keys(SDLK_MINUS, 3);
                  keys(SDLK_PLUS, 8);
              })
        .then("out to the whole song", [&] { return zoom() == deepest; },
              [&] {
                  seen.push_back(segment());
                  wheel(stripPoint(0.7), -60);
              })
        .then("] and shift+right twice move the end", [&] { return zoom() == editor()->waveScroll()->minimumZoomScale(); },
              [&] {
                  SDL_SetModState(KMOD_NONE);
                  seen.push_back(segment());
                  auto wave = editor()->waveView();
                  // Read at the widest zoom, where both markers must be back inside the strip.
                  wholeAgain = wave->firstButton()->center().x >= 0 && wave->secondButton()->center().x <= wave->bounds().width();
                  // The bracket key selects the end marker, and each shift+right moves it by 1000
                  // ms. The next step waits for more than 1500 ms, which the first move alone does
                  // not reach, so both have been handled before Escape follows.
                  pushKey(SDLK_RIGHTBRACKET);
                  keys(SDLK_RIGHT, 2, KMOD_LSHIFT);
              })
        .then("escape lets go of the marker", [&] { return segment().second > opened.second + 1500; },
              [] { pushKey(SDLK_ESCAPE); })
        .then("right nudges the strip", [&] { return !editor()->selectedMarker(); },
              [&] {
                  // The marker is no longer selected, and the create screen must still be there:
                  // this Escape was used up by the marker. The one pushed at the end finds none
                  // selected and leaves the screen.
                  stayedOnEscape = shows("KTCreateRingtoneViewController");
                  undone.push_back(segment());
                  pushKey(SDLK_RIGHT);
              })
        .then("ctrl+z thrice", [&] { return segment().first > opened.first + 100; },
              [&] {
                  // The nudge has shifted the segment by now, so there are three moves to take
                  // back, one for each Ctrl+Z.
                  undone.push_back(segment());
                  keys(SDLK_z, 3, KMOD_LCTRL);
              })
        .then("escape goes back", [&] { return std::fabs(segment().second - opened.second) < 1; },
              [&] {
                  undone.push_back(segment());
                  pushKey(SDLK_ESCAPE);
              })
        .then("quit", [] { return shows("MasterViewController"); }, [] { pushKey(SDLK_q, KMOD_LCTRL); });
    if (runInWindow(steps) != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(steps.failure, "");
    // Opened seen whole, with the segment zoom 1 gives.
    EXPECT_NEAR(openedZoom, 60.0 / 180, 0.01);
    EXPECT_NEAR(opened.first, 100, 5);
    // The opening segment is 30 seconds long although the whole song is in view: its length does
    // not grow with the stretch shown.
    EXPECT_NEAR(opened.second - opened.first, 30000, 1);
    ASSERT_EQ(seen.size(), 5u);
    // The five runs are in, out, to the deepest, by the keys and out to the whole song. The
    // millisecond allowed is for converting between times and positions; the comparison is with
    // the opening, so small shifts cannot add up unnoticed.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NEAR(seen[i].first, opened.first, 1) << "after zoom run " << i;
        EXPECT_NEAR(seen[i].second, opened.second, 1) << "after zoom run " << i;
    }
    EXPECT_TRUE(markersOffScreen);
    EXPECT_TRUE(wholeAgain);
    EXPECT_TRUE(stayedOnEscape);
    // Two key moves of the end, then one nudge of the strip: three steps back to the start.
    ASSERT_EQ(undone.size(), 3u);
    EXPECT_NEAR(undone[0].second - opened.second, 2000, 1);
    // Both ends are compared, since the first two moves changed the end alone and the nudge moved
    // the start as well.
    EXPECT_NEAR(undone[2].first, opened.first, 1);
    EXPECT_NEAR(undone[2].second, opened.second, 1);
}

// After Suggest, a click into a time field selects its time: typing 9 and Return make the end
// 0:09, not a time with the 9 among its digits.
TEST_F(WindowKeysTest, AClickIntoATimeFieldSelectsItSoTypingReplacesIt) {
    testsupport::ScopedEnv audio("TONESMITH_AUDIO", "null");
    testsupport::RealMainLoop realTime;
    // Pushes a mouse click through SDL instead of calling the window's tap, so the field gets it
    // by the same way as a user's click.
    auto clickAt = [](const ui::ViewPtr& v) {
        ui::Rect b = v->bounds();
        ui::Point p = v->convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr);
        auto at = windowtest::windowPointFor(p.x, p.y);
        windowtest::pushClick(at.x, at.y);
    };
    double end = 0;
    std::string selectedOnClick;
    windowtest::Steps steps;
    steps.then("the menu", [] { return shows("MasterViewController"); }, [] { tapText("Create Ringtone"); })
        .then("the hint", [] { return alertTitled("How it works"); }, [] { pushKey(SDLK_RETURN); })
        .then("the picker", [] { return shows("KTCreateRingtoneViewController"); }, [] { tapText("selectMusicBtn"); })
        .then("a song", [] { return shows("MediaPickerController") && host::findViewByText(*window(), "Night Drive"); },
              [] { tapText("Night Drive"); })
        .then("suggest once the song is analysed",
              [] {
                  // Being on the screen is not enough, as the analysis goes on after the song is
                  // shown. Both working and none are ruled out: asking only for "not working"
                  // would let the step pass before the analysis has begun.
                  return shows("KTCreateRingtoneViewController") &&
                         editor()->analysisState() != KTCreateRingtoneViewController::AnalysisState::working &&
                         editor()->analysisState() != KTCreateRingtoneViewController::AnalysisState::none;
              },
              [] { tapText("suggestBtn"); })
        .then("a click into the end field", [clickAt] { clickAt(editor()->endTimeField()); })
        .then("9 and Return", [] { return editor()->endTimeField()->isFirstResponder(); },
              [&] {
                  // Read before anything is typed, because the 9 replaces the selection.
                  selectedOnClick = editor()->endTimeField()->selectedText();
                  // The digit goes in as text input and Return as a key. Return ends the editing,
                  // which is what the next step waits for.
                  windowtest::pushText("9");
                  pushKey(SDLK_RETURN);
              })
        .then("quit", [] { return !editor()->endTimeField()->isFirstResponder(); },
              [&] {
                  // Taken before quitting, while the editor is still there to ask.
                  end = editor()->segmentEndMs();
                  pushKey(SDLK_q, KMOD_LCTRL);
              });
    if (runInWindow(steps) != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(steps.failure, "");
    EXPECT_FALSE(selectedOnClick.empty());
    // 0:09 is 9000 ms. Had the 9 been put among the digits of the suggested time, the end would be
    // some other value.
    EXPECT_NEAR(end, 9000, 1);
}

}  // namespace
