#pragma once
// Audio devices: the speaker (output) and the microphone (input). Output devices pull interleaved
// float stereo frames at 44.1 kHz from the sources attached to them; input devices push captured
// frames to a callback. Callbacks run on the device's thread (the SDL audio thread, or the main
// thread for the clock-driven devices) and must neither allocate nor block.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace foundation {
class Timer;
}

namespace media {

inline constexpr int kOutputSampleRate = 44100;
inline constexpr int kOutputChannels = 2;

// Something an output device plays. render() adds (mixes) `frames` stereo frames into `out`.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Called on the device's thread; must neither allocate nor block.
    virtual void render(float* out, std::size_t frames) = 0;
    // Devices that are not real time (the null device) call this before render() so that a
    // source fed by a background thread can catch up; it may block up to `timeout` seconds.
    virtual void waitUntilReady(std::size_t /*frames*/, double /*timeout*/) {}
};

// The speaker. Up to kMaxSources sources are mixed; attach/detach are called on the main thread
// and never race the render callback: detach returns only once the callback has let go.
class AudioOutputDevice {
public:
    static constexpr int kMaxSources = 8;
    virtual ~AudioOutputDevice() = default;

    virtual std::string name() const = 0;
    // True for the device that plays nowhere (tests, headless runs, no sound card).
    virtual bool isNull() const { return false; }

    // False when all kMaxSources slots are taken.
    bool attach(AudioSource* source);
    void detach(AudioSource* source);
    bool isAttached(const AudioSource* source) const;
    int attachedCount() const;
    // Clock-driven devices pull what is due at the clock's current time, so that a source's
    // position is exact when read; real-time devices have nothing to do.
    virtual void catchUp() {}

protected:
    // The device callback: writes `frames` frames of the mix of every attached source.
    void renderMix(float* out, std::size_t frames);
    // Lets non-real-time devices wait for their sources before pulling.
    void waitForSources(std::size_t frames, double timeout);
    // Called on the main thread before a source is attached or detached.
    virtual void beforeSourcesChange() {}
    // Devices start pulling when the first source attaches and may stop after the last detaches.
    virtual void sourcesChanged(int /*count*/) {}

private:
    std::atomic<AudioSource*> m_sources[kMaxSources] = {};
    // Odd while the callback runs; detach waits for it to move on.
    std::atomic<std::uint64_t> m_callbackSequence{0};
    mutable std::mutex m_attachMutex;  // main-thread side only
};

// Output through SDL2 (SDL_OpenAudioDevice). open() fails when no device can be opened.
class SDLAudioOutputDevice : public AudioOutputDevice {
public:
    static foundation::Result<std::shared_ptr<SDLAudioOutputDevice>> open();
    ~SDLAudioOutputDevice() override;
    std::string name() const override { return m_name; }

    struct Private;  // opened through open()
    explicit SDLAudioOutputDevice(const Private&);

private:
    void sourcesChanged(int count) override;
    static void callback(void* userdata, std::uint8_t* stream, int length);
    std::uint32_t m_device = 0;
    std::string m_name;
};

// Output that plays nowhere: pulls frames as the main run loop's clock advances (a manual clock in
// tests, the real one otherwise) and keeps what it pulled while a source is attached, so tests can
// inspect exactly what would have been heard. Pulls run on the main thread.
class NullAudioOutputDevice : public AudioOutputDevice, public std::enable_shared_from_this<NullAudioOutputDevice> {
public:
    static std::shared_ptr<NullAudioOutputDevice> create();
    NullAudioOutputDevice();
    ~NullAudioOutputDevice() override;
    std::string name() const override { return "null"; }
    bool isNull() const override { return true; }

    // Interleaved stereo samples pulled while any source was attached, oldest first.
    std::vector<float> playedSamples() const;
    std::size_t playedFrameCount() const;
    void clearPlayedSamples();
    // At most this many frames are kept (default two minutes); later frames are counted, not kept.
    void setMaxKeptFrames(std::size_t frames);
    std::size_t droppedFrameCount() const;

    // Pulls the frames that are due at the clock's current time (the run-loop timer calls this).
    void pullDueFrames();
    void catchUp() override { pullDueFrames(); }

private:
    void beforeSourcesChange() override { pullDueFrames(); }
    void sourcesChanged(int count) override;
    void pull(std::size_t frames);
    mutable std::mutex m_mutex;
    std::vector<float> m_played;
    std::vector<float> m_scratch;
    std::size_t m_maxKeptFrames = std::size_t(120) * kOutputSampleRate;
    std::size_t m_dropped = 0;
    double m_startTime = 0;
    std::int64_t m_pulledSinceStart = 0;
    bool m_running = false;
    bool m_pulling = false;
    std::shared_ptr<foundation::Timer> m_timer;
};

// The microphone. Captured frames are interleaved floats at the device's rate and channel count.
class AudioInputDevice {
public:
    using CaptureCallback = std::function<void(const float* frames, std::size_t count)>;
    virtual ~AudioInputDevice() = default;
    virtual std::string name() const = 0;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // The callback must neither allocate nor block; it runs on the device's thread.
    virtual foundation::Status start(CaptureCallback callback) = 0;
    // After stop() returns the callback is not called again.
    virtual void stop() = 0;
    // Clock-driven devices deliver the frames due now (stop() calls it before it stops too).
    virtual void flush() {}
    // False for devices whose callback runs on the main thread and may wait for the consumer.
    virtual bool isRealTime() const { return true; }
};

// Capture through SDL2 at the asked rate and channel count (SDL converts from the hardware's).
class SDLAudioInputDevice : public AudioInputDevice {
public:
    static foundation::Result<std::shared_ptr<SDLAudioInputDevice>> open(int sampleRate, int channels);
    // Whether SDL lists any capture device.
    static bool available();
    ~SDLAudioInputDevice() override;
    std::string name() const override { return m_name; }
    int sampleRate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    foundation::Status start(CaptureCallback callback) override;
    void stop() override;

    struct Private;
    explicit SDLAudioInputDevice(const Private&);

private:
    static void callback(void* userdata, std::uint8_t* stream, int length);
    std::uint32_t m_device = 0;
    std::string m_name;
    int m_rate = 0;
    int m_channels = 0;
    CaptureCallback m_callback;
    std::atomic<bool> m_running{false};
};

// A generated tone standing in for a microphone: a sine of `frequency` Hz at `amplitude` (peak,
// 0..1) on every channel, delivered as the main run loop's clock advances. Callbacks run on the
// main thread.
class SyntheticAudioInputDevice : public AudioInputDevice,
                                  public std::enable_shared_from_this<SyntheticAudioInputDevice> {
public:
    static std::shared_ptr<SyntheticAudioInputDevice> create(int sampleRate, int channels, double frequency = 440.0,
                                                            double amplitude = 0.5);
    SyntheticAudioInputDevice(int sampleRate, int channels, double frequency, double amplitude);
    ~SyntheticAudioInputDevice() override;
    std::string name() const override { return "synthetic microphone"; }
    int sampleRate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    foundation::Status start(CaptureCallback callback) override;
    void stop() override;
    void flush() override;
    bool isRealTime() const override { return false; }
    void setAmplitude(double amplitude) { m_amplitude.store(amplitude); }
    std::int64_t deliveredFrames() const { return m_delivered; }

private:
    int m_rate;
    int m_channels;
    double m_frequency;
    std::atomic<double> m_amplitude;
    CaptureCallback m_callback;
    std::vector<float> m_buffer;
    double m_startTime = 0;
    std::int64_t m_delivered = 0;
    bool m_running = false;
    std::shared_ptr<foundation::Timer> m_timer;
};

}  // namespace media
