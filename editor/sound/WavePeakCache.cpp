/*
 * Keeps a song's waveform peaks and its analysis text in one binary file per song, so neither has
 * to be computed again while the song is unchanged. identify describes the song by canonical path,
 * size and modification time; the path's hash names the file, and readCache returns an entry only
 * if all three still match. Anything doubtful in a file counts as a miss, never as an error.
 * touchCache and pruneCache work as a pair: the first renews an entry's modification time, the
 * second removes the entries with the oldest ones.
 */
#include "editor/sound/WavePeakCache.h"

#include "platform/foundation/PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace wavepeaks {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'T', 'S', 'P', 'E', 'A', 'K', 'S', '\n'};
// 2: the song's analysis follows the peaks.
constexpr std::uint32_t kFormatVersion = 2;
// readCache checks lengths from the file against these bounds before using them, and writeCache
// refuses to exceed them.
constexpr std::uint32_t kMaxPathBytes = 16384;
// The analysis of a very long song (its beats) stays far below this.
constexpr std::uint32_t kMaxAnalysisBytes = 16u << 20;
// magic, version, frames per column, path length, size, modification time, column count,
// analysis length
constexpr std::size_t kHeaderBytes = 8 + 4 + 4 + 4 + 8 + 8 + 8 + 4;
constexpr std::size_t kChecksumBytes = 8;

// FNV-1a: each byte is mixed in by exclusive or, then multiplied, with the product wrapping at 64
// bits by design. It both names the files and forms their checksum, so changing it orphans every
// existing entry.
std::uint64_t fnv1a(const unsigned char* data, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ull) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Little-endian, whatever the machine, so a cache folder moved between machines reads as foreign
// rather than as garbage.
template <class T>
void put(unsigned char* out, T value) {
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <class T>
T get(const unsigned char* p) {
    // Each byte is widened to T's unsigned type before the shift; shifted as a plain int, the
    // upper bytes of a 64-bit value would be lost.
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
    return static_cast<T>(v);
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace

foundation::Result<SongIdentity> identify(const std::string& path) {
    std::error_code ec;
    // Resolving links first lets a song reached through a link share the entry of the file itself.
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return foundation::Error{"cannot read " + path + ": " + ec.message(), ec.value()};
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0) return foundation::Error{"cannot read " + path + ": " + errnoText(), errno};
    // A FIFO or device would block the decoder, or never end.
    if (!S_ISREG(st.st_mode)) return foundation::Error{"cannot read " + path + ": not a regular file", 0};
    SongIdentity id;
    id.path = canonical.string();
    id.size = std::uint64_t(st.st_size);
    id.modifiedNanoseconds = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

fs::path cacheFile(const fs::path& folder, const std::string& canonicalPath) {
    auto hash = fnv1a(reinterpret_cast<const unsigned char*>(canonicalPath.data()), canonicalPath.size());
    char name[32];
    // Padded to sixteen hex digits, so names have a fixed length. Two paths could share a hash,
    // which is why the full path is stored inside and compared on reading.
    std::snprintf(name, sizeof name, "%016llx.peaks", static_cast<unsigned long long>(hash));
    return folder / name;
}

std::optional<CacheEntry> readCache(const fs::path& folder, const SongIdentity& song) {
    if (folder.empty()) return std::nullopt;
    const fs::path file = cacheFile(folder, song.path);
    // Without O_NONBLOCK, opening a FIFO put at the entry's name would wait for a writer forever;
    // only a regular file is read.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::vector<unsigned char> bytes;
    // The size must match what the header claims before anything is allocated for it; a file
    // bigger than the largest possible entry is not read at all.
    const std::uint64_t largest = kHeaderBytes + kMaxPathBytes + 2 * kMaxCachedColumns + kMaxAnalysisBytes + kChecksumBytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) >= kHeaderBytes + kChecksumBytes &&
        std::uint64_t(st.st_size) <= largest) {
        bytes.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        // A read may return less than asked or be interrupted by a signal, so it is repeated until
        // the size is reached. If the file shrank meanwhile, the count falls short and the entry
        // is dropped.
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        if (got != bytes.size()) bytes.clear();
    }
    ::close(fd);
    if (bytes.empty()) return std::nullopt;

    // Fixed offsets, the same as in writeCache: magic at 0, version 8, frames per column 12, path
    // length 16, song size 20, modification time 28, column count 36, analysis length 44. The path
    // starts at 48, followed by the peaks, the analysis and the checksum.
    const unsigned char* p = bytes.data();
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return std::nullopt;
    if (get<std::uint32_t>(p + 8) != kFormatVersion) return std::nullopt;
    if (get<std::uint32_t>(p + 12) != std::uint32_t(kWavePeakFramesPerColumn)) return std::nullopt;
    const std::uint32_t pathBytes = get<std::uint32_t>(p + 16);
    const std::uint64_t size = get<std::uint64_t>(p + 20);
    const std::int64_t modified = get<std::int64_t>(p + 28);
    const std::uint64_t columns = get<std::uint64_t>(p + 36);
    const std::uint32_t analysisBytes = get<std::uint32_t>(p + 44);
    // The bounds come before the sum below, so a huge column count cannot wrap around and match by
    // chance. For a 20-byte path, 1000 columns and 500 bytes of analysis the file must have 48 +
    // 20 + 2000 + 500 + 8 = 2576 bytes.
    if (pathBytes > kMaxPathBytes || columns > kMaxCachedColumns || analysisBytes > kMaxAnalysisBytes) return std::nullopt;
    if (bytes.size() != kHeaderBytes + pathBytes + 2 * columns + analysisBytes + kChecksumBytes) return std::nullopt;
    const std::size_t body = bytes.size() - kChecksumBytes;
    if (fnv1a(p, body) != get<std::uint64_t>(p + body)) return std::nullopt;
    const std::string storedPath(reinterpret_cast<const char*>(p + kHeaderBytes), pathBytes);
    if (storedPath != song.path || size != song.size || modified != song.modifiedNanoseconds) return std::nullopt;

    CacheEntry entry;
    entry.peaks.resize(columns);
    const unsigned char* data = p + kHeaderBytes + pathBytes;
    for (std::uint64_t i = 0; i < columns; ++i) {
        WavePeak peak{std::int8_t(data[2 * i]), std::int8_t(data[2 * i + 1])};
        // Peaks run from -127 to 127, so -128 marks a bad entry, as does a minimum above its
        // maximum.
        if (peak.min < -127 || peak.min > peak.max) return std::nullopt;
        entry.peaks[i] = peak;
    }
    entry.analysis.assign(reinterpret_cast<const char*>(data + 2 * columns), analysisBytes);
    return entry;
}

foundation::Status writeCache(const fs::path& folder, const SongIdentity& song, const std::vector<WavePeak>& peaks,
                              const std::string& analysis) {
    if (song.path.size() > kMaxPathBytes || peaks.size() > kMaxCachedColumns || analysis.size() > kMaxAnalysisBytes)
        return foundation::Status::failure("the waveform is too large to cache");
    const std::size_t body = kHeaderBytes + song.path.size() + 2 * peaks.size() + analysis.size();
    std::string bytes(body + kChecksumBytes, '\0');
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    std::memcpy(p, kMagic, sizeof kMagic);
    put(p + 8, kFormatVersion);
    put(p + 12, std::uint32_t(kWavePeakFramesPerColumn));
    put(p + 16, std::uint32_t(song.path.size()));
    put(p + 20, song.size);
    put(p + 28, song.modifiedNanoseconds);
    put(p + 36, std::uint64_t(peaks.size()));
    put(p + 44, std::uint32_t(analysis.size()));
    std::memcpy(p + kHeaderBytes, song.path.data(), song.path.size());
    unsigned char* data = p + kHeaderBytes + song.path.size();
    for (const WavePeak& peak : peaks) {
        *data++ = static_cast<unsigned char>(peak.min);
        *data++ = static_cast<unsigned char>(peak.max);
    }
    std::memcpy(data, analysis.data(), analysis.size());
    // Must come last: the checksum covers every byte before it, header included.
    put(p + body, fnv1a(p, body));

    return foundation::writeFileAtomically(cacheFile(folder, song.path), bytes);
}

// Null times set the file's times to now, which moves the entry to the end of pruneCache's removal
// order. A failure is ignored, as it costs only that place.
void touchCache(const fs::path& folder, const SongIdentity& song) {
    if (folder.empty()) return;
    ::utimensat(AT_FDCWD, cacheFile(folder, song.path).c_str(), nullptr, 0);
}

void pruneCache(const fs::path& folder, std::uintmax_t budgetBytes, const fs::path& keep) {
    struct Entry {
        fs::path path;
        std::uintmax_t size;
        fs::file_time_type used;
    };
    std::vector<Entry> entries;
    std::uintmax_t total = 0;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code per entry, so a file that vanishes or cannot be examined is
        // skipped without ending the walk.
        std::error_code e;
        if (!it->is_regular_file(e)) continue;
        const fs::path path = it->path();
        const auto used = fs::last_write_time(path, e);
        if (e) continue;
        const std::string name = path.filename().string();
        if (name.front() == '.' && name.find(".peaks.") != std::string::npos) {
            // Another writer's file in progress is minutes young at most; older ones were left
            // by an interrupted process.
            if (now - used > std::chrono::hours(1)) fs::remove(path, e);
            continue;
        }
        if (path.extension() != ".peaks") continue;
        const std::uintmax_t size = it->file_size(e);
        if (e) continue;
        // The kept file counts towards the total but is never a candidate, so the folder can stay
        // over budget when that file alone exceeds it.
        total += size;
        if (path != keep) entries.push_back({path, size, used});
    }
    if (total <= budgetBytes) return;
    // Least recently used first, stopping once the total fits: with a budget of 100 and sizes 60,
    // 50 and 30 from oldest to newest, removing the 60 leaves 80 and the rest stay.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& entry : entries) {
        if (total <= budgetBytes) break;
        std::error_code e;
        // Only a file really removed lowers the total; otherwise the loop goes on to the next
        // oldest.
        if (fs::remove(entry.path, e)) total -= entry.size;
    }
}

}  // namespace wavepeaks
