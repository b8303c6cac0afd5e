#pragma once
// The two front ends that run the application: a desktop window (SDL2) and a headless script
// driver. Both take a factory that makes the application delegate.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/host/HostOptions.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"

namespace host {

// Shows the device screen in a window until it is closed (or Ctrl+Q). Returns the exit status.
// The window: resizable, the screen letterboxed in it, its size remembered between runs; F2
// restarts the application on the next device profile by running the own binary again.
int runWindowHost(const HostOptions& options, const ui::ApplicationDelegateFactory& factory);
// The same with what a device switch does once the application has terminated and the window is
// gone (it answers the exit status).
using RestartHandler = std::function<int(const std::string& device)>;
int runWindowHost(const HostOptions& options, const ui::ApplicationDelegateFactory& factory, const RestartHandler& restart);

// Runs options.script without a window (manual clock unless options.realTime). Returns 0 when
// every command succeeded, 1 when a command failed (the message, naming the line, goes to
// stderr), 2 when the script cannot be read.
int runHeadless(const HostOptions& options, const ui::ApplicationDelegateFactory& factory);

struct ScriptResult {
    int exitCode = 0;
    std::string message;  // "demo.script:4: expect-screen: ..." on failure
};

// The headless script interpreter. Commands, one a line, '#' starts a comment:
//   launch [--device NAME] [--system-version N]   tap TEXT   tap @outlet   drag @outlet DX DY
//   pinch @outlet SCALE   wait SECONDS   expect-screen CLASS   expect-text TEXT
//   expect-alert TITLE   alert-button TEXT   screenshot FILE.png   dump FILE.json
//   type TEXT (into the field that has the keyboard)   type @outlet TEXT (focuses it first)
//   key NAME (a key command: space, ctrl+s, left, right, escape, return, backspace, ...; to the
//   field that has the keyboard, else the frontmost alert, else the screen; ctrl+q quits and
//   ends the script)   drop FILE (as dropped on the window)
class ScriptRunner {
public:
    ScriptRunner(HostOptions options, ui::ApplicationDelegateFactory factory, std::ostream& out);
    ~ScriptRunner();

    // Seconds an expect-… (and a tap or alert-button) waits for its condition. On the manual clock
    // an expect-… also moves the clock on, as far as this, while it waits.
    void setExpectTimeout(double seconds) { m_expectTimeout = seconds; }

    ScriptResult run(const std::string& text, const std::string& scriptName = "script");
    ScriptResult runFile(const std::filesystem::path& file);

private:
    struct Failure {
        std::string message;
    };
    // The table of commands and their handlers (HeadlessHost.cpp).
    class Commands;
    std::optional<Failure> execute(const std::vector<std::string>& words, const std::string& rest);
    std::optional<Failure> ensureLaunched();
    bool waitFor(const std::function<bool()>& condition);
    bool waitAdvancingFor(const std::function<bool()>& condition);
    void drain();
    std::shared_ptr<ui::Window> window();

    HostOptions m_options;
    ui::ApplicationDelegateFactory m_factory;
    std::ostream& m_out;
    double m_expectTimeout = 10;
    bool m_launched = false;
    bool m_quit = false;
};

// Splits a script line into words: whitespace separates, double quotes group ("tap \"Save now\"").
std::vector<std::string> splitScriptLine(const std::string& line);

}  // namespace host
