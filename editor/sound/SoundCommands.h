#pragma once
// Command-line front ends of the sound engine:
//   tonesmith make SONG --from T --to T [--fade] [--text-tone] [--home DIR]
//   tonesmith library [--music-dir DIR] [--home DIR]
#include <optional>
#include <string>

// Handles argv[1] == "make" or "library"; returns the process's exit status (0 success, 1 the
// work failed, 2 bad usage).
int runSoundCommand(int argc, char** argv);

// "75.5", "1:15.5" or "0:05" as milliseconds; nullopt for anything else.
std::optional<double> parseSoundTime(const std::string& text);
