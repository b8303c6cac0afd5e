#pragma once
// Fixture of the share module's tests: a bundle that is the application's resources plus the
// test's own description files, recording analytics doubles, a manual main loop and a window
// whose navigation controller presents the module.
#include <filesystem>
#include <fstream>
#include <string>

#include "chrome/Chrome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/outside/Settings.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "share/ShareClasses.h"
#include "tests/support/Env.h"
#include "tests/support/MainLoop.h"
#include "tests/support/OutsideDoubles.h"
#include "tests/support/Platform.h"
#include "tests/support/SilentServer.h"

namespace sharetest {

class ShareTest : public testsupport::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        bundle = dir() / "bundle";
        std::filesystem::create_directories(bundle);
        for (auto& entry : std::filesystem::directory_iterator(testsupport::sourceResources()))
            std::filesystem::create_symlink(entry.path(), bundle / entry.path().filename());
        foundation::Bundle::setMainBundlePath(bundle);
        outside::Settings::shared().reload();
        registerChromeClasses();
        registerShareClasses();
        window = ui::Window::create({0, 0, 320, 568});
        root = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
        window->addSubview(root->view());
        ui::Application::sharedApplication().setKeyWindow(window);
    }
    void TearDown() override {
        window.reset();
        root.reset();
        PlatformTest::TearDown();
        foundation::Bundle::setMainBundlePath(testsupport::sourceResources());
        outside::Settings::shared().reload();
    }

    // Writes a description file into the test's bundle.
    void writeList(const std::string& name, const foundation::Value& plist) {
        ASSERT_TRUE(foundation::writePropertyListAtomically(plist, bundle / name));
    }

    std::vector<std::string> events() const { return doubles.eventNames(); }
    void runLoop(double seconds = 1) { loop.loop()->advance(seconds, 0.01); }

    testsupport::ManualMainLoop loop{100};
    testsupport::OutsideDoubles doubles;
    // The bundle names no video server; the module's tests name one (nobody listens there).
    testsupport::ScopedEnv videoServer{"TONESMITH_VIDEOSERVER",
                                       "http://127.0.0.1:" + std::to_string(testsupport::closedPort())};
    std::filesystem::path bundle;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> root;
};

// A row dictionary from key/value pairs.
inline foundation::Value row(std::initializer_list<std::pair<const char*, foundation::Value>> pairs) {
    foundation::Dictionary d;
    for (auto& [k, v] : pairs) d[k] = v;
    return foundation::Value(d);
}

inline foundation::Value list(std::vector<std::pair<std::string, std::vector<foundation::Value>>> sections,
                              const std::string& title = "SM_Title") {
    foundation::Array array;
    for (auto& [header, items] : sections) {
        foundation::Dictionary s;
        s["Header"] = header;
        s["Items"] = foundation::Array(items.begin(), items.end());
        array.push_back(foundation::Value(s));
    }
    foundation::Dictionary root;
    root["Title"] = title;
    root["BackgroundImage"] = "SMBackground.png";
    root["Sections"] = array;
    return foundation::Value(root);
}

}  // namespace sharetest
