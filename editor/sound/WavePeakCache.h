#pragma once
// The peaks of one song stored in the cache folder: one file per song, named from a hash of the
// song's canonical path. The header names the song (path, size, modification time) so an entry is
// only ever used for the file it was computed from; a checksum over everything catches damage.
// Called on the background workers only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editor/sound/WavePeakSource.h"
#include "platform/foundation/Result.h"

namespace wavepeaks {

// What identifies the song a cache entry belongs to.
struct SongIdentity {
    std::string path;  // canonical
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const SongIdentity&) const = default;
};

// The identity of the file at `path` now; an error when it cannot be read.
foundation::Result<SongIdentity> identify(const std::string& path);

// The cache file for the song in `folder`.
std::filesystem::path cacheFile(const std::filesystem::path& folder, const std::string& canonicalPath);

// What an entry holds: the peaks, and the song's analysis as SongAnalysisRecord writes it (empty
// when it could not be made).
struct CacheEntry {
    std::vector<WavePeak> peaks;
    std::string analysis;
};

// The stored entry when it exists, is intact, and belongs to `song`; nothing otherwise.
std::optional<CacheEntry> readCache(const std::filesystem::path& folder, const SongIdentity& song);

// Stores the peaks and the analysis (a temporary file in the folder, then renamed over the entry).
foundation::Status writeCache(const std::filesystem::path& folder, const SongIdentity& song,
                              const std::vector<WavePeak>& peaks, const std::string& analysis = {});

// Marks the song's entry as just used, so pruning keeps it longest.
void touchCache(const std::filesystem::path& folder, const SongIdentity& song);

// Removes the least recently used entries (and leftovers of interrupted writes) until the folder
// holds at most `budgetBytes`; `keep` stays whatever its size.
void pruneCache(const std::filesystem::path& folder, std::uintmax_t budgetBytes, const std::filesystem::path& keep = {});

// What the folder may hold: the waveforms of about a hundred hours of songs.
inline constexpr std::uintmax_t kCacheBudgetBytes = 64u << 20;

// More columns than this (about 100 hours of sound) means a damaged entry.
inline constexpr std::uint64_t kMaxCachedColumns = std::uint64_t(1) << 25;

}  // namespace wavepeaks
