#pragma once
// Sending a saved tone to a phone from the command line:
//   tonesmith send TONE [--to NAME] [--text-tone] [--format FORMAT] [--home DIR]
//   tonesmith make ... --send NAME
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/sound/KTToneFormat.h"
#include "platform/foundation/Result.h"
#include "platform/outside/PhoneTargets.h"

// The format a tone is sent in: its own when the phone plays it, else `asked` (--format), else
// the user's chosen format when the phone plays that, else Ogg Vorbis. Nothing when `asked` is
// one the phone does not play.
std::optional<KTToneFormat> formatForPhone(const outside::PhoneTarget& target, KTToneFormat toneFormat,
                                           std::optional<KTToneFormat> asked, KTToneFormat preferred);

// Lists the phones, or sends TONE to the one --to names. Exit status 0 when sent (or listed), 1
// when the copy failed, 2 for bad usage and for an unknown phone.
int runSend(const std::vector<std::string>& args);

// nullopt when a phone of this name is there now; else the exit status after saying why (2).
std::optional<int> checkSendTarget(const std::string& name);

// Makes the tone again in another format (through the export path); the written file.
using ToneConverter = std::function<foundation::Result<std::filesystem::path>(KTToneFormat)>;
// Sends a saved tone to the phone named `name`, converted first when the phone does not play its
// format (by `convert`, else by exporting the whole tone file again). The exit status.
int sendSavedTone(const std::filesystem::path& tone, const std::string& name, bool textTone,
                  std::optional<KTToneFormat> asked, ToneConverter convert = {});
