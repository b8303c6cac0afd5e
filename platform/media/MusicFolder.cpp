/*
 * Chooses the folder the music library is read from. A folder set by the program comes first, then
 * the environment variable, then the user's user-dirs.dirs file, then Music under the home folder,
 * and a step that gives no usable value falls through to the next. The environment and the file go
 * through the same value parser, so $HOME, relative paths and the home folder itself are treated
 * alike in both. The set folder is shared state, read and written under a mutex.
 */
#include "platform/media/MusicLibrary.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/Container.h"
#include "platform/foundation/Files.h"

namespace media {

namespace fs = std::filesystem;

namespace {
std::mutex g_folderMutex;
fs::path g_defaultFolder;
}  // namespace

void MusicLibrary::setDefaultMusicFolder(fs::path folder) {
    std::lock_guard lock(g_folderMutex);
    g_defaultFolder = std::move(folder);
}

namespace {

// Lets two spellings of one folder compare equal: "/home/a/Music/" has no filename part, so its
// parent "/home/a/Music" is taken. The root is left as it is.
fs::path withoutTrailingSlash(fs::path p) {
    p = p.lexically_normal();
    if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    return p;
}

// "$HOME/x" and "$HOME" are relative to `home`; anything else must be absolute. The home folder
// itself is what xdg-user-dirs writes for a folder the user disabled, so it means "not set".
std::optional<fs::path> userDirValue(const std::string& value, const fs::path& home) {
    fs::path folder;
    // Only a whole $HOME counts: "$HOMEWORK/x" has 'W' at index 5, so it ends up rejected as a
    // relative path.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
        if (home.empty()) return std::nullopt;
        // For "$HOME/Music" the rest is "/Music"; joining an absolute path would replace `home`,
        // so its leading slash is dropped first.
        folder = home / fs::path(value.substr(5)).relative_path();
    } else if (!value.empty() && value[0] == '/') {
        folder = value;
    } else {
        return std::nullopt;
    }
    folder = withoutTrailingSlash(folder);
    if (!home.empty() && folder == withoutTrailingSlash(home)) return std::nullopt;
    return folder;
}

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path();
}

}  // namespace

std::optional<fs::path> MusicLibrary::musicFolderFromUserDirs(const std::string& text, const fs::path& home) {
    // A later assignment without a usable folder sets this back to nullopt.
    std::optional<fs::path> found;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        static const std::string key = "XDG_MUSIC_DIR";
        if (line.compare(i, key.size(), key) != 0) continue;
        i = line.find_first_not_of(" \t", i + key.size());
        // The key was compared as a prefix only; this check turns away longer names such as
        // XDG_MUSIC_DIRS.
        if (i == std::string::npos || line[i] != '=') continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos) continue;
        std::string value;
        if (line[i] == '"') {
            // Shell double quotes as xdg-user-dirs writes them: a backslash escapes the next character.
            bool closed = false;
            for (++i; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) value += line[++i];
                else if (line[i] == '"') { closed = true; break; }
                else value += line[i];
            }
            if (!closed) continue;
        } else {
            value = line.substr(i);
            // If nothing but blanks is left, npos + 1 wraps to 0 and the whole value is erased.
            value.erase(value.find_last_not_of(" \t\r") + 1);
        }
        // The file is shell: a later assignment wins.
        found = userDirValue(value, home);
    }
    return found;
}

fs::path MusicLibrary::defaultMusicFolder() {
    {
        std::lock_guard lock(g_folderMutex);
        if (!g_defaultFolder.empty()) return g_defaultFolder;
    }
    const fs::path home = homeFolder();
    if (const char* xdg = std::getenv("XDG_MUSIC_DIR"); xdg && *xdg) {
        if (auto folder = userDirValue(xdg, home)) return *folder;
    }
    if (const fs::path config = foundation::xdgBaseFolder("XDG_CONFIG_HOME", ".config"); !config.empty()) {
        if (auto text = foundation::readFile(config / "user-dirs.dirs"))
            if (auto folder = musicFolderFromUserDirs(*text, home)) return *folder;
    }
    // Without a home folder this is Music under the working directory.
    return (home.empty() ? fs::path(".") : home) / "Music";
}

}  // namespace media
