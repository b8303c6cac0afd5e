#pragma once
// Records the microphone into a CAF file of linear PCM. Capture runs on the input device's thread
// into a lock-free ring buffer; a writer thread drains it into the file and keeps the meters.
// Delegate messages arrive on the main thread. Main thread for everything else.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/foundation/Result.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/media/AudioDevice.h"

namespace media {

// Settings dictionary keys (the values the platform uses as key strings).
inline constexpr const char* FormatIDKey = "AVFormatIDKey";
inline constexpr const char* SampleRateKey = "AVSampleRateKey";
inline constexpr const char* NumberOfChannelsKey = "AVNumberOfChannelsKey";
inline constexpr const char* LinearPCMBitDepthKey = "AVLinearPCMBitDepthKey";
inline constexpr const char* LinearPCMIsBigEndianKey = "AVLinearPCMIsBigEndianKey";
inline constexpr const char* LinearPCMIsFloatKey = "AVLinearPCMIsFloatKey";
inline constexpr const char* LinearPCMIsNonInterleaved = "AVLinearPCMIsNonInterleaved";
inline constexpr const char* EncoderAudioQualityKey = "AVEncoderAudioQualityKey";
inline constexpr const char* EncoderBitRateKey = "AVEncoderBitRateKey";

// Format IDs (four-character codes). Only linear PCM is recorded.
inline constexpr std::int64_t kAudioFormatLinearPCM = 0x6c70636d;  // 'lpcm'
// Quality values (they matter only to compressed formats).
inline constexpr int AudioQualityMin = 0;
inline constexpr int AudioQualityLow = 0x20;
inline constexpr int AudioQualityMedium = 0x40;
inline constexpr int AudioQualityHigh = 0x60;
inline constexpr int AudioQualityMax = 0x7F;

// The meters' floor, in decibels: what a silent (or unmetered) channel reads.
inline constexpr float kMeterFloorDecibels = -160.0f;

class Recorder;

class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    // After stop(): the file is complete; false when nothing could be recorded.
    virtual void audioRecorderDidFinishRecording(Recorder& /*recorder*/, bool /*successfully*/) {}
    // Writing failed while recording; recording has stopped and no finish message follows.
    virtual void audioRecorderEncodeErrorDidOccur(Recorder& /*recorder*/, const foundation::Error& /*error*/) {}
};

class Recorder : public std::enable_shared_from_this<Recorder> {
public:
    // Validates the settings: format linear PCM (default), sample rate 8000..192000 (default
    // 44100), 1 or 2 channels (default 2), bit depth 16 (default), 24 or 32 (or 32 float), byte
    // order (default little-endian). Quality and bit rate are accepted and ignored. On failure
    // `error` (when given) says why and prepareToRecord() fails. Create with std::make_shared so that
    // delegate messages can be delivered.
    Recorder(const foundation::URL& url, const foundation::Dictionary& settings, foundation::Status* error = nullptr);
    static foundation::Result<std::shared_ptr<Recorder>> recorderWithURL(const foundation::URL& url,
                                                                        const foundation::Dictionary& settings);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    const foundation::URL& url() const { return m_url; }
    const foundation::Dictionary& settings() const { return m_settings; }
    int sampleRate() const { return m_rate; }
    int numberOfChannels() const { return m_channels; }

    // Creates (truncates) the file and writes its header. False when the settings were refused or
    // the file cannot be created.
    bool prepareToRecord();
    // Starts capturing (preparing first if needed). False without a microphone, without record
    // permission, or when preparing fails; nothing is reported to the delegate then.
    bool record();
    // Stops, completes the file and posts audioRecorderDidFinishRecording. Nothing happens when
    // the recorder is not recording.
    void stop();
    bool isRecording() const { return m_recording; }
    // Seconds captured so far in this take (0 when not recording).
    double currentTime() const;

    bool meteringEnabled() const { return m_meteringEnabled; }
    void setMeteringEnabled(bool enabled) { m_meteringEnabled = enabled; }
    // Takes the levels of what was captured since the previous call.
    void updateMeters();
    // Decibels full scale (0 is full scale, kMeterFloorDecibels silence): RMS and peak.
    float averagePowerForChannel(int channel) const;
    float peakPowerForChannel(int channel) const;

    // Not retained.
    std::weak_ptr<AudioRecorderDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate) { m_delegate = std::move(delegate); }

    // The error that stopped the last take, if any.
    const std::optional<foundation::Error>& lastError() const { return m_lastError; }

private:
    struct Writer;
    void finishTake(bool notify);
    void postFinish(bool successfully);
    void postEncodeError(const foundation::Error& error);

    foundation::URL m_url;
    foundation::Dictionary m_settings;
    std::optional<foundation::Error> m_settingsError;
    int m_rate = 44100;
    int m_channels = 2;
    int m_bitDepth = 16;
    bool m_float = false;
    bool m_bigEndian = false;

    std::unique_ptr<Writer> m_writer;
    std::shared_ptr<AudioInputDevice> m_input;
    bool m_recording = false;
    bool m_meteringEnabled = false;
    float m_average[2] = {kMeterFloorDecibels, kMeterFloorDecibels};
    float m_peak[2] = {kMeterFloorDecibels, kMeterFloorDecibels};
    std::weak_ptr<AudioRecorderDelegate> m_delegate;
    std::optional<foundation::Error> m_lastError;
};

}  // namespace media
