// Playback through the clock-driven null speaker: what the speaker received, sample by sample.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "SessionSupport.h"
#include "platform/foundation/URL.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioMix.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "tests/support/AssetSupport.h"

using namespace media;
using foundation::URL;
using media_test::fixture;

namespace {

// Frames per second at the speaker. Played samples are interleaved stereo, so frame k is at
// indexes 2k and 2k + 1 and sizes are frames times 2.
constexpr int kPlayerRate = 44100;
// play_level.flac: 15 s of stereo at a constant level of 0.5; play_two_tracks.mka: 4 s, track 1 at
// 0.25 and track 2 at 0.5 — so every played sample shows the gain applied to it.
constexpr float kLevel = 0.5f;


std::shared_ptr<Asset> openAsset(const std::string& name) { return Asset::assetWithURL(URL::fileURL(fixture(name))); }

// Short form for the millisecond positions used in seeks, ramps and comparisons.
Time ms(double milliseconds) { return Time::fromMilliseconds(milliseconds); }

// The preview's fade: silent just before F, up over the first second, down over the last one
// (only for segments longer than 2001 ms).
std::shared_ptr<AudioMixInputParameters> fadeParameters(int trackID, double from, double to) {
    // For 10000 to 13000 this gives volume 0 from 9999, a rise over 10000 to 11000, volume 1 from
    // 11999 and a fall over 12000 to 13000.
    auto p = std::make_shared<AudioMixInputParameters>(trackID);
    p->setVolume(0, ms(from - 1));
    p->setVolumeRampFromStartVolume(0, 1, TimeRange(ms(from), ms(1000)));
    // The level set at to - 1001 must come after the rise ends at from + 1000, which holds exactly
    // when the segment is longer than 2001 ms. A shorter segment gets no fade-out, so the two
    // ramps cannot overlap.
    if (to - from > 2001) {
        p->setVolume(1, ms(to - 1001));
        p->setVolumeRampFromStartVolume(1, 0, TimeRange(ms(to - 1000), ms(1000)));
    }
    return p;
}

// Counts this process's open descriptors for a file by reading the links in /proc/self/fd, so it
// works on Linux only.
int openDescriptorsFor(const std::string& path) {
    // The links hold resolved absolute paths, so the name has to be resolved the same way to
    // compare equal. This throws if the file does not exist.
    const auto target = std::filesystem::canonical(path);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A descriptor can close between being listed and being read. The error code keeps that
        // from throwing; the empty path returned then matches nothing.
        if (std::filesystem::read_symlink(entry.path(), ec) == target) ++count;
    }
    return count;
}

// The base class supplies the null speaker (output), the run loop (loop) and advance(), which
// moves the clock by seconds and so decides exactly how many frames are played.
class PlayerTest : public media_test::AudioTest {};

}  // namespace

TEST_F(PlayerTest, PreviewAppliesTheFadeRampsSampleExactlyAndPlaysOnPastTheSegmentEnd) {
    auto asset = openAsset("play_level.flac");
    ASSERT_TRUE(asset->isPlayable());
    auto item = PlayerItem::playerItemWithAsset(asset);
    auto fade = fadeParameters(1, 10000, 13000);
    auto mix = AudioMix::audioMix();
    mix->setInputParameters({fade});
    item->setAudioMix(mix);
    auto player = Player::playerWithPlayerItem(item);
    // Seeking before play makes the first recorded frame the one at 10.000 s, so frame k of the
    // recording is file frame 441000 + k.
    player->seekToTime(ms(10000));
    player->play();
    EXPECT_EQ(player->rate(), 1.0f);

    advance(3.5);

    const std::vector<float> played = output->playedSamples();
    // 3.5 s is 154350 frames, or 308700 samples; one frame more or less fails here, before the
    // values are compared.
    ASSERT_EQ(played.size(), std::size_t(3.5 * kPlayerRate) * 2);
    const std::int64_t first = std::int64_t(10) * kPlayerRate;
    for (std::size_t k = 0; k < played.size() / 2; ++k) {
        // The expected gain comes from the same ramp object the mix uses, so this loop checks that
        // each gain lands on the right frame. The fixed numbers further down check the ramp's
        // shape independently.
        const float expected = kLevel * fade->volumeAt(first + std::int64_t(k), kPlayerRate);
        ASSERT_NEAR(played[2 * k], expected, 1e-4) << "frame " << k;
        ASSERT_NEAR(played[2 * k + 1], expected, 1e-4) << "frame " << k;
    }
    // Left sample at a time counted from the seek: at(2.5) is 12.5 s in the file, halfway through
    // the fall from 12 s to 13 s, so 0.5 * 0.5 = 0.25.
    auto at = [&](double seconds) { return played[2 * std::size_t(seconds * kPlayerRate)]; };
    EXPECT_NEAR(at(0.0), 0.0, 1e-4);          // 10.000 s: the ramp starts from silence
    EXPECT_NEAR(at(0.5), 0.25, 1e-3);         // halfway up
    EXPECT_NEAR(at(1.999), kLevel, 1e-4);     // 11.999 s: full level
    EXPECT_NEAR(at(2.5), 0.25, 1e-3);         // halfway down
    EXPECT_NEAR(at(3.2), 0.0, 1e-6);          // past the segment's end: silent, still playing
    EXPECT_EQ(player->rate(), 1.0f);
    // 10 s plus the 3.5 s played, in whole frames: 573300 + 22050 = 595350. The position runs on
    // after the fade has reached silence.
    EXPECT_EQ(player->currentTime(), Time::make(13 * kPlayerRate + kPlayerRate / 2, kPlayerRate));
}

TEST_F(PlayerTest, MixesEveryAudioTrackWithItsOwnVolume) {
    // Track levels of 0.25 and 0.5 add up to 0.75; muting the second leaves 0.25, and halving the
    // first gives 0.125 + 0.5 = 0.625. A track without parameters in the mix plays at full volume.
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> volumes;  // track ID, constant volume
        float expected;
    } cases[] = {
        {"no mix: every track at full volume", {}, 0.75f},
        {"second track muted", {{2, 0.0f}}, 0.25f},
        {"first track halved", {{1, 0.5f}}, 0.625f},
    };
    auto asset = openAsset("play_two_tracks.mka");
    ASSERT_EQ(asset->tracksWithMediaType(MediaTypeAudio).size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one speaker, so the previous case's samples must go for the size check
        // to count this one alone.
        output->clearPlayedSamples();
        auto item = PlayerItem::playerItemWithAsset(asset);
        // The first case sets no mix at all, rather than a mix with an empty list.
        if (!c.volumes.empty()) {
            std::vector<std::shared_ptr<AudioMixInputParameters>> list;
            for (auto [track, volume] : c.volumes) {
                auto p = std::make_shared<AudioMixInputParameters>(track);
                // One volume set at time zero holds for the whole item, as no later change follows
                // it.
                p->setVolume(volume, Time::zero());
                list.push_back(p);
            }
            auto mix = AudioMix::audioMix();
            mix->setInputParameters(list);
            item->setAudioMix(mix);
        }
        auto player = Player::playerWithPlayerItem(item);
        player->play();
        advance(0.5);
        player->pause();
        const auto played = output->playedSamples();
        ASSERT_EQ(played.size(), std::size_t(kPlayerRate / 2) * 2);
        for (std::size_t i = 0; i < played.size(); ++i) ASSERT_NEAR(played[i], c.expected, 1e-4) << "sample " << i;
    }
}

TEST_F(PlayerTest, PauseHoldsThePositionAndASeekResumesAtTheRampsVolumeThere) {
    auto item = PlayerItem::playerItemWithAsset(openAsset("play_level.flac"));
    auto fade = fadeParameters(1, 10000, 13000);
    auto mix = AudioMix::audioMix();
    mix->setInputParameters({fade});
    item->setAudioMix(mix);
    auto player = Player::playerWithPlayerItem(item);
    player->seekToTime(ms(10000));
    player->play();
    advance(0.5);
    player->pause();
    EXPECT_EQ(player->rate(), 0.0f);
    // 10.5 s is frame 463050: the position counts what was played before the pause.
    EXPECT_EQ(player->currentTime(), Time::make(std::int64_t(10.5 * kPlayerRate), kPlayerRate));
    // Player and item report the same position while the item is current.
    EXPECT_EQ(item->currentTime(), player->currentTime());

    advance(1.0);  // paused: nothing reaches the speaker, the position stays
    EXPECT_EQ(output->playedFrameCount(), std::size_t(kPlayerRate / 2));
    EXPECT_EQ(player->currentTime(), Time::make(std::int64_t(10.5 * kPlayerRate), kPlayerRate));

    // Seeking while paused moves the reported position at once, without any sound being played.
    player->seekToTime(ms(12500));
    EXPECT_EQ(player->currentTime(), ms(12500));
    player->play();
    advance(0.25);
    const auto played = output->playedSamples();
    ASSERT_EQ(played.size(), std::size_t(kPlayerRate / 2 + kPlayerRate / 4) * 2);
    // Nothing was recorded during the pause, so the sound after the seek starts right behind the
    // first half second, at frame 22050.
    const std::size_t resumed = kPlayerRate / 2;
    for (std::size_t k = 0; k < kPlayerRate / 4; ++k) {
        // The gain must be right from the first resumed frame, 551250 in the file; a seek made
        // while paused leaves no transition to skip over.
        const float expected = kLevel * fade->volumeAt(std::int64_t(12.5 * kPlayerRate) + std::int64_t(k), kPlayerRate);
        ASSERT_NEAR(played[2 * (resumed + k)], expected, 1e-4) << "frame " << k << " after the seek";
    }
    EXPECT_NEAR(played[2 * resumed], 0.25, 1e-3);  // 12.5 s is halfway down the fade-out
}

TEST_F(PlayerTest, ClicksPlayAtTheirSamplePositionsFromAnItemPositionedBeforePlaying) {
    media_test::TempDir dir;
    const auto& clicks = media_test::kClickFrames;
    const std::string source = dir / "clicks.wav";
    media_test::writeClickWav(source);

    auto item = PlayerItem::playerItemWithAsset(Asset::assetWithURL(URL::fileURL(source)));
    // The item is moved before any player exists; the player has to take over that position
    // instead of starting from zero.
    item->seekToTime(ms(1000));
    auto player = Player::playerWithPlayerItem(item);
    EXPECT_EQ(player->currentTime(), ms(1000));
    player->play();
    advance(2.0);
    const auto played = output->playedSamples();
    ASSERT_EQ(played.size(), std::size_t(2 * kPlayerRate) * 2);
    std::vector<std::size_t> heard;
    // The file is silent between clicks, so each nonzero left sample marks a click's frame.
    for (std::size_t k = 0; k < played.size() / 2; ++k)
        if (played[2 * k] != 0.0f) heard.push_back(k);
    std::vector<std::size_t> expected;
    // Playback began one second in, so a click at file frame n is heard at n - 44100. The
    // subtraction is unsigned: click positions must not lie below 44100, and they must fall within
    // the two seconds played.
    for (std::size_t at : clicks) expected.push_back(at - kPlayerRate);
    EXPECT_EQ(heard, expected);
}

TEST_F(PlayerTest, ASeekWhilePlayingCrossFadesInsteadOfJumping) {
    media_test::TempDir dir;
    // 441 Hz: the sample-to-sample step never exceeds 0.8 * 2 * pi * 441 / 44100 = 0.05.
    std::vector<float> samples(4 * kPlayerRate * 2);
    // At 441 Hz a cycle is exactly 100 frames. Half a second is 22050 frames, or 220.5 cycles,
    // where the cosine is at its lowest; two seconds is 882 whole cycles, back at its highest. The
    // seek below therefore joins the two most distant values.
    for (std::size_t i = 0; i < samples.size() / 2; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.8f * float(std::cos(2 * M_PI * 441 * double(i) / kPlayerRate));
    const std::string source = dir / "sine.wav";
    media_test::writeFloatWav(source, 2, kPlayerRate, samples);

    auto player = Player::playerWithPlayerItem(PlayerItem::playerItemWithAsset(Asset::assetWithURL(URL::fileURL(source))));
    player->play();
    advance(0.5);                  // at -0.8, and 2 s is at +0.8: a bare jump steps by 1.6
    player->seekToTime(ms(2000));  // the forward button
    EXPECT_EQ(player->currentTime(), ms(2000));
    advance(0.5);
    const auto played = output->playedSamples();
    ASSERT_EQ(played.size(), std::size_t(kPlayerRate) * 2);
    float worst = 0;
    // Largest step between neighbouring left samples over the whole recording, including the seek.
    for (std::size_t k = 1; k < played.size() / 2; ++k) worst = std::max(worst, std::abs(played[2 * k] - played[2 * k - 2]));
    // The tone alone steps by at most 0.05, so this leaves room for the cross-fade's own change
    // but not for a jump of 1.6.
    EXPECT_LT(worst, 0.1f);
    // After the ramp the new position plays untouched.
    const std::size_t after = kPlayerRate / 2 + 1000;
    // Frame 23050 of the recording is 1000 frames after the seek and must equal file frame 88200 +
    // 1000; the cross-fade has to be over by then and must not shift the position.
    EXPECT_NEAR(played[2 * after], samples[2 * (2 * kPlayerRate + 1000)], 1e-6);
}

TEST_F(PlayerTest, ReplacingTheItemWithNoneUnloadsTheFileAndSilencesThePlayer) {
    const std::string path = fixture("play_level.flac");
    auto item = PlayerItem::playerItemWithAsset(openAsset("play_level.flac"));
    auto player = Player::playerWithPlayerItem(item);
    player->play();
    advance(0.1);
    // Shows that playing does hold the file open, so the count of zero below means something.
    EXPECT_GE(openDescriptorsFor(path), 1);

    player->replaceCurrentItemWithPlayerItem(nullptr);
    // Checked straight after the call, with the item still held by this test: the file must be
    // closed by the time the call returns and must not wait for the item to be destroyed.
    EXPECT_EQ(openDescriptorsFor(path), 0);
    EXPECT_EQ(player->currentItem(), nullptr);
    EXPECT_EQ(player->currentTime(), Time::zero());
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(output->attachedCount(), 0);
    // The detached item still stands at 4410 frames, while the player without an item reports
    // zero.
    EXPECT_EQ(item->currentTime(), Time::make(std::int64_t(0.1 * kPlayerRate), kPlayerRate));  // the item keeps its place

    const std::size_t before = output->playedFrameCount();
    // Moving the clock on must bring no frames, not even silent ones, since nothing is attached to
    // the speaker.
    advance(0.5);
    EXPECT_EQ(output->playedFrameCount(), before);
}

TEST_F(PlayerTest, PausesAtTheEndOfTheItem) {
    auto item = PlayerItem::playerItemWithAsset(openAsset("play_level.flac"));
    auto player = Player::playerWithPlayerItem(item);
    // 100 ms before the end of a 15 s file, so advancing 0.3 s runs well past the last frame.
    player->seekToTime(ms(14900));
    player->play();
    advance(0.3);
    EXPECT_EQ(player->rate(), 0.0f);
    // The position stops at the item's length, 661500 frames, instead of following the clock.
    EXPECT_EQ(player->currentTime(), Time::make(15 * kPlayerRate, kPlayerRate));
    // The feeder reports the end through the run loop; then the player lets go of the speaker.
    EXPECT_TRUE(loop->runUntil([&] { return output->attachedCount() == 0; }, 5.0));
    const auto played = output->playedSamples();
    // At least, not exactly, 4410 frames: the player stays attached until the end has been handled
    // on the loop, so some silence may follow.
    ASSERT_GE(played.size(), std::size_t(0.1 * kPlayerRate) * 2);
    // Index 8818 is the left sample of frame 4409, the last of the 4410 frames left in the file. A
    // full-level value there shows that nothing is cut off the end.
    EXPECT_NEAR(played[2 * std::size_t(0.1 * kPlayerRate) - 2], kLevel, 1e-4);  // the file's last frame
    for (std::size_t i = std::size_t(0.1 * kPlayerRate) * 2; i < played.size(); ++i) ASSERT_EQ(played[i], 0.0f);
}

TEST_F(PlayerTest, TheEndCanBeAnsweredByCallingBackIntoThePlayer) {
    auto item = PlayerItem::playerItemWithAsset(openAsset("play_level.flac"));
    auto player = Player::playerWithPlayerItem(item);
    // The second round starts from a player that has already ended twice, so reaching the end must
    // leave it fit for another seek and play.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        player->seekToTime(ms(14900));
        player->play();
        advance(0.3);
        // Answered on the main loop as soon as the end is reported, while the ended feeder may
        // still be finishing: seeking joins it, playing waits for the new one.
        bool answered = false;
        EXPECT_TRUE(loop->runUntil(
            [&] {
                // The loop calls this condition repeatedly. It stays false until the player has
                // let go of the speaker; then the restart runs once, because returning true ends
                // the wait.
                if (output->attachedCount() != 0) return false;
                EXPECT_EQ(player->rate(), 0.0f);
                player->seekToTime(ms(14800));
                player->play();
                EXPECT_NEAR(player->currentTime().seconds(), 14.8, 0.001);
                answered = true;
                return true;
            },
            5.0));
        // Without the restart the checks below would look at a player that simply never moved on.
        ASSERT_TRUE(answered);
        EXPECT_EQ(player->rate(), 1.0f);
        // From 14.8 s only 0.2 s are left, so 0.3 s reaches the end again.
        advance(0.3);
        EXPECT_EQ(player->rate(), 0.0f);
        EXPECT_EQ(player->currentTime(), Time::make(15 * kPlayerRate, kPlayerRate));
    }
}

TEST_F(PlayerTest, AnItemThatCannotBeDecodedFailsAndPlaysNothing) {
    for (const char* name : {"corrupt.mp3", "empty.m4a"}) {
        SCOPED_TRACE(name);
        auto item = PlayerItem::playerItemWithAsset(openAsset(name));
        // The failure shows on the item as soon as it is made, before a player is involved.
        EXPECT_EQ(item->status(), PlayerItem::Status::Failed);
        EXPECT_TRUE(item->error().has_value());
        auto player = Player::playerWithPlayerItem(item);
        // Playing a failed item must leave the rate at zero, so a caller can see that nothing
        // started.
        player->play();
        advance(0.2);
        EXPECT_EQ(player->rate(), 0.0f);
        EXPECT_EQ(output->playedFrameCount(), 0u);
    }
}

TEST_F(PlayerTest, PlaysInRealTimeThroughAnSDLDevice) {
    auto sdl = SDLAudioOutputDevice::open();
    // The result has to be checked before it is dereferenced below; on failure its message says
    // why the device did not open.
    ASSERT_TRUE(sdl) << sdl.message();
    auto player = Player::playerWithPlayerItem(PlayerItem::playerItemWithAsset(openAsset("play_level.flac")));
    player->setOutputDevice(*sdl);
    player->play();
    // Real time passes here instead of the test clock. The deadline turns a stalled device into a
    // failed check rather than an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player->currentTime() < ms(300) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(player->currentTime(), ms(300));
    player->pause();
    const Time paused = player->currentTime();
    // Real time for a running player to move on; the position read right after the pause must
    // still hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(player->currentTime(), paused);
    // Pausing takes the player off the device, so the device has no source left.
    EXPECT_EQ((*sdl)->attachedCount(), 0);
}

namespace {

// A sound card: its own thread takes a period of frames at the wall clock's pace and never waits
// for its sources, so anything the feeder has not buffered in time plays as a gap.
class WallClockCard : public AudioOutputDevice {
public:
    // Frames taken per wake-up; the card asks for the next period kPeriod / kOutputSampleRate
    // seconds later.
    static constexpr std::size_t kPeriod = 512;
    // The reserved capacity also limits the recording: the thread ends when another period would
    // not fit, so the vector does not reallocate while it plays.
    explicit WallClockCard(std::size_t frames) { m_played.reserve(frames * kOutputChannels); }
    // The thread uses this object's members and the base class's renderMix(), so it must be joined
    // before either is destroyed. Destroying a joinable std::thread would also end the process.
    ~WallClockCard() override { stop(); }
    std::string name() const override { return "wall-clock card"; }
    void start() {
        m_thread = std::thread([this] {
            std::vector<float> period(kPeriod * kOutputChannels);
            auto next = std::chrono::steady_clock::now();
            while (m_running.load() && m_played.size() + period.size() <= m_played.capacity()) {
                // Takes whatever the attached sources have ready at this moment; frames that are
                // not ready become silence in the recording.
                renderMix(period.data(), kPeriod);
                m_played.insert(m_played.end(), period.begin(), period.end());
                // Published after the samples are stored, so another thread can follow the
                // progress without touching the vector the card is writing.
                m_frames.store(m_played.size() / kOutputChannels);
                // The next wake-up is counted from the previous one, not from now, so late
                // wake-ups do not add up: after an overslept period the following sleep is
                // shorter.
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(double(kPeriod) / kOutputSampleRate));
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stop() {
        // The flag is cleared before joining; the thread sees it after finishing its current
        // period. The joinable check lets the destructor call this again after a test has done so.
        // The flag is not raised again, so a stopped card cannot be restarted.
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
    }
    std::size_t frames() const { return m_frames.load(); }
    // Only once stopped.
    const std::vector<float>& played() const { return m_played; }

private:
    // Written by the card's thread while it runs; the join in stop() makes it ready for reading
    // elsewhere.
    std::vector<float> m_played;
    std::atomic<std::size_t> m_frames{0};
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

}  // namespace

// The feeder sleeps while the ring is well filled and tops it up in time: clicks 1.7 s apart
// arrive exactly as far apart as in the file, with no gap and nothing skipped.
TEST_F(PlayerTest, TheFeederStaysAheadOfASpeakerThatNeverWaits) {
    media_test::TempDir dir;
    const std::string source = dir / "clicks.wav";
    media_test::writeClickWav(source);
    const auto& clicks = media_test::kClickFrames;
    // Room for six seconds, twice the three seconds of playback the test waits for.
    auto card = std::make_shared<WallClockCard>(std::size_t(6) * kPlayerRate);
    auto player = Player::playerWithPlayerItem(PlayerItem::playerItemWithAsset(Asset::assetWithURL(URL::fileURL(source))));
    player->setOutputDevice(card);
    // The card runs before the player starts, as a real one would, so the recording begins with
    // silence of unknown length.
    card->start();
    player->play();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player->currentTime() < ms(3000) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Pause first, then stop the card: its samples may be read only after the thread has been
    // joined.
    player->pause();
    card->stop();
    ASSERT_GE(player->currentTime(), ms(3000));
    std::vector<std::size_t> heard;
    const auto& played = card->played();
    for (std::size_t k = 0; k < played.size() / 2; ++k)
        if (played[2 * k] != 0.0f) heard.push_back(k);
    // The counts must agree before the clicks are compared by index; a skipped or repeated stretch
    // of sound could lose or double one.
    ASSERT_EQ(heard.size(), clicks.size());
    // Only distances from the first click are compared, because the silence before playback
    // varies. A gap between two clicks would lengthen the distance, and skipped frames would
    // shorten it.
    for (std::size_t i = 1; i < clicks.size(); ++i) EXPECT_EQ(heard[i] - heard[0], clicks[i] - clicks[0]) << i;
}
