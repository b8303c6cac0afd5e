/*
 * Mixes attached sources into output devices and feeds captured or generated audio to a callback.
 * The output base class owns a fixed table of atomic source slots, and each device decides when to
 * call renderMix. SDL devices are driven by SDL's audio callback, while the null output and the
 * synthetic microphone compute from the main run loop's clock how many frames are due and process
 * them in chunks. A sequence counter bumped on both sides of the mix lets detach wait until a
 * running mix has finished with a source.
 */
#include "platform/media/AudioDevice.h"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace media {

using foundation::Result;
using foundation::Status;

namespace {

// Upper bound on frames handled per step; the null device's scratch buffer and the synthetic
// microphone's buffer are sized from it, so a larger step would overrun them.
constexpr std::size_t kPullChunkFrames = 1024;
// In seconds. It only sets how often due frames are checked: the amount comes from the clock, so a
// late tick delivers more frames instead of losing them.
constexpr double kDeviceTimerInterval = 0.010;

// SDL's audio subsystem is initialised once for the process and kept.
Status ensureSDLAudio() {
    // A failed attempt leaves the flag false, so the next open tries again; the mutex keeps two
    // threads from initialising at once.
    static std::mutex mutex;
    static bool initialised = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (initialised) return {};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Status::failure(std::string("SDL audio: ") + SDL_GetError());
    initialised = true;
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Output device: source slots and the mix.

bool AudioOutputDevice::attach(AudioSource* source) {
    if (!source) return false;
    std::lock_guard<std::mutex> lock(m_attachMutex);
    // Runs before the table changes, so a clock-driven device first pulls the time already elapsed
    // with the old set of sources, and the new source is not heard in the past.
    beforeSourcesChange();
    int count = 0;
    int freeSlot = -1;
    for (int i = 0; i < kMaxSources; ++i) {
        AudioSource* s = m_sources[i].load();
        // Attaching twice is harmless: the source keeps its one slot, and sourcesChanged is not
        // called.
        if (s == source) return true;
        if (s) ++count;
        else if (freeSlot < 0) freeSlot = i;
    }
    if (freeSlot < 0) return false;
    m_sources[freeSlot].store(source);
    // The scan counted the other sources, so one is added for the new one: with two already
    // attached, the device is told 3.
    sourcesChanged(count + 1);
    return true;
}

// Once this returns, the mix no longer holds the pointer, so the caller may destroy the source.
// Unknown or null sources are ignored.
void AudioOutputDevice::detach(AudioSource* source) {
    if (!source) return;
    std::lock_guard<std::mutex> lock(m_attachMutex);
    bool found = false;
    int count = 0;
    for (int i = 0; i < kMaxSources; ++i) {
        AudioSource* s = m_sources[i].load();
        if (s == source) found = true;
        else if (s) ++count;
    }
    if (!found) return;
    // The source is still in its slot here, so a clock-driven device plays it right up to the
    // moment of detaching.
    beforeSourcesChange();
    for (int i = 0; i < kMaxSources; ++i) {
        if (m_sources[i].load() == source) m_sources[i].store(nullptr);
    }
    // A callback that started before the slot was cleared may still be inside render().
    const std::uint64_t seq = m_callbackSequence.load();
    // The slot was cleared before the counter is read. An even value means no mix is running, and
    // a later one will find the slot empty. An odd value, say 7, means one may hold the pointer,
    // so we wait until it is no longer 7. Waiting for any change rather than for an even value is
    // enough, since a following mix (9) loads the cleared slot.
    if (seq & 1) {
        while (m_callbackSequence.load() == seq) std::this_thread::yield();
    }
    sourcesChanged(count);
}

bool AudioOutputDevice::isAttached(const AudioSource* source) const {
    for (int i = 0; i < kMaxSources; ++i)
        if (m_sources[i].load() == source) return true;
    return false;
}

int AudioOutputDevice::attachedCount() const {
    int count = 0;
    for (int i = 0; i < kMaxSources; ++i)
        if (m_sources[i].load()) ++count;
    return count;
}

void AudioOutputDevice::renderMix(float* out, std::size_t frames) {
    // Makes the counter odd before any slot is loaded; the matching increment after the loop makes
    // it even again. Both must enclose every use of a source pointer, or detach could return too
    // early.
    m_callbackSequence.fetch_add(1);
    // Sources add to the buffer, so it must start silent; with nothing attached the result is
    // plain silence.
    std::memset(out, 0, frames * kOutputChannels * sizeof(float));
    for (int i = 0; i < kMaxSources; ++i) {
        if (AudioSource* s = m_sources[i].load()) s->render(out, frames);
    }
    m_callbackSequence.fetch_add(1);
}

// Sources are waited for one after another, each with the full timeout, so the total wait can
// reach the timeout times the number of attached sources.
void AudioOutputDevice::waitForSources(std::size_t frames, double timeout) {
    for (int i = 0; i < kMaxSources; ++i) {
        if (AudioSource* s = m_sources[i].load()) s->waitUntilReady(frames, timeout);
    }
}

// ---------------------------------------------------------------------------------------------
// SDL output.

struct SDLAudioOutputDevice::Private {};

// Private is defined only in this file, so other code cannot build the argument, yet the
// constructor stays public as make_shared requires.
SDLAudioOutputDevice::SDLAudioOutputDevice(const Private&) {}

Result<std::shared_ptr<SDLAudioOutputDevice>> SDLAudioOutputDevice::open() {
    if (Status s = ensureSDLAudio(); !s) return s.error();
    auto device = std::make_shared<SDLAudioOutputDevice>(Private{});
    SDL_AudioSpec want{};
    want.freq = kOutputSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kOutputChannels;
    // Counted in frames: 1024 at 44.1 kHz is about 23 ms per callback.
    want.samples = 1024;
    want.callback = &SDLAudioOutputDevice::callback;
    // SDL keeps this raw pointer. It stays valid because the destructor closes the device before
    // the object goes away.
    want.userdata = device.get();
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware takes.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // m_device is still 0 here, so the destructor of the discarded object closes nothing.
    if (id == 0) return Result<std::shared_ptr<SDLAudioOutputDevice>>::failure(std::string("SDL audio output: ") + SDL_GetError());
    device->m_device = id;
    const char* driver = SDL_GetCurrentAudioDriver();
    device->m_name = std::string("SDL ") + (driver ? driver : "audio");
    return device;
}

SDLAudioOutputDevice::~SDLAudioOutputDevice() {
    if (m_device) SDL_CloseAudioDevice(m_device);
}

void SDLAudioOutputDevice::sourcesChanged(int count) {
    // SDL opens devices paused, so the first attach starts the callbacks, and dropping to zero
    // sources pauses them.
    SDL_PauseAudioDevice(m_device, count > 0 ? 0 : 1);
}

void SDLAudioOutputDevice::callback(void* userdata, std::uint8_t* stream, int length) {
    auto* self = static_cast<SDLAudioOutputDevice*>(userdata);
    // The length is in bytes: 8192 bytes / (4 bytes * 2 channels) = 1024 frames.
    self->renderMix(reinterpret_cast<float*>(stream), std::size_t(length) / (sizeof(float) * kOutputChannels));
}

// ---------------------------------------------------------------------------------------------
// Null output.

std::shared_ptr<NullAudioOutputDevice> NullAudioOutputDevice::create() { return std::make_shared<NullAudioOutputDevice>(); }

NullAudioOutputDevice::NullAudioOutputDevice() : m_scratch(kPullChunkFrames * kOutputChannels) {}

NullAudioOutputDevice::~NullAudioOutputDevice() {
    if (m_timer) m_timer->invalidate();
}

// Acts only on the change between no sources and some. Starting resets the time origin and the
// pulled count together, so time spent without sources is never pulled; frames kept from earlier
// runs remain.
void NullAudioOutputDevice::sourcesChanged(int count) {
    if (count > 0 && !m_running) {
        m_running = true;
        m_startTime = foundation::RunLoop::main().clock().now();
        m_pulledSinceStart = 0;
        // A weak reference keeps the timer from holding the device alive; the device must be owned
        // by a shared_ptr for it to lock.
        std::weak_ptr<NullAudioOutputDevice> weak = weak_from_this();
        m_timer = foundation::RunLoop::main().scheduleTimer(kDeviceTimerInterval, true, [weak](foundation::Timer&) {
            if (auto self = weak.lock()) self->pullDueFrames();
        });
    } else if (count == 0 && m_running) {
        m_running = false;
        if (m_timer) m_timer->invalidate();
        m_timer.reset();
    }
}

void NullAudioOutputDevice::pullDueFrames() {
    // A source's waitUntilReady may run posted work indirectly; never pull re-entrantly.
    if (!m_running || m_pulling) return;
    m_pulling = true;
    const double elapsed = foundation::RunLoop::main().clock().now() - m_startTime;
    // Due frames are the total since the start minus those already pulled, so rounding never
    // accumulates. After 0.010 s the total is 441; the small addend stops a product such as
    // 440.9999999 from being floored to 440.
    const std::int64_t due = std::int64_t(std::floor(elapsed * kOutputSampleRate + 1e-6)) - m_pulledSinceStart;
    if (due > 0) pull(std::size_t(due));
    m_pulling = false;
}

void NullAudioOutputDevice::pull(std::size_t frames) {
    while (frames > 0) {
        const std::size_t n = std::min(frames, kPullChunkFrames);
        // Waiting happens before the mix, outside the odd phase of the counter.
        waitForSources(n, 2.0);
        renderMix(m_scratch.data(), n);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::size_t kept = m_played.size() / kOutputChannels;
            // Keeps only what still fits. With the limit at 5292000 frames and 5291500 kept, a
            // chunk of 1024 keeps 500 and counts 524 as dropped.
            const std::size_t keep = kept >= m_maxKeptFrames ? 0 : std::min(n, m_maxKeptFrames - kept);
            m_played.insert(m_played.end(), m_scratch.begin(), m_scratch.begin() + keep * kOutputChannels);
            m_dropped += n - keep;
        }
        // Dropped frames count as pulled too, so a full store does not stall the timeline.
        m_pulledSinceStart += std::int64_t(n);
        frames -= n;
    }
}

std::vector<float> NullAudioOutputDevice::playedSamples() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_played;
}

std::size_t NullAudioOutputDevice::playedFrameCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_played.size() / kOutputChannels;
}

void NullAudioOutputDevice::clearPlayedSamples() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_played.clear();
    m_dropped = 0;
}

void NullAudioOutputDevice::setMaxKeptFrames(std::size_t frames) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxKeptFrames = frames;
}

std::size_t NullAudioOutputDevice::droppedFrameCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

// ---------------------------------------------------------------------------------------------
// SDL input.

struct SDLAudioInputDevice::Private {};

SDLAudioInputDevice::SDLAudioInputDevice(const Private&) {}

bool SDLAudioInputDevice::available() {
    if (!ensureSDLAudio()) return false;
    // -1 means the driver cannot list its devices, not that there are none.
    return SDL_GetNumAudioDevices(1) != 0;
}

Result<std::shared_ptr<SDLAudioInputDevice>> SDLAudioInputDevice::open(int sampleRate, int channels) {
    if (Status s = ensureSDLAudio(); !s) return s.error();
    if (SDL_GetNumAudioDevices(1) == 0)
        return Result<std::shared_ptr<SDLAudioInputDevice>>::failure("Audio input hardware not available");
    auto device = std::make_shared<SDLAudioInputDevice>(Private{});
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = std::uint8_t(channels);
    want.samples = 1024;
    want.callback = &SDLAudioInputDevice::callback;
    want.userdata = device.get();
    SDL_AudioSpec have{};
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (id == 0)
        return Result<std::shared_ptr<SDLAudioInputDevice>>::failure(std::string("SDL audio input: ") + SDL_GetError());
    device->m_device = id;
    device->m_rate = sampleRate;
    device->m_channels = channels;
    const char* name = SDL_GetAudioDeviceName(0, 1);
    device->m_name = name ? name : "microphone";
    return device;
}

SDLAudioInputDevice::~SDLAudioInputDevice() {
    if (m_device) SDL_CloseAudioDevice(m_device);
}

Status SDLAudioInputDevice::start(CaptureCallback callback) {
    // SDL holds this lock while running the callback, so the function object is never replaced in
    // the middle of a call.
    SDL_LockAudioDevice(m_device);
    m_callback = std::move(callback);
    m_running = true;
    SDL_UnlockAudioDevice(m_device);
    SDL_PauseAudioDevice(m_device, 0);
    return {};
}

void SDLAudioInputDevice::stop() {
    SDL_PauseAudioDevice(m_device, 1);
    // The callback runs under the device lock: once we hold it, no callback is running.
    SDL_LockAudioDevice(m_device);
    m_running = false;
    SDL_UnlockAudioDevice(m_device);
}

void SDLAudioInputDevice::callback(void* userdata, std::uint8_t* stream, int length) {
    auto* self = static_cast<SDLAudioInputDevice*>(userdata);
    if (!self->m_running || !self->m_callback) return;
    // Bytes to frames, using the channel count stored by open(); the device stays paused until
    // start(), so that count is set before the first callback.
    self->m_callback(reinterpret_cast<const float*>(stream), std::size_t(length) / (sizeof(float) * self->m_channels));
}

// ---------------------------------------------------------------------------------------------
// Synthetic microphone.

std::shared_ptr<SyntheticAudioInputDevice> SyntheticAudioInputDevice::create(int sampleRate, int channels,
                                                                             double frequency, double amplitude) {
    return std::make_shared<SyntheticAudioInputDevice>(sampleRate, channels, frequency, amplitude);
}

SyntheticAudioInputDevice::SyntheticAudioInputDevice(int sampleRate, int channels, double frequency, double amplitude)
    : m_rate(sampleRate), m_channels(channels), m_frequency(frequency), m_amplitude(amplitude),
      m_buffer(kPullChunkFrames * std::size_t(channels)) {}

SyntheticAudioInputDevice::~SyntheticAudioInputDevice() {
    if (m_timer) m_timer->invalidate();
}

Status SyntheticAudioInputDevice::start(CaptureCallback callback) {
    if (m_running) return Status::failure("The synthetic microphone is already capturing");
    m_callback = std::move(callback);
    m_running = true;
    // Each start begins a new timeline with the tone at phase zero.
    m_startTime = foundation::RunLoop::main().clock().now();
    m_delivered = 0;
    std::weak_ptr<SyntheticAudioInputDevice> weak = weak_from_this();
    m_timer = foundation::RunLoop::main().scheduleTimer(kDeviceTimerInterval, true, [weak](foundation::Timer&) {
        if (auto self = weak.lock()) self->flush();
    });
    return {};
}

void SyntheticAudioInputDevice::flush() {
    if (!m_running) return;
    const double elapsed = foundation::RunLoop::main().clock().now() - m_startTime;
    std::int64_t due = std::int64_t(std::floor(elapsed * m_rate + 1e-6)) - m_delivered;
    // Phase advance per frame in radians: 440 Hz at 44100 Hz gives about 0.0627.
    const double step = 2.0 * M_PI * m_frequency / m_rate;
    // Read once per flush, so a change made meanwhile is heard from the next flush.
    const double amplitude = m_amplitude.load();
    while (due > 0) {
        const std::size_t n = std::size_t(std::min<std::int64_t>(due, std::int64_t(kPullChunkFrames)));
        for (std::size_t i = 0; i < n; ++i) {
            // Phase from the absolute frame index keeps the tone continuous across chunks.
            const float v = float(amplitude * std::sin(step * double(m_delivered + std::int64_t(i))));
            for (int c = 0; c < m_channels; ++c) m_buffer[i * std::size_t(m_channels) + std::size_t(c)] = v;
        }
        if (m_callback) m_callback(m_buffer.data(), n);
        // Advanced after the callback, because the phase of the chunk just sent was computed from
        // the old value.
        m_delivered += std::int64_t(n);
        due -= std::int64_t(n);
    }
}

void SyntheticAudioInputDevice::stop() {
    if (!m_running) return;
    // Must come before m_running is cleared, since flush does nothing once it is false; this
    // delivers the last frames due.
    flush();
    m_running = false;
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    m_callback = nullptr;
}

}  // namespace media
