#include "platform/media/MusicLibrary.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/Container.h"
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

std::map<std::string, IndexEntry> readIndex(const fs::path& file, const fs::path& folder) {
    std::map<std::string, IndexEntry> out;
    std::ifstream in(file);
    if (!in) return out;
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("version", 0) != kIndexVersion ||
        j.value("folder", std::string()) != folder.string() || !j.contains("items") || !j["items"].is_array())
        return out;
    for (const auto& e : j["items"]) {
        if (!e.is_object()) continue;
        try {
            IndexEntry entry;
            entry.size = e.at("size").get<std::uintmax_t>();
            entry.mtime = e.at("mtime").get<std::int64_t>();
            entry.fields.path = e.at("path").get<std::string>();
            entry.fields.title = e.value("title", "");
            entry.fields.artist = e.value("artist", "");
            entry.fields.albumTitle = e.value("album", "");
            entry.fields.playable = e.value("playable", false);
            entry.fields.playbackDuration = e.value("duration", 0.0);
            entry.fields.persistentID = persistentIDForPath(entry.fields.path);
            out[entry.fields.path] = std::move(entry);
        } catch (const nlohmann::json::exception&) {
            // A damaged entry is read again from its file.
        }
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

fs::path MusicLibrary::defaultMusicFolder() {
    {
        std::lock_guard lock(g_folderMutex);
        if (!g_defaultFolder.empty()) return g_defaultFolder;
    }
    if (const char* xdg = std::getenv("XDG_MUSIC_DIR"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / "Music";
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
}  // namespace

bool MusicLibrary::listsBefore(const MediaItem& a, const MediaItem& b) {
    const auto& fa = a.fields();
    const auto& fb = b.fields();
    if (int c = compareFolded(fa.title, fb.title)) return c < 0;
    if (int c = compareFolded(fa.artist, fb.artist)) return c < 0;
    return fa.path < fb.path;
}

std::optional<std::vector<std::shared_ptr<MediaItem>>> MusicLibrary::itemsFromIndex(const fs::path& folder,
                                                                                    const fs::path& indexFile) {
    std::error_code ec;
    if (!fs::exists(indexFile, ec)) return std::nullopt;
    auto index = readIndex(indexFile, folder);
    if (index.empty()) return std::nullopt;
    std::vector<std::shared_ptr<MediaItem>> items;
    items.reserve(index.size());
    for (auto& [path, entry] : index) items.push_back(std::make_shared<MediaItem>(std::move(entry.fields)));
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return listsBefore(*a, *b); });
    return items;
}

fs::path MusicLibrary::defaultIndexFile() { return foundation::Container::library() / "MusicLibrary.json"; }

MusicLibrary::MusicLibrary(fs::path folder, fs::path indexFile)
    : m_folder(std::move(folder)), m_indexFile(std::move(indexFile)) {
    reload();
}

foundation::Status MusicLibrary::reload() {
    m_stats = {};
    m_indexError.reset();
    m_items.clear();

    const auto& exts = audioExtensions();
    std::vector<std::pair<fs::path, std::pair<std::uintmax_t, std::int64_t>>> files;
    std::error_code ec;
    if (fs::is_directory(m_folder, ec)) {
        fs::recursive_directory_iterator it(m_folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code fec;
            if (!it->is_regular_file(fec)) continue;
            std::string ext = lower(it->path().extension().string());
            if (std::find(exts.begin(), exts.end(), ext) == exts.end()) continue;
            auto size = it->file_size(fec);
            if (fec) continue;
            auto mtime = it->last_write_time(fec);
            if (fec) continue;
            files.push_back({it->path(), {size, std::int64_t(mtime.time_since_epoch().count())}});
        }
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
