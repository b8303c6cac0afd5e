#pragma once
// Set-up shared by the shell and menu tests: the chrome fixture, the menu's classes, and recording
// doubles of every outside service writing into one journal, so a test can see in which order the
// services were called. The doubles are installed here, never in a test body; no launch reaches the
// network (the ad loader answers "no fill", reachability answers no).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chrome/NavigationController.h"
#include "chrome/RootController.h"
#include "menu/MenuClasses.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "services/ActionTracker.h"
#include "services/AdManager.h"
#include "tests/support/ChromeSupport.h"
#include "tests/support/OutsideDoubles.h"

namespace shelltest {

using chrometest::sourceResources;

// A root controller that records what the screens hand to it.
class RecordingRoot : public RootController {
public:
    explicit RecordingRoot(std::shared_ptr<ui::NavigationController> nav) : m_nav(std::move(nav)) {}
    void performEntryAction(const std::string& selector) override { actions.push_back(selector); }
    void didHitCategoryWithCategory(const std::shared_ptr<Category>& c) override { plainEntries.push_back(c); }
    void didHitMoreButton() override { ++moreHits; }
    std::shared_ptr<ui::BarButtonItem> leftBarButtonItemForMainMenu() override {
        return std::make_shared<ui::BarButtonItem>("Help", ui::BarButtonItemStyle::Plain, weakAs<foundation::Object>(),
                                                   "didHitLeftButtonBarItem:");
    }
    std::shared_ptr<ui::NavigationController> rootNavigationController() const override { return m_nav; }

    std::vector<std::string> actions;
    std::vector<std::shared_ptr<Category>> plainEntries;
    int moreHits = 0;

private:
    std::shared_ptr<ui::NavigationController> m_nav;
};

class ShellTest : public chrometest::ChromeTest {
protected:
    void SetUp() override {
        ChromeTest::SetUp();
        // Fresh on every set-up, so a test that restarts the fixture starts with an empty journal.
        m_doubles.install();
        registerMenuClasses();
    }

    void TearDown() override {
        // Nothing a test started in the background may reach the next test.
        foundation::BackgroundWork::shared().shutdown();
        m_root.reset();
        m_window.reset();
        auto ads = services::AdManager::sharedAdManager();
        ads->removeBanner();
        ads->setBanner(nullptr);
        ads->setAdPresent(false);
        ads->setHidden(false);
        services::ActionTracker::releaseSharedTracker();
        testsupport::removeOutsideDoubles();
        ChromeTest::TearDown();
    }

    // A window holding a navigation controller whose root controller records what screens ask of
    // it; the banner sits on the navigation controller's view as at launch.
    std::shared_ptr<RecordingRoot> makeRoot() {
        auto nav = std::make_shared<NavigationController>();
        ui::Application::sharedApplication().setStatusBarHidden(true, ui::StatusBarAnimation::None);
        m_window = std::make_shared<ui::Window>();
        m_window->setFrame(ui::Screen::mainScreen().bounds());
        m_root = std::make_shared<RecordingRoot>(nav);
        m_root->becomeShared();
        auto ads = services::AdManager::sharedAdManager();
        ads->initializeBanner();
        if (ads->banner()) nav->view()->addSubview(ads->banner());
        return m_root;
    }
    // Pushes `screen` as the bottom screen and shows the window, as launch does with the menu.
    void show(const std::shared_ptr<ui::ViewController>& screen) {
        if (!m_root) makeRoot();
        auto nav = m_root->rootNavigationController();
        nav->pushViewController(screen, false);
        m_window->addSubview(nav->view());
        m_window->makeKeyAndVisible();
        // As at the end of a launch: screens whose views went into the window appear.
        for (auto& vc : ui::ViewController::controllersInWindow()) {
            if (vc->isAppearing()) continue;
            vc->beginAppearanceTransition(true, false);
            vc->endAppearanceTransition();
        }
    }

    std::vector<std::string> eventNames() const { return m_doubles.eventNames(); }

    // Installed for the fixture's whole life (removed again when it ends), so no launch meets a real
    // service.
    testsupport::OutsideDoubles m_doubles;
    std::shared_ptr<outside::CallJournal>& m_journal = m_doubles.journal;
    std::shared_ptr<outside::RecordingEventAnalytics>& m_events = m_doubles.events;
    std::shared_ptr<outside::RecordingHitAnalytics>& m_hits = m_doubles.hits;
    std::shared_ptr<outside::RecordingOfferWall>& m_offerWall = m_doubles.offerWall;
    std::shared_ptr<outside::RecordingRatePrompt>& m_ratePrompt = m_doubles.ratePrompt;
    std::shared_ptr<outside::RecordingCrashReporter>& m_crashReporter = m_doubles.crashReporter;
    std::shared_ptr<outside::RecordingBackend>& m_backend = m_doubles.backend;
    std::shared_ptr<outside::FixedAdLoader>& m_adLoader = m_doubles.adLoader;
    std::shared_ptr<RecordingRoot> m_root;
    std::shared_ptr<ui::Window> m_window;
};

}  // namespace shelltest
