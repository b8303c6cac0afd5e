#pragma once
// What the sound manager tells the screen that started a recording or an export. Every message is
// optional: the default bodies do nothing.
class KTSoundManagerProtocol {
public:
    virtual ~KTSoundManagerProtocol() = default;
    virtual void recordSuccessful() {}
    virtual void recordFailed() {}
    virtual void recordingStarted() {}
    virtual void trimmSoundSuccessfuly() {}
    virtual void trimmSoundFalied() {}
};
