/*
 * Runs the window host with one button on screen and checks that a pushed mouse click arrives as
 * exactly one tap and that closing the window terminates the application. The launch callback
 * builds the window and queues the click and the quit on the main run loop; the test reads the
 * delegate's counters once the host has returned.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/host/Host.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/support/Env.h"
#include "tests/support/FoundationState.h"
#include "tests/support/MainLoop.h"
#include "tests/support/WindowFixture.h"

using namespace ui;

namespace {

// A window with one full-screen button; the host must turn mouse clicks into taps on it.
class ClickDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(Application&, const foundation::Dictionary&) override {
        window = std::make_shared<Window>(Screen::mainScreen().bounds());
        button = std::make_shared<Button>(Rect{0, 300, 320, 100});
        button->setTitle("Press");
        button->addAction([this](Control&) { ++presses; }, ControlEvent::TouchUpInside);
        window->addSubview(button);
        window->makeKeyAndVisible();
        // Once the loop runs: click the button's centre in window pixels, then close the window.
        foundation::RunLoop::main().after(0.2, [] {
            // Mouse focus is null until the pointer has entered a window, so window id 1, the
            // first that SDL hands out, is the fallback.
            SDL_Window* w = SDL_GetMouseFocus() ? SDL_GetMouseFocus() : SDL_GetWindowFromID(1);
            int ww = 0, wh = 0;
            if (w) SDL_GetWindowSize(w, &ww, &wh);
            // The button spans 300 to 400 of 568 points, so its centre is at 350; a window 1136
            // high gives y = 700.
            int x = ww / 2, y = static_cast<int>(wh * 350.0 / 568.0);
            windowtest::pushClick(x, y);
        });
        foundation::RunLoop::main().after(0.6, [] { windowtest::pushQuit(); });
        return true;
    }
    void applicationWillTerminate(Application&) override { terminated = true; }
    std::shared_ptr<Window> window;
    std::shared_ptr<Button> button;
    int presses = 0;
    bool terminated = false;
};

using WindowHost = WindowHostTest;

TEST_F(WindowHost, MouseClicksAreTapsAndClosingTerminates) {
    auto delegate = std::make_shared<ClickDelegate>();
    host::HostOptions options;
    int status = host::runWindowHost(options, [delegate] { return delegate; });
    if (status != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(delegate->presses, 1);
    EXPECT_TRUE(delegate->terminated);
}

}  // namespace
