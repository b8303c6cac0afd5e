#pragma once
// Command-line front ends of the sound engine:
//   tonesmith make SONG (--from T --to T | --suggest) [--fade] [--text-tone] [--home DIR]
//   tonesmith suggest SONG [--text-tone]
//   tonesmith library [--music-dir DIR] [--home DIR]
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Handles argv[1] == "make", "suggest" or "library"; returns the process's exit status (0 success, 1 the
// work failed, 2 bad usage).
int runSoundCommand(int argc, char** argv);

// "75.5", "1:15.5" or "0:05" as whole milliseconds; nullopt for anything else.
std::optional<double> parseSoundTime(const std::string& text);

// A decimal number of seconds ("1.001", "75", at most three decimals) as exact milliseconds;
// nullopt unless it is digits with an optional fraction.
std::optional<std::int64_t> millisecondsFromDecimal(std::string_view text);
