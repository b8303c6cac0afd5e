#pragma once
// Fixture base for tests of screens and controls: the foundation state of FoundationTest plus the
// interface's shared state (the application object, the device, animations, the URL opener), put
// back to defaults when the test ends.
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "tests/support/FoundationState.h"

namespace testsupport {

class PlatformTest : public FoundationTest {
protected:
    void SetUp() override {
        FoundationTest::SetUp();
        ui::Application::sharedApplication().reset();
        // Links are recorded, never handed to a browser.
        ui::Application::sharedApplication().setURLOpenerProgram("");
        ui::View::setAnimationsEnabled(false);
        setDevice("iphone-4in");
    }
    void TearDown() override {
        FoundationTest::TearDown();
        ui::Application::sharedApplication().reset();
        ui::View::setAnimationsEnabled(true);
        ui::setDeviceProfile(ui::defaultDeviceProfile(), 7);
    }

    void setDevice(const std::string& name, int systemVersion = 7) {
        ui::setDeviceProfile(*ui::deviceProfileNamed(name), systemVersion);
    }
};

}  // namespace testsupport
