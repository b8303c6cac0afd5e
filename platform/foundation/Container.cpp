/*
 * Decides which folders the application keeps its data in, and reads the country and language from
 * the environment. The chosen home sits in one process-wide slot behind a mutex: the first use
 * fills it with the default unless setHome() has set it already, and the folder getters build on
 * it. Caches differ, since they stay outside the home unless setHome() chose it.
 */
#include "platform/foundation/Container.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/Text.h"

namespace foundation {

namespace {

std::mutex& containerMutex() {
    static std::mutex m;
    return m;
}

std::filesystem::path& homeSlot() {
    static std::filesystem::path path;
    return path;
}

// Whether the container was chosen with setHome (then everything lives inside it).
bool& homeWasSet() {
    static bool set = false;
    return set;
}

std::filesystem::path defaultCaches() {
    auto base = xdgBaseFolder("XDG_CACHE_HOME", ".cache");
    // The "-cache" suffix keeps this fallback apart from the one defaultHome() uses in the same
    // temporary folder.
    return base.empty() ? std::filesystem::temp_directory_path() / "tonesmith-cache" : base / "tonesmith";
}

std::filesystem::path defaultHome() {
    auto base = xdgBaseFolder("XDG_DATA_HOME", ".local/share");
    return base.empty() ? std::filesystem::temp_directory_path() / "tonesmith" : base / "tonesmith";
}

void createFolders(const std::filesystem::path& home) {
    std::error_code ec;
    for (const char* sub : {"Documents", "tmp", "Library/Preferences"}) {
        std::filesystem::create_directories(home / sub, ec);
    }
}

// The first set locale variable among `names`, without encoding and modifier ("de_DE").
std::string localeName(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string s(v);
        s = s.substr(0, s.find_first_of(".@"));
        // "C.UTF-8" has been cut to "C" by now; that names no country or language, so the next
        // variable is tried.
        if (s == "C" || s == "POSIX" || s.empty()) continue;
        return s;
    }
    return {};
}

}  // namespace

// Declared in UserDefaults.cpp: drops the standard defaults so they reload from the new container.
void resetStandardUserDefaults();

const std::filesystem::path& Container::home() {
    std::lock_guard<std::mutex> lock(containerMutex());
    auto& slot = homeSlot();
    if (slot.empty()) {
        slot = defaultHome();
        createFolders(slot);
    }
    return slot;
}

void Container::setHome(const std::filesystem::path& home) {
    {
        std::lock_guard<std::mutex> lock(containerMutex());
        std::error_code ec;
        auto absolute = std::filesystem::absolute(home, ec);
        // Stored as an absolute path, so a later change of working directory does not move the
        // container.
        homeSlot() = ec ? home : absolute;
        homeWasSet() = true;
        createFolders(homeSlot());
    }
    // Runs after the lock is released: the mutex is not recursive, so asking for home() while
    // holding it would deadlock.
    resetStandardUserDefaults();
}

std::filesystem::path Container::documents() { return home() / "Documents"; }
std::filesystem::path Container::temporary() { return home() / "tmp"; }
std::filesystem::path Container::library() { return home() / "Library"; }
std::filesystem::path Container::preferences() { return home() / "Library" / "Preferences"; }

std::filesystem::path Container::caches() {
    // home() takes the same mutex, so it must return before the lock below is taken.
    auto base = home();
    std::filesystem::path folder;
    {
        std::lock_guard<std::mutex> lock(containerMutex());
        folder = homeWasSet() ? base / "Library" / "Caches" : defaultCaches();
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

std::filesystem::path xdgBaseFolder(const char* variable, const std::filesystem::path& underHome) {
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / underHome;
    return {};
}

std::string currentCountryCode() {
    if (const char* c = std::getenv("TONESMITH_COUNTRY"); c && *c) {
        return asciiUpper(c);
    }
    std::string name = localeName({"LC_ALL", "LANG"});
    // "de_DE" has its separator at index 2 and gives "DE"; a bare "de", or a name ending in the
    // separator, falls through to "US".
    auto sep = name.find_first_of("_-");
    if (sep != std::string::npos && sep + 1 < name.size()) {
        return asciiUpper(name.substr(sep + 1));
    }
    return "US";
}

std::string currentLanguageCode() {
    std::string name = localeName({"LC_ALL", "LC_MESSAGES", "LANG"});
    // Without a separator the whole name is kept: "en_US" and "en" both give "en".
    std::string lang = asciiLower(name.substr(0, name.find_first_of("_-")));
    return lang.empty() ? "en" : lang;
}

}  // namespace foundation
