/*
 * Builds the song list by walking the music folder and comparing each audio file with the index
 * from an earlier scan. Files whose size and modification time match take their fields from the
 * index, and the others are opened and read. The items are then sorted, and the index is written
 * back if anything differed. The constructor runs the first scan, and reload() starts again from
 * nothing.
 */
#include "platform/media/MusicLibrary.h"

#include <algorithm>
#include <climits>
#include <system_error>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/media/MusicLibraryInternal.h"

namespace media {

namespace fs = std::filesystem;

using library::IndexEntry;
using library::readFile;
using library::readIndex;
using library::writeIndex;

const std::vector<std::string>& MusicLibrary::audioExtensions() {
    static const std::vector<std::string> exts = {".mp3", ".m4a", ".m4p", ".m4b", ".aac", ".flac", ".ogg", ".oga",
                                                  ".opus", ".wav", ".aif", ".aiff", ".aifc", ".caf"};
    return exts;
}

namespace {
// The path breaks ties, so songs with the same title and artist keep the same order from scan to
// scan. The list and the index are both sorted with this, which is why a stored index can be
// opened without sorting.
bool fieldsBefore(const MediaItem::Fields& fa, const MediaItem::Fields& fb) {
    if (int c = foundation::compareAsciiCaseless(fa.title, fb.title)) return c < 0;
    if (int c = foundation::compareAsciiCaseless(fa.artist, fb.artist)) return c < 0;
    return fa.path < fb.path;
}
}  // namespace

bool MusicLibrary::listsBefore(const MediaItem& a, const MediaItem& b) { return fieldsBefore(a.fields(), b.fields()); }

MusicLibrary::MusicLibrary(fs::path folder, fs::path indexFile)
    : m_folder(std::move(folder)), m_indexFile(std::move(indexFile)) {
    // What goes wrong is kept for indexError() and the log.
    (void)reload();
}

// Lower-casing the extension makes "Song.MP3" match ".mp3". A file named just ".mp3" has no
// extension for std::filesystem and is not matched.
bool MusicLibrary::isAudioFile(const fs::path& file) {
    const auto& exts = audioExtensions();
    return std::find(exts.begin(), exts.end(), foundation::asciiLower(file.extension().string())) != exts.end();
}

// The status returned is success even when the index cannot be written; that failure is found in
// indexError(). Items handed out before stay valid for whoever holds their shared_ptr.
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
            // A path of 300 bytes is shown as its first and last 100 bytes, which is why the full
            // length is logged beside it.
            if (length > 240) shown = shown.substr(0, 100) + "…" + shown.substr(length - 100);
            foundation::LogString("music library: skipped " + shown + " (" + std::to_string(length) +
                                  " bytes): " + why.message());
        };
        for (; !ec && it != end; it.increment(ec)) {
            // Errors of a single file get their own code: `ec` ends the walk, so sharing it would
            // let one bad file hide the rest.
            std::error_code fec;
            if (!it->is_regular_file(fec)) continue;
            if (!isAudioFile(it->path())) continue;
            auto size = it->file_size(fec);
            // PATH_MAX counts the ending null byte, so a path of exactly that many bytes is
            // already too long.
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
    // The count catches deleted files: with 10 entries and 9 files, each file may be reused, yet
    // the index must still be rewritten. An exchange of one file for another is caught below, when
    // the new one is read.
    bool changed = !fs::exists(m_indexFile, ec) || index.size() != files.size();
    std::vector<IndexEntry> entries;
    entries.reserve(files.size());
    for (const auto& [path, stamp] : files) {
        auto found = index.find(path.string());
        // The time is compared for equality, not for newer, so a file replaced by an older copy is
        // read again too.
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

    // The fields are copied, since `entries` is still needed for writing the index.
    for (const auto& e : entries) m_items.push_back(std::make_shared<MediaItem>(e.fields));
    std::sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) { return listsBefore(*a, *b); });

    if (changed) {
        // In list order, so the next quick open needs no sorting.
        std::sort(entries.begin(), entries.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return fieldsBefore(a.fields, b.fields); });
        // The songs are already listed by now, so a failed write is only recorded.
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
