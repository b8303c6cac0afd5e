#pragma once
// The process's audio session: category, activation, output route, input availability and record
// permission, and the devices sound goes through. Main thread.
//
// Devices: the speaker and microphone through SDL2, unless TONESMITH_AUDIO=null (or no output
// device can be opened), in which case the clock-driven null output and the synthetic microphone
// are used. TONESMITH_AUDIO_INPUT=none makes the machine have no microphone.
// Record permission: TONESMITH_RECORD_PERMISSION=granted|denied, else granted (the desktop has no
// permission prompt; a missing microphone is told by inputIsAvailable, not by a refusal).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/media/AudioDevice.h"

namespace media {

inline constexpr const char* AudioSessionErrorDomain = "NSOSStatusErrorDomain";
// Codes (four-character codes, as the platform reports them).
inline constexpr int AudioSessionErrorCodeCannotStartRecording = 0x21726563;   // '!rec'
inline constexpr int AudioSessionErrorCodeBadParameter = -50;

inline constexpr const char* AudioSessionPortSpeaker = "Speaker";
inline constexpr const char* AudioSessionPortReceiver = "Receiver";
inline constexpr const char* AudioSessionPortBuiltInMic = "MicrophoneBuiltIn";

class AudioSession {
public:
    enum class Category { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };
    enum class PortOverride { None, Speaker };
    enum class RecordPermission { Undetermined, Denied, Granted };

    static AudioSession& sharedInstance();

    // A recording category fails while record permission is denied (code '!rec').
    foundation::Status setCategory(Category category);
    Category category() const;
    static std::string categoryName(Category category);  // "AVAudioSessionCategoryPlayback"...

    foundation::Status setActive(bool active);
    bool isActive() const;

    // Speaker sends output to the loudspeaker even in play-and-record (whose default is the
    // receiver); None restores the category's default route.
    foundation::Status overrideOutputAudioPort(PortOverride port);
    PortOverride outputPortOverride() const;
    // "Speaker" or "Receiver".
    std::string currentOutputRoute() const;

    bool inputIsAvailable();
    RecordPermission recordPermission() const;
    // Settles the permission without asking (the setting, else granted) and returns whether
    // recording is allowed.
    bool recordPermissionGranted();
    // The answer is posted to the main run loop.
    void requestRecordPermission(std::function<void(bool granted)> response);

    // The shared speaker: opened on first use; SDL2, falling back to the null device (logged).
    std::shared_ptr<AudioOutputDevice> outputDevice();
    // A new microphone capture at the asked format, or an error when there is none.
    foundation::Result<std::shared_ptr<AudioInputDevice>> makeInputDevice(int sampleRate, int channels);
    // True when the null output and synthetic microphone stand in for hardware.
    bool usesNullDevices() const;
    // True when sound goes nowhere because no output device could be opened (not by choice, as
    // with TONESMITH_AUDIO=null). Opens the speaker if it is not open yet.
    bool outputIsMissing();

    // Tests and the headless host: replace the speaker, the microphone maker (returning null means
    // "no input hardware") or the permission answer; reset() returns to the environment's choice.
    void setOutputDevice(std::shared_ptr<AudioOutputDevice> device);
    using InputFactory = std::function<std::shared_ptr<AudioInputDevice>(int sampleRate, int channels)>;
    void setInputDeviceFactory(InputFactory factory);
    void setRecordPermissionAnswer(std::optional<bool> granted);
    void reset();

private:
    AudioSession();
    void configureFromEnvironment();
    mutable std::mutex m_mutex;
    Category m_category = Category::SoloAmbient;
    bool m_active = false;
    PortOverride m_override = PortOverride::None;
    RecordPermission m_permission = RecordPermission::Undetermined;
    std::optional<bool> m_permissionAnswer;
    bool m_forceNull = false;
    bool m_noInput = false;
    bool m_outputMissing = false;
    std::shared_ptr<AudioOutputDevice> m_output;
    InputFactory m_inputFactory;
};

// The older property interface of the same session (four-character codes, 32-bit values).
inline constexpr std::uint32_t kAudioSessionProperty_AudioCategory = 0x61636174;       // 'acat'
inline constexpr std::uint32_t kAudioSessionProperty_OverrideAudioRoute = 0x6f767264;  // 'ovrd'
inline constexpr std::uint32_t kAudioSessionCategory_AmbientSound = 0x616d6269;        // 'ambi'
inline constexpr std::uint32_t kAudioSessionCategory_SoloAmbientSound = 0x736f6c6f;    // 'solo'
inline constexpr std::uint32_t kAudioSessionCategory_MediaPlayback = 0x6d656469;       // 'medi'
inline constexpr std::uint32_t kAudioSessionCategory_RecordAudio = 0x72656361;         // 'reca'
inline constexpr std::uint32_t kAudioSessionCategory_PlayAndRecord = 0x706c6172;       // 'plar'
inline constexpr std::uint32_t kAudioSessionOverrideAudioRoute_None = 0;
inline constexpr std::uint32_t kAudioSessionOverrideAudioRoute_Speaker = 0x73706b72;   // 'spkr'
inline constexpr std::int32_t kAudioSessionNoError = 0;
inline constexpr std::int32_t kAudioSessionUnsupportedPropertyError = 0x3f707270;      // '?prp'
inline constexpr std::int32_t kAudioSessionBadPropertySizeError = 0x2173697a;          // '!siz'

// Sets one session property; returns a status code (0 on success).
std::int32_t AudioSessionSetProperty(std::uint32_t property, std::uint32_t size, const void* data);

}  // namespace media
