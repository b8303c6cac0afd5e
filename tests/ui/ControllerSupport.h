#pragma once
// Shared set-up of the controller tests: a manual clock, a fresh application, a key window on an
// iPhone 4-inch profile, and a screen that records its lifecycle.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"

namespace uitest {

using Events = std::vector<std::string>;

class Probe : public ui::ViewController {
public:
    Probe(std::string name, std::shared_ptr<Events> log) : m_name(std::move(name)), m_log(std::move(log)) {}
    std::string className() const override { return "Probe"; }
    void viewDidLoad() override { m_log->push_back(m_name + ".load"); }
    void viewWillAppear(bool) override { m_log->push_back(m_name + ".willAppear"); }
    void viewDidAppear(bool) override { m_log->push_back(m_name + ".didAppear"); }
    void viewWillDisappear(bool) override { m_log->push_back(m_name + ".willDisappear"); }
    void viewDidDisappear(bool) override { m_log->push_back(m_name + ".didDisappear"); }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::shared_ptr<Events> m_log;
};

// Platform state reset around each test (tests/support/Platform.h), a manual main loop and a key
// window; animations stay on, since the transitions are what these tests watch.
class ControllerTest : public testsupport::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ui::View::setAnimationsEnabled(true);
        setDevice("iphone-4in");
    }
    void TearDown() override {
        m_window.reset();
        PlatformTest::TearDown();
    }
    void setDevice(const std::string& name, int version = 7) {
        PlatformTest::setDevice(name, version);
        m_window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
    }
    std::shared_ptr<Probe> probe(const std::string& name) { return std::make_shared<Probe>(name, m_events); }
    void advance(double seconds) { m_loop.advance(seconds); }
    // Window coordinates of a view's centre.
    static ui::Point centerInWindow(const ui::View& v) {
        ui::Rect b = v.bounds();
        return v.convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr);
    }

    testsupport::ManualMainLoop m_loop{100};
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<Events> m_events = std::make_shared<Events>();
};

}  // namespace uitest
