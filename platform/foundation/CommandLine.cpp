#include "platform/foundation/CommandLine.h"

#include <algorithm>
#include <cstdio>

namespace foundation {

std::string applicationVersion() { return TONESMITH_VERSION; }

std::unique_ptr<CLI::App> makeCommandLine(const std::string& name, const std::string& description) {
    auto app = std::make_unique<CLI::App>(description, name);
    app->set_help_flag("-h,--help", "Print this help and exit");
    app->set_version_flag("--version", "Tonesmith " + applicationVersion(), "Print the version and exit");
    // Options may come before or after the positional arguments, but nothing is guessed.
    app->allow_extras(false);
    return app;
}

std::string usageErrorLine(const CLI::App& app, const std::string& message) {
    return app.get_name() + ": " + message;
}

int reportUsageError(const CLI::App& app, const std::string& message) {
    std::fprintf(stderr, "%s\nRun '%s --help' for more information.\n", usageErrorLine(app, message).c_str(),
                 app.get_name().c_str());
    return kExitUsage;
}

std::optional<int> parseCommandLine(CLI::App& app, std::vector<std::string> args) {
    // CLI11 takes the arguments last to first.
    std::reverse(args.begin(), args.end());
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        return reportUsageError(app, e.what());
    }
    return std::nullopt;
}

}  // namespace foundation
