#pragma once
// The shell fixture with the whole application: launches through the platform with the delegate
// the process uses.
#include <memory>

#include "app/AppDelegate.h"
#include "app/BaseAppController.h"
#include "infopages/DynamicInfoPage.h"
#include "tests/support/Env.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ShellSupport.h"
#include "tools/content-server/ContentServer.h"

namespace shelltest {

class AppTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        registerAppClasses();
        // Launch asks the content server for the info page: a server of the test's own, serving
        // the content folder a test may fill (empty: it answers "not found").
        DynamicInfoPage::resetProcessState();
        std::filesystem::create_directories(contentDir());
        m_contentServer = std::make_unique<testsupport::LoopbackServer>();
        contentserver::installHandlers(m_contentServer->server(), contentDir());
        m_contentServer->start();
        m_contentSetting = std::make_unique<testsupport::ScopedEnv>("TONESMITH_CONTENTSERVER", m_contentServer->url(""));
    }
    void TearDown() override {
        m_delegate.reset();
        ShellTest::TearDown();
        m_contentSetting.reset();
        m_contentServer.reset();
        DynamicInfoPage::resetProcessState();
    }

    std::filesystem::path contentDir() const { return dir() / "content"; }

    // Launches the application through the platform with the delegate from makeAppDelegate().
    std::shared_ptr<AppDelegate> launch(const foundation::Dictionary& options = {}) {
        auto made = makeAppDelegate();
        m_delegate = std::dynamic_pointer_cast<AppDelegate>(made);
        ui::Application::sharedApplication().launch([made] { return made; }, options);
        return m_delegate;
    }

    std::shared_ptr<AppDelegate> m_delegate;
    std::unique_ptr<testsupport::LoopbackServer> m_contentServer;
    std::unique_ptr<testsupport::ScopedEnv> m_contentSetting;
};

}  // namespace shelltest
