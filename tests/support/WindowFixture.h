#pragma once
// The window host under test: SDL's offscreen driver when no display is set, so no display is
// needed; the main loop and the application are fresh for the test and put back after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "tests/support/Env.h"
#include "tests/support/FoundationState.h"
#include "tests/support/MainLoop.h"

class WindowHostTest : public testsupport::FoundationTest {
protected:
    void SetUp() override {
        FoundationTest::SetUp();
        if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) m_driver.emplace("SDL_VIDEODRIVER", "offscreen");
        ui::Application::sharedApplication().reset();
    }
    void TearDown() override {
        ui::Application::sharedApplication().reset();
        ui::setDeviceProfile(ui::defaultDeviceProfile(), 7);
        FoundationTest::TearDown();
    }
    std::optional<testsupport::ScopedEnv> m_driver;
    testsupport::RealMainLoop m_mainLoop;
};

#include <SDL.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/host/WindowSupport.h"
#include "platform/ui/Screen.h"

namespace windowtest {

// Input as the desktop delivers it: pushed into SDL's queue, read by the window host's loop.
inline void pushKey(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// A left click at window coordinates.
inline void pushClick(int x, int y) {
    SDL_Window* w = SDL_GetWindowFromID(1) ? SDL_GetWindowFromID(1) : SDL_GetMouseFocus();
    for (auto type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        // SDL may rewrite a pushed event in place, so each gets a fresh one.
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        e.button.windowID = w ? SDL_GetWindowID(w) : 0;
        SDL_PushEvent(&e);
    }
}

// A turn of the wheel (precise values, as a touchpad gives them) with the pointer at window
// coordinates. Modifiers are SDL's state when the host reads the event (SDL_SetModState).
inline void pushWheel(SDL_Point at, float dx, float dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = int(dx);
    e.wheel.y = int(dy);
    e.wheel.preciseX = dx;
    e.wheel.preciseY = dy;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = at.x;
    e.wheel.mouseY = at.y;
    SDL_PushEvent(&e);
}

// The pointer moving with no button down.
inline void pushMotion(SDL_Point at) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = at.x;
    e.motion.y = at.y;
    SDL_PushEvent(&e);
}

// Typed text, as the desktop's input method delivers it (at most 31 bytes).
inline void pushText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
}

inline void pushQuit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// The window the host opened (the only one).
inline SDL_Window* hostWindow() {
    for (Uint32 id = 1; id < 8; ++id)
        if (auto w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

// The window coordinates of a point of the device screen (points), through the same letterbox
// the host draws into.
inline SDL_Point windowPointFor(double x, double y) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(hostWindow(), &ww, &wh);
    const auto& screen = ui::Screen::mainScreen();
    const double cw = screen.bounds().width() * screen.scale(), ch = screen.bounds().height() * screen.scale();
    auto box = host::Letterbox::fit(cw, ch, ww, wh);
    return SDL_Point{int(box.area.x() + x * screen.scale() * box.scale), int(box.area.y() + y * screen.scale() * box.scale)};
}

// A road of steps run on the window host's own loop: each waits for its condition (polled), then
// acts. A step that does not come in time ends the run with its name in `failure`.
class Steps {
public:
    Steps& then(std::string name, std::function<bool()> ready, std::function<void()> act) {
        m_steps.push_back({std::move(name), std::move(ready), std::move(act)});
        return *this;
    }
    Steps& then(std::string name, std::function<void()> act) {
        return then(std::move(name), [] { return true; }, std::move(act));
    }
    // Starts polling once the loop runs; the last step should end the run (quit).
    void start(double stepTimeout = 15) {
        m_timeout = stepTimeout;
        foundation::RunLoop::main().after(0.1, [this] { poll(); });
    }
    std::string failure;
    size_t done = 0;

private:
    struct Step {
        std::string name;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void poll() {
        if (done >= m_steps.size()) return;
        auto& step = m_steps[done];
        if (step.ready()) {
            step.act();
            ++done;
            m_waited = 0;
        } else if ((m_waited += 0.02) > m_timeout) {
            failure = "step \"" + step.name + "\" did not come";
            pushQuit();
            return;
        }
        foundation::RunLoop::main().after(0.02, [this] { poll(); });
    }
    std::vector<Step> m_steps;
    double m_timeout = 15;
    double m_waited = 0;
};

}  // namespace windowtest
