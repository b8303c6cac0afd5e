/*
 * Keeps the process's audio state behind one mutex and decides, from environment settings or
 * injected replacements, which devices playback and capture use. The mutex is not recursive, so a
 * method that needs another locking method calls it before taking the lock itself. Permission and
 * the speaker are settled lazily, on first need, and then remembered; input devices are handed out
 * without being stored. The property function at the end translates 32-bit codes into calls on the
 * shared session.
 */
#include "platform/media/AudioSession.h"

#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace media {

using foundation::Result;
using foundation::Status;

namespace {

// An unset variable reads as an empty string, because building a std::string from the null that
// getenv returns would be undefined behaviour.
std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool isRecordingCategory(AudioSession::Category c) {
    return c == AudioSession::Category::Record || c == AudioSession::Category::PlayAndRecord;
}

}  // namespace

AudioSession& AudioSession::sharedInstance() {
    // A function-local static is initialised once even if threads arrive together, and since the
    // object is not deleted, its destructor does not run at exit.
    static AudioSession* session = new AudioSession();  // lives for the process, like the device it owns
    return *session;
}

AudioSession::AudioSession() { configureFromEnvironment(); }

// Takes no lock: the constructor has no other users yet, and reset() already holds m_mutex, so
// locking here would deadlock. The comparisons are exact, so "NULL" does not select the null
// device.
void AudioSession::configureFromEnvironment() {
    m_forceNull = environment("TONESMITH_AUDIO") == "null";
    m_noInput = environment("TONESMITH_AUDIO_INPUT") == "none";
    const std::string permission = environment("TONESMITH_RECORD_PERMISSION");
    // Other text, or no setting, leaves the answer empty, which recordPermissionGranted() turns
    // into granted.
    if (permission == "granted") m_permissionAnswer = true;
    else if (permission == "denied") m_permissionAnswer = false;
    else m_permissionAnswer.reset();
}

// Drops only the session's own reference to the speaker; a caller still holding the pointer keeps
// that device alive, while the next outputDevice() chooses afresh. The environment is read again,
// so changed variables take effect here.
void AudioSession::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_category = Category::SoloAmbient;
    m_active = false;
    m_override = PortOverride::None;
    m_permission = RecordPermission::Undetermined;
    m_output.reset();
    m_outputMissing = false;
    m_inputFactory = nullptr;
    configureFromEnvironment();
}

std::string AudioSession::categoryName(Category category) {
    switch (category) {
        case Category::Ambient: return "AVAudioSessionCategoryAmbient";
        case Category::SoloAmbient: return "AVAudioSessionCategorySoloAmbient";
        case Category::Playback: return "AVAudioSessionCategoryPlayback";
        case Category::Record: return "AVAudioSessionCategoryRecord";
        case Category::PlayAndRecord: return "AVAudioSessionCategoryPlayAndRecord";
    }
    // Reached only by a value outside the enumeration. With no default case above, compilers can
    // warn when a new category lacks a name.
    return {};
}

// The permission check comes before the lock because it takes the same mutex, and it settles a
// still undetermined permission. On refusal the category and override stay as they were. Setting
// the current category again keeps a speaker override, but going from PlayAndRecord to Playback
// and back loses it, so the route becomes Receiver.
Status AudioSession::setCategory(Category category) {
    if (isRecordingCategory(category) && !recordPermissionGranted())
        return Status::failure("Recording is not permitted: " + categoryName(category) + " cannot be set",
                               AudioSessionErrorCodeCannotStartRecording);
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new category brings its own default route.
    if (category != m_category) m_override = PortOverride::None;
    m_category = category;
    return {};
}

AudioSession::Category AudioSession::category() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_category;
}

// Only records the flag: no device is opened, started or closed by it.
Status AudioSession::setActive(bool active) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_active = active;
    return {};
}

bool AudioSession::isActive() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_active;
}

Status AudioSession::overrideOutputAudioPort(PortOverride port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_override = port;
    return {};
}

AudioSession::PortOverride AudioSession::outputPortOverride() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_override;
}

// Worked out from the override and category on each call, so there is no stored route to keep in
// step with them.
std::string AudioSession::currentOutputRoute() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_override == PortOverride::Speaker) return AudioSessionPortSpeaker;
    return m_category == Category::PlayAndRecord ? AudioSessionPortReceiver : AudioSessionPortSpeaker;
}

// Settings are copied under the lock and used after it is released, so a factory may call back
// into the session without deadlocking. The order of precedence is no input, then factory, then
// null device, then SDL; makeInputDevice() must keep the same order for the two answers to agree.
bool AudioSession::inputIsAvailable() {
    InputFactory factory;
    bool forceNull = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_noInput) return false;
        factory = m_inputFactory;
        forceNull = m_forceNull;
    }
    // The factory is tested by really making a device, which is dropped at once, so each query
    // costs one extra factory call.
    if (factory) return factory(kOutputSampleRate, kOutputChannels) != nullptr;
    if (forceNull) return true;
    return SDLAudioInputDevice::available();
}

AudioSession::RecordPermission AudioSession::recordPermission() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_permission;
}

bool AudioSession::recordPermissionGranted() {
    std::optional<bool> answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once settled, the stored answer wins until setRecordPermissionAnswer() or reset()
        // returns it to Undetermined.
        if (m_permission != RecordPermission::Undetermined) return m_permission == RecordPermission::Granted;
        answer = m_permissionAnswer;
    }
    // The desktop has no permission prompt: recording is allowed unless the setting says otherwise.
    // Missing hardware is a separate answer (inputIsAvailable), so the user is told about it.
    const bool granted = answer.value_or(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_permission = granted ? RecordPermission::Granted : RecordPermission::Denied;
    return granted;
}

// The answer is fixed now and captured by value, so a later change of permission does not alter
// what the callback receives. With an empty callback the permission is still settled, but nothing
// is posted.
void AudioSession::requestRecordPermission(std::function<void(bool granted)> response) {
    const bool granted = recordPermissionGranted();
    if (!response) return;
    foundation::RunLoop::main().post([response = std::move(response), granted] { response(granted); });
}

// The lock is held while the device opens, so two first callers cannot each open one and both get
// the same pointer.
std::shared_ptr<AudioOutputDevice> AudioSession::outputDevice() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_output) return m_output;
    // Here m_outputMissing stays false, since silence was asked for.
    if (m_forceNull) {
        m_output = NullAudioOutputDevice::create();
        return m_output;
    }
    auto sdl = SDLAudioOutputDevice::open();
    if (sdl) {
        m_output = *sdl;
    } else {
        foundation::Log("No audio output device (%s); sound goes to the null device", sdl.message().c_str());
        // Storing the fallback means a failed open is not retried on each call; reset() or
        // setOutputDevice() with null allows another attempt.
        m_output = NullAudioOutputDevice::create();
        m_outputMissing = true;
    }
    return m_output;
}

Result<std::shared_ptr<AudioInputDevice>> AudioSession::makeInputDevice(int sampleRate, int channels) {
    using R = Result<std::shared_ptr<AudioInputDevice>>;
    InputFactory factory;
    bool forceNull = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_noInput) return R::failure("Audio input hardware not available");
        factory = m_inputFactory;
        forceNull = m_forceNull;
    }
    if (factory) {
        if (auto device = factory(sampleRate, channels)) return device;
        // A factory returning null gives the same message as a machine set to have no microphone,
        // so callers see one kind of failure.
        return R::failure("Audio input hardware not available");
    }
    if (forceNull) return std::shared_ptr<AudioInputDevice>(SyntheticAudioInputDevice::create(sampleRate, channels));
    auto sdl = SDLAudioInputDevice::open(sampleRate, channels);
    if (!sdl) return sdl.error();
    return std::shared_ptr<AudioInputDevice>(*sdl);
}

// Does not open the speaker: before the first outputDevice() call only the environment setting
// counts. An injected device counts too if it reports itself as null.
bool AudioSession::usesNullDevices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_forceNull || (m_output && m_output->isNull());
}

bool AudioSession::outputIsMissing() {
    (void)outputDevice();
    // Locked only after outputDevice() has returned, because that call takes the same mutex and is
    // what sets the flag read here.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputMissing;
}

// A null pointer is accepted and makes the next outputDevice() choose and open a device again.
void AudioSession::setOutputDevice(std::shared_ptr<AudioOutputDevice> device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputMissing = false;
    m_output = std::move(device);
}

// An empty factory brings back the built-in choice between the synthetic and SDL microphones.
void AudioSession::setInputDeviceFactory(InputFactory factory) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputFactory = std::move(factory);
}

// Passing nullopt leads to granted, not to the environment's setting, which only reset() reads
// again. A category that is already set stays in place.
void AudioSession::setRecordPermissionAnswer(std::optional<bool> granted) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_permissionAnswer = granted;
    m_permission = RecordPermission::Undetermined;
}

std::int32_t AudioSessionSetProperty(std::uint32_t property, std::uint32_t size, const void* data) {
    // The size must be exactly 4 bytes; the value is then copied with memcpy, as the caller's
    // pointer need not be aligned for a 32-bit read.
    if (size != sizeof(std::uint32_t) || !data) return kAudioSessionBadPropertySizeError;
    std::uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    AudioSession& session = AudioSession::sharedInstance();
    Status status;
    switch (property) {
        case kAudioSessionProperty_AudioCategory: {
            AudioSession::Category category;
            switch (value) {
                case kAudioSessionCategory_AmbientSound: category = AudioSession::Category::Ambient; break;
                case kAudioSessionCategory_SoloAmbientSound: category = AudioSession::Category::SoloAmbient; break;
                case kAudioSessionCategory_MediaPlayback: category = AudioSession::Category::Playback; break;
                case kAudioSessionCategory_RecordAudio: category = AudioSession::Category::Record; break;
                case kAudioSessionCategory_PlayAndRecord: category = AudioSession::Category::PlayAndRecord; break;
                // Unknown values return here, before the session is touched.
                default: return AudioSessionErrorCodeBadParameter;
            }
            status = session.setCategory(category);
            break;
        }
        case kAudioSessionProperty_OverrideAudioRoute:
            if (value == kAudioSessionOverrideAudioRoute_Speaker) status = session.overrideOutputAudioPort(AudioSession::PortOverride::Speaker);
            else if (value == kAudioSessionOverrideAudioRoute_None) status = session.overrideOutputAudioPort(AudioSession::PortOverride::None);
            else return AudioSessionErrorCodeBadParameter;
            break;
        default:
            return kAudioSessionUnsupportedPropertyError;
    }
    // Zero means success to the caller, so a failure carrying code 0 is reported as -1. A refused
    // recording category keeps its own code, 0x21726563.
    return status ? kAudioSessionNoError : std::int32_t(status.error().code ? status.error().code : -1);
}

}  // namespace media
