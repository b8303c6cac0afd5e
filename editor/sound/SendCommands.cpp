/*
 * Sends a saved tone file to a phone from the command line, or lists the phones it could go to.
 * runSend parses the arguments, then either prints one line per target or hands over to
 * sendSavedTone, which looks the phone up by name, picks a format through formatForPhone, converts
 * the file when needed and copies it. Conversion and copying report through callbacks, so both are
 * waited for by turning the main run loop, which ties them to the main thread. Errors and progress
 * printed here go to stderr, the list and the result to stdout.
 */
#include "editor/sound/SendCommands.h"

#include <cstdio>
#include <memory>

#include "editor/sound/SoundCommands.h"
#include "editor/sound/ToneConversion.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/outside/Settings.h"

namespace fs = std::filesystem;
using outside::PhoneTarget;
using outside::PhoneTargets;
using outside::PhoneToneKind;

namespace {

const char* const kSendFooter =
    "Without --to, lists the phones a tone can be sent to now: Android phones plugged in by USB\n"
    "(allow file transfer on the phone) and memory cards, as the desktop mounts them, and phones\n"
    "paired with KDE Connect or GSConnect. With --to NAME, sends TONE there: a plugged-in phone gets\n"
    "it in Ringtones/ (a text tone in Notifications/) and shows it in its own list; a paired phone\n"
    "keeps it in its download folder. A phone that does not play the tone's format (an .m4r on\n"
    "Android) gets it converted: to --format, else to the format you save in when the phone plays\n"
    "it, else to ogg. An iPhone takes ringtones only through Apple's sync software.\n"
    "Exit status: 0 sent, 1 the copy failed (the reason is printed), 2 bad usage or an unknown phone.\n";

// Returns the status along with printing, so a caller can leave with "return failure(...)". Bad
// usage returns kExitUsage instead.
int failure(const std::string& message) {
    std::fprintf(stderr, "tonesmith: %s\n", message.c_str());
    return 1;
}

// The format the user saves in: the choice made in the editor, else the ToneFormat setting.
KTToneFormat preferredToneFormat() {
    // An unset or unknown name gives nullopt, so the search falls through to the configured
    // setting and then to M4R.
    if (auto chosen = toneFormatNamed(foundation::UserDefaults::standardUserDefaults().stringForKey("ToneFormat")))
        return *chosen;
    if (auto configured = toneFormatNamed(outside::Settings::shared().stringForKey(outside::settings::kToneFormat)))
        return *configured;
    return KTToneFormat::M4R;
}

std::string extensionOf(const fs::path& file) {
    // extension() keeps the dot: "Song.m4r" gives ".m4r", returned as "m4r". A name without an
    // extension gives an empty string, on which substr(1) would throw.
    std::string ext = file.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

std::string targetNames(const std::vector<PhoneTarget>& targets) {
    std::string names;
    for (const auto& t : targets) names += (names.empty() ? "" : ", ") + ("\"" + t.name + "\"");
    return names;
}

// What the list says of a target.
std::string describe(const PhoneTarget& target, const std::string& toneExtension) {
    // Tested before reachability, so an iPhone gets its note whether or not it is reachable.
    if (target.kind == PhoneTarget::Kind::IPhone) return PhoneTargets::kIPhoneNote;
    if (!target.reachable) return "paired, not reachable now";
    std::string text = "ringtones go to " + target.landingPlace(PhoneToneKind::Ringtone);
    if (!toneExtension.empty() && !target.plays(toneExtension))
        text += "; sent converted (it does not play ." + toneExtension + ")";
    return text;
}

// The tone made again in `format`, waiting on this (the main) thread's loop.
foundation::Result<fs::path> convertToneFile(const fs::path& tone, bool textTone, KTToneFormat format) {
    std::optional<foundation::Result<fs::path>> converted;
    // The callback writes to a local by reference, so this function must not return before it has
    // run. The loop below ensures that, and is skipped if the result is already there.
    toneconversion::convert(tone, format, textTone, [&](foundation::Result<fs::path> r) { converted = std::move(r); });
    while (!converted) foundation::RunLoop::main().runUntil([&] { return converted.has_value(); }, 0.2);
    return std::move(*converted);
}

}  // namespace

std::optional<KTToneFormat> formatForPhone(const PhoneTarget& target, KTToneFormat toneFormat,
                                           std::optional<KTToneFormat> asked, KTToneFormat preferred) {
    const auto plays = [&](KTToneFormat f) { return target.plays(toneFormatInfo(f).name); };
    // A requested format is settled first and has no fallback: with mp3 asked, the answer is mp3
    // or nothing. Without a request, an m4r tone for a phone that plays only m4a and ogg becomes
    // m4a if that is preferred, else ogg.
    if (asked) return plays(*asked) ? asked : std::nullopt;
    if (plays(toneFormat)) return toneFormat;
    if (plays(preferred)) return preferred;
    return KTToneFormat::Ogg;
}

std::optional<int> checkSendTarget(const std::string& name) {
    const auto targets = PhoneTargets::findNow();
    if (PhoneTargets::named(targets, name)) return std::nullopt;
    if (targets.empty())
        std::fprintf(stderr, "tonesmith: no phone named \"%s\". %s\n", name.c_str(), PhoneTargets::kNoPhoneFound);
    else
        std::fprintf(stderr, "tonesmith: no phone named \"%s\" (found: %s)\n", name.c_str(), targetNames(targets).c_str());
    return foundation::kExitUsage;
}

int sendSavedTone(const fs::path& tone, const std::string& name, bool textTone, std::optional<KTToneFormat> asked,
                  ToneConverter convert) {
    const auto targets = PhoneTargets::findNow();
    const PhoneTarget* target = PhoneTargets::named(targets, name);
    if (!target) {
        (void)checkSendTarget(name);
        // The call above serves only for its message. It searches again and could find a phone
        // that has just appeared, so the status is fixed here, not taken from it.
        return foundation::kExitUsage;
    }
    if (!target->canReceive()) {
        if (target->kind == PhoneTarget::Kind::IPhone) return failure(target->name + ": " + PhoneTargets::kIPhoneNote);
        return failure(target->name + " is not reachable now: unlock it and check it is on the same network");
    }
    const auto toneFormat = toneFormatNamed(extensionOf(tone));
    // A tone with an unknown extension is treated as M4R for the choice only; the test below still
    // converts it.
    const auto format = formatForPhone(*target, toneFormat.value_or(KTToneFormat::M4R), asked, preferredToneFormat());
    // formatForPhone returns nothing only when a format was asked for, so asked can be
    // dereferenced here.
    if (!format) {
        std::fprintf(stderr, "tonesmith: %s does not play .%s: choose m4a, ogg or mp3\n", target->name.c_str(),
                     toneFormatInfo(*asked).name);
        return foundation::kExitUsage;
    }
    fs::path file = tone;
    // The empty case must be tested first, since toneFormat is dereferenced after it.
    if (!toneFormat || *format != *toneFormat) {
        std::fprintf(stderr, "%s does not play .%s: converting to .%s\n", target->name.c_str(), extensionOf(tone).c_str(),
                     toneFormatInfo(*format).name);
        // A caller that can make the tone again passes its own converter; otherwise the saved file
        // itself is exported anew.
        auto converted = convert ? convert(*format) : convertToneFile(tone, textTone, *format);
        if (!converted) return failure(converted.message());
        file = *converted;
    }

    const auto kind = textTone ? PhoneToneKind::TextTone : PhoneToneKind::Ringtone;
    const std::string shown = file.filename().string();
    // Both callbacks below refer to locals of this function, so the loop after the call holds the
    // frame until the result has arrived.
    std::optional<foundation::Result<outside::PhoneSendReport>> result;
    PhoneTargets::send(
        *target, file, kind,
        [&](double fraction) { std::fprintf(stderr, "\rSending %s to %s: %d%%", shown.c_str(), target->name.c_str(), int(fraction * 100)); },
        [&](foundation::Result<outside::PhoneSendReport> r) { result = std::move(r); });
    while (!result) foundation::RunLoop::main().runUntil([&] { return result.has_value(); }, 0.2);
    if (!*result) {
        // The progress text ends without a newline, so the error would otherwise continue on the
        // same line.
        std::fputc('\n', stderr);
        return failure("sending " + shown + " to " + target->name + " failed: " + result->message());
    }
    // The carriage return overwrites the last progress text, which may have stopped short of 100:
    // the fraction is truncated, so 0.999 shows as 99%.
    std::fprintf(stderr, "\rSending %s to %s: 100%%\n", shown.c_str(), target->name.c_str());
    // The name comes from the send report, not from the local file. Only a mounted phone's place
    // is completed with it.
    const std::string where = target->kind == PhoneTarget::Kind::Mounted ? target->landingPlace(kind) + (*result)->fileName
                                                                          : target->landingPlace(kind);
    std::printf("Sent %s to %s (%s): %s\n%s\n", (*result)->fileName.c_str(), target->name.c_str(),
                target->description().c_str(), where.c_str(), PhoneTargets::advice(*target, kind).c_str());
    return 0;
}

int runSend(const std::vector<std::string>& args) {
    std::string tone;
    std::optional<std::string> to, home;
    bool textTone = false;
    std::optional<KTToneFormat> asked;
    auto app = foundation::makeCommandLine("tonesmith send", "Sends a saved tone to a phone, or lists the phones.");
    app->add_option("TONE", tone, "The tone file")->type_name("FILE")->required();
    app->add_option("--to", to, "The phone to send it to, by the name the list shows")->type_name("NAME");
    app->add_flag("--text-tone", textTone, "Send it as a text tone (into Notifications/); implied by \"(Text Tone)\" in its name");
    app->add_option_function<std::string>(
           "--format",
           [&asked](const std::string& text) {
               asked = toneFormatNamed(text);
               // Thrown inside the parse, so CLI11 treats an unknown format as an error of the
               // command line.
               if (!asked)
                   throw CLI::ValidationError("--format", "unknown format \"" + text + "\" (choose " + toneFormatNameList() + ")");
           },
           "The format to convert to when the phone does not play the tone's own")
        ->type_name("FORMAT");
    app->add_option("--home", home, "The application container (default $XDG_DATA_HOME/tonesmith)")->type_name("DIR");
    app->footer(kSendFooter);
    if (auto exit = foundation::parseCommandLine(*app, args)) return *exit;
    // Set before the code below reads the user defaults or exports a tone.
    if (home) foundation::Container::setHome(*home);
    std::error_code ec;
    // The error_code overload does not throw; a missing path or a folder gives false and ends with
    // status 1.
    if (!fs::is_regular_file(tone, ec)) return failure("no such tone file: " + tone);
    const fs::path path = fs::absolute(tone, ec);
    // Only the file's own name is searched, with exact case: "Song (Text Tone).m4r" counts, a
    // folder of that name does not.
    textTone = textTone || path.stem().string().find("(Text Tone)") != std::string::npos;

    if (to) return sendSavedTone(path, *to, textTone, asked);

    const auto targets = PhoneTargets::findNow();
    bool anyReceives = false;
    for (const auto& t : targets) {
        anyReceives = anyReceives || t.canReceive();
        std::printf("%s\t%s\t%s\n", t.name.c_str(), t.description().c_str(), describe(t, extensionOf(path)).c_str());
    }
    // Also printed after a list in which no target can receive, such as one unreachable paired
    // phone. Listing still ends with status 0.
    if (!anyReceives) std::printf("%s\n", PhoneTargets::kNoPhoneFound);
    return 0;
}
