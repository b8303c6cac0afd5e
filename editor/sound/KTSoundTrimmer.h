#pragma once
// Cuts the chosen segment out of the loaded sound, fades it, tags it and saves it as a tone in
// Documents, in the chosen format (.m4r unless told otherwise). The export runs on the export session's thread; the outcome comes back to the
// delegate on the main thread.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/sound/KTSound.h"
#include "platform/media/Asset.h"
#include "platform/media/ExportSession.h"

// Worker-to-manager messages of an export.
class KTSoundTrimmerDelegate {
public:
    virtual ~KTSoundTrimmerDelegate() = default;
    virtual void trimmSoundSuccessfuly() = 0;
    virtual void trimmSoundFalied() = 0;
};

class KTSoundTrimmer : public KTSound {
public:
    static constexpr int kMediaKindRingtone = 14;
    static constexpr int kMediaKindTextTone = 27;

    explicit KTSoundTrimmer(KTSoundManager* manager = nullptr) : KTSound(manager) {}
    TS_CLASS_NAME(KTSoundTrimmer)

    void setAssetToPlayMusic(std::shared_ptr<media::Asset> asset) { setAsset(std::move(asset)); }
    // Starts an export of [fromMs, toMs). False when refused (no sound, no audio track, no export
    // session; an unreadable sound is also reported as trimmSoundFalied). True when started; the
    // outcome follows through the delegate.
    // The format is the manager's toneFormat.
    bool trimmAndSaveSoundFrom(double fromMs, double toMs, bool isTextTone);
    // The one export path; everything but the encoder, the container and the tags' form is the
    // same for every format.
    bool trimmAndSaveSoundFrom(double fromMs, double toMs, bool isTextTone, KTToneFormat format);
    // Appends copies of the items of `source` whose common key is `key`, in order.
    static void _addMetadataTo(std::vector<media::MetadataItem>& destination, const std::string& key,
                               const std::vector<media::MetadataItem>& source);

    const std::shared_ptr<media::Asset>& asset() const { return m_asset; }
    void setAsset(std::shared_ptr<media::Asset> asset) { m_asset = std::move(asset); }
    // Not retained: the delegate is the manager, which owns this trimmer.
    std::shared_ptr<KTSoundTrimmerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<KTSoundTrimmerDelegate>& delegate) { m_delegate = delegate; }

    // The most recent export (for progress display) and the file it writes.
    const std::shared_ptr<media::ExportSession>& lastExportSession() const { return m_lastSession; }
    const std::filesystem::path& lastOutputPath() const { return m_lastOutputPath; }
    // Why the last export could not even claim a name (Documents is a file, a FIFO, read-only).
    const std::string& lastReservationError() const { return m_lastReservationError; }
    // Why the last export failed, as far as anything said: the name's claim, else the export's own error.
    std::string lastFailureReason() const;

private:
    void report(bool success);
    // The outcome goes to the delegate on the main thread.
    static void reportToDelegate(std::weak_ptr<KTSoundTrimmerDelegate> delegate, bool success);
    std::shared_ptr<media::Asset> m_asset;
    std::weak_ptr<KTSoundTrimmerDelegate> m_delegate;
    std::shared_ptr<media::ExportSession> m_lastSession;
    std::filesystem::path m_lastOutputPath;
    std::string m_lastReservationError;
};
