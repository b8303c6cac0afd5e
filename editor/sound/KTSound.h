#pragma once
// Common base of the sound workers: where exported tones go and how they are named.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Result.h"

namespace media {
class Asset;
class AudioMixInputParameters;
}

class KTSoundManager;

class KTSound : public foundation::Object {
public:
    // `manager` is the owner whose state (record flag, song tags, fade) the worker reads; null means
    // the shared manager.
    explicit KTSound(KTSoundManager* manager = nullptr) : m_manager(manager) {}
    TS_CLASS_NAME(KTSound)

    // Documents/<name>.
    std::string pathToFileName(const std::string& name) const;
    bool existsFile(const std::string& name) const;
    // Full path of a fresh .m4r in Documents: "MyRecording" after a recording, else "Title-Artist";
    // then the first of name.m4r, name-1.m4r, name-2.m4r, ... that does not exist yet. The asset is
    // not consulted.
    std::string generateFilePathFromAsset(const std::shared_ptr<media::Asset>& asset);

    // Like generateFilePathFromAsset, but also claims the name by creating an empty file there, so
    // two exports (or two processes) never pick the same name. Fails when Documents is not writable.
    foundation::Result<std::filesystem::path> reserveFilePath();

    // A base name that is one plain file name: '/' and NUL become '-', a leading '.' becomes '_',
    // and it is cut (at a character boundary) so that "<base>-<n>.m4r" fits a file name.
    static std::string sanitizedFileBaseName(const std::string& base);

    // The one-second fade of a segment [fromMs, toMs): silent just before it, up to full volume
    // over the first second and, for segments longer than 2001 ms, down to silence over the last.
    // Preview and export share it, so what is heard is what is saved.
    static void addFadeRamps(media::AudioMixInputParameters& parameters, double fromMs, double toMs);

protected:
    KTSoundManager& owner() const;

private:
    std::string fileBaseName() const;
    KTSoundManager* m_manager;
};
