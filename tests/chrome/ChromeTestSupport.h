/*
 * Gives each test its own temporary directory and puts process-wide state (container, main run
 * loop, application, device, log sink) into a known condition before the body runs. The main run
 * loop reads the fixture's manual clock, and the log sink fills a vector that the fixture can
 * search. A derived fixture that overrides SetUp or TearDown must call the one here.
 */
#pragma once
// Set-up shared by the chrome, menu and shell tests: a fresh application container, a manual clock,
// the source tree's bundle, a chosen device, the chrome's classes registered and the log captured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/chrome/Chrome.h"
#include "app/chrome/Screens.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace chrometest {

inline std::filesystem::path sourceResources() { return std::filesystem::path(TONESMITH_SOURCE_DIR) / "resources"; }

class ChromeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id, suite and test name together keep tests running in parallel processes out of
        // each other's directories.
        m_dir = std::filesystem::temp_directory_path() /
                ("ts-shell-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        foundation::Bundle::setMainBundlePath(sourceResources());
        foundation::Container::setHome(m_dir / "home");
        m_clock = std::make_shared<foundation::ManualClock>(1000);
        // The clock must exist by now, because the loop is built on it.
        foundation::RunLoop::setMain(std::make_shared<foundation::RunLoop>(m_clock));
        ui::Application::sharedApplication().reset();
        ui::Application::sharedApplication().setURLOpenerProgram("");
        ui::View::setAnimationsEnabled(false);
        setDevice("iphone-4in");
        registerChromeClasses();
        m_log = std::make_shared<std::vector<std::string>>();
        // The sink captures this shared pointer instead of the fixture, so the vector lives as
        // long as the sink does.
        auto log = m_log;
        m_previousSink = foundation::setLogSink([log](const std::string& line) { log->push_back(line); });
    }

    void TearDown() override {
        screenSlots() = {};
        ui::Application::sharedApplication().reset();
        ui::View::setAnimationsEnabled(true);
        ui::setDeviceProfile(ui::defaultDeviceProfile(), 7);
        foundation::setLogSink(m_previousSink);
        std::error_code ec;
        // The error_code overload keeps a failed deletion from throwing out of TearDown.
        std::filesystem::remove_all(m_dir, ec);
    }

    void setDevice(const std::string& name, int systemVersion = 7) {
        // The lookup's result is dereferenced directly, so the name must be that of a known
        // profile.
        ui::setDeviceProfile(*ui::deviceProfileNamed(name), systemVersion);
    }

    bool logged(const std::string& part) const {
        // Matches a case-sensitive substring within one line, among all lines captured since
        // SetUp.
        for (const auto& line : *m_log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    // Runs posted work until `done` holds (real time, for background threads).
    bool runUntil(const std::function<bool()>& done, double seconds = 10) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }

    std::filesystem::path m_dir;
    std::shared_ptr<foundation::ManualClock> m_clock;
    std::shared_ptr<std::vector<std::string>> m_log;
    foundation::LogSink m_previousSink;
};

}  // namespace chrometest
