/*
 * Stores the scanned songs as one JSON object with a version, the folder and an array of items,
 * and reads it back. Reading goes through an event handler that tracks its nesting depth and
 * collects entries one at a time; version and folder are judged once the whole text is parsed. A
 * scan uses the entries as a map by path to find unchanged files, while itemsFromIndex turns them
 * straight into a sorted list. An unusable index comes back as no entries, so callers fall back on
 * reading the songs.
 */
#include "platform/media/MusicLibraryInternal.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/foundation/Container.h"
#include "platform/foundation/Files.h"

namespace media {

namespace fs = std::filesystem;

namespace library {

namespace {

// Raise this when the meaning or layout of the entries changes: an index with another number is
// ignored, and the next scan reads the songs again.
constexpr int kIndexVersion = 1;

// Reads the index as a stream of events rather than building a document first: a large library's
// index opens in a fraction of the time. A damaged entry is left out (its file is read again); a
// damaged file, another version or another folder gives nothing.
class IndexReader : public nlohmann::json::json_sax_t {
public:
    std::vector<IndexEntry> entries;
    int version = 0;
    std::string folder;

    bool null() override { return value(Kind::Null); }
    // Like the other value handlers, this returns true even for a misplaced value, because false
    // would stop the parse and lose the whole index instead of one entry.
    bool boolean(bool v) override {
        if (inItem() && m_key == "playable") m_entry.fields.playable = v;
        else return value(Kind::Other);
        return true;
    }
    bool number_integer(number_integer_t v) override { return number(double(v), v >= 0, std::int64_t(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(double(v), true, std::int64_t(v)); }
    // Only the duration may be a fraction; a size or mtime such as 12.5 damages its entry. A
    // duration written as a whole number arrives through number() instead.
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
    // Depth counts objects and arrays together: the top object is 1, the items array 2 and a song
    // 3. Each song starts from a blank entry, so nothing carries over from the one before. An
    // object nested inside a song damages it.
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
    // Keys at other depths are not kept, so m_topKey still says "items" while the songs inside are
    // read.
    bool key(string_t& k) override {
        if (m_depth == 1) m_topKey = k;
        else if (m_depth == 3) m_key = k;
        return true;
    }
    bool end_object() override {
        // Path, size and mtime are required, as a scan cannot match a file without them: the bits
        // must add up to 7, and an entry lacking mtime has 3 and is left out. Missing tags just
        // keep their defaults.
        if (m_depth == 3 && m_inItems && !m_damaged && (m_have & (kPath | kSize | kMtime)) == (kPath | kSize | kMtime)) {
            // The ID is not stored in the index but worked out from the path, so the two cannot
            // disagree.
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
        // Depth 2 is the end of a top-level array; objects that follow it are no longer taken for
        // songs.
        if (m_depth == 2) m_inItems = false;
        --m_depth;
        return true;
    }
    // False makes sax_parse fail, and readIndexEntries then drops the entries gathered before the
    // error too.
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
    // Takes both forms of a number: `d` for the duration, `i` for version, size and mtime. A
    // negative size matches no branch and falls through to damage the entry.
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
    // Stays set until the next song starts, so a good value later in the same entry cannot clear
    // it.
    bool m_damaged = false;
    unsigned m_have = 0;
    std::string m_topKey;
    std::string m_key;
    IndexEntry m_entry;
};

}  // namespace

std::vector<IndexEntry> readIndexEntries(const fs::path& file, const fs::path& folder) {
    // Parsing from memory is several times quicker than from the stream.
    auto text = foundation::readFile(file);
    if (!text) return {};
    IndexReader reader;
    // The version can only be checked after the parse: nlohmann::json writes object keys in sorted
    // order, which puts "version" behind "items".
    if (!nlohmann::json::sax_parse(*text, &reader) || reader.version != kIndexVersion || reader.folder != folder.string())
        return {};
    return std::move(reader.entries);
}

// If a path appears twice, the later entry wins, and the map is then smaller than the list in the
// file.
std::map<std::string, IndexEntry> readIndex(const fs::path& file, const fs::path& folder) {
    std::map<std::string, IndexEntry> out;
    for (auto& entry : readIndexEntries(file, folder)) {
        std::string path = entry.fields.path;
        out[path] = std::move(entry);
    }
    return out;
}

// The reader must know each key written here: one it does not handle counts as damage and would
// make it leave out every entry. Text that is not valid UTF-8 gets replacement characters, since a
// strict dump would throw.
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
    // The folder is stored so that an index made for another music folder is not taken for this
    // one.
    nlohmann::json j = {{"version", kIndexVersion}, {"folder", folder.string()}, {"items", std::move(items)}};
    // Replaced atomically, so a crash never leaves half an index; scans on two threads of one
    // process (a picker's background scan and another open) never share a temporary.
    auto written = foundation::writeFileAtomically(file, j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (!written) return foundation::Status::failure("cannot write the library index " + written.message());
    return {};
}

}  // namespace library

using library::readIndexEntries;

std::optional<std::vector<std::shared_ptr<MediaItem>>> MusicLibrary::itemsFromIndex(const fs::path& folder,
                                                                                    const fs::path& indexFile) {
    std::error_code ec;
    // With the error code given, exists() does not throw, and a file that cannot be checked counts
    // as missing.
    if (!fs::exists(indexFile, ec)) return std::nullopt;
    auto entries = readIndexEntries(indexFile, folder);
    // An index without songs looks the same as a damaged one here, so both give nullopt and the
    // answer is left to a scan.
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

}  // namespace media
