#pragma once
// The shell fixture with the whole application: launches through the platform with the delegate
// the process uses.
#include "app/AppDelegate.h"
#include "app/BaseAppController.h"
#include "tests/app/ShellTestSupport.h"

namespace shelltest {

class AppTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        registerAppClasses();
    }
    void TearDown() override {
        m_delegate.reset();
        ShellTest::TearDown();
    }

    // Launches the application through the platform with the delegate from makeAppDelegate().
    std::shared_ptr<AppDelegate> launch(const foundation::Dictionary& options = {}) {
        auto made = makeAppDelegate();
        m_delegate = std::dynamic_pointer_cast<AppDelegate>(made);
        ui::Application::sharedApplication().launch([made] { return made; }, options);
        return m_delegate;
    }

    std::shared_ptr<AppDelegate> m_delegate;
};

}  // namespace shelltest
