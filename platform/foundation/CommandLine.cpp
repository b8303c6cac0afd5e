#include "platform/foundation/CommandLine.h"

#include <algorithm>
#include <cstdio>

namespace foundation {

namespace {

size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The first word the parser could not place, named before anything else is checked: a mistyped
// option otherwise shows up as the option it meant being "required". A near miss of a real
// option is offered.
std::string unexpectedArgumentMessage(const CLI::App& app, const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return "unexpected argument \"" + word + "\"";
    const std::string name = word.substr(0, word.find('='));
    std::string message = "unknown option " + name;
    std::string best;
    size_t bestDistance = 3;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& longName : option->get_lnames()) {
            size_t d = editDistance(name, "--" + longName);
            if (d < bestDistance) bestDistance = d, best = "--" + longName;
        }
    }
    if (!best.empty()) message += " (did you mean " + best + "?)";
    return message;
}

}  // namespace

std::string applicationVersion() { return TONESMITH_VERSION; }

std::unique_ptr<CLI::App> makeCommandLine(const std::string& name, const std::string& description) {
    auto app = std::make_unique<CLI::App>(description, name);
    app->set_help_flag("-h,--help", "Print this help and exit");
    app->set_version_flag("--version", "Tonesmith " + applicationVersion(), "Print the version and exit");
    // Options may come before or after the positional arguments, but nothing is guessed.
    app->allow_extras(false);
    return app;
}

std::string parseErrorMessage(const CLI::App& app, const CLI::ParseError& error) {
    // Words the parser could not place are collected before its other checks run.
    const auto unexpected = app.remaining();
    if (!unexpected.empty()) return unexpectedArgumentMessage(app, unexpected.front());
    return error.what();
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
        return reportUsageError(app, parseErrorMessage(app, e));
    }
    return std::nullopt;
}

}  // namespace foundation
