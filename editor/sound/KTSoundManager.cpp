/*
 * Keeps the state of the sound being edited and turns calls from the screens into work for a
 * player, a recorder and a trimmer. A library song and a finished recording both arrive through
 * setUrlToAsset, which gives player and trimmer the same asset and sets the length in milliseconds
 * that songAudioEndsAt may later shorten. recalculationParameters must run before strip offsets
 * convert to useful times, which then become labels. Recorder and trimmer results return through
 * the callbacks and go on to the delegate, if set. The strip geometry is shared by all managers,
 * while segmentLevel works from its arguments alone.
 */
#include "editor/sound/KTSoundManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "chrome/Device.h"
#include "platform/foundation/Log.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioMix.h"
#include "platform/media/Decoder.h"
#include "platform/media/MusicLibrary.h"

namespace {

// Strip geometry of the device family: sixty seconds (zoom 1) or twelve seconds (largest zoom)
// spread over the portrait width less the two indents.
struct StripGeometry {
    double msInPxZoomOne = 0;
    double msInPxZoomMax = 0;
    int indentLeft = 0;
    int indentRight = 0;
};
StripGeometry g_geometry;

// Each argument is widened to long long, so every conversion in fmt must be %lld. Text beyond 95
// characters is cut.
template <class... Args>
std::string format(const char* fmt, Args... args) {
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, static_cast<long long>(args)...);
    return buf;
}

}  // namespace

std::shared_ptr<KTSoundManager> KTSoundManager::manager() {
    static std::mutex lock;
    // Never destroyed: it must outlive every screen and the audio devices' own shutdown at exit.
    static auto* shared = new std::shared_ptr<KTSoundManager>();
    std::lock_guard<std::mutex> guard(lock);
    // create() runs with the lock held and std::mutex is not recursive, so nothing it calls may
    // call manager().
    if (!*shared) *shared = create();
    return *shared;
}

std::shared_ptr<KTSoundManager> KTSoundManager::create() {
    auto m = std::make_shared<KTSoundManager>(Token{});
    // Delegates are wired here because the shared_ptr they need does not exist while the
    // constructor runs.
    m->m_recorder->setDelegate(m);
    m->m_trimmer->setDelegate(m);
    return m;
}

// The workers are built before the flags and m_toneLevel are initialised (declaration order in the
// class), so their constructors must not read state through the pointer they get.
KTSoundManager::KTSoundManager(Token)
    : m_player(std::make_shared<KTSoundPlayer>(this)),
      m_recorder(std::make_shared<KTSoundRecorder>(this)),
      m_trimmer(std::make_shared<KTSoundTrimmer>(this)) {
    defaultInit();
}

// The fraction is dropped: 60000 / 291 is 206.19 and comes back as 206.
int KTSoundManager::getMAX_COUNT_MSINPX_ZOOM_ONE() { return static_cast<int>(g_geometry.msInPxZoomOne); }
int KTSoundManager::getMAX_COUNT_MSINPX_ZOOM_MAX() { return static_cast<int>(g_geometry.msInPxZoomMax); }
int KTSoundManager::getINDENT_WAVE_IMG_LEFT() { return g_geometry.indentLeft; }
int KTSoundManager::getINDENT_WAVE_IMG_RIGHT() { return g_geometry.indentRight; }

void KTSoundManager::defaultInit() {
    if (isIPad()) {
        g_geometry = {60000.0 / 696, 12000.0 / 696, 36, 36};
    } else {
        g_geometry = {60000.0 / 291, 12000.0 / 291, 15, 14};
    }
    // The loaded asset and m_msLengthFile are not reset here, but with no item and no record flag
    // haveMediaObject() answers false.
    m_fade = false;
    m_haveRecord = false;
    m_musicPlayed = false;
    m_activeMediaItem.reset();
}

void KTSoundManager::setUrlToAsset(const foundation::URL& url) {
    auto asset = media::Asset::assetWithURL(url);
    m_player->setAssetToPlayMusic(asset);
    m_trimmer->setAssetToPlayMusic(asset);
    m_msLengthFile = asset ? asset->duration().seconds() * 1000 : 0;
    // The export decodes the first audio track: the length offered is that track's, not the
    // longest stream's in the file.
    if (asset) {
        const auto tracks = asset->tracksWithMediaType(media::MediaTypeAudio);
        // A track that reports no duration leaves the whole asset's length in place.
        if (!tracks.empty() && tracks.front()->timeRange().duration() > media::Time::zero())
            m_msLengthFile = tracks.front()->timeRange().duration().seconds() * 1000;
    }
}

void KTSoundManager::songAudioEndsAt(double ms) {
    // The length can only shrink. Written as !(ms > 0), the test also turns away NaN, and the half
    // millisecond absorbs rounding: with a length of 180000, an end at 179999.6 is ignored and one
    // at 175000 is taken.
    if (!(ms > 0) || ms >= m_msLengthFile - 0.5) return;
    char line[160];
    std::snprintf(line, sizeof line, "Sound manager: the song's audio ends at %.3f s, before the %.3f s its header claims",
                  ms / 1000, m_msLengthFile / 1000);
    foundation::LogString(line);
    m_msLengthFile = ms;
}

bool KTSoundManager::selectedItemsChanged(const std::shared_ptr<media::MediaItem>& item) {
    m_activeMediaItem = item;
    if (!item) return false;
    // Cleared before the URL is checked, so choosing a song that cannot be opened still drops the
    // recording; a null item returns earlier and keeps it.
    m_haveRecord = false;
    auto url = item->assetURL();
    if (!url) {
        // A protected or missing song cannot be opened.
        m_activeMediaItem.reset();
        return false;
    }
    setUrlToAsset(*url);
    return true;
}

std::optional<std::string> KTSoundManager::title() const {
    return m_activeMediaItem ? m_activeMediaItem->title() : std::nullopt;
}

std::optional<std::string> KTSoundManager::artist() const {
    return m_activeMediaItem ? m_activeMediaItem->artist() : std::nullopt;
}

bool KTSoundManager::haveMediaObject() const {
    if (m_activeMediaItem) return true;
    // The flag alone is not enough, since the recorded file may have gone since.
    return m_haveRecord && m_recorder->existsRecordFile();
}

// At zoom 1 the width spans sixty seconds: 291 px give 206.19 ms per pixel, and zoom 5 gives
// 41.24. Both arguments must be above zero.
void KTSoundManager::recalculationParameters(float width, float zoom) { m_msInPx = 60000.0f / width / zoom; }

double KTSoundManager::mSecFromPxOffset(float px) const {
    if (px < 0) return 0;
    // Rounded to a hundredth of a millisecond: 100 px at 206.19 ms per pixel is about 20618.56 ms.
    return std::round(double(px) * double(m_msInPx) * 100.0) / 100.0;
}

std::optional<std::string> KTSoundManager::labelStringFrommSec(double ms, float scaleFactor, int type) const {
    if (ms < 0 || std::isnan(ms)) ms = 0;
    ms = std::min(ms, 9.0e15);  // keeps the whole seconds within a 64-bit integer
    const long long s = static_cast<long long>(ms / 1000);
    if (s < 3600) {
        const long long r = static_cast<long long>(ms - double(s) * 1000);
        // Fine displays get hundredths of a second, everything else tenths.
        const bool hundredths = scaleFactor > 1.5f;
        // Digits are cut, not rounded, so a label never runs ahead of the time. For 83456 ms, s is
        // 83 and r is 456: type 1 gives 1:23.45 on a fine display and 1:23.4 otherwise, while type
        // 2 gives 23.45, without the minute.
        const long long f = hundredths ? r / 10 : r / 100;
        if (type == 1) return format(hundredths ? "%lld:%02lld.%02lld" : "%lld:%02lld.%lld", s / 60, s % 60, f);
        if (type == 2) return format(hundredths ? "%lld.%02lld" : "%lld.%lld", s % 60, f);
        return std::nullopt;
    }
    // From one hour on, type and scale no longer matter. Hours:minutes:seconds run to 24:59:59;
    // from 25 hours it is days:hours:minutes, and from 8 days weeks:days:hours. So 90000 s and
    // 691200 s both read 01:01:00.
    if (s < 90000) return format("%02lld:%02lld:%02lld", s / 3600, s % 3600 / 60, s % 60);
    if (s < 691200) return format("%02lld:%02lld:%02lld", s / 86400, s % 86400 / 3600, s % 3600 / 60);
    return format("%02lld:%02lld:%02lld", s / 604800, s % 604800 / 86400, s % 86400 / 3600);
}

std::string KTSoundManager::labelStringFrommPxOffset(float px, float scaleFactor) const {
    return labelStringFrommSec(mSecFromPxOffset(px), scaleFactor, 1).value_or("");
}

std::string KTSoundManager::labelStringBetweenButtonmPx(float px, float scaleFactor) const {
    return labelStringFrommSec(mSecFromPxOffset(px), scaleFactor, 2).value_or("");
}

void KTSoundManager::playMusicFrom(double fromMs, double toMs) {
    // Raised on the request, without waiting to learn whether the player starts.
    m_musicPlayed = true;
    m_player->playMusicFrom(fromMs, toMs);
}

void KTSoundManager::seekAndPlay(double ms) {
    m_musicPlayed = true;
    m_player->seekAndPlay(ms);
}

void KTSoundManager::stopPlayMusic() {
    m_musicPlayed = false;
    m_player->stop();
}

void KTSoundManager::clearPlayMusicPlayer() {
    m_musicPlayed = false;
    m_player->clearPlayer();
}

void KTSoundManager::startRecordSound() { m_recorder->startRecord(); }
void KTSoundManager::stopRecordSound() { m_recorder->stopRecord(); }

void KTSoundManager::startTrimmAndSaveFrom(double fromMs, double toMs, bool isTextTone) {
    m_trimmer->trimmAndSaveSoundFrom(fromMs, toMs, isTextTone);
}

void KTSoundManager::recordSuccessful() {
    m_haveRecord = true;
    // The recording is loaded before the delegate hears of it, so a delegate asking for the length
    // gets the new one.
    setUrlToAsset(m_recorder->urlToRecordFile());
    if (m_soundManagerDelegate) m_soundManagerDelegate->recordSuccessful();
}

void KTSoundManager::recordFailed() {
    if (m_soundManagerDelegate) m_soundManagerDelegate->recordFailed();
}

void KTSoundManager::recordingStarted() {
    if (m_soundManagerDelegate) m_soundManagerDelegate->recordingStarted();
}

void KTSoundManager::trimmSoundSuccessfuly() {
    // Without a delegate the result is dropped, not kept for one set later.
    if (m_soundManagerDelegate) m_soundManagerDelegate->trimmSoundSuccessfuly();
}

void KTSoundManager::trimmSoundFalied() {
    if (m_soundManagerDelegate) m_soundManagerDelegate->trimmSoundFalied();
}

void KTSoundManager::setLoudnessTarget(double lufs) {
    // A value out of range moves to the nearer bound, so loudnessTarget() may differ from what was
    // passed.
    m_toneLevel.targetLoudness = std::clamp(lufs, media::kLowestLoudnessTarget, media::kHighestLoudnessTarget);
}

foundation::Result<media::TonePlan> KTSoundManager::segmentLevel(const std::shared_ptr<media::Asset>& asset,
                                                                 double fromMs, double toMs, bool fade,
                                                                 const media::ToneLevel& level) {
    if (!asset) return foundation::Error{"no sound loaded", 0};
    auto tracks = asset->tracksWithMediaType(media::MediaTypeAudio);
    if (tracks.empty()) return foundation::Error{"the sound has no audio", 0};
    // The segment holds only a pointer to this local, so it must stay alive until planToneLevel
    // returns. The ramps go in first so that the loudness is measured with the fades applied.
    media::AudioMixInputParameters volume(tracks.front()->trackID());
    if (fade) KTSound::addFadeRamps(volume, fromMs, toMs);
    const int rate = media::Decoder::kSampleRate;
    media::ToneSegment segment{media::Time::fromMilliseconds(fromMs).sampleIndex(rate),
                               media::Time::fromMilliseconds(toMs).sampleIndex(rate), &volume};
    return media::planToneLevel(*asset, tracks.front()->trackID(), segment, level, media::kToneTruePeakAim);
}
