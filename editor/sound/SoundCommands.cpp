/*
 * Implements the make, library and suggest commands and reads the times typed for them.
 * runSoundCommand picks one by argv[1]; it parses its options, does the work and returns the exit
 * status, with results on standard output and notes and progress on standard error. make takes its
 * segment from --from/--to or from the suggestFor that suggest also uses, checks it against the
 * tone limit and the song's length, and hands it to the shared sound manager's trimmer. The export
 * reports through a delegate on the main run loop, so make turns that loop until the export ends
 * or a signal arrives.
 */
#include "editor/sound/SoundCommands.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <vector>

#include "editor/sound/KTSoundManager.h"
#include "editor/sound/ToneSuggestion.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Asset.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/SongAnalysis.h"

namespace fs = std::filesystem;

namespace {

// The editor's longest selections.
constexpr double kMaxRingtoneMs = kMaxRingtoneSeconds * 1000;
// In milliseconds because runMake holds its segment in milliseconds and compares the two directly.
constexpr double kMaxTextToneMs = kMaxTextToneSeconds * 1000;

// The limits are spelled out as text here and in the option help, so a change to the constants has
// to be made in these places too.
const char* const kMakeFooter =
    "Saves the segment [from, to) of the song file SONG as a ringtone (at most 40 s) or, with\n"
    "--text-tone, a text tone (at most 8 s) in the container's Documents folder, under the first\n"
    "free name \"Title-Artist.m4r\", \"Title-Artist-1.m4r\", ... (a text tone's name ends in\n"
    "\" (Text Tone)\") with the song's tags.\n"
    "T is seconds (12.5) or minutes and seconds (1:12.5). --suggest takes the segment Suggest\n"
    "proposes instead (see tonesmith suggest --help). Prints the written path on success.\n"
    "Formats: m4r for an iPhone (the default; marked as a ringtone or text tone), m4a for iPhone\n"
    "alarms and music players, ogg (Vorbis) for Android and most other phones, mp3 for any phone.\n"
    "Every tone's true peak stays at or below -1 dBTP; --normalize also levels its loudness.\n";

// --- tone format option ---
// Adds --format; an unknown name is a usage error that lists the formats.
CLI::Option* addFormatOption(CLI::App& app, KTToneFormat& format) {
    // The callback runs during parsing and writes through the reference, so `format` must outlive
    // the parse. Without the option it keeps the value the caller gave it.
    return app
        .add_option_function<std::string>(
            "--format",
            [&format](const std::string& text) {
                auto chosen = toneFormatNamed(text);
                if (!chosen)
                    throw CLI::ValidationError("--format", "unknown format \"" + text + "\" (choose " +
                                                               toneFormatNameList() + ")");
                // Written only once the name is known, so a bad name leaves the caller's format as
                // it was.
                format = *chosen;
            },
            "The file format: " + toneFormatNameList() + " (default m4r)")
        ->type_name("FORMAT");
}

// Describes the escapes that tsvField writes; the two have to stay in step.
const char* const kLibraryFooter =
    "Lists the songs of the music library as the song picker shows them: title, artist, album\n"
    "and whether the song can be used. Tabs, line breaks, other control characters and backslashes\n"
    "in tags are written as \\t, \\n, \\xHH and \\\\, and so are bytes that are not UTF-8; the\n"
    "controls U+0080 to U+009F and the line and paragraph separators U+2028 and U+2029 as \\uHHHH.\n";

// The one place a --from / --to value becomes milliseconds; a value that is no time is a usage
// error, reported like every other.
void timeOptionToMilliseconds(const std::string& option, const std::string& text, double& ms) {
    // The parsed value is already in milliseconds: "1:12.5" gives 72500. `ms` is left alone when
    // the text is refused.
    auto value = parseSoundTime(text);
    if (!value) throw CLI::ValidationError(option, "bad time \"" + text + "\"");
    ms = *value;
}

// The callback copies `name` but refers to `ms`, because it runs after this function has returned:
// the caller's variable must live until parsing is over. The returned option lets runMake ask
// whether it was given and bar it beside --suggest.
CLI::Option* addTimeOption(CLI::App& app, const std::string& name, double& ms, const std::string& help) {
    return app
        .add_option_function<std::string>(
            name, [name, &ms](const std::string& text) { timeOptionToMilliseconds(name, text, ms); }, help)
        ->type_name("T");
}

const char* const kSuggestFooter =
    "Finds the part of the song everyone knows, usually the chorus: the beats, then the stretches\n"
    "of harmony that repeat (a key change allowed); the one heard most often wins, then the longer,\n"
    "then the louder. The tone starts on the beat where its best-matching occurrence begins and\n"
    "lasts that section, at most 40 s (a text tone: the first 8 s or less, ending on a beat). When\n"
    "nothing repeats (speech, a drone) it takes the loudest 30 s (8 s) instead and says so.\n"
    "Prints START END in seconds; the tempo and the sections go to standard error.\n";

// A suggestion shorter than this is no tone (a song of a few samples).
constexpr double kShortestSuggestedSeconds = 1.0;

// Why the song file cannot be read, or nothing when it can: missing, a folder, or no regular file
// (a FIFO or a device would block or never end).
std::optional<std::string> unreadableSong(const std::string& song) {
    // A missing file gets its own wording; for the other failures the check's message says what is
    // wrong.
    auto regular = foundation::checkRegularFile(song);
    if (regular) return std::nullopt;
    if (regular.error().code == ENOENT) return "no such song file: " + song;
    return "cannot read " + regular.message();
}

// The suggestion for the song file, the analysis told on standard error; nothing (with the reason
// printed) when the song cannot be analysed.
std::optional<media::Suggestion> suggestFor(const std::string& song, bool textTone) {
    // Checked before the analysis opens the file, since a FIFO would block there.
    if (auto why = unreadableSong(song)) {
        std::fprintf(stderr, "tonesmith: %s\n", why->c_str());
        return std::nullopt;
    }
    auto analysis = media::analyzeFile(song);
    if (!analysis) {
        std::fprintf(stderr, "tonesmith: cannot analyse %s: %s\n", song.c_str(), analysis.message().c_str());
        return std::nullopt;
    }
    const media::Suggestion suggestion = suggestTone(*analysis, textTone);
    // The length is what decoded: a file of a few samples has no tone in it to suggest.
    if (suggestion.span.end - suggestion.span.start < kShortestSuggestedSeconds) {
        // Prints the decoded duration rather than the span: 441 samples at 44100 Hz are told as
        // 0.010 s.
        std::fprintf(stderr, "tonesmith: %s is too short for a tone: %.3f s of audio decoded\n", song.c_str(),
                     analysis->duration);
        return std::nullopt;
    }
    // On standard error, so that the standard output of suggest holds nothing but START and END
    // and a script can read it.
    std::fputs(describeAnalysis(*analysis, suggestion).c_str(), stderr);
    return suggestion;
}

int runSuggest(const std::vector<std::string>& args) {
    std::string song;
    bool textTone = false;
    auto app = foundation::makeCommandLine("tonesmith suggest", "Suggests the best part of a song for a tone.");
    app->add_option("SONG", song, "The song file")->type_name("FILE")->required();
    app->add_flag("--text-tone", textTone, "For a text tone (at most 8 s) instead of a ringtone (at most 40 s)");
    app->footer(kSuggestFooter);
    // A value means the command ends here, with that exit status.
    if (auto exit = foundation::parseCommandLine(*app, args)) return *exit;
    auto suggestion = suggestFor(song, textTone);
    if (!suggestion) return 1;
    // Two decimals, so 61.237 s prints as 61.24. make --suggest rounds the span to milliseconds
    // instead, so its cut can lie about 5 ms from the printed times.
    std::printf("%.2f %.2f\n", suggestion->span.start, suggestion->span.end);
    return 0;
}

// Returns the status for work that failed, so a caller can write `return failure(...)`. Bad usage
// goes through reportUsageError instead.
int failure(const std::string& message) {
    std::fprintf(stderr, "tonesmith: %s\n", message.c_str());
    return 1;
}

// The time as the sound manager's labels show it, or "?" when it gives no label.
std::string clock(double ms) {
    return KTSoundManager::manager()->labelStringFrommSec(ms, 1.0f, 1).value_or("?");
}

// While it lives, SIGTERM, SIGINT and SIGHUP are noted instead of ending the process, so a stopped
// export can clean up after itself.
class StopSignals {
public:
    // Installs one handler for the three signals and keeps each former action at the same index,
    // where the destructor finds it again.
    StopSignals() {
        // Zeroed, so sa_flags has no SA_RESTART: a blocking system call that a signal interrupts
        // may fail with EINTR instead of resuming.
        struct sigaction action {};
        // Only stores the number, since little else is allowed inside a signal handler; the
        // cancelling is done by runMake's loop. The lambda can capture nothing if it is to convert
        // to a plain function pointer, hence the static field.
        action.sa_handler = [](int signal) { s_received = signal; };
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &m_previous[i]);
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    // A copy would put the former actions back a second time, perhaps while the first object still
    // relies on its handlers.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // The latest signal noted, or 0. It is not cleared when the object goes, so a later
    // StopSignals would still see it.
    static int received() { return s_received; }

private:
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
    // volatile sig_atomic_t is the type a handler may write while the interrupted code reads it.
    static inline volatile std::sig_atomic_t s_received = 0;
    std::array<struct sigaction, 3> m_previous{};
};

// Remembers how the export ended.
struct ExportWatcher : KTSoundManagerProtocol {
    // `done` is set by either ending and `ok` by success alone, so done without ok means failure.
    // Both callbacks must set `done`, or the wait in runMake would not end.
    bool done = false;
    bool ok = false;
    void trimmSoundSuccessfuly() override { done = ok = true; }
    void trimmSoundFalied() override { done = true; }
};

// Works in a fixed order: parse, settle the segment, check it, load the song, set up the manager,
// start the export, wait, report. Returns 0 with the path printed, 1 when the work fails, the
// usage status for bad options, or 128 plus the signal that stopped it.
int runMake(const std::vector<std::string>& args) {
    std::string songText;
    std::optional<std::string> home;
    double fromMsValue = 0, toMsValue = 0;
    bool fade = false, textTone = false;
    auto app = foundation::makeCommandLine("tonesmith make", "Saves a segment of a song as a ringtone or text tone.");
    app->add_option("SONG", songText, "The song file")->type_name("FILE")->required();
    auto* from = addTimeOption(*app, "--from", fromMsValue, "Where the segment starts");
    auto* to = addTimeOption(*app, "--to", toMsValue, "Where the segment ends (not included)");
    bool suggest = false;
    // Giving --suggest together with either time is a usage error, so the segment has a single
    // source.
    app->add_flag("--suggest", suggest, "Save the segment Suggest proposes (the chorus) instead of --from/--to")
        ->excludes(from)
        ->excludes(to);
    app->add_flag("--fade", fade, "Fade in over the first second and out over the last");
    app->add_flag("--text-tone", textTone, "A text tone (at most 8 s) instead of a ringtone (at most 40 s)");
    app->add_option("--home", home, "The application container (default $XDG_DATA_HOME/tonesmith)")
        ->type_name("DIR");
    KTToneFormat format = KTToneFormat::M4R;
    addFormatOption(*app, format);
    // Loudness levelling.
    bool normalize = false;
    // Optional, so that "not given" differs from any target: its presence alone turns levelling on
    // further down.
    std::optional<double> loudness;
    app->add_flag("--normalize", normalize, "Bring the segment to an even loudness (-14 LUFS unless --loudness)");
    app->add_option("--loudness", loudness, "The loudness --normalize aims at, from -30 to -5 (implies --normalize)")
        ->type_name("LUFS")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // "nan" compares false with both ends of the range, so the range alone lets it in.
                char* end = nullptr;
                // `end` shows whether strtod read anything. For "abc" it read nothing, so this
                // check passes the text on to the range check after it.
                const double value = std::strtod(text.c_str(), &end);
                return end != text.c_str() && std::isnan(value) ? "Value " + text + " is not a number" : "";
            },
            "", "not a number"))
        ->check(CLI::Range(media::kLowestLoudnessTarget, media::kHighestLoudnessTarget));
    app->footer(kMakeFooter);
    if (auto exit = foundation::parseCommandLine(*app, args)) return *exit;
    // The two times are not marked as required, because --suggest can stand in for them. count()
    // is asked because a missing --from and "--from 0" both leave the value at 0.
    for (const auto* option : {from, to})
        if (!suggest && option->count() == 0)
            return foundation::reportUsageError(*app, option->get_name() + " is required (or --suggest)");
    if (suggest) {
        // suggestFor has already printed the reason when it returns nothing.
        auto suggestion = suggestFor(songText, textTone);
        if (!suggestion) return 1;
        // Whole milliseconds, as a typed time would be.
        fromMsValue = std::round(suggestion->span.start * 1000);
        // An end of 61.2374 s becomes 61237 ms.
        toMsValue = std::round(suggestion->span.end * 1000);
    }

    // The checks below read the values as optionals, like the rest of the command.
    const std::optional<std::string> song = songText;
    const std::optional<double> fromMs = fromMsValue, toMs = toMsValue;
    // Equal times are refused too: the end is not included, so 10 to 10 holds no audio.
    if (*toMs <= *fromMs) return foundation::reportUsageError(*app, "--to must come after --from");
    const double limit = textTone ? kMaxTextToneMs : kMaxRingtoneMs;
    // A segment of exactly the limit passes: with 40 s, 5000 to 45000 is accepted and 5000 to
    // 45001 is not.
    if (*toMs - *fromMs > limit) {
        return foundation::reportUsageError(*app, std::string("a ") + (textTone ? "text tone" : "ringtone") +
                                                      " is at most " + std::to_string(int(limit / 1000)) +
                                                      " seconds long");
    }

    // With typed times this is the first look at the file. It has to come before the asset is
    // opened, which could block on a FIFO.
    if (auto why = unreadableSong(*song)) return failure(*why);
    std::error_code ec;
    // The container is chosen before the calls below that may look inside it.
    if (home) foundation::Container::setHome(*home);
    KTSound::removeUnfinishedExports();

    // With an error code this overload reports failure without throwing.
    const fs::path songPath = fs::absolute(*song, ec);
    auto asset = media::Asset::assetWithURL(foundation::URL::fileURL(songPath.string()));
    if (!asset || !asset->isPlayable()) {
        // A null asset and one without a load error both fall back to the general wording.
        std::string why = asset && asset->loadError() ? asset->loadError()->message : "no audio that can be played";
        return failure("cannot read " + *song + ": " + why);
    }
    if (asset->hasProtectedContent()) return failure(*song + " is copy-protected");

    auto manager = KTSoundManager::manager();
    // Loads the song into the shared manager. The length read next belongs to this selection, so
    // the order matters.
    if (!manager->selectedItemsChanged(media::MusicLibrary::itemForFile(songPath))) return failure("cannot use " + *song);
    double lengthMs = manager->lengthActiveElemet();
    // The end gets half a millisecond of leeway because a time is whole milliseconds and the
    // length need not be: a song of 200000.6 ms accepts an end of 200001. `lengthMs` is captured
    // by reference, so a second call sees the measured length.
    auto outside = [&] { return *fromMs >= lengthMs || *toMs > lengthMs + 0.5; };
    if (outside() && asset->isDurationEstimated()) {
        // The header only estimates the length (from the bit rate): the packets say what it is.
        if (auto measured = asset->measureDuration()) lengthMs = measured->seconds() * 1000.0;
    }
    if (outside()) {
        std::string why = "the segment " + clock(*fromMs) + " to " + clock(*toMs) + " is not within the song (" +
                          clock(lengthMs) + " long)";
        if (asset->isChained())
            why += "; the file chains several Ogg streams and only the first one's length is known";
        return failure(why);
    }

    // The manager is shared, so each setting is written on every run, the "off" values included.
    manager->setFade(fade);
    // --loudness without --normalize is enough to switch levelling on.
    manager->setNormalize(normalize || loudness.has_value());
    manager->setLoudnessTarget(loudness.value_or(media::kDefaultLoudnessTarget));
    // Set as delegate before the trimmer starts, so that no ending is missed. This shared_ptr
    // keeps the watcher alive for the waits below.
    auto watcher = std::make_shared<ExportWatcher>();
    manager->setSoundManagerDelegate(watcher);
    auto& trimmer = *manager->trimmer();
    // The trimmer directly, rather than the manager's fire-and-forget call, to hear a refusal.
    if (!trimmer.trimmAndSaveSoundFrom(*fromMs, *toMs, textTone, format)) {
        // Gives a failure report still queued on the loop up to a second to arrive before the
        // function returns.
        foundation::RunLoop::main().runUntil([&] { return watcher->done; }, 1);
        return failure("cannot export " + *song);
    }

    // The trimmer can accept the call and still have no file name for the tone; the reason is then
    // in lastReservationError.
    const std::string name = trimmer.lastOutputPath().filename().string();
    if (name.empty()) {
        foundation::RunLoop::main().runUntil([&] { return watcher->done; }, 1);
        return failure("cannot save the tone: " + trimmer.lastReservationError());
    }
    // May be null, so the uses below test it first.
    auto session = trimmer.lastExportSession();
    // Matches no percentage, so even 0% is printed once. Later `shown >= 0` means a progress line
    // is open and needs a newline before other text.
    int shown = -1;
    // Stopped by a signal, the export is cancelled and what it wrote removed before the exit.
    StopSignals stop;
    // Each turn runs the loop for at most 0.2 s, so progress and signals are looked at about five
    // times a second. Once the export is done the loop ends without asking for a signal, and a
    // finished tone counts as finished.
    while (!foundation::RunLoop::main().runUntil([&] { return watcher->done; }, 0.2)) {
        if (const int signal = StopSignals::received()) {
            if (session) session->cancelExport();
            // The export's end releases its claim: the marker goes last.
            const fs::path marker = KTExportReservation::markerPathFor(trimmer.lastOutputPath());
            // Waits at most 5 s for the marker to go. An error from exists() reads as "gone", so
            // it ends the wait rather than prolonging it.
            foundation::RunLoop::main().runUntil([&] { std::error_code e; return !fs::exists(marker, e); }, 5);
            // After the wait, so that the cancelled export has had time to clean up.
            foundation::BackgroundWork::shared().shutdown();
            if (shown >= 0) std::fputc('\n', stderr);
            std::fprintf(stderr, "tonesmith: stopped; %s was not saved\n", name.c_str());
            // The shell's convention for a process ended by a signal: SIGINT (2) gives 130,
            // SIGTERM (15) gives 143.
            return 128 + signal;
        }
        // Truncated, so 0.999 still shows 99%. The line is rewritten only when the whole number
        // changes.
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
    // The loop can end between two progress updates, so the last line is brought to 100% here.
    std::fprintf(stderr, "\rSaving %s: 100%%\n", name.c_str());
    if (manager->normalize() && session) {
        // What the tone measures as written, which is not always the target.
        const auto level = session->levelOutcome();
        // No outcome and an outcome without a loudness are both told as silence.
        if (!level || !level->loudness) {
            std::fprintf(stderr, "Loudness: silent, nothing to bring to %g LUFS\n", manager->loudnessTarget());
        } else {
            std::fprintf(stderr, "Loudness: %.1f LUFS (%+.1f dB)", *level->loudness, level->gainDB);
            if (level->targetOutOfReach)
                std::fprintf(stderr, "; %g LUFS is out of reach without more than %g dB of limiting",
                             manager->loudnessTarget(), media::kLargestNormalisingReduction);
            std::fputc('\n', stderr);
        }
    }
    // The only text the export path puts on standard output, so a script can take it as the file's
    // path.
    std::printf("%s\n", trimmer.lastOutputPath().c_str());
    // For 10 s to 40 s of a song that ends at 35 s, the tone is told as 25.000 s long, not 30.000
    // s. This is a note, and the status stays 0.
    if (const media::Time end = session ? session->audioEndedEarlyAt() : media::Time::invalid(); end.isValid())
        std::fprintf(stderr, "The song ends at %.3f s, before %.3f s: the tone is %.3f s long, not %.3f s\n",
                     end.seconds(), *toMs / 1000, end.seconds() - *fromMs / 1000, (*toMs - *fromMs) / 1000);
    return 0;
}

// The code point of the valid UTF-8 sequence of `n` bytes at `i`.
char32_t codePointAt(const std::string& text, std::size_t i, std::size_t n) {
    // Through unsigned char, because a signed char would turn 0xC2 into 0xFFFFFFC2.
    const auto byte = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(text[i + k])); };
    // Kept apart because the mask below would be 0x3F for one byte and would cut "A" (0x41) down
    // to 0x01.
    if (n == 1) return byte(0);
    // Drops the length bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t cp = byte(0) & (0x7F >> n);
    // Each further byte adds six bits: E2 80 A8 goes 0x2, 0x80, 0x2028.
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(k) & 0x3F);
    return cp;
}

// One field of a tab-separated line: a tab, line break or other control character in a tag would
// split or shift the columns, so it is written as an escape; so is a byte that is not UTF-8.
std::string tsvField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [&](unsigned char c) {
        // Room for the backslash, "x", two digits and the terminator.
        char b[5];
        std::snprintf(b, sizeof b, "\\x%02X", c);
        out += b;
    };
    // No step in the loop header, since a valid sequence advances by its own length and anything
    // else by one byte.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Escaping the backslash itself keeps the output unambiguous: a tab becomes \t, while a
        // tag that holds a backslash and a "t" becomes \\t.
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7F) hex(c);
        else if (c < 0x80) out += char(c);
        else if (std::size_t n = KTSound::validUTF8SequenceLength(text, i); n > 0) {
            // C1 controls (NEL among them) and the line and paragraph separators break lines in
            // some readers just as a newline does.
            if (const char32_t cp = codePointAt(text, i, n); (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
                char b[8];
                std::snprintf(b, sizeof b, "\\u%04X", unsigned(cp));
                out += b;
            } else {
                out.append(text, i, n);
            }
            // Past the whole sequence; `continue` skips the one-byte step at the end of the loop.
            i += n;
            continue;
        } else {
            // A byte that starts no valid sequence is escaped alone, and the next byte is tried
            // afresh.
            hex(c);
        }
        ++i;
    }
    return out;
}

int runLibrary(const std::vector<std::string>& args) {
    std::optional<std::string> musicDir, home;
    auto app = foundation::makeCommandLine("tonesmith library", "Lists the songs of the music library.");
    app->add_option("--music-dir", musicDir, "The music library's folder (default: the XDG music folder, else ~/Music)")
        ->type_name("DIR");
    app->add_option("--home", home, "The application container (default $XDG_DATA_HOME/tonesmith)")
        ->type_name("DIR");
    app->footer(kLibraryFooter);
    if (auto exit = foundation::parseCommandLine(*app, args)) return *exit;
    if (home) foundation::Container::setHome(*home);
    // --music-dir wins; the default folder is asked for only without it.
    const fs::path folder = musicDir ? fs::path(*musicDir) : media::MusicLibrary::defaultMusicFolder();
    std::error_code ec;
    // A missing folder is an error here, so it is not mistaken for an empty library.
    if (!fs::is_directory(folder, ec)) return failure("no music folder at " + folder.string());

    media::MusicLibrary library(folder, media::MusicLibrary::defaultIndexFile());
    size_t usable = 0;
    std::printf("TITLE\tARTIST\tALBUM\tUSABLE\n");
    for (const auto& item : library.items()) {
        const bool ok = item->assetURL().has_value();
        // Adds 1 for a song that has an asset URL and 0 for one that has not.
        usable += ok;
        // A missing tag leaves an empty column, so each row keeps its four fields. The strings
        // behind the c_str() pointers live until the printf call has returned.
        std::printf("%s\t%s\t%s\t%s\n", tsvField(item->title().value_or("")).c_str(),
                    tsvField(item->artist().value_or("")).c_str(), tsvField(item->albumTitle().value_or("")).c_str(),
                    ok ? "yes" : "no (protected or unreadable)");
    }
    // The count goes to standard error, which leaves the table on standard output for other
    // programs.
    std::fprintf(stderr, "%zu songs in %s, %zu usable\n", library.items().size(), folder.c_str(), usable);
    return 0;
}

}  // namespace

std::optional<std::int64_t> millisecondsFromDecimal(std::string_view text) {
    // Whole milliseconds from the digits themselves: a binary fraction would make "1.001" 1000.999…
    // and truncate to 1000.
    const auto dot = text.find('.');
    // Without a dot `dot` is npos, and substr then takes the whole text.
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Twelve digits of seconds stay far below the limit of int64 even after the multiplication by
    // 1000. ".5" and "1." are refused, and so is a fourth decimal, which is not rounded.
    if (whole.empty() || whole.size() > 12 || fraction.size() > 3 || (dot != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    std::int64_t ms = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        ms = ms * 10 + (c - '0');
    }
    std::int64_t thousandths = 0;
    // A short fraction is filled with zeros: "5" counts as 500, so "1.5" gives 1 * 1000 + 500 =
    // 1500. A second dot fails the digit test.
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        thousandths = thousandths * 10 + (c - '0');
    }
    // `ms` has held whole seconds until this line.
    return ms * 1000 + thousandths;
}

std::optional<double> parseSoundTime(const std::string& text) {
    // Plain seconds may pass 59, so "75.5" is 75500 ms. Static, so the pattern is compiled once.
    static const std::regex seconds(R"(^(\d{1,7}(?:\.\d{1,3})?)$)");
    // After the colon the seconds need two digits below 60: "1:5" and "1:60" match neither
    // pattern.
    static const std::regex minutes(R"(^(\d{1,5}):([0-5]\d(?:\.\d{1,3})?)$)");
    std::smatch m;
    if (std::regex_match(text, m, seconds)) {
        if (auto ms = millisecondsFromDecimal(m[1].str())) return double(*ms);
        return std::nullopt;
    }
    if (std::regex_match(text, m, minutes)) {
        // The minutes go through the seconds parser and are then multiplied by 60: "1:15.5" gives
        // 1000 * 60 + 15500 = 75500.
        const auto min = millisecondsFromDecimal(m[1].str());
        const auto sec = millisecondsFromDecimal(m[2].str());
        if (min && sec) return double(*min * 60 + *sec);
    }
    return std::nullopt;
}

int runSoundCommand(int argc, char** argv) {
    // Also keeps argv[1] and the range from argv + 2 below within the array.
    if (argc < 2) return foundation::kExitUsage;
    // This thread is the main thread: the export hands its result to this loop.
    foundation::RunLoop::main();
    // Without the program's and the command's names; empty when nothing follows the command.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (std::strcmp(argv[1], "make") == 0) return runMake(args);
    if (std::strcmp(argv[1], "library") == 0) return runLibrary(args);
    if (std::strcmp(argv[1], "suggest") == 0) return runSuggest(args);
    std::fprintf(stderr, "tonesmith: unknown command %s\n", argv[1]);
    return foundation::kExitUsage;
}
