#pragma once
// Command-line options shared by the window host and the headless host.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace host {

struct HostOptions {
    std::optional<std::filesystem::path> home;       // --home DIR
    std::optional<std::filesystem::path> musicDir;   // --music-dir DIR
    std::string device = "iphone-4in";               // --device NAME
    int systemVersion = 7;                           // --system-version N
    bool headless = false;                           // --headless
    std::optional<std::filesystem::path> script;     // --script FILE
    bool realTime = false;                           // --real-time
    // Real seconds a headless expect-… waits for its condition (not a command-line option).
    double expectTimeout = 10;
};

// Parses the options (argv without the program name). Unknown options, missing values, unknown
// device names and bad version numbers are errors.
foundation::Result<HostOptions> parseHostOptions(const std::vector<std::string>& args);
foundation::Result<HostOptions> parseHostOptions(int argc, char** argv);

// Makes the options take effect: the container under --home, the device profile and system version.
foundation::Status applyHostOptions(const HostOptions& options);

}  // namespace host
