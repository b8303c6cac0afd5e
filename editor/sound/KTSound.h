#pragma once
// Common base of the sound workers: where exported tones go and how they are named.
#include <filesystem>
#include <memory>
#include <string>

#include "editor/sound/KTToneFormat.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Result.h"

namespace media {
class Asset;
class AudioMixInputParameters;
}

class KTSoundManager;

// The claim on a tone's name while it is exported: a marker (.Song.m4r.export beside the name
// Documents/Song.m4r) that this object keeps locked for as long as it lives, and the file being
// written (.Song.m4r.partial). The name itself is taken only when the finished file is renamed onto
// it. A marker nobody holds means the export that made it never finished (a crash, a kill), and
// what it left can be removed safely.
class KTExportReservation {
public:
    ~KTExportReservation();
    KTExportReservation(const KTExportReservation&) = delete;
    KTExportReservation& operator=(const KTExportReservation&) = delete;

    const std::filesystem::path& finalPath() const { return m_finalPath; }
    const std::filesystem::path& partialPath() const { return m_partialPath; }
    // Puts the complete partial file under the name, durably.
    foundation::Status commit();
    // Gives up: removes the partial file.
    void abandon();

    static std::filesystem::path partialPathFor(const std::filesystem::path& finalPath);
    static std::filesystem::path markerPathFor(const std::filesystem::path& finalPath);

private:
    friend class KTSound;
    KTExportReservation(std::filesystem::path finalPath, int lockFd);
    std::filesystem::path m_finalPath;
    std::filesystem::path m_partialPath;
    std::filesystem::path m_markerPath;
    int m_lockFd = -1;
};

class KTSound : public foundation::Object {
public:
    // `manager` is the owner whose state (record flag, song tags, fade) the worker reads; null means
    // the shared manager.
    explicit KTSound(KTSoundManager* manager = nullptr) : m_manager(manager) {}
    TS_CLASS_NAME(KTSound)

    // Documents/<name>.
    std::string pathToFileName(const std::string& name) const;
    bool existsFile(const std::string& name) const;
    // Full path of a fresh ringtone .m4r in Documents: "MyRecording" after a recording, else
    // "Title-Artist"; then the first of name.m4r, name-1.m4r, name-2.m4r, ... that does not exist
    // yet. The asset is not consulted.
    std::string generateFilePathFromAsset(const std::shared_ptr<media::Asset>& asset);
    // The same for any format and tone kind: a text tone's name ends in " (Text Tone)", so the
    // ringtone and the text tone of one song are told apart; names are free per extension.
    std::string generateFilePath(KTToneFormat format, bool isTextTone);

    // Like generateFilePath, but also claims the name by creating an empty file there, so two
    // exports (or two processes) never pick the same name. Fails when Documents is not writable.
    foundation::Result<std::filesystem::path> reserveFilePath(KTToneFormat format = KTToneFormat::M4R,
                                                              bool isTextTone = false);

    // For an export: a free name (no file there, no other export's marker), its partial file and
    // its locked marker; the name is left free until commit(). Fails, saying why, when Documents
    // cannot hold files (a file, a FIFO, read-only).
    foundation::Result<std::shared_ptr<KTExportReservation>> reserveExport(KTToneFormat format = KTToneFormat::M4R,
                                                                           bool isTextTone = false);

    // Removes what exports that never finished (a crash, a kill) left in `folder`: partial files
    // and empty reserved names whose marker nobody holds. A finished tone is never touched, nor
    // anything of an export still running in this or another process. Returns the entries removed.
    static int removeUnfinishedExports(const std::filesystem::path& folder);
    // The same for Documents.
    static int removeUnfinishedExports();

    // A base name that is one plain file name on any disk a phone or memory card uses: '/', '\\',
    // ':' and '|' become '-', '*', '?', '<' and '>' become '_', '"' becomes an apostrophe, every control
    // character (C0, DEL, C1) and the line and paragraph separators become '-', bytes that are not
    // UTF-8 become U+FFFD, a leading '.' becomes '_', and it is cut (at a character boundary) so
    // that "<base> (Text Tone)-<n>.ext" fits a file name.
    static std::string sanitizedFileBaseName(const std::string& base);
    // Length of the well-formed UTF-8 sequence starting at text[i] (1 for ASCII); 0 when the bytes
    // there are not UTF-8 (stray continuation, overlong form, surrogate, cut short).
    static std::size_t validUTF8SequenceLength(const std::string& text, std::size_t i);

    // The one-second fade of a segment [fromMs, toMs): silent just before it, up to full volume
    // over the first second and, for segments longer than 2001 ms, down to silence over the last.
    // Preview and export share it, so what is heard is what is saved.
    static void addFadeRamps(media::AudioMixInputParameters& parameters, double fromMs, double toMs);

protected:
    KTSoundManager& owner() const;

private:
    std::string fileBaseName(bool isTextTone) const;
    KTSoundManager* m_manager;
};
