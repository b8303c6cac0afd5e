#pragma once
// The editor's one shared sound state: the loaded sound, its length, the strip's scale, fade and
// playback flags. Screens and the wave view talk only to the manager, which drives the player,
// recorder and trimmer and relays their results to its delegate.
//
// Threads: the manager belongs to the main thread. Every member is called there, except manager()
// and segmentLevel(), which any thread may call; every callback (the workers' and the
// delegate's) arrives there.
#include <memory>
#include <optional>
#include <string>

#include "editor/sound/KTSoundManagerProtocol.h"
#include "editor/sound/KTSoundPlayer.h"
#include "editor/sound/KTSoundRecorder.h"
#include "editor/sound/KTSoundTrimmer.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/media/ToneLevel.h"

namespace media {
class MediaItem;
}

class KTSoundManager : public foundation::Object, public KTSoundRecorderProtocol, public KTSoundTrimmerDelegate {
    struct Token {};

public:
    // The shared instance, created on first call under a lock: any thread (the instance it returns
    // is still used on the main thread only).
    static std::shared_ptr<KTSoundManager> manager();
    // A new manager with its workers wired to it (the shared one is made this way). Main thread.
    static std::shared_ptr<KTSoundManager> create();
    explicit KTSoundManager(Token);
    TS_CLASS_NAME(KTSoundManager)

    // Class-wide strip geometry for the device family, written by defaultInit; 0 before that.
    // Main thread, like defaultInit (they share unguarded state).
    static int getMAX_COUNT_MSINPX_ZOOM_ONE();
    static int getMAX_COUNT_MSINPX_ZOOM_MAX();
    static int getINDENT_WAVE_IMG_LEFT();
    static int getINDENT_WAVE_IMG_RIGHT();

    // Main thread: the sound, its metadata and the settings below.
    void defaultInit();
    void setUrlToAsset(const foundation::URL& url);
    bool selectedItemsChanged(const std::shared_ptr<media::MediaItem>& item);
    std::optional<std::string> title() const;
    std::optional<std::string> artist() const;
    std::shared_ptr<media::MediaItem> activeMediaElement() const { return m_activeMediaItem; }

    void setFade(bool fade) { m_fade = fade; }
    bool fade() const { return m_fade; }
    // The format Save writes (.m4r until told otherwise); defaultInit leaves it as it is.
    void setToneFormat(KTToneFormat format) { m_toneFormat = format; }
    KTToneFormat toneFormat() const { return m_toneFormat; }
    // Loudness levelling of preview and export: with normalize on, the segment is brought to the
    // target loudness; the true-peak limiter runs either way. Kept across defaultInit: the screens
    // set it from the user's choice.
    void setNormalize(bool normalize) { m_toneLevel.normalize = normalize; }
    bool normalize() const { return m_toneLevel.normalize; }
    // LUFS, clamped to the range the level stage offers.
    void setLoudnessTarget(double lufs);
    double loudnessTarget() const { return m_toneLevel.targetLoudness; }
    const media::ToneLevel& toneLevel() const { return m_toneLevel; }
    // The level of [fromMs, toMs) of `asset` as the tone holds it, fades and stereo downmix
    // included: its loudness before levelling (nothing for silence) and where `level` brings it
    // (as the limiter leaves a loud song; normalising, the target, or short of it where that
    // would take too much limiting). Decodes the segment: meant
    // for background work, so any thread (it touches no manager state).
    static foundation::Result<media::TonePlan> segmentLevel(const std::shared_ptr<media::Asset>& asset, double fromMs,
                                                            double toMs, bool fade, const media::ToneLevel& level);
    // The loaded sound (null without one).
    std::shared_ptr<media::Asset> activeAsset() const { return m_trimmer ? m_trimmer->asset() : nullptr; }

    // Main thread: playback flags and the strip's scale.
    void setMusicPlayed(bool played) { m_musicPlayed = played; }
    bool musicPlayed() const { return m_musicPlayed; }
    bool haveRecord() const { return m_haveRecord; }
    bool haveMediaObject() const;
    double lengthActiveElemet() const { return m_msLengthFile; }
    // The song's audio was read to its end and ends at `ms`: where the header claimed more, the
    // song is as long as what decodes (a header claiming less is left to the export to find).
    void songAudioEndsAt(double ms);
    float msInPx() const { return m_msInPx; }

    void recalculationParameters(float width, float zoom);
    double mSecFromPxOffset(float px) const;
    // nil (nullopt) for an unknown type below one hour.
    std::optional<std::string> labelStringFrommSec(double ms, float scaleFactor, int type) const;
    std::string labelStringFrommPxOffset(float px, float scaleFactor) const;
    std::string labelStringBetweenButtonmPx(float px, float scaleFactor) const;

    // Main thread. Recording reports recordingStarted before startRecordSound returns, then
    // recordSuccessful or recordFailed later, from a block on the main loop; a trim always reports
    // from a later block on the main loop, even when it fails at once.
    void playMusicFrom(double fromMs, double toMs);
    void seekAndPlay(double ms);
    void stopPlayMusic();
    void clearPlayMusicPlayer();
    void startRecordSound();
    void stopRecordSound();
    void startTrimmAndSaveFrom(double fromMs, double toMs, bool isTextTone);

    // Main thread; the delegate is called on it.
    std::shared_ptr<KTSoundManagerProtocol> soundManagerDelegate() const { return m_soundManagerDelegate; }
    void setSoundManagerDelegate(std::shared_ptr<KTSoundManagerProtocol> delegate) {
        m_soundManagerDelegate = std::move(delegate);
    }

    const std::shared_ptr<KTSoundPlayer>& player() const { return m_player; }
    const std::shared_ptr<KTSoundRecorder>& recorder() const { return m_recorder; }
    const std::shared_ptr<KTSoundTrimmer>& trimmer() const { return m_trimmer; }

    // Worker callbacks, on the main thread; each is passed on to the delegate there.
    void recordSuccessful() override;
    void recordFailed() override;
    void recordingStarted() override;
    void trimmSoundSuccessfuly() override;
    void trimmSoundFalied() override;

private:
    std::shared_ptr<KTSoundPlayer> m_player;
    std::shared_ptr<KTSoundRecorder> m_recorder;
    std::shared_ptr<KTSoundTrimmer> m_trimmer;
    std::shared_ptr<KTSoundManagerProtocol> m_soundManagerDelegate;
    std::shared_ptr<media::MediaItem> m_activeMediaItem;
    double m_msLengthFile = 0;
    float m_msInPx = 0;
    bool m_haveRecord = false;
    bool m_fade = false;
    bool m_musicPlayed = false;
    KTToneFormat m_toneFormat = KTToneFormat::M4R;
    media::ToneLevel m_toneLevel;
};
