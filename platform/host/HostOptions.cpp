/*
 * Turns command-line arguments into a HostOptions and carries the result into the running process.
 * The parser writes straight into the HostOptions it was built around, so parsing needs no copying
 * step afterwards. From the filled struct, one function sets process-wide state (device profile,
 * container home, music folder) and another builds the dictionary handed to the application at
 * launch. Device names are checked against the same profile table both while parsing and while
 * applying.
 */
#include "platform/host/HostOptions.h"

#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace host {

namespace {

// Puts the separator before every name but the first, so profiles A and B give "A, B", and an
// empty table gives an empty string.
std::string deviceNames() {
    std::string names;
    for (auto& p : ui::deviceProfiles()) names += (names.empty() ? "" : ", ") + p.name;
    return names;
}

const char* const kFooter =
    "Without a command, opens the ringtone maker in a window (the mouse is a finger, the wheel\n"
    "scrolls, ctrl+wheel zooms); with a SONG file, on the create screen with that song. --headless\n"
    "runs it without a window on a script of taps, waits and checks.\n"
    "\n"
    "Keys in the window: Space plays and stops the preview, Ctrl+S saves, Ctrl+O opens any song\n"
    "file, Tab moves the focus, Up, Down and Enter walk and pick a list's rows, [ and ] select a\n"
    "marker and Left and Right move it (Shift: by a second; with none selected they move the\n"
    "strip), + and - zoom, Home and End go to the song's start and end, Escape goes back or\n"
    "cancels an alert, Enter confirms an alert, Ctrl+Z takes back a suggested segment, F2\n"
    "restarts on the next device, Ctrl+Q quits.\n"
    "\n"
    "Commands (each with its own --help):\n"
    "  make SONG --from T --to T   save a segment of a song as a ringtone or text tone\n"
    "  make SONG --suggest         save the segment Suggest proposes (the chorus)\n"
    "  suggest SONG                print the suggested segment: START END in seconds\n"
    "  library                     list the songs of the music library\n"
    "\n"
    "Folders:\n"
    "  tones, recordings, settings $XDG_DATA_HOME/tonesmith (~/.local/share/tonesmith), or --home DIR\n"
    "  waveforms, library index    $XDG_CACHE_HOME/tonesmith (~/.cache/tonesmith), or DIR/Library/Caches\n"
    "  music                       --music-dir DIR, else $XDG_MUSIC_DIR, else XDG_MUSIC_DIR in\n"
    "                              $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else ~/Music\n";

}  // namespace

// The parser keeps references to options, which must therefore outlive it and stay in place.
// deviceChosen is set only when --device is actually given, which tells an explicit choice of the
// default device from no choice at all.
void addDeviceOptions(CLI::App& app, HostOptions& options) {
    app.add_option("--device", options.device, "The device to stand in for: " + deviceNames())
        ->check([](const std::string& name) {
            // A CLI11 check answers an empty string to accept the value; other text is the error
            // message.
            return ui::deviceProfileNamed(name) ? std::string() : "unknown device \"" + name + "\" (known: " + deviceNames() + ")";
        })
        ->each([&options](const std::string&) { options.deviceChosen = true; })
        ->type_name("NAME")
        ->capture_default_str();
    // The emptied description keeps the range out of the help text; the check itself still refuses
    // 0 or 100.
    app.add_option("--system-version", options.systemVersion, "The system's major version number")
        ->check(CLI::Range(1, 99).description(""))
        ->type_name("N")
        ->capture_default_str();
}

std::unique_ptr<CLI::App> hostCommandLine(HostOptions& options) {
    auto app = foundation::makeCommandLine("tonesmith", "Tonesmith, the ringtone maker.");
    app->add_option("--home", options.home, "The application container (default $XDG_DATA_HOME/tonesmith)")
        ->type_name("DIR");
    app->add_option("--music-dir", options.musicDir, "The music library's folder (default: the XDG music folder, else ~/Music)")
        ->type_name("DIR");
    addDeviceOptions(*app, options);
    // The pointer is kept for needs() below: --script without --headless is a usage error, while
    // --headless alone still parses.
    auto headless = app->add_flag("--headless", options.headless, "Run without a window, driven by --script");
    app->add_option("--script", options.script, "The script of taps, waits and checks to run")
        ->type_name("FILE")
        ->needs(headless);
    app->add_flag("--real-time", options.realTime, "Wall-clock time instead of the script's manual clock");
    // Not in the help: only F2's restart passes it.
    app->add_flag(kDeviceSwitchFlag, options.deviceSwitch)->group("");
    // Collects several songs, each of which must exist; launchOptions opens just the first.
    app->add_option("song", options.files, "A song file to open on the create screen")
        ->type_name("SONG")
        ->check(CLI::ExistingFile);
    app->footer(kFooter);
    return app;
}

foundation::Result<HostOptions> parseHostOptions(const std::vector<std::string>& args) {
    HostOptions options;
    auto app = hostCommandLine(options);
    // CLI11 takes arguments from the back of the vector, so "--device X" has to arrive as "X",
    // "--device". The program's name must not be among args.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app->parse(reversed);
    } catch (const CLI::ParseError& e) {
        return foundation::Error{foundation::usageErrorLine(*app, foundation::parseErrorMessage(*app, e))};
    }
    return options;
}

// The result is empty when there is neither a song nor a device switch.
foundation::Dictionary launchOptions(const HostOptions& options) {
    foundation::Dictionary launch;
    if (!options.files.empty()) {
        const auto& file = options.files.front();
        if (options.files.size() > 1)
            foundation::LogString("opening " + file.string() + "; a tone is made from one song at a time");
        std::error_code ec;
        // Resolved against the current directory, since a file URL needs a full path: "../a.mp3"
        // from /music/new becomes /music/a.mp3 once normalized. Normalizing works on the text
        // alone and follows no symbolic links. If resolving fails, the path is used as given.
        auto absolute = std::filesystem::absolute(file, ec);
        if (ec) absolute = file;
        launch[ui::UIApplicationLaunchOptionsURLKey] =
            foundation::Value(foundation::URL::fileURL(absolute.lexically_normal().string()).absoluteString());
    }
    if (options.deviceSwitch) launch[ui::LaunchOptionsDeviceSwitchKey] = foundation::Value(true);
    return launch;
}

// An unknown device fails before anything has changed, but a home folder that cannot be created
// fails with the device profile already set. Without home or musicDir, those settings are left
// untouched.
foundation::Status applyHostOptions(const HostOptions& options) {
    auto profile = ui::deviceProfileNamed(options.device);
    if (!profile) return foundation::Status::failure("unknown device \"" + options.device + "\"");
    ui::setDeviceProfile(*profile, options.systemVersion);
    if (options.home) {
        std::error_code ec;
        std::filesystem::create_directories(*options.home, ec);
        // Judged by the error code because create_directories also returns false for a folder that
        // already exists, which is fine here.
        if (ec) return foundation::Status::failure("cannot create the home folder " + options.home->string() + ": " + ec.message());
        foundation::Container::setHome(*options.home);
    }
    if (options.musicDir) media::MusicLibrary::setDefaultMusicFolder(*options.musicDir);
    return {};
}

}  // namespace host
