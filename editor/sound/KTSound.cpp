#include "editor/sound/KTSound.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "editor/sound/KTSoundManager.h"
#include "platform/foundation/Container.h"
#include "platform/media/AudioMix.h"

namespace {

std::string describe(const std::optional<std::string>& s) { return s ? *s : "(null)"; }

// "<base>-<n>.m4r" must stay within one file name (255 bytes) for any n we will ever reach.
constexpr size_t kMaxBaseBytes = 255 - std::strlen("-2147483647.m4r");

std::string candidateName(const std::string& base, int n) {
    return n == 0 ? base + ".m4r" : base + "-" + std::to_string(n) + ".m4r";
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

std::string KTSound::sanitizedFileBaseName(const std::string& base) {
    std::string out = base;
    for (char& c : out) {
        if (c == '/' || c == '\0') c = '-';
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

std::string KTSound::fileBaseName() const {
    KTSoundManager& m = owner();
    if (m.haveRecord()) return "MyRecording";
    return sanitizedFileBaseName(describe(m.title()) + "-" + describe(m.artist()));
}

std::string KTSound::generateFilePathFromAsset(const std::shared_ptr<media::Asset>&) {
    const std::string base = fileBaseName();
    for (int n = 0;; ++n) {
        std::string name = candidateName(base, n);
        if (!existsFile(name)) return pathToFileName(name);
    }
}

foundation::Result<std::filesystem::path> KTSound::reserveFilePath() {
    const std::string base = fileBaseName();
    for (int n = 0;; ++n) {
        std::string path = pathToFileName(candidateName(base, n));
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
