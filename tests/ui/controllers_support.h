/*
 * Gives controller tests a known starting point and a record of what happened. ControllerTest
 * installs a run loop on a manual clock, resets the shared application, opens a key window sized
 * to the chosen device and captures log lines; TearDown() puts the log sink and the device profile
 * back and resets the application again. Probes made by one test write to the same event list, so
 * the order across several controllers can be compared.
 */
#pragma once
// Shared set-up of the controller tests: a manual clock, a fresh application, a key window on an
// iPhone 4-inch profile, and a screen that records its lifecycle.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace uitest {

using Events = std::vector<std::string>;

// Adds "name.event" to a shared list, such as "first.willAppear", so events of different
// controllers stay in the order they happened.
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

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_clock = std::make_shared<foundation::ManualClock>(100);
        foundation::RunLoop::setMain(std::make_shared<foundation::RunLoop>(m_clock));
        ui::Application::sharedApplication().reset();
        ui::Application::sharedApplication().setURLOpenerProgram("");
        setDevice("iphone-4in");
        m_logLines = std::make_shared<std::vector<std::string>>();
        // The sink holds its own reference to the lines, so it does not reach through the fixture.
        auto lines = m_logLines;
        m_previousSink = foundation::setLogSink([lines](const std::string& line) { lines->push_back(line); });
    }
    void TearDown() override {
        foundation::setLogSink(m_previousSink);
        ui::Application::sharedApplication().reset();
        // The window goes while the test's device profile is still set.
        m_window.reset();
        ui::setDeviceProfile(ui::defaultDeviceProfile(), 7);
    }
    void setDevice(const std::string& name, int version = 7) {
        // The profile comes first because the new window takes its size from the main screen. The
        // name must be a known one, as the lookup's result is dereferenced.
        ui::setDeviceProfile(*ui::deviceProfileNamed(name), version);
        m_window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
    }
    std::shared_ptr<Probe> probe(const std::string& name) { return std::make_shared<Probe>(name, m_events); }
    void advance(double seconds) { foundation::RunLoop::main().advance(seconds); }
    bool logged(const std::string& part) const {
        for (auto& l : *m_logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // Window coordinates of a view's centre.
    static ui::Point centerInWindow(const ui::View& v) {
        // Bounds rather than frame: the conversion starts in the view's own coordinates.
        ui::Rect b = v.bounds();
        return v.convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr);
    }

    std::shared_ptr<foundation::ManualClock> m_clock;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<Events> m_events = std::make_shared<Events>();
    std::shared_ptr<std::vector<std::string>> m_logLines;
    foundation::LogSink m_previousSink;
};

}  // namespace uitest
