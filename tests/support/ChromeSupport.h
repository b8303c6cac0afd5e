#pragma once
// Set-up shared by the chrome, menu and shell tests: the platform fixture (fresh container, source
// bundle, chosen device, log captured) on a manual clock, with the chrome's classes registered.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "chrome/Chrome.h"
#include "chrome/Screens.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"

namespace chrometest {

using testsupport::sourceResources;

class ChromeTest : public testsupport::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        registerChromeClasses();
    }

    void TearDown() override {
        screenSlots() = {};
        PlatformTest::TearDown();
    }

    // Runs posted work until `done` holds (real time, for background threads).
    bool runUntil(const std::function<bool()>& done, double seconds = 10) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }

    testsupport::ManualMainLoop m_mainLoop{1000};
    std::shared_ptr<foundation::ManualClock> m_clock = m_mainLoop.clock();
};

}  // namespace chrometest
