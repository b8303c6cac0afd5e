/*
 * Plays previews through the manager and checks the samples that reach the output device. The
 * speaker keeps what it is given, and time moves only when a test advances the main run loop, so
 * an rms window is a stretch of seconds counted from the call to listen. The fade checks compare
 * levels within one recording, which leaves the song's own loudness out of the result.
 */
#include "SoundTestSupport.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/PlayerItem.h"
#include "tests/support/AssetSupport.h"

using namespace soundtest;

namespace {

class PlayerTest : public SoundTest {
protected:
    bool usesManualClock() const override { return true; }
    void SetUp() override {
        SoundTest::SetUp();
        speaker = media::NullAudioOutputDevice::create();
        media::AudioSession::sharedInstance().setOutputDevice(speaker);
        ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Song", "Band")));
    }
    // What the speaker played, as one channel, from the moment this is called on for `seconds`.
    std::vector<float> listen(double seconds) {
        speaker->clearPlayedSamples();
        foundation::RunLoop::main().advance(seconds);
        auto stereo = speaker->playedSamples();
        std::vector<float> left(stereo.size() / 2);
        // Samples are interleaved, left then right, so {L0, R0, L1, R1} becomes {L0, L1} and an
        // index divided by 44100 is a time in seconds.
        for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
        return left;
    }
    std::shared_ptr<media::NullAudioOutputDevice> speaker;
};

}  // namespace

TEST_F(PlayerTest, PreviewFadesTheSegmentAndPlaysOn) {
    manager->setFade(true);
    // The segment lasts 3 s. The windows below fit ramps of one second: half volume at 0.5 s, full
    // from 1 s to 2 s, half again at 2.5 s and silence from 3 s.
    manager->playMusicFrom(2000, 5000);
    EXPECT_TRUE(manager->musicPlayed());
    const auto heard = listen(3.5);
    const double full = rms(heard, 1.2, 1.8);
    ASSERT_GT(full, 0.02);
    EXPECT_LT(rms(heard, 0, 0.02), 0.05 * full);
    EXPECT_NEAR(rms(heard, 0.45, 0.55), 0.5 * full, 0.05 * full);
    EXPECT_NEAR(rms(heard, 1.95, 2.0), full, 0.03 * full);
    EXPECT_NEAR(rms(heard, 2.45, 2.55), 0.5 * full, 0.05 * full);
    // The player does not stop at the segment's end; the faded-out sound just goes on silently.
    EXPECT_GE(heard.size(), size_t(3.4 * 44100));
    EXPECT_LT(rms(heard, 3.05, 3.4), 0.01 * full);
    EXPECT_EQ(media::AudioSession::sharedInstance().currentOutputRoute(), media::AudioSessionPortSpeaker);
}

TEST_F(PlayerTest, PreviewStartsAtTheSegmentToTheSample) {
    // A preview that started from 0 and caught up later moves or adds clicks.
    const auto& clicks = media_test::kClickFrames;
    const fs::path source = home() / "clicks.wav";
    media_test::writeClickWav(source.string());
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(source, "Clicks", "Band")));

    manager->playMusicFrom(1000, 3000);
    const auto heard = listen(2.0);
    ASSERT_EQ(heard.size(), size_t(2 * 44100));
    // The preview's limiter takes the clicks down a little and rings around them; each click is
    // where its loudest sample is.
    std::vector<size_t> at;
    for (size_t k = 0; k < heard.size(); ++k) {
        if (std::fabs(heard[k]) < 0.3f) continue;
        bool loudest = true;
        // Looks 32 samples to either side, cut off at both ends of the recording; testing k first
        // keeps the unsigned subtraction from wrapping.
        for (size_t j = k > 32 ? k - 32 : 0; j < std::min(heard.size(), k + 33); ++j)
            if (std::fabs(heard[j]) > std::fabs(heard[k])) loudest = false;
        if (loudest) at.push_back(k);
    }
    std::vector<size_t> expected;
    // The preview starts 1000 ms in, which is 44100 frames, so a click at frame 66150 would be
    // heard at 22050.
    for (size_t c : clicks) expected.push_back(c - 44100);
    EXPECT_EQ(at, expected);
}

TEST_F(PlayerTest, ShortPreviewFadesInOnlyAndNoFadeIsFlat) {
    manager->setFade(true);
    manager->playMusicFrom(1000, 3001);
    auto heard = listen(2.2);
    double full = rms(heard, 1.2, 1.5);
    // The window runs across the segment's end at 2.001 s, where a fade-out would have brought the
    // level down.
    EXPECT_NEAR(rms(heard, 1.9, 2.2), full, 0.03 * full) << "a 2001 ms segment has no fade-out";

    manager->setFade(false);
    manager->playMusicFrom(1000, 4000);
    heard = listen(3.5);
    full = rms(heard, 1.4, 1.6);
    for (double at : {0.0, 0.5, 2.9, 3.2}) EXPECT_NEAR(rms(heard, at, at + 0.1), full, 0.03 * full) << at;
}

TEST_F(PlayerTest, SeekAfterStopKeepsTheSegmentsRamps) {
    manager->setFade(true);
    manager->playMusicFrom(2000, 5000);
    listen(0.3);
    manager->stopPlayMusic();
    EXPECT_FALSE(manager->musicPlayed());
    EXPECT_LT(listen(0.2).size(), size_t(0.01 * 44100)) << "stopped";

    manager->seekAndPlay(4500);  // in the middle of the fade-out of the earlier segment
    EXPECT_TRUE(manager->musicPlayed());
    // The ramp from 4000 to 5000 ms is half way down at 4500, so the sound starts near half volume
    // and is gone 0.5 s later, before the second window opens at 0.6 s.
    const auto heard = listen(0.8);
    const double half = rms(heard, 0, 0.05), silent = rms(heard, 0.6, 0.8);
    EXPECT_GT(half, 0.01);
    EXPECT_LT(silent, 0.05 * half);
}

TEST_F(PlayerTest, ClearingUnloadsTheSound) {
    manager->playMusicFrom(0, 3000);
    listen(0.1);
    manager->clearPlayMusicPlayer();
    EXPECT_FALSE(manager->musicPlayed());
    EXPECT_EQ(manager->player()->audioPlayer()->currentItem(), nullptr);
    // Nothing at all may play here, whereas the check after a stop allows up to 10 ms.
    EXPECT_TRUE(listen(0.2).empty());
}
