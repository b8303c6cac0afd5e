// Launch with servers that are down or hang: the first menu appears without waiting on the network,
// and termination does not wait for it either.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "chrome/Category.h"
#include "menu/MasterViewController.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/Env.h"
#include "tests/support/SilentServer.h"

namespace {

using Seconds = std::chrono::duration<double>;

class LaunchNetworkTest : public shelltest::AppTest {
protected:
    void TearDown() override {
        m_settings.clear();
        AppTest::TearDown();
    }

    // Points every server of the build, and the catalogue's validated entries, at `server` and lets
    // reachability really probe, with a limit far longer than a launch may take.
    void useServer(const std::string& server) {
        for (const char* name : {"TONESMITH_CONTENTSERVER", "TONESMITH_ADSERVER", "TONESMITH_VIDEOSERVER"})
            m_settings.push_back(std::make_unique<testsupport::ScopedEnv>(name, server));
        m_settings.push_back(std::make_unique<testsupport::ScopedEnv>("TONESMITH_REACHABILITY", "probe"));
        m_settings.push_back(
            std::make_unique<testsupport::ScopedEnv>("TONESMITH_REACHABILITYTIMEOUT", std::to_string(kProbeLimit)));
        outside::Reachability::setForcedAnswer(std::nullopt);
        outside::Reachability::resetCache();

        auto bundle = dir() / "bundle";
        std::filesystem::remove_all(bundle);
        std::filesystem::copy(shelltest::sourceResources(), bundle, std::filesystem::copy_options::recursive);
        auto catalogue = foundation::readPropertyList(bundle / "Categories.plist");
        ASSERT_TRUE(catalogue.ok());
        foundation::Array entries;
        for (const auto& e : (*catalogue)["Categories"].asArray()) {
            auto entry = e.asDictionary();
            if (entry.count("ValidationURL")) {
                entry["ValidationURL"] = server + "/contest/valid.txt";
                m_validationKeys.push_back(entry["ValidationUserDefaultsString"].asString());
                m_validatedTitles.push_back(entry["Title"].asString());
            }
            entries.push_back(entry);
        }
        ASSERT_FALSE(m_validationKeys.empty());
        foundation::Dictionary changed{{"Categories", entries}};
        ASSERT_TRUE(foundation::writePropertyListAtomically(foundation::Value(changed), bundle / "Categories.plist").ok());
        foundation::Bundle::setMainBundlePath(bundle);
        // Validated at an earlier launch: listed from the stored result.
        for (const auto& key : m_validationKeys) foundation::UserDefaults::standardUserDefaults().setBool(true, key);
    }

    std::vector<std::string> listedKeys() const {
        std::vector<std::string> keys;
        auto nav = m_delegate->navController();
        auto menu = std::dynamic_pointer_cast<MasterViewController>(nav->viewControllers().at(0));
        for (const auto& c : menu->categories()) keys.push_back(c->localizationKey());
        return keys;
    }

    static constexpr double kProbeLimit = 5;
    std::vector<std::string> m_validationKeys;
    std::vector<std::string> m_validatedTitles;
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> m_settings;  // the servers and probe settings
};

TEST_F(LaunchNetworkTest, FirstMenuDoesNotWaitForARefusingOrHangingServer) {
    std::vector<std::string> refusedMenu;
    for (bool hanging : {false, true}) {
        SCOPED_TRACE(hanging ? "connections hang" : "connections refused");
        // Refused: a port nobody listens on. Hanging: a full accept queue, connections never complete.
        int refusedPort = testsupport::closedPort();
        testsupport::SilentServer hangingServer(true);
        const int port = hanging ? hangingServer.port() : refusedPort;
        const std::string server = "http://127.0.0.1:" + std::to_string(port);
        useServer(server);
        auto probe = outside::Reachability::reachabilityWithHost("127.0.0.1", port);

        auto start = std::chrono::steady_clock::now();
        launch();
        auto nav = m_delegate->navController();
        ASSERT_TRUE(nav);
        ASSERT_EQ(nav->viewControllers().size(), 1u);
        ASSERT_TRUE(std::dynamic_pointer_cast<MasterViewController>(nav->viewControllers()[0]));
        EXPECT_TRUE(ui::Renderer::renderView(*m_delegate->window(), 2));
        const double launchTook = Seconds(std::chrono::steady_clock::now() - start).count();
        // The menu is on screen before the network has answered anything: for the hanging server
        // no probe can have ended within its limit.
        if (hanging) {
            EXPECT_FALSE(probe->knownAnswer().has_value());
            EXPECT_LT(launchTook, kProbeLimit);
        }
        // The validated entry shows from its stored result, the same whatever the server does.
        auto keys = listedKeys();
        for (const auto& title : m_validatedTitles) EXPECT_NE(std::find(keys.begin(), keys.end(), title), keys.end()) << title;
        if (hanging) EXPECT_EQ(keys, refusedMenu);
        else refusedMenu = keys;
        std::printf("[ launch   ] %s: first menu frame after %.1f ms\n", hanging ? "hanging" : "refused", launchTook * 1000);

        // Termination cancels whatever still waits on the server.
        start = std::chrono::steady_clock::now();
        ui::Application::sharedApplication().terminate();
        const double terminateTook = Seconds(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(foundation::BackgroundWork::shared().isIdle());
        EXPECT_LT(terminateTook, kProbeLimit);
        std::printf("[ launch   ] %s: termination after %.1f ms\n", hanging ? "hanging" : "refused", terminateTook * 1000);
        TearDown();
        SetUp();
    }
}

}  // namespace
