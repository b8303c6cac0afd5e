/*
 * Runs one microphone take at a time and reports its progress to a delegate. Starting a take drops
 * the old recorder, unloads the preview, switches the audio session to play-and-record and builds
 * a new recorder on the same scratch file. The outcome comes later through the recorder's two
 * callbacks, which turn it into recordSuccessful or recordFailed.
 */
#include "editor/sound/KTSoundRecorder.h"

#include <filesystem>

#include "editor/sound/KTSoundManager.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/AlertView.h"

// audioRecorder() hands out shared ownership, so the recorder may outlive this object and must not
// be left pointing at it.
KTSoundRecorder::~KTSoundRecorder() {
    if (m_audioRecorder) m_audioRecorder->setDelegate({});
}

std::string KTSoundRecorder::pathToRecordFile() const {
    return (foundation::Container::temporary() / nameToRecordFile()).string();
}

foundation::URL KTSoundRecorder::urlToRecordFile() const { return foundation::URL::fileURL(pathToRecordFile()); }

foundation::Dictionary KTSoundRecorder::recordSettings() const {
    return {
        {media::EncoderAudioQualityKey, foundation::Value(media::AudioQualityMax)},
        {media::EncoderBitRateKey, foundation::Value(32)},
        {media::NumberOfChannelsKey, foundation::Value(2)},
        {media::SampleRateKey, foundation::Value(44100.0)},
    };
}

bool KTSoundRecorder::existsRecordFile() const {
    std::error_code ec;
    // With the error code overload, a failed lookup counts as no file instead of throwing.
    return std::filesystem::exists(pathToRecordFile(), ec);
}

void KTSoundRecorder::prepareToRecord() {
    // The old recorder is detached before it is released, so that it has no delegate left to
    // report an earlier take to.
    if (m_audioRecorder) m_audioRecorder->setDelegate({});
    m_audioRecorder.reset();
    // The preview must let go of the sound file before the take rewrites it.
    owner().clearPlayMusicPlayer();

    auto& session = media::AudioSession::sharedInstance();
    foundation::Status category = session.setCategory(media::AudioSession::Category::PlayAndRecord);
    if (!category) {
        const foundation::Value userInfo(foundation::Dictionary{{"NSLocalizedDescription", category.message()}});
        foundation::Log("audioSession: %s %d %s", media::AudioSessionErrorDomain, category.error().code,
                        userInfo.description().c_str());
        // m_audioRecorder is still null here, so startRecord will skip record().
        return;
    }
    (void)session.setActive(true);

    auto made = media::Recorder::recorderWithURL(urlToRecordFile(), recordSettings());
    if (!made) return;
    m_audioRecorder = *made;
    m_audioRecorder->setDelegate(sharedAs<KTSoundRecorder>());
    m_audioRecorder->setMeteringEnabled(true);
    if (!m_audioRecorder->prepareToRecord()) return;

    // A missing input only brings up the warning; the recorder is kept and startRecord still calls
    // record().
    if (session.inputIsAvailable()) return;
    auto alert = std::make_shared<ui::AlertView>("Warning", "Audio input hardware not available",
                                                 std::weak_ptr<ui::AlertViewDelegate>(), "OK");
    alert->show();
}

void KTSoundRecorder::startRecord() {
    prepareToRecord();
    if (m_audioRecorder) m_audioRecorder->record();
    // Reported even when nothing records; such a take ends in recordFailed or not at all.
    if (auto d = delegate()) d->recordingStarted();
}

void KTSoundRecorder::stopRecord() {
    if (m_audioRecorder) m_audioRecorder->stop();
}

void KTSoundRecorder::audioRecorderDidFinishRecording(media::Recorder&, bool successfully) {
    if (auto d = delegate()) {
        if (successfully) {
            d->recordSuccessful();
        } else {
            d->recordFailed();
        }
    }
}

void KTSoundRecorder::audioRecorderEncodeErrorDidOccur(media::Recorder&, const foundation::Error&) {
    if (auto d = delegate()) d->recordFailed();
}
