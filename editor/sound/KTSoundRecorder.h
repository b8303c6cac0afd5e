#pragma once
// Records the microphone into one scratch file, tmp/Record.caf; every take overwrites it.
#include <memory>
#include <string>

#include "editor/sound/KTSound.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/media/Recorder.h"

// Worker-to-manager messages of a recording.
class KTSoundRecorderProtocol {
public:
    virtual ~KTSoundRecorderProtocol() = default;
    virtual void recordSuccessful() = 0;
    virtual void recordFailed() = 0;
    virtual void recordingStarted() = 0;
};

class KTSoundRecorder : public KTSound, public media::AudioRecorderDelegate {
public:
    explicit KTSoundRecorder(KTSoundManager* manager = nullptr) : KTSound(manager) {}
    ~KTSoundRecorder() override;
    TS_CLASS_NAME(KTSoundRecorder)

    std::string nameToRecordFile() const { return "Record.caf"; }
    std::string pathToRecordFile() const;
    foundation::URL urlToRecordFile() const;
    // The four recorder settings; no format key, so the take is linear PCM in the .caf.
    foundation::Dictionary recordSettings() const;
    bool existsRecordFile() const;

    void prepareToRecord();
    void startRecord();
    void stopRecord();

    // Recorder callbacks.
    void audioRecorderDidFinishRecording(media::Recorder& recorder, bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(media::Recorder& recorder, const foundation::Error& error) override;

    // Not retained: the delegate is the manager, which owns this recorder.
    std::shared_ptr<KTSoundRecorderProtocol> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<KTSoundRecorderProtocol>& delegate) { m_delegate = delegate; }

    // The recorder of the current take, if one could be made.
    const std::shared_ptr<media::Recorder>& audioRecorder() const { return m_audioRecorder; }

private:
    std::shared_ptr<media::Recorder> m_audioRecorder;
    std::weak_ptr<KTSoundRecorderProtocol> m_delegate;
};
