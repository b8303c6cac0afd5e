// The audio session: categories and routes, the property interface, record permission and the
// devices chosen from the environment.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "SessionSupport.h"
#include "platform/media/AudioSession.h"
#include "tests/support/Env.h"

using namespace media;
using Category = AudioSession::Category;
using PortOverride = AudioSession::PortOverride;

namespace {

class SessionTest : public media_test::AudioTest {
protected:
    // Sets (or, given nullptr, removes) an audio setting of the environment until the test ends.
    void setSetting(const std::string& name, const char* value) {
        m_settings.erase(name);  // the earlier value comes back first
        // try_emplace does nothing when the key exists, so without the erase above a second value
        // for the same name would be ignored. It also builds the ScopedEnv in place, with no copy
        // or move.
        m_settings.try_emplace(name, name, value);
    }
    void TearDown() override {
        // The environment goes back to its earlier values first, so the reset in the base class no
        // longer runs under this test's settings.
        m_settings.clear();
        AudioTest::TearDown();
    }
    // This is the one shared session, so its state would carry over between tests without the
    // resets in set-up and tear-down.
    AudioSession& session = AudioSession::sharedInstance();
    std::map<std::string, testsupport::ScopedEnv> m_settings;
};

// Always passes a four-byte value; the test of a wrong size has to call the C function itself.
std::int32_t setProperty(std::uint32_t property, std::uint32_t value) {
    return AudioSessionSetProperty(property, sizeof value, &value);
}

}  // namespace

TEST_F(SessionTest, RouteFollowsTheCategoryUntilTheSpeakerOverride) {
    // Needed first, because a category that records is refused while permission is denied.
    session.setRecordPermissionAnswer(true);
    EXPECT_EQ(session.currentOutputRoute(), AudioSessionPortSpeaker);
    ASSERT_TRUE(session.setCategory(Category::PlayAndRecord));
    EXPECT_EQ(session.currentOutputRoute(), AudioSessionPortReceiver);
    ASSERT_TRUE(session.overrideOutputAudioPort(PortOverride::Speaker));
    EXPECT_EQ(session.currentOutputRoute(), AudioSessionPortSpeaker);
    // A new category brings back its own default route.
    ASSERT_TRUE(session.setCategory(Category::Playback));
    // Leaving the category and coming back shows that the override was dropped, not merely hidden
    // while Playback was set.
    ASSERT_TRUE(session.setCategory(Category::PlayAndRecord));
    EXPECT_EQ(session.currentOutputRoute(), AudioSessionPortReceiver);
    ASSERT_TRUE(session.setActive(true));
    EXPECT_TRUE(session.isActive());
}

TEST_F(SessionTest, PropertyInterfaceSetsCategoryAndSpeakerRoute) {
    session.setRecordPermissionAnswer(true);
    // Starts from a different category, so that the change to Playback through the property is
    // visible.
    ASSERT_TRUE(session.setCategory(Category::PlayAndRecord));
    EXPECT_EQ(setProperty(kAudioSessionProperty_AudioCategory, kAudioSessionCategory_MediaPlayback), kAudioSessionNoError);
    EXPECT_EQ(session.category(), Category::Playback);
    EXPECT_EQ(setProperty(kAudioSessionProperty_AudioCategory, kAudioSessionCategory_PlayAndRecord), kAudioSessionNoError);
    EXPECT_EQ(setProperty(kAudioSessionProperty_OverrideAudioRoute, kAudioSessionOverrideAudioRoute_Speaker),
              kAudioSessionNoError);
    EXPECT_EQ(session.currentOutputRoute(), AudioSessionPortSpeaker);

    // A known property with an unknown value, then an unknown property, then a value of two bytes
    // instead of four: each mistake has its own error code.
    EXPECT_EQ(setProperty(kAudioSessionProperty_AudioCategory, 0x78787878), AudioSessionErrorCodeBadParameter);
    EXPECT_EQ(setProperty(0x78787878, kAudioSessionCategory_MediaPlayback), kAudioSessionUnsupportedPropertyError);
    const std::uint16_t shortValue = 1;
    EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof shortValue, &shortValue),
              kAudioSessionBadPropertySizeError);
    // None of the three failed calls may have changed the category set before them.
    EXPECT_EQ(session.category(), Category::PlayAndRecord);
}

TEST_F(SessionTest, DeniedPermissionRefusesRecordingCategoriesAndIsAnsweredOnTheMainThread) {
    setSetting("TONESMITH_RECORD_PERMISSION", "denied");
    // A changed setting is followed by a reset throughout these tests, so that the session starts
    // afresh under it.
    session.reset();
    // The setting alone does not decide the state. Permission stays undetermined until something
    // asks for it, and after the refused categories below it reads as denied.
    EXPECT_EQ(session.recordPermission(), AudioSession::RecordPermission::Undetermined);
    for (Category c : {Category::Record, Category::PlayAndRecord}) {
        const foundation::Status status = session.setCategory(c);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, AudioSessionErrorCodeCannotStartRecording);
    }
    EXPECT_TRUE(session.setCategory(Category::Playback));
    EXPECT_EQ(session.recordPermission(), AudioSession::RecordPermission::Denied);

    // Optional, so that "not answered yet" can be told from an answer of false.
    std::optional<bool> answer;
    bool onMain = false;
    session.requestRecordPermission([&](bool granted) {
        answer = granted;
        onMain = foundation::RunLoop::isMainThread();
    });
    // The block must not run inside the request itself, even though the answer is already known;
    // it comes with the next turn of the loop.
    EXPECT_FALSE(answer.has_value());
    loop->runOnce();
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(onMain);

    setSetting("TONESMITH_RECORD_PERMISSION", "granted");
    session.reset();
    EXPECT_TRUE(session.setCategory(Category::PlayAndRecord));
    EXPECT_EQ(session.recordPermission(), AudioSession::RecordPermission::Granted);
}

TEST_F(SessionTest, EnvironmentChoosesTheDevices) {
    setSetting("TONESMITH_AUDIO", "null");
    session.reset();
    EXPECT_TRUE(session.usesNullDevices());
    EXPECT_TRUE(session.outputDevice()->isNull());
    EXPECT_TRUE(session.inputIsAvailable());
    // The result wraps a pointer, hence the double dereference after the check.
    auto mic = session.makeInputDevice(22050, 1);
    ASSERT_TRUE(mic);
    EXPECT_EQ((*mic)->name(), "synthetic microphone");
    EXPECT_EQ((*mic)->sampleRate(), 22050);

    // TONESMITH_AUDIO is still "null" here, so only the input goes away.
    setSetting("TONESMITH_AUDIO_INPUT", "none");
    session.reset();
    EXPECT_FALSE(session.inputIsAvailable());
    EXPECT_FALSE(session.makeInputDevice(44100, 2));
    // Missing hardware is not a refusal: the recording category can still be set, so the caller
    // reaches its own "no input" handling.
    EXPECT_TRUE(session.recordPermissionGranted());
    EXPECT_TRUE(session.setCategory(Category::PlayAndRecord));

    // Without the setting the session opens SDL devices (the dummy driver here).
    setSetting("TONESMITH_AUDIO", nullptr);
    setSetting("TONESMITH_AUDIO_INPUT", nullptr);
    session.reset();
    EXPECT_FALSE(session.outputDevice()->isNull());
    EXPECT_FALSE(session.usesNullDevices());
    auto sdlMic = session.makeInputDevice(44100, 2);
    ASSERT_TRUE(sdlMic) << sdlMic.message();
    // Atomic because SDL calls back on its own audio thread. The callback holds a reference to
    // this local, so the device has to be stopped before the test returns.
    std::atomic<std::size_t> frames{0};
    ASSERT_TRUE((*sdlMic)->start([&](const float*, std::size_t n) { frames += n; }));
    // Waits in real time, for at most 500 × 10 ms = 5 s, and leaves as soon as the first frames
    // arrive.
    for (int i = 0; i < 500 && frames.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (*sdlMic)->stop();
    const std::size_t stopped = frames.load();
    EXPECT_GT(stopped, 0u);
    // Long enough for a callback that outlived stop() to change the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(frames.load(), stopped) << "no capture callback after stop";
}
