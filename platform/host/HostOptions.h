#pragma once
// Command-line options shared by the window host and the headless host.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace CLI { class App; }

namespace host {

// Marks the run F2 restarts on the next device: the same session, not a launch by the user.
inline constexpr const char* kDeviceSwitchFlag = "--device-switch";

struct HostOptions {
    std::optional<std::filesystem::path> home;       // --home DIR
    std::optional<std::filesystem::path> musicDir;   // --music-dir DIR
    std::string device = "iphone-4in";               // --device NAME
    bool deviceChosen = false;                       // --device was given
    int systemVersion = 7;                           // --system-version N
    bool headless = false;                           // --headless
    std::optional<std::filesystem::path> script;     // --script FILE
    bool realTime = false;                           // --real-time
    bool deviceSwitch = false;                       // --device-switch (hidden): F2's restart
    // SONG...: song files handed over (a file manager's "Open with" may give several); the first is
    // opened on the create screen.
    std::vector<std::filesystem::path> files;
    // Real seconds a headless expect-… waits for its condition (not a command-line option).
    double expectTimeout = 10;
};

// Adds --device NAME and --system-version N, checked, to a command line (the process's and the
// headless script's launch line).
void addDeviceOptions(CLI::App& app, HostOptions& options);
// The process's command line: the device options, --home, --music-dir, --headless, --script,
// --real-time, --help and --version.
std::unique_ptr<CLI::App> hostCommandLine(HostOptions& options);

// Parses the options (argv without the program name). Unknown options, missing values, unknown
// device names and bad version numbers are errors; the message is the one the process prints.
foundation::Result<HostOptions> parseHostOptions(const std::vector<std::string>& args);

// What the application is launched with: the first SONG, if any, as a file URL.
foundation::Dictionary launchOptions(const HostOptions& options);

// Makes the options take effect: the container under --home, the device profile and system version.
foundation::Status applyHostOptions(const HostOptions& options);

}  // namespace host
