/*
 * Drives the sound manager's recording from start to stop and checks the scratch file, the
 * delegate's counters, the alerts and the log. Time is simulated: a take lasts as long as the test
 * advances the main run loop between start and stop, and results are read after a further short
 * advance. The application and audio session are shared singletons, so the fixture puts them into
 * a known state before each test. The export test alone swaps in a real-time loop, once its take
 * is finished.
 */
#include "SoundTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/PlayerItem.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "tests/support/LogCapture.h"

using namespace soundtest;

namespace {

class RecorderTest : public SoundTest {
protected:
    bool usesManualClock() const override { return true; }
    void SetUp() override {
        SoundTest::SetUp();
        // Alerts live in the shared application, so any left by an earlier test would upset the
        // counts here.
        ui::Application::sharedApplication().reset();
        media::AudioSession::sharedInstance().setOutputDevice(media::NullAudioOutputDevice::create());
        media::AudioSession::sharedInstance().setRecordPermissionAnswer(true);
    }
    void TearDown() override {
        ui::Application::sharedApplication().reset();
        SoundTest::TearDown();
    }
    // One take of `seconds` from the synthetic microphone.
    void record(double seconds) {
        // The first advance sets the take's length; the short one after stop lets pending work on
        // the loop run before callers read the delegate's counters.
        manager->startRecordSound();
        foundation::RunLoop::main().advance(seconds);
        manager->stopRecordSound();
        foundation::RunLoop::main().advance(0.05);
    }
    // The alerts shown so far: the one on screen, then those waiting behind it.
    std::vector<std::shared_ptr<ui::AlertView>> alerts() {
        // Visible before queued keeps the newest alert last, which the microphone test relies on
        // when it reads `back()`.
        auto all = ui::Application::sharedApplication().visibleAlerts();
        for (const auto& a : ui::Application::sharedApplication().queuedAlerts()) all.push_back(a);
        return all;
    }
};

}  // namespace

TEST_F(RecorderTest, SettingsAndScratchFile) {
    auto& recorder = *manager->recorder();
    EXPECT_EQ(recorder.pathToRecordFile(), (foundation::Container::temporary() / "Record.caf").string());
    EXPECT_EQ(recorder.urlToRecordFile().path(), recorder.pathToRecordFile());
    const foundation::Dictionary expected = {
        {"AVEncoderAudioQualityKey", foundation::Value(127)},
        {"AVEncoderBitRateKey", foundation::Value(32)},
        {"AVNumberOfChannelsKey", foundation::Value(2)},
        {"AVSampleRateKey", foundation::Value(44100.0)},
    };
    EXPECT_EQ(foundation::Value(recorder.recordSettings()), foundation::Value(expected));
}

TEST_F(RecorderTest, TakesReplaceEachOtherAndLoadAsTheSound) {
    record(1.5);
    EXPECT_EQ(delegate->started, 1);
    EXPECT_EQ(delegate->recordOK, 1);
    EXPECT_TRUE(manager->haveRecord());
    // Lengths are in milliseconds, so 1.5 s should read 1500, give or take 30.
    EXPECT_NEAR(manager->lengthActiveElemet(), 1500, 30);

    record(0.5);
    EXPECT_EQ(delegate->recordOK, 2);
    const fs::path take = manager->recorder()->pathToRecordFile();
    EXPECT_NEAR(probedDuration(take), 0.5, 0.03) << "the second take replaces the first";
    // Had the second take been appended, this would read about 2000 instead of 500.
    EXPECT_NEAR(manager->lengthActiveElemet(), 500, 30);
    EXPECT_EQ(probe(take)["sample_rate"], "44100");
}

TEST_F(RecorderTest, RecordingIsExportedWithOnlyTheMediaKind) {
    record(2.5);
    ASSERT_EQ(delegate->recordOK, 1);
    manager->setFade(true);
    // Must follow `record()`, which advances the manual loop.
    installRunLoop(false);  // the export's result comes back through a real-time loop
    manager->startTrimmAndSaveFrom(0, 2000, true);
    ASSERT_TRUE(waitForTrimResult());
    ASSERT_EQ(delegate->trimOK, 1);
    const fs::path out = foundation::Container::documents() / "MyRecording (Text Tone).m4r";
    EXPECT_EQ(atomNames(out), std::vector<std::string>{"stik"});
    // The `true` passed above asks for a text tone, which shows both in the file name's suffix and
    // in this value; a plain ringtone carries 14.
    EXPECT_EQ(stik(out), 27);
    // The tolerance is one AAC frame of 1024 samples, about 23 ms at 44100 Hz.
    EXPECT_NEAR(probedDuration(out), 2.0, 1024.0 / 44100);
}

TEST_F(RecorderTest, StartingATakeUnloadsThePreview) {
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Song", "Band")));
    manager->playMusicFrom(0, 3000);
    foundation::RunLoop::main().advance(0.1);
    manager->startRecordSound();
    EXPECT_FALSE(manager->musicPlayed());
    // Stricter than being paused: the player must have let go of its item.
    EXPECT_EQ(manager->player()->audioPlayer()->currentItem(), nullptr);
    manager->stopRecordSound();
}

TEST_F(RecorderTest, NoMicrophoneWarnsOnEveryStart) {
    media::AudioSession::sharedInstance().setInputDeviceFactory([](int, int) { return nullptr; });
    for (int take = 1; take <= 2; ++take) {
        manager->startRecordSound();
        EXPECT_EQ(delegate->started, take);
        // Nothing dismisses the alerts, so they add up: one after the first start, two after the
        // second. Fatal because `back()` follows.
        ASSERT_EQ(alerts().size(), size_t(take));
        const auto& alert = *alerts().back();
        EXPECT_EQ(alert.title(), "Warning");
        EXPECT_EQ(alert.message(), "Audio input hardware not available");
        EXPECT_EQ(alert.buttonTitles(), std::vector<std::string>{"OK"});
        manager->stopRecordSound();
        foundation::RunLoop::main().advance(0.05);
        EXPECT_EQ(delegate->recordOK, 0);
    }
}

TEST_F(RecorderTest, RefusedAudioCategoryIsLoggedAndNothingRecords) {
    // Overrides the granted permission that SetUp gave.
    media::AudioSession::sharedInstance().setRecordPermissionAnswer(false);
    testsupport::LogCapture log;
    manager->startRecordSound();
    const auto lines = log.lines();

    EXPECT_EQ(delegate->started, 1);
    EXPECT_EQ(manager->recorder()->audioRecorder(), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    // Expects a word, a possibly negative integer and an opening brace after the prefix, as in
    // "audioSession: Name -5 {".
    EXPECT_TRUE(std::regex_search(lines[0], std::regex("audioSession: \\S+ -?\\d+ \\{"))) << lines[0];
    EXPECT_TRUE(alerts().empty());
    manager->stopRecordSound();
    foundation::RunLoop::main().advance(0.05);
    // A zero sum means that the delegate heard neither success nor failure.
    EXPECT_EQ(delegate->recordOK + delegate->recordBad, 0);
    EXPECT_FALSE(manager->recorder()->existsRecordFile());
}
