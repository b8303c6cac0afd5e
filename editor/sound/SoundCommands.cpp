#include "editor/sound/SoundCommands.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <vector>

#include "editor/sound/KTSoundManager.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Asset.h"
#include "platform/media/MusicLibrary.h"

namespace fs = std::filesystem;

namespace {

// The editor's longest selections.
constexpr double kMaxRingtoneMs = 40000;
constexpr double kMaxTextToneMs = 8000;

const char* const kMakeFooter =
    "Saves the segment [from, to) of the song file SONG as a ringtone (at most 40 s) or, with\n"
    "--text-tone, a text tone (at most 8 s) in the container's Documents folder, under the first\n"
    "free name \"Title-Artist.m4r\", \"Title-Artist-1.m4r\", ... with the song's tags.\n"
    "T is seconds (12.5) or minutes and seconds (1:12.5). Prints the written path on success.\n";

const char* const kLibraryFooter =
    "Lists the songs of the music library as the song picker shows them: title, artist, album\n"
    "and whether the song can be used.\n";

// The one place a --from / --to value becomes milliseconds; a value that is no time is a usage
// error, reported like every other.
void timeOptionToMilliseconds(const std::string& option, const std::string& text, double& ms) {
    auto value = parseSoundTime(text);
    if (!value) throw CLI::ValidationError(option, "bad time \"" + text + "\"");
    ms = *value;
}

CLI::Option* addTimeOption(CLI::App& app, const std::string& name, double& ms, const std::string& help) {
    return app
        .add_option_function<std::string>(
            name, [name, &ms](const std::string& text) { timeOptionToMilliseconds(name, text, ms); }, help)
        ->type_name("T")
        ->required();
}

int failure(const std::string& message) {
    std::fprintf(stderr, "tonesmith: %s\n", message.c_str());
    return 1;
}

std::string clock(double ms) {
    return KTSoundManager::manager()->labelStringFrommSec(ms, 1.0f, 1).value_or("?");
}

// Remembers how the export ended.
struct ExportWatcher : KTSoundManagerProtocol {
    bool done = false;
    bool ok = false;
    void trimmSoundSuccessfuly() override { done = ok = true; }
    void trimmSoundFalied() override { done = true; }
};

int runMake(const std::vector<std::string>& args) {
    std::string songText;
    std::optional<std::string> home;
    double fromMsValue = 0, toMsValue = 0;
    bool fade = false, textTone = false;
    auto app = foundation::makeCommandLine("tonesmith make", "Saves a segment of a song as a ringtone or text tone.");
    app->add_option("SONG", songText, "The song file")->type_name("FILE")->required();
    addTimeOption(*app, "--from", fromMsValue, "Where the segment starts");
    addTimeOption(*app, "--to", toMsValue, "Where the segment ends (not included)");
    app->add_flag("--fade", fade, "Fade in over the first second and out over the last");
    app->add_flag("--text-tone", textTone, "A text tone (at most 8 s) instead of a ringtone (at most 40 s)");
    app->add_option("--home", home, "The application container (default $XDG_DATA_HOME/tonesmith)")
        ->type_name("DIR");
    app->footer(kMakeFooter);
    if (auto exit = foundation::parseCommandLine(*app, args)) return *exit;

    // The checks below read the values as optionals, like the rest of the command.
    const std::optional<std::string> song = songText;
    const std::optional<double> fromMs = fromMsValue, toMs = toMsValue;
    if (*toMs <= *fromMs) return foundation::reportUsageError(*app, "--to must come after --from");
    const double limit = textTone ? kMaxTextToneMs : kMaxRingtoneMs;
    if (*toMs - *fromMs > limit) {
        return foundation::reportUsageError(*app, std::string("a ") + (textTone ? "text tone" : "ringtone") +
                                                      " is at most " + std::to_string(int(limit / 1000)) +
                                                      " seconds long");
    }

    std::error_code ec;
    if (!fs::is_regular_file(*song, ec)) return failure("no such song file: " + *song);
    if (home) foundation::Container::setHome(*home);

    const fs::path songPath = fs::absolute(*song, ec);
    auto asset = media::Asset::assetWithURL(foundation::URL::fileURL(songPath.string()));
    if (!asset || !asset->isPlayable()) {
        std::string why = asset && asset->loadError() ? asset->loadError()->message : "no audio that can be played";
        return failure("cannot read " + *song + ": " + why);
    }
    if (asset->hasProtectedContent()) return failure(*song + " is copy-protected");

    auto manager = KTSoundManager::manager();
    if (!manager->selectedItemsChanged(media::MusicLibrary::itemForFile(songPath))) return failure("cannot use " + *song);
    const double lengthMs = manager->lengthActiveElemet();
    if (*fromMs >= lengthMs || *toMs > lengthMs + 0.5) {
        return failure("the segment " + clock(*fromMs) + " to " + clock(*toMs) + " is not within the song (" +
                       clock(lengthMs) + " long)");
    }

    manager->setFade(fade);
    auto watcher = std::make_shared<ExportWatcher>();
    manager->setSoundManagerDelegate(watcher);
    auto& trimmer = *manager->trimmer();
    // The trimmer directly, rather than the manager's fire-and-forget call, to hear a refusal.
    if (!trimmer.trimmAndSaveSoundFrom(*fromMs, *toMs, textTone)) {
        foundation::RunLoop::main().runUntil([&] { return watcher->done; }, 1);
        return failure("cannot export " + *song);
    }

    const std::string name = trimmer.lastOutputPath().filename().string();
    auto session = trimmer.lastExportSession();
    int shown = -1;
    while (!foundation::RunLoop::main().runUntil([&] { return watcher->done; }, 0.2)) {
        const int percent = session ? int(session->progress() * 100) : 0;
        if (percent != shown) {
            std::fprintf(stderr, "\rSaving %s: %d%%", name.c_str(), percent);
            shown = percent;
        }
    }
    if (!watcher->ok) {
        if (shown >= 0) std::fputc('\n', stderr);
        std::string why = session && session->error() ? ": " + session->error()->message : "";
        return failure("saving " + name + " failed" + why);
    }
    std::fprintf(stderr, "\rSaving %s: 100%%\n", name.c_str());
    std::printf("%s\n", trimmer.lastOutputPath().c_str());
    return 0;
}

int runLibrary(const std::vector<std::string>& args) {
    std::optional<std::string> musicDir, home;
    auto app = foundation::makeCommandLine("tonesmith library", "Lists the songs of the music library.");
    app->add_option("--music-dir", musicDir, "The music folder (default $XDG_MUSIC_DIR, else ~/Music)")
        ->type_name("DIR");
    app->add_option("--home", home, "The application container (default $XDG_DATA_HOME/tonesmith)")
        ->type_name("DIR");
    app->footer(kLibraryFooter);
    if (auto exit = foundation::parseCommandLine(*app, args)) return *exit;
    if (home) foundation::Container::setHome(*home);
    const fs::path folder = musicDir ? fs::path(*musicDir) : media::MusicLibrary::defaultMusicFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return failure("no music folder at " + folder.string());

    media::MusicLibrary library(folder, media::MusicLibrary::defaultIndexFile());
    size_t usable = 0;
    std::printf("TITLE\tARTIST\tALBUM\tUSABLE\n");
    for (const auto& item : library.items()) {
        const bool ok = item->assetURL().has_value();
        usable += ok;
        std::printf("%s\t%s\t%s\t%s\n", item->title().value_or("").c_str(), item->artist().value_or("").c_str(),
                    item->albumTitle().value_or("").c_str(), ok ? "yes" : "no (protected or unreadable)");
    }
    std::fprintf(stderr, "%zu songs in %s, %zu usable\n", library.items().size(), folder.c_str(), usable);
    return 0;
}

}  // namespace

std::optional<double> parseSoundTime(const std::string& text) {
    static const std::regex seconds(R"(^(\d{1,7}(?:\.\d{1,3})?)$)");
    static const std::regex minutes(R"(^(\d{1,5}):([0-5]\d(?:\.\d{1,3})?)$)");
    // Independent of the process's locale, unlike strtod.
    auto number = [](const std::string& s) {
        double v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    };
    std::smatch m;
    if (std::regex_match(text, m, seconds)) return number(m[1].str()) * 1000;
    if (std::regex_match(text, m, minutes)) return (number(m[1].str()) * 60 + number(m[2].str())) * 1000;
    return std::nullopt;
}

int runSoundCommand(int argc, char** argv) {
    if (argc < 2) return foundation::kExitUsage;
    // This thread is the main thread: the export hands its result to this loop.
    foundation::RunLoop::main();
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (std::strcmp(argv[1], "make") == 0) return runMake(args);
    if (std::strcmp(argv[1], "library") == 0) return runLibrary(args);
    std::fprintf(stderr, "tonesmith: unknown command %s\n", argv[1]);
    return foundation::kExitUsage;
}
