#pragma once
// What the music library's files share: the item's fields read from a song, and the JSON index
// the scan keeps between runs.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/media/MusicLibrary.h"

namespace media::library {

// Stable across runs and machines: FNV-1a of the path.
std::uint64_t persistentIDForPath(const std::string& path);
// A song's title, artist, album, length and playability, read from its tags.
MediaItem::Fields readFile(const std::filesystem::path& path);

// One song in the index: the size and modification time it was read at, and what was read.
struct IndexEntry {
    std::uintmax_t size = 0;
    std::int64_t mtime = 0;
    MediaItem::Fields fields;
};

// The index's entries for `folder`; nothing for a missing or damaged file, another version or
// another folder.
std::vector<IndexEntry> readIndexEntries(const std::filesystem::path& file, const std::filesystem::path& folder);
std::map<std::string, IndexEntry> readIndex(const std::filesystem::path& file, const std::filesystem::path& folder);
foundation::Status writeIndex(const std::filesystem::path& file, const std::filesystem::path& folder,
                              const std::vector<IndexEntry>& entries);

}  // namespace media::library
