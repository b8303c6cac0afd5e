#include "editor/sound/KTSound.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/sound/KTSoundManager.h"
#include "platform/foundation/Container.h"
#include "platform/media/AudioMix.h"
#include "platform/media/MusicLibrary.h"

namespace {

constexpr const char* kTextToneSuffix = " (Text Tone)";

// "<base> (Text Tone)-<n>.ext" must stay within one file name (255 bytes) for any n we will ever
// reach and every extension.
constexpr size_t kMaxBaseBytes = 255 - std::strlen(" (Text Tone)-2147483647.m4r");

std::string candidateName(const std::string& base, int n, const std::string& extension) {
    return n == 0 ? base + extension : base + "-" + std::to_string(n) + extension;
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& s) {
    if (s && !s->empty()) return s;
    return std::nullopt;
}

}  // namespace

KTSoundManager& KTSound::owner() const { return m_manager ? *m_manager : *KTSoundManager::manager(); }

std::string KTSound::pathToFileName(const std::string& name) const {
    return (foundation::Container::documents() / name).string();
}

bool KTSound::existsFile(const std::string& name) const {
    std::error_code ec;
    // A dangling link or unreadable entry still occupies the name.
    return std::filesystem::symlink_status(pathToFileName(name), ec).type() != std::filesystem::file_type::not_found;
}

std::size_t KTSound::validUTF8SequenceLength(const std::string& text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return 0;
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return n;
}

std::string KTSound::sanitizedFileBaseName(const std::string& base) {
    std::string out;
    out.reserve(base.size());
    for (std::size_t i = 0; i < base.size();) {
        const unsigned char c = static_cast<unsigned char>(base[i]);
        // A tag's line break or tab would make a name that breaks every listing that shows it;
        // FAT and exFAT (phones' and memory cards' disks) refuse \ : * ? " < > |.
        if (c == '/' || c == '\\' || c == ':' || c == '|' || c < 0x20 || c == 0x7F) {
            out += '-';
            ++i;
        } else if (c == '*' || c == '?' || c == '<' || c == '>') {
            out += '_';
            ++i;
        } else if (c == '"') {
            out += '\'';
            ++i;
        } else if (std::size_t n = validUTF8SequenceLength(base, i); n > 0) {
            // C1 controls (U+0080..U+009F, NEL among them) and the line and paragraph separators
            // (U+2028, U+2029) break lines as the ASCII ones do.
            const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(base[i + 1]) <= 0x9F;
            const bool separator = n == 3 && c == 0xE2 && static_cast<unsigned char>(base[i + 1]) == 0x80 &&
                                   (static_cast<unsigned char>(base[i + 2]) == 0xA8 ||
                                    static_cast<unsigned char>(base[i + 2]) == 0xA9);
            // Bidirectional controls (U+061C, U+200E/F, U+202A..E, U+2066..9) reorder what follows
            // them: "rtl-\u202Eevil.mp3" would show as "rtl-3pm.live". They are left out.
            const auto at = [&](std::size_t k) { return static_cast<unsigned char>(base[i + k]); };
            const bool bidi = (n == 2 && c == 0xD8 && at(1) == 0x9C) ||
                              (n == 3 && c == 0xE2 && at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE))) ||
                              (n == 3 && c == 0xE2 && at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9);
            if (c1 || separator) out += '-';
            else if (!bidi) out.append(base, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
            ++i;
        }
    }
    // A leading dot would hide the file, and "." or ".." would name a folder.
    for (char& c : out) {
        if (c != '.') break;
        c = '_';
    }
    if (out.size() > kMaxBaseBytes) {
        size_t cut = kMaxBaseBytes;
        // Never split a UTF-8 sequence: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    if (out.empty()) out = "_";
    return out;
}

std::string KTSound::fileBaseName(bool isTextTone) const {
    KTSoundManager& m = owner();
    std::string base = "MyRecording";
    if (!m.haveRecord()) {
        // A song without a title tag is named after its file; a missing artist leaves its part out.
        std::optional<std::string> title = nonEmpty(m.title());
        if (!title) {
            auto item = m.activeMediaElement();
            auto url = item ? item->assetURL() : std::nullopt;
            if (url && !url->path().empty()) title = std::filesystem::path(url->path()).stem().string();
        }
        const std::optional<std::string> artist = nonEmpty(m.artist());
        base = title.value_or("Untitled");
        if (artist) base += "-" + *artist;
        base = sanitizedFileBaseName(base);
    }
    return isTextTone ? base + kTextToneSuffix : base;
}

std::string KTSound::generateFilePathFromAsset(const std::shared_ptr<media::Asset>&) {
    return generateFilePath(KTToneFormat::M4R, false);
}

std::string KTSound::generateFilePath(KTToneFormat format, bool isTextTone) {
    const std::string base = fileBaseName(isTextTone);
    const std::string extension = toneFormatExtension(format);
    for (int n = 0;; ++n) {
        std::string name = candidateName(base, n, extension);
        if (!existsFile(name)) return pathToFileName(name);
    }
}

foundation::Result<std::filesystem::path> KTSound::reserveFilePath(KTToneFormat format, bool isTextTone) {
    const std::string base = fileBaseName(isTextTone);
    const std::string extension = toneFormatExtension(format);
    for (int n = 0;; ++n) {
        std::string path = pathToFileName(candidateName(base, n, extension));
        // O_EXCL makes the claim atomic (whoever creates the file first owns the name) and, like
        // existsFile, counts even a dangling link as taken.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return std::filesystem::path(path);
        }
        if (errno == EEXIST) continue;
        return foundation::Result<std::filesystem::path>::failure("cannot create " + path + ": " + std::strerror(errno),
                                                                  errno);
    }
}

foundation::Result<std::shared_ptr<KTExportReservation>> KTSound::reserveExport(KTToneFormat format, bool isTextTone) {
    using R = foundation::Result<std::shared_ptr<KTExportReservation>>;
    const std::string base = fileBaseName(isTextTone);
    const std::string extension = toneFormatExtension(format);
    const std::filesystem::path folder = foundation::Container::documents();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return R::failure("cannot create " + folder.string() + ": " + std::strerror(errno), errno);
    if (!S_ISDIR(st.st_mode)) return R::failure(folder.string() + " is not a folder", ENOTDIR);
    for (int n = 0;; ++n) {
        const std::filesystem::path path = pathToFileName(candidateName(base, n, extension));
        const std::filesystem::path marker = KTExportReservation::markerPathFor(path);
        // Only the locked marker claims the name among exports: the name itself is taken when the
        // finished file is renamed onto it, so a kill at any moment leaves no empty tone behind.
        // Like existsFile, a dangling link counts as taken.
        if (::lstat(path.c_str(), &st) == 0) continue;
        int lock = ::open(marker.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (lock < 0) {
            if (errno == EEXIST) continue;
            return R::failure("cannot create " + marker.string() + ": " + std::strerror(errno), errno);
        }
        ::flock(lock, LOCK_EX);
        if (::lstat(path.c_str(), &st) == 0) {  // taken meanwhile by someone who holds no marker
            ::unlink(marker.c_str());
            ::close(lock);
            continue;
        }
        return std::shared_ptr<KTExportReservation>(new KTExportReservation(path, lock));
    }
}

int KTSound::removeUnfinishedExports() { return removeUnfinishedExports(foundation::Container::documents()); }

int KTSound::removeUnfinishedExports(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    static const std::string kMarker = ".export";
    static const std::string kPartial = ".partial";
    std::error_code ec;
    std::vector<fs::path> markers, partials;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 2 || name[0] != '.') continue;
        if (name.ends_with(kMarker)) markers.push_back(it->path());
        else if (name.ends_with(kPartial)) partials.push_back(it->path());
    }
    int removed = 0;
    auto removeEntry = [&](const fs::path& p) {
        std::error_code e;
        if (fs::remove(p, e)) ++removed;
    };
    // The reserved name is empty until the finished file is renamed onto it; a tone is never empty.
    auto removeIfEmpty = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) removeEntry(p);
    };
    auto finalFor = [&](const fs::path& hidden, const std::string& suffix) {
        const std::string name = hidden.filename().string();
        return hidden.parent_path() / name.substr(1, name.size() - 1 - suffix.size());
    };
    for (const fs::path& marker : markers) {
        int fd = ::open(marker.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        // Held: an export is running (here or in another process).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const fs::path finalPath = finalFor(marker, kMarker);
        removeEntry(KTExportReservation::partialPathFor(finalPath));
        removeIfEmpty(finalPath);
        removeEntry(marker);
        ::close(fd);
    }
    // A partial file with no marker at all was left by an export that predates markers.
    for (const fs::path& partial : partials) {
        const fs::path finalPath = finalFor(partial, kPartial);
        std::error_code e;
        if (fs::exists(KTExportReservation::markerPathFor(finalPath), e)) continue;
        removeEntry(partial);
        removeIfEmpty(finalPath);
    }
    return removed;
}

KTExportReservation::KTExportReservation(std::filesystem::path finalPath, int lockFd)
    : m_finalPath(std::move(finalPath)),
      m_partialPath(partialPathFor(m_finalPath)),
      m_markerPath(markerPathFor(m_finalPath)),
      m_lockFd(lockFd) {}

KTExportReservation::~KTExportReservation() {
    // The marker goes while still locked, so no cleanup can mistake it for a crash's.
    ::unlink(m_markerPath.c_str());
    if (m_lockFd >= 0) ::close(m_lockFd);
}

std::filesystem::path KTExportReservation::partialPathFor(const std::filesystem::path& finalPath) {
    return finalPath.parent_path() / ("." + finalPath.filename().string() + ".partial");
}

std::filesystem::path KTExportReservation::markerPathFor(const std::filesystem::path& finalPath) {
    return finalPath.parent_path() / ("." + finalPath.filename().string() + ".export");
}

foundation::Status KTExportReservation::commit() {
    // Never over a file that appeared under the name meanwhile (another program's).
    if (::renameat2(AT_FDCWD, m_partialPath.c_str(), AT_FDCWD, m_finalPath.c_str(), RENAME_NOREPLACE) != 0) {
        int error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // A file system without the flag: a hard link claims the name just as atomically.
            error = ::link(m_partialPath.c_str(), m_finalPath.c_str()) == 0 ? 0 : errno;
            if (error == 0) ::unlink(m_partialPath.c_str());
        }
        if (error != 0)
            return foundation::Status::failure("cannot rename " + m_partialPath.string() + " to " +
                                               m_finalPath.filename().string() + ": " + std::strerror(error), error);
    }
    // The rename itself reaches the disk with the folder.
    if (int dir = ::open(m_finalPath.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

void KTExportReservation::abandon() {
    std::error_code ec;
    std::filesystem::remove(m_partialPath, ec);
}

void KTSound::addFadeRamps(media::AudioMixInputParameters& parameters, double fromMs, double toMs) {
    using media::Time;
    constexpr double kFadeMs = 1000;
    // Shorter segments would have their fade-out start inside the fade-in.
    constexpr double kShortestWithFadeOut = 2001;
    parameters.setVolume(0, Time::fromMilliseconds(fromMs - 1));
    parameters.setVolumeRampFromStartVolume(
        0, 1, media::TimeRange::fromTimeToTime(Time::fromMilliseconds(fromMs), Time::fromMilliseconds(fromMs + kFadeMs)));
    if (toMs - fromMs > kShortestWithFadeOut) {
        parameters.setVolume(1, Time::fromMilliseconds(toMs - 1001));
        parameters.setVolumeRampFromStartVolume(
            1, 0, media::TimeRange::fromTimeToTime(Time::fromMilliseconds(toMs - kFadeMs), Time::fromMilliseconds(toMs)));
    }
}
