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
