/*
 * Gives each test a fresh process-wide state: SetUp() swaps in paths, clock, run loop, device and
 * service doubles, and TearDown() clears them or puts defaults back. A test picks its device or
 * settings first, then calls launch(), which runs the real delegate through the platform. The
 * application reaches the doubles through their shared slots, and the test reads the same objects
 * through the fixture's members. The run loop goes by the manual clock, so delayed work waits
 * until a test moves time on, while runUntil() waits in real time.
 */
#pragma once
// Set-up shared by the shell and menu tests: a fresh application container, a manual clock, the
// source tree's bundle, a chosen device, and recording doubles of every outside service writing
// into one journal, so a test can see in which order the services were called.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/BaseAppController.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/outside/Analytics.h"
#include "platform/outside/Backend.h"
#include "platform/outside/CallJournal.h"
#include "platform/outside/CrashReporter.h"
#include "platform/outside/OfferWall.h"
#include "platform/outside/RatePrompt.h"
#include "platform/outside/Reachability.h"
#include "platform/outside/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "services/ActionTracker.h"
#include "services/AdManager.h"

namespace shelltest {

// The directory comes in as a macro from the build, so the resources do not have to be copied next
// to the test program.
inline std::filesystem::path sourceResources() { return std::filesystem::path(TONESMITH_SOURCE_DIR) / "resources"; }

// The members are protected and not private because the framework turns each test body into a
// subclass of its fixture.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs running side by side apart, and suite and test name
        // keep the tests of one program apart, as in "ts-shell-4711-MenuTest-Opens".
        m_dir = std::filesystem::temp_directory_path() /
                ("ts-shell-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        // A run that ended early may have left a directory under the same name, and its saved
        // files would change what the test sees.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        foundation::Bundle::setMainBundlePath(sourceResources());
        foundation::Container::setHome(m_dir / "home");
        // Made before the run loop, which takes it. Tests can move time through m_clock because
        // both share this one object.
        m_clock = std::make_shared<foundation::ManualClock>(1000);
        foundation::RunLoop::setMain(std::make_shared<foundation::RunLoop>(m_clock));
        ui::Application::sharedApplication().reset();
        ui::Application::sharedApplication().setURLOpenerProgram("");
        ui::View::setAnimationsEnabled(false);
        setDevice("iphone-4in");
        outside::Reachability::setForcedAnswer(false);
        installDoubles();
        registerAppClasses();
        m_log = std::make_shared<std::vector<std::string>>();
        // The sink gets its own reference to the list, so a line that arrives after m_log has been
        // replaced still has somewhere to go. It is installed last, and logged() therefore knows
        // nothing of lines written earlier in the set-up.
        auto log = m_log;
        m_previousSink = foundation::setLogSink([log](const std::string& line) { log->push_back(line); });
    }

    void TearDown() override {
        // Nothing a test started in the background may reach the next test.
        foundation::BackgroundWork::shared().shutdown();
        // Dropped while the doubles are still in their slots, so calls made as the delegate and
        // the application wind down reach the recorders.
        m_delegate.reset();
        ui::Application::sharedApplication().reset();
        // The ad manager is shared and outlives the test, so its state is put back piece by piece.
        // removeBanner() comes before setBanner(nullptr), while the manager still knows which
        // banner to remove.
        auto ads = services::AdManager::sharedAdManager();
        ads->removeBanner();
        ads->setBanner(nullptr);
        ads->setAdPresent(false);
        ads->setHidden(false);
        services::ActionTracker::releaseSharedTracker();
        outside::EventAnalytics::setShared(nullptr);
        outside::HitAnalytics::setShared(nullptr);
        outside::OfferWall::setShared(nullptr);
        outside::RatePrompt::setShared(nullptr);
        outside::CrashReporter::setShared(nullptr);
        outside::Backend::setShared(nullptr);
        // An empty optional takes the forced answer away, whereas the false given in SetUp() is
        // itself an answer.
        outside::Reachability::setForcedAnswer(std::nullopt);
        ui::View::setAnimationsEnabled(true);
        ui::setDeviceProfile(ui::defaultDeviceProfile(), 7);
        foundation::setLogSink(m_previousSink);
        std::error_code ec;
        // With an error code remove_all() does not throw, so a file that cannot be deleted does
        // not fail the test.
        std::filesystem::remove_all(m_dir, ec);
    }

    void setDevice(const std::string& name, int systemVersion = 7) {
        // The name must be one that deviceProfileNamed() knows, because its result is dereferenced
        // directly.
        ui::setDeviceProfile(*ui::deviceProfileNamed(name), systemVersion);
    }

    void installDoubles() {
        m_journal = std::make_shared<outside::CallJournal>();
        m_events = std::make_shared<outside::RecordingEventAnalytics>();
        m_events->setJournal(m_journal);
        // The hit recorder gets no journal: its calls are found in m_hits alone and do not appear
        // in the lists of call order.
        m_hits = std::make_shared<outside::RecordingHitAnalytics>();
        m_offerWall = std::make_shared<outside::RecordingOfferWall>();
        m_offerWall->setJournal(m_journal);
        m_ratePrompt = std::make_shared<outside::RecordingRatePrompt>();
        m_ratePrompt->setJournal(m_journal);
        m_crashReporter = std::make_shared<outside::RecordingCrashReporter>();
        m_crashReporter->setJournal(m_journal);
        m_backend = std::make_shared<outside::RecordingBackend>();
        m_backend->setJournal(m_journal);
        outside::EventAnalytics::setShared(m_events);
        outside::HitAnalytics::setShared(m_hits);
        outside::OfferWall::setShared(m_offerWall);
        outside::RatePrompt::setShared(m_ratePrompt);
        outside::CrashReporter::setShared(m_crashReporter);
        outside::Backend::setShared(m_backend);
    }

    // Launches the application through the platform with the delegate from makeAppDelegate().
    std::shared_ptr<AppDelegate> launch(const foundation::Dictionary& options = {}) {
        auto made = makeAppDelegate();
        m_delegate = std::dynamic_pointer_cast<AppDelegate>(made);
        // The factory hands out the delegate made above and makes no second one, so m_delegate is
        // the very object the platform drives. The cast leaves m_delegate null if the delegate is
        // of another type.
        ui::Application::sharedApplication().launch([made] { return made; }, options);
        return m_delegate;
    }

    // Names of the events logged to the event service, in order.
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : m_events->events()) names.push_back(e.name);
        return names;
    }
    bool logged(const std::string& part) const {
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
    std::shared_ptr<outside::CallJournal> m_journal;
    std::shared_ptr<outside::RecordingEventAnalytics> m_events;
    std::shared_ptr<outside::RecordingHitAnalytics> m_hits;
    std::shared_ptr<outside::RecordingOfferWall> m_offerWall;
    std::shared_ptr<outside::RecordingRatePrompt> m_ratePrompt;
    std::shared_ptr<outside::RecordingCrashReporter> m_crashReporter;
    std::shared_ptr<outside::RecordingBackend> m_backend;
    std::shared_ptr<AppDelegate> m_delegate;
    std::shared_ptr<std::vector<std::string>> m_log;
    // The sink in place before SetUp(), which TearDown() puts back.
    foundation::LogSink m_previousSink;
};

}  // namespace shelltest
