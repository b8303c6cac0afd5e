#include "platform/media/MusicLibrary.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <climits>
#include <iterator>
#include <map>
#include <system_error>
#include <mutex>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/media/Asset.h"

namespace media {

namespace fs = std::filesystem;

namespace {

constexpr int kIndexVersion = 1;

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Stable across runs and machines: FNV-1a of the path.
std::uint64_t persistentIDForPath(const std::string& path) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h ? h : 1;
}

struct IndexEntry {
    std::uintmax_t size = 0;
    std::int64_t mtime = 0;
    MediaItem::Fields fields;
};

// Reads the index as a stream of events rather than building a document first: a large library's
// index opens in a fraction of the time. A damaged entry is left out (its file is read again); a
// damaged file, another version or another folder gives nothing.
class IndexReader : public nlohmann::json::json_sax_t {
public:
    std::vector<IndexEntry> entries;
    int version = 0;
    std::string folder;

    bool null() override { return value(Kind::Null); }
    bool boolean(bool v) override {
        if (inItem() && m_key == "playable") m_entry.fields.playable = v;
        else return value(Kind::Other);
        return true;
    }
    bool number_integer(number_integer_t v) override { return number(double(v), v >= 0, std::int64_t(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(double(v), true, std::int64_t(v)); }
    bool number_float(number_float_t v, const string_t&) override {
        if (inItem() && m_key == "duration") m_entry.fields.playbackDuration = v;
        else return value(Kind::Other);
        return true;
    }
    bool string(string_t& v) override {
        if (m_depth == 1 && m_topKey == "folder") folder = v;
        else if (!inItem()) return true;
        else if (m_key == "path") {
            m_entry.fields.path = std::move(v);
            m_have |= kPath;
        } else if (m_key == "title") m_entry.fields.title = std::move(v);
        else if (m_key == "artist") m_entry.fields.artist = std::move(v);
        else if (m_key == "album") m_entry.fields.albumTitle = std::move(v);
        else return value(Kind::Other);
        return true;
    }
    bool binary(binary_t&) override { return value(Kind::Other); }
    bool start_object(std::size_t) override {
        ++m_depth;
        if (m_depth == 3 && m_inItems) {
            m_entry = IndexEntry{};
            m_have = 0;
            m_damaged = false;
        } else if (m_depth > 3 && m_inItems) {
            m_damaged = true;
        }
        return true;
    }
    bool key(string_t& k) override {
        if (m_depth == 1) m_topKey = k;
        else if (m_depth == 3) m_key = k;
        return true;
    }
    bool end_object() override {
        if (m_depth == 3 && m_inItems && !m_damaged && (m_have & (kPath | kSize | kMtime)) == (kPath | kSize | kMtime)) {
            m_entry.fields.persistentID = persistentIDForPath(m_entry.fields.path);
            entries.push_back(std::move(m_entry));
        }
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override {
        ++m_depth;
        if (m_depth == 2 && m_topKey == "items") m_inItems = true;
        else if (m_depth > 3 && m_inItems) m_damaged = true;
        return true;
    }
    bool end_array() override {
        if (m_depth == 2) m_inItems = false;
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    enum class Kind { Null, Other };
    enum : unsigned { kPath = 1, kSize = 2, kMtime = 4 };
    bool inItem() const { return m_inItems && m_depth == 3; }
    // A value of a kind the key does not take damages the entry it is in.
    bool value(Kind) {
        if (inItem()) m_damaged = true;
        return true;
    }
    bool number(double d, bool nonNegative, std::int64_t i) {
        if (m_depth == 1 && m_topKey == "version") {
            version = int(i);
            return true;
        }
        if (!inItem()) return true;
        if (m_key == "size" && nonNegative) {
            m_entry.size = std::uintmax_t(i);
            m_have |= kSize;
        } else if (m_key == "mtime") {
            m_entry.mtime = i;
            m_have |= kMtime;
        } else if (m_key == "duration") {
            m_entry.fields.playbackDuration = d;
        } else {
            return value(Kind::Other);
        }
        return true;
    }
    int m_depth = 0;
    bool m_inItems = false;
    bool m_damaged = false;
    unsigned m_have = 0;
    std::string m_topKey;
    std::string m_key;
    IndexEntry m_entry;
};

std::vector<IndexEntry> readIndexEntries(const fs::path& file, const fs::path& folder) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // Parsing from memory is several times quicker than from the stream.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IndexReader reader;
    if (!nlohmann::json::sax_parse(text, &reader) || reader.version != kIndexVersion || reader.folder != folder.string())
        return {};
    return std::move(reader.entries);
}

std::map<std::string, IndexEntry> readIndex(const fs::path& file, const fs::path& folder) {
    std::map<std::string, IndexEntry> out;
    for (auto& entry : readIndexEntries(file, folder)) {
        std::string path = entry.fields.path;
        out[path] = std::move(entry);
    }
    return out;
}

foundation::Status writeIndex(const fs::path& file, const fs::path& folder, const std::vector<IndexEntry>& entries) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& e : entries) {
        items.push_back({{"path", e.fields.path},
                         {"size", e.size},
                         {"mtime", e.mtime},
                         {"title", e.fields.title},
                         {"artist", e.fields.artist},
                         {"album", e.fields.albumTitle},
                         {"playable", e.fields.playable},
                         {"duration", e.fields.playbackDuration}});
    }
    nlohmann::json j = {{"version", kIndexVersion}, {"folder", folder.string()}, {"items", std::move(items)}};
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    // Written beside the index and renamed, so a crash never leaves half an index. Scans on two
    // threads of one process (a picker's background scan and another open) each get their own name.
    static std::atomic<unsigned> serial{0};
    fs::path tmp = file;
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return foundation::Status::failure("cannot write the library index " + tmp.string());
        out << j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
        out.close();
        if (!out) {
            fs::remove(tmp, ec);
            return foundation::Status::failure("cannot write the library index " + tmp.string());
        }
    }
    fs::rename(tmp, file, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return foundation::Status::failure("cannot replace the library index " + file.string());
    }
    return {};
}

MediaItem::Fields readFile(const fs::path& path) {
    MediaItem::Fields f;
    f.path = path.string();
    f.persistentID = persistentIDForPath(f.path);
    auto asset = Asset::assetWithURL(foundation::URL::fileURL(f.path));
    if (asset) {
        f.title = asset->commonString(MetadataCommonKeyTitle);
        f.artist = asset->commonString(MetadataCommonKeyArtist);
        f.albumTitle = asset->commonString(MetadataCommonKeyAlbumName);
        f.playable = asset->isPlayable() && !asset->hasProtectedContent();
        f.playbackDuration = asset->duration().isNumeric() ? asset->duration().seconds() : 0;
    }
    // An untagged file is listed under its file name, as desktop players do.
    if (f.title.empty()) f.title = path.stem().string();
    return f;
}

}  // namespace

std::optional<std::string> MediaItem::title() const {
    if (m_fields.title.empty()) return std::nullopt;
    return m_fields.title;
}
std::optional<std::string> MediaItem::artist() const {
    if (m_fields.artist.empty()) return std::nullopt;
    return m_fields.artist;
}
std::optional<std::string> MediaItem::albumTitle() const {
    if (m_fields.albumTitle.empty()) return std::nullopt;
    return m_fields.albumTitle;
}
std::optional<foundation::URL> MediaItem::assetURL() const {
    if (!m_fields.playable || m_fields.path.empty()) return std::nullopt;
    return foundation::URL::fileURL(m_fields.path);
}

foundation::Value MediaItem::valueForProperty(const std::string& property) const {
    auto orNull = [](const std::optional<std::string>& s) { return s ? foundation::Value(*s) : foundation::Value(); };
    if (property == MediaItemPropertyPersistentID) return foundation::Value((long long)m_fields.persistentID);
    if (property == MediaItemPropertyTitle) return orNull(title());
    if (property == MediaItemPropertyArtist) return orNull(artist());
    if (property == MediaItemPropertyAlbumTitle) return orNull(albumTitle());
    if (property == MediaItemPropertyAssetURL) {
        auto url = assetURL();
        return url ? foundation::Value(url->absoluteString()) : foundation::Value();
    }
    if (property == MediaItemPropertyPlaybackDuration) return foundation::Value(m_fields.playbackDuration);
    return {};
}

const std::vector<std::string>& MusicLibrary::audioExtensions() {
    static const std::vector<std::string> exts = {".mp3", ".m4a", ".m4p", ".m4b", ".aac", ".flac", ".ogg", ".oga",
                                                  ".opus", ".wav", ".aif", ".aiff", ".aifc", ".caf"};
    return exts;
}

namespace {
std::mutex g_folderMutex;
fs::path g_defaultFolder;
}  // namespace

void MusicLibrary::setDefaultMusicFolder(fs::path folder) {
    std::lock_guard lock(g_folderMutex);
    g_defaultFolder = std::move(folder);
}

std::shared_ptr<MediaItem> MusicLibrary::itemForFile(const fs::path& path) {
    return std::make_shared<MediaItem>(readFile(path));
}

namespace {

fs::path withoutTrailingSlash(fs::path p) {
    p = p.lexically_normal();
    if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    return p;
}

// "$HOME/x" and "$HOME" are relative to `home`; anything else must be absolute. The home folder
// itself is what xdg-user-dirs writes for a folder the user disabled, so it means "not set".
std::optional<fs::path> userDirValue(const std::string& value, const fs::path& home) {
    fs::path folder;
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
        if (home.empty()) return std::nullopt;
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
    return (home.empty() ? fs::path(".") : home) / "Music";
}

namespace {
// <0, 0, >0 like strcmp, with ASCII letters compared without case.
int compareFolded(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool fieldsBefore(const MediaItem::Fields& fa, const MediaItem::Fields& fb) {
    if (int c = compareFolded(fa.title, fb.title)) return c < 0;
    if (int c = compareFolded(fa.artist, fb.artist)) return c < 0;
    return fa.path < fb.path;
}
}  // namespace

bool MusicLibrary::listsBefore(const MediaItem& a, const MediaItem& b) { return fieldsBefore(a.fields(), b.fields()); }

std::optional<std::vector<std::shared_ptr<MediaItem>>> MusicLibrary::itemsFromIndex(const fs::path& folder,
                                                                                    const fs::path& indexFile) {
    std::error_code ec;
    if (!fs::exists(indexFile, ec)) return std::nullopt;
    auto entries = readIndexEntries(indexFile, folder);
    if (entries.empty()) return std::nullopt;
    std::vector<std::shared_ptr<MediaItem>> items;
    items.reserve(entries.size());
    for (auto& entry : entries) items.push_back(std::make_shared<MediaItem>(std::move(entry.fields)));
    // The index is written in list order; an older or edited one is sorted here.
    auto before = [](const auto& a, const auto& b) { return listsBefore(*a, *b); };
    if (!std::is_sorted(items.begin(), items.end(), before)) std::sort(items.begin(), items.end(), before);
    return items;
}

fs::path MusicLibrary::defaultIndexFile() { return foundation::Container::caches() / "MusicLibrary.json"; }

MusicLibrary::MusicLibrary(fs::path folder, fs::path indexFile)
    : m_folder(std::move(folder)), m_indexFile(std::move(indexFile)) {
    // What goes wrong is kept for indexError() and the log.
    (void)reload();
}

bool MusicLibrary::isAudioFile(const fs::path& file) {
    const auto& exts = audioExtensions();
    return std::find(exts.begin(), exts.end(), lower(file.extension().string())) != exts.end();
}

foundation::Status MusicLibrary::reload() {
    m_stats = {};
    m_indexError.reset();
    m_items.clear();

    std::vector<std::pair<fs::path, std::pair<std::uintmax_t, std::int64_t>>> files;
    std::error_code ec;
    if (fs::is_directory(m_folder, ec)) {
        fs::recursive_directory_iterator it(m_folder, fs::directory_options::skip_permission_denied, ec), end;
        // A song that cannot be listed is said so in the log, never dropped silently: a path
        // longer than the system allows (PATH_MAX) cannot even be opened.
        auto skipped = [](const fs::path& path, const std::error_code& why) {
            std::string shown = path.string();
            const std::size_t length = shown.size();
            if (length > 240) shown = shown.substr(0, 100) + "…" + shown.substr(length - 100);
            foundation::LogString("music library: skipped " + shown + " (" + std::to_string(length) +
                                  " bytes): " + why.message());
        };
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code fec;
            if (!it->is_regular_file(fec)) continue;
            if (!isAudioFile(it->path())) continue;
            auto size = it->file_size(fec);
            if (!fec && it->path().native().size() >= PATH_MAX) fec = std::make_error_code(std::errc::filename_too_long);
            if (fec) {
                skipped(it->path(), fec);
                continue;
            }
            auto mtime = it->last_write_time(fec);
            if (fec) {
                skipped(it->path(), fec);
                continue;
            }
            files.push_back({it->path(), {size, std::int64_t(mtime.time_since_epoch().count())}});
        }
        if (ec) foundation::LogString("music library: stopped reading " + m_folder.string() + ": " + ec.message());
    }

    auto index = readIndex(m_indexFile, m_folder);
    bool changed = !fs::exists(m_indexFile, ec) || index.size() != files.size();
    std::vector<IndexEntry> entries;
    entries.reserve(files.size());
    for (const auto& [path, stamp] : files) {
        auto found = index.find(path.string());
        if (found != index.end() && found->second.size == stamp.first && found->second.mtime == stamp.second) {
            entries.push_back(found->second);
            ++m_stats.reused;
        } else {
            IndexEntry e;
            e.size = stamp.first;
            e.mtime = stamp.second;
            e.fields = readFile(path);
            entries.push_back(std::move(e));
            ++m_stats.read;
            changed = true;
        }
    }
    m_stats.files = files.size();

    for (const auto& e : entries) m_items.push_back(std::make_shared<MediaItem>(e.fields));
    std::sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) { return listsBefore(*a, *b); });

    if (changed) {
        // In list order, so the next quick open needs no sorting.
        std::sort(entries.begin(), entries.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return fieldsBefore(a.fields, b.fields); });
        auto st = writeIndex(m_indexFile, m_folder, entries);
        if (!st) m_indexError = st.error();
    }
    return {};
}

std::shared_ptr<MediaItem> MusicLibrary::itemWithPersistentID(std::uint64_t persistentID) const {
    for (const auto& item : m_items)
        if (item->persistentID() == persistentID) return item;
    return nullptr;
}

}  // namespace media
