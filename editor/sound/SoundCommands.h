#pragma once
// Command-line front ends of the sound engine:
//   tonesmith make SONG (--from T --to T | --suggest) [--fade] [--text-tone] [--home DIR]
//   tonesmith suggest SONG [--text-tone]
//   tonesmith library [--music-dir DIR] [--home DIR]
//   tonesmith send TONE [--to NAME] (SendCommands.h)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "editor/sound/KTToneFormat.h"
#include "platform/foundation/Result.h"

// Handles argv[1] == "make", "suggest", "library" or "send"; returns the process's exit status (0 success, 1 the
// work failed, 2 bad usage).
int runSoundCommand(int argc, char** argv);

// "75.5", "1:15.5" or "0:05" as whole milliseconds; nullopt for anything else.
std::optional<double> parseSoundTime(const std::string& text);

// A decimal number of seconds ("1.001", "75", at most three decimals) as exact milliseconds;
// nullopt unless it is digits with an optional fraction.
std::optional<std::int64_t> millisecondsFromDecimal(std::string_view text);

// Exports [fromMs, toMs) of the sound the manager has loaded as a tone in `format`, running this
// (the main) thread's loop until it is written, with "Saving NAME: N%" on standard error. The
// written path, or why not (`what` names the sound); stopped by a signal, the error's code is
// 128 + the signal.
foundation::Result<std::filesystem::path> exportLoadedSound(double fromMs, double toMs, bool textTone, KTToneFormat format,
                                                            const std::string& what);
