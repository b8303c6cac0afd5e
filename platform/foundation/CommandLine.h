#pragma once
// Runs the option parsing of a command-line front end the same way for every command: --help
// prints that command's help and exits 0, --version prints "Tonesmith <version>", and every usage
// error is reported in one wording ("tonesmith make: <what>" and where to find help) with exit
// status 2.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace foundation {

inline constexpr int kExitUsage = 2;

// The application's version ("1.0").
std::string applicationVersion();

// A command's parser with the front ends' common settings; `name` is the full command
// ("tonesmith", "tonesmith make").
std::unique_ptr<CLI::App> makeCommandLine(const std::string& name, const std::string& description);

// Parses `args` (without the program or command word). nullopt: go on; otherwise the exit status
// the process returns (the help, version or error has been printed).
std::optional<int> parseCommandLine(CLI::App& app, std::vector<std::string> args);

// What a parse error tells the user: a word the parser could not place (a mistyped option) comes
// first, whatever else is wrong.
std::string parseErrorMessage(const CLI::App& app, const CLI::ParseError& error);

// The line printed for a usage error, without the newline.
std::string usageErrorLine(const CLI::App& app, const std::string& message);
// Prints a usage error found after parsing (two options that do not fit together) in the same
// wording as the parser's own; returns kExitUsage.
int reportUsageError(const CLI::App& app, const std::string& message);

}  // namespace foundation
